// The program's orderly end, reached from the entry and from a label download that
// restarts the terminal. Owns no state.
#pragma once

namespace app {

// The orderly end: wand port, the start-up screen, database table, serial-number
// cache, CommWatch device; with restart the terminal restarts (no return); then the
// cursor (desktop) and the end-of-application service.
void shutdown(int restart);

}  // namespace app

// "/SERVE [ADDRESS:]PORT": starts the print server of the server layer with the
// program's own parts: the error test of the print service, its setting defaults and
// its reading of quillbox.ini on SIGHUP.
#pragma once

#include <string_view>

namespace app {

// Runs the print server on the address until SIGTERM or SIGINT. Refuses to start
// (status 6, saying why) when the address is missing, or /CMD or /WATCH is given too.
// Returns the exit status.
int runServeSwitch(std::string_view address, bool addressGiven, bool withCommandFile,
                   bool withWatch);

}  // namespace app

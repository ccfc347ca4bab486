// The label download onto a memory card: asked for by the PC over the PC link (from
// inside the keyboard wait) or chosen as "Download Labels" in the main menu.
#pragma once

namespace app {

// In desktop mode returns at once. Otherwise picks the first memory card present,
// asks for confirmation when confirm is set (Y goes on; N or Escape return), lets the
// terminal's BIOS receive the labels and restarts the terminal. Returns only when
// there was no card or the user refused.
void startDownload(int confirm);

}  // namespace app

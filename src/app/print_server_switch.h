// "/SERVE [ADDRESS:]PORT": starts the print server of the server layer with the
// program's own parts: the error test of the print service, its setting defaults, its
// reading of quillbox.ini on SIGHUP, its job lines and, with "/WATCH DIR", the print
// service on DIR beside the server.
#pragma once

#include <string_view>

namespace app {

// Runs the print server on the address until SIGTERM or SIGINT; with withWatch, the
// files of watchFolder are printed as the server's jobs meanwhile. Refuses to start
// (status 6, saying why) when the address is missing, /CMD is given too, or the
// service would refuse the folder. Returns the exit status.
int runServeSwitch(std::string_view address, bool addressGiven, bool withCommandFile,
                   bool withWatch, std::string_view watchFolder);

}  // namespace app

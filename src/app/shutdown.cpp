#include "app/shutdown.h"

#include "console/console.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "sources/commwatch.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"
#include "transport/ports.h"

namespace app {

namespace {

// The wand's serial port in the port mask of serialClose.
constexpr int kWandPortMask = 8;

}  // namespace

void shutdown(int restart) {
  console::AppSettings& s = console::settings();
  if (s.wandMode != 0) transport::serialClose(kWandPortMask);
  console::restoreScreen();
  output::finishJobFile(render::runOutput());
  sources::closeTable(sources::database());
  // Serial files held by reservations get their exact values, then the cache goes out.
  sources::endSerialReservations(sources::runSerialSession(), console::displaySink());
  sources::flushSerialCache(sources::runSerialSession(), console::displaySink());
  if (s.commWatchEnabled) sources::closeCommWatch(sources::commWatchState());
  if (restart) console::restartTerminal();
  if (s.desktopMode) console::setCursorShape(0, 7, 7);
  console::endProgram();
  console::stopConsole();
}

}  // namespace app

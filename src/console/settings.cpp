#include "console/settings.h"

namespace console {

namespace {
AppSettings gSettings;
}

AppSettings& settings() {
  return gSettings;
}

void resetSettings() {
  gSettings = AppSettings{};
}

}  // namespace console

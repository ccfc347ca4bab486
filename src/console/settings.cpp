#include "console/settings.h"

namespace console {

namespace detail {
AppSettings gSettings;
}  // namespace detail

void resetSettings() {
  detail::gSettings = AppSettings{};
}

}  // namespace console

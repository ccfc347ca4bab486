// The serial-number store of a build configured without libpq: a label set that asks
// for the store ("Serial Store = ...") gets no serial numbers from anywhere else, so
// that no number is ever taken twice; every update fails, naming the package that the
// store needs.
#include <string>
#include <string_view>

#include "sources/serial_store.h"

namespace sources {

SerialStoreSession::~SerialStoreSession() = default;
SerialStoreSession::SerialStoreSession(SerialStoreSession&& other) noexcept = default;
SerialStoreSession& SerialStoreSession::operator=(SerialStoreSession&& other) noexcept = default;

int serialStoreInUse(const console::AppSettings& settings) {
  return settings.desktopMode != 0 && !settings.serialStore.empty() ? 1 : 0;
}

std::string serialStoreDisplayName(std::string_view setting) {
  (void)setting;  // it may hold a password
  return "(not built)";
}

std::string serialStoreKey(std::string_view baseName) {
  return text::lowerCase(baseName);
}

int updateStoredSerial(SerialStoreSession& session, std::string_view setting,
                       std::string_view baseName, const SerialDecision& decide) {
  (void)setting;
  (void)baseName;
  (void)decide;
  session.failure =
      "this build has no serial-number store: install libpq-dev and configure the build again";
  return kSerialStoreFailed;
}

}  // namespace sources

/*
 * Turns the name of a printer port into the text of its target, and such a text into a kind, a
 * name and a TCP port. portTargetText takes the first source that is not empty; parsePortTarget
 * then reads a text by its prefix, with parseSocket for network printers. The two steps are
 * separate, so a malformed text is noticed only by the parse. Nothing is kept between calls, and
 * no device or host is touched.
 */
#include "transport/port_target.h"

#include <cstdlib>

#include "console/settings.h"

namespace transport {

namespace {

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// A TCP port number of 1 to 65535 written in decimal digits only.
bool tcpPortNumber(std::string_view digits, uint16_t& port) {
  // At most five digits keep value at 99999 or less, so it cannot overflow before the range check;
  // port is left alone on failure.
  if (digits.empty() || digits.size() > 5) return false;
  long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

int parseSocket(std::string_view rest, PortTarget& target) {
  std::string_view host;
  std::string_view port;
  // Tells a missing port, which means the default, from an empty one: "host:" is refused.
  bool hasPort = false;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return 0;
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return 0;
      port = after.substr(1);
      hasPort = true;
    }
  } else {
    // Without brackets the first colon ends the host, so a bare IPv6 address such as fe80::1
    // leaves ":1" as the port and is refused.
    const std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      hasPort = true;
    }
  }
  if (host.empty() || host.size() > decltype(target.name)::kCapacity) return 0;
  for (const char c : host) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '[' || c == ']') return 0;
  }
  uint16_t number = kRawPrintPort;
  if (hasPort && !tcpPortNumber(port, number)) return 0;
  // target is written only after every check has passed, so a refused text leaves the defaults
  // that parsePortTarget set.
  target.kind = TargetSocket;
  target.name = host;
  target.tcpPort = number;
  return 1;
}

}  // namespace

int portIndexOfName(std::string_view name) {
  static const char* const kNames[] = {"COM1", "COM2", "COM3", "LPT1"};
  for (int i = 0; i < 4; ++i) {
    if (text::equalsIgnoreCase(name, kNames[i])) return i;
  }
  return -1;
}

std::string portName(int portIndex) {
  if (portIndex >= 0 && portIndex < 3) return "COM" + std::to_string(portIndex + 1);
  return "LPT1";
}

int parsePortTarget(std::string_view targetText, PortTarget& target) {
  target = PortTarget{};
  if (targetText.empty() || targetText.size() > decltype(target.name)::kCapacity) return 0;
  if (startsWithIgnoreCase(targetText, "socket://"))
    return parseSocket(targetText.substr(9), target);
  if (startsWithIgnoreCase(targetText, "queue:")) {
    const std::string_view name = targetText.substr(6);
    if (name.empty()) return 0;
    for (const char c : name) {
      if (static_cast<unsigned char>(c) <= ' ' || c == 127) return 0;
    }
    target.kind = TargetQueue;
    target.name = name;
    return 1;
  }
  // Whatever has no known prefix is taken as a device path, so a mistyped prefix shows up only
  // when the path is opened.
  target.kind = TargetDevice;
  target.name = targetText;
  return 1;
}

std::string portTargetText(const console::AppSettings& settings, int portIndex) {
  if (portIndex < 0 || portIndex > 3) return std::string();
  // The override wins for all four ports alike, before the port's own switch is looked at.
  if (!settings.targetOverride.empty()) return std::string(settings.targetOverride.view());
  const std::string variable = "QUILLBOX_" + portName(portIndex);
  const char* fromSwitch = std::getenv(variable.c_str());
  // A switch set to an empty text counts as unset.
  if (fromSwitch != nullptr && *fromSwitch != '\0') return fromSwitch;
  const std::string_view fromFile = settings.portTargets[portIndex].view();
  if (!fromFile.empty()) return std::string(fromFile);
  return portIndex < 3 ? "/dev/ttyS" + std::to_string(portIndex) : std::string("/dev/lp0");
}

int namedPrinterTarget(const console::AppSettings& settings, std::string_view name,
                       std::string& target) {
  for (const console::NamedPrinter& printer : settings.namedPrinters) {
    if (text::equalsIgnoreCase(printer.name.view(), name)) {
      target.assign(printer.target.view());
      return 1;
    }
  }
  return 0;
}

int portTimeoutMs(const console::AppSettings& settings) {
  const int seconds = settings.portTimeout;
  return (seconds > 0 ? seconds : kDefaultPortTimeoutSeconds) * 1000;
}

}  // namespace transport

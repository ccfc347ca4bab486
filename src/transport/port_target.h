// Where a printer port's bytes go. A port (COM1 to COM3, LPT1) names a target: a
// device path, "socket://HOST[:PORT]" (raw TCP to a network printer, port 9100 when
// none is given; HOST is an IPv4 address, an IPv6 address in brackets or a host
// name) or "queue:NAME" (the system's print queue NAME). The target of a port comes
// from its environment switch (QUILLBOX_COM1 .. QUILLBOX_COM3, QUILLBOX_LPT1), else
// from the settings file's "Port ... =" line, else the port's default device.
// Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/settings.h"
#include "console/text.h"

namespace transport {

enum PortTargetKind : int {
  TargetDevice = 0,
  TargetSocket = 1,
  TargetQueue = 2,
};

struct PortTarget {
  int kind = TargetDevice;
  FixedText<255> name;  // device path, host name or address, or queue name
  uint16_t tcpPort = 9100;
};

inline constexpr uint16_t kRawPrintPort = 9100;
// Seconds a network printer is given to answer when "Port Timeout" is not set.
inline constexpr int kDefaultPortTimeoutSeconds = 5;

// Index of the port name ("COM1" .. "COM3" -> 0 .. 2, "LPT1" -> 3, letter case
// ignored); -1 for any other name.
int portIndexOfName(std::string_view name);
// "COM1" .. "COM3", "LPT1" for the indices 0 to 3.
std::string portName(int portIndex);

// Reads a target text. 1 = valid; 0 = malformed (an empty text, "socket://" without
// a host or with a port outside 1 to 65535, an unclosed '[', "queue:" without a
// name or with blanks or control characters in it).
int parsePortTarget(std::string_view text, PortTarget& target);

// The target text of port 0 to 3 as the switches, the settings file and the
// defaults give it (/dev/ttyS0 .. /dev/ttyS2, /dev/lp0).
std::string portTargetText(const console::AppSettings& settings, int portIndex);

// The target of the named printer NAME ("Printer NAME = TARGET", letter case
// ignored) into target. 1 = found; 0 = no printer of that name.
int namedPrinterTarget(const console::AppSettings& settings, std::string_view name,
                       std::string& target);

// The connect and answer time-out of network printers and print queues in
// milliseconds: "Port Timeout" seconds, or 5 s.
int portTimeoutMs(const console::AppSettings& settings);

}  // namespace transport

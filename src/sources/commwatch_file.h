// The description of a CommWatch device: the settings record that a ".cmw" device
// file (key=value lines) or the settings file's CommWatch port fills, and the
// readers of both. Stateless: the record filled is the caller's.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/messages.h"
#include "console/settings.h"
#include "console/text.h"

namespace sources {

// Device kinds with a protocol of their own; any other kind is a plain serial device.
inline constexpr int16_t kDeviceHandshake = 1;  // ENQ/ACK, DC2, STX handshake
inline constexpr int16_t kDeviceSwitch = 5;     // a switch on the carrier-detect line

// How the end of a value is recognised.
enum CommWatchTerminator : int16_t {
  TerminatorSilence = 0,  // no character for tmMilliseconds (device 5: DCD on)
  TerminatorCr = 1,       // a CR (device 5: DCD off for tmMilliseconds)
  TerminatorCrLf = 2,     // CR LF
  TerminatorCount = 3,    // the number of characters in tmValue
  TerminatorText = 4,     // the text of tmValue, with "CHR(" escapes
};

// A device file line holds at most this many characters; the rest of a longer
// line is not read.
inline constexpr std::size_t kDeviceLineLength = 79;

// One device's settings, with the defaults of a device file that names nothing.
struct CommWatchSettings {
  int16_t device = 0;
  int16_t port = 0;  // 0 = COM1, 1 = COM2, 2 = COM3
  int32_t baudRate = 9600;
  int16_t byteSize = 8;
  int16_t parity = 0;    // 0 none, 1 odd, 2 even
  int16_t stopBits = 0;  // 2 = two stop bits, anything else one
  int16_t flowCtrl = 7;  // 1 = DSR, 2 = CTS, 4 = XON/XOFF
  int16_t startPosition = 1;
  int16_t endPosition = 0;  // 0 = from the value's maximum length
  int16_t terminator = 0;
  FixedText<19> tmValue{"0.5"};
  int32_t tmMilliseconds = 500;
  int16_t polling = 0;
  FixedText<kDeviceLineLength> pollingString;
};

// A number as the device file writes it: leading white space, an optional sign,
// decimal digits up to the first other character; 0 without digits. Held at the
// limits of 32 bits.
int32_t deviceNumber(std::string_view text);

// The "TM Value" text as milliseconds: trunc(text as a real number x 1000 + 0.5),
// held at the limits of 32 bits; 0 for a text that is no number.
int32_t tmMillisecondsOf(std::string_view text);

// Applies one line (without its line end) to s: the first key it begins with, letter
// case counting, takes the text after the first '='. A line that begins with no key,
// or has no '=', changes nothing.
void applyDeviceFileLine(std::string_view line, CommWatchSettings& s);

// Reads "<baseName>.cmw" into s through openFileReporting (which reports a file that
// cannot be opened). Returns 1 when the file was read, 0 when it did not open; s keeps
// what it held then.
int readDeviceFile(std::string_view baseName, CommWatchSettings& s, console::MessageSink& messages);

// Takes port, baud rate, data bits, parity, stop bits and handshake of the settings
// file's CommWatch port (the first of COM1 to COM3 with a non-zero commWatch) into s.
// Returns 1, or 0 when no port is marked (s unchanged).
int takeCommWatchPort(const console::AppSettings& app, CommWatchSettings& s);

}  // namespace sources

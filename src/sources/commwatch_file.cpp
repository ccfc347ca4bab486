/*
 * Turns the text of a CommWatch device file, or a port entry of the program's settings, into a
 * CommWatchSettings. readDeviceFile cuts the file into lines and hands each to
 * applyDeviceFileLine, which picks a key by the start of the line and stores what follows the
 * equals sign as a clamped number or as printable text. Fields that no line names keep what the
 * caller put there, so the caller fills in the defaults first. takeCommWatchPort is the other way
 * in and sets just the port and its line parameters. The number parsers report no errors: text
 * without a leading number counts as 0.
 */
#include "sources/commwatch_file.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "console/file_utils.h"

namespace sources {

namespace {

bool isBlank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Clamps instead of wrapping, so a file value of 70000 becomes 32767 and not 4464.
int16_t to16(int32_t v) {
  if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(v);
}

// The characters from the start up to the first one below 32 or above 127.
std::string_view printablePrefix(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    if (c < 32 || c > 127) break;
    ++n;
  }
  return text.substr(0, n);
}

// The real number at the start of text as the C library's atof reads a decimal one:
// blanks, sign, digits, a point and digits, an exponent.
double realNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(static_cast<unsigned char>(text[i]))) ++i;
  double sign = 1.0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1.0;
    ++i;
  }
  double value = 0.0;
  bool digits = false;
  while (i < text.size() && isDigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10.0 + (text[i] - '0');
    digits = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < text.size() && isDigit(static_cast<unsigned char>(text[i]))) {
      value += (text[i] - '0') * scale;
      scale /= 10.0;
      digits = true;
      ++i;
    }
  }
  // A sign or a point without a digit on either side is no number, so "-." gives 0.
  if (!digits) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is read ahead with its own index and applied only if it has digits: "5e+" stays
    // 5, while "5e2" gives 500.
    std::size_t j = i + 1;
    int expSign = 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      if (text[j] == '-') expSign = -1;
      ++j;
    }
    int exponent = 0;
    bool expDigits = false;
    while (j < text.size() && isDigit(static_cast<unsigned char>(text[j]))) {
      // Digits stop being added once the exponent reaches 1000, which keeps the int from
      // overflowing; a power that large is already infinity or zero as a double.
      if (exponent < 1000) exponent = exponent * 10 + (text[j] - '0');
      expDigits = true;
      ++j;
    }
    if (expDigits) value *= std::pow(10.0, expSign * exponent);
  }
  return sign * value;
}

enum class Key {
  Device,
  Port,
  BaudRate,
  ByteSize,
  Parity,
  StopBits,
  FlowCtrl,
  StartPosition,
  EndPosition,
  Terminator,
  TmValue,
  PollingString,
  Polling,
};

struct KeyName {
  const char* name;
  Key key;
};

// In the order they are tried: "Polling String" before "Polling".
constexpr KeyName kKeys[] = {
    {"device", Key::Device},
    {"port", Key::Port},
    {"BaudRate", Key::BaudRate},
    {"ByteSize", Key::ByteSize},
    {"Parity", Key::Parity},
    {"StopBits", Key::StopBits},
    {"FlowCtrl", Key::FlowCtrl},
    {"Start Position", Key::StartPosition},
    {"End Position", Key::EndPosition},
    {"Terminator", Key::Terminator},
    {"TM Value", Key::TmValue},
    {"Polling String", Key::PollingString},
    {"Polling", Key::Polling},
};

}  // namespace

int32_t deviceNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  // One more than the largest int32_t, so that "-2147483648" can be negated exactly; a positive
  // value at this limit is brought down by one after the loop. Clamping at each digit also keeps
  // value from overflowing, however long the number is.
  const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  while (i < text.size() && isDigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;
    ++i;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int32_t tmMillisecondsOf(std::string_view text) {
  // The text is in seconds; adding 0.5 before the cut rounds to the nearest millisecond: "1.2346"
  // gives 1234.6, then 1235.1, then 1235.
  const double ms = std::trunc(realNumber(text) * 1000.0 + 0.5);
  // Only NaN differs from itself. It can arise from text such as "0e999", zero times infinity, and
  // must be caught before the cast, which is undefined for it. The two range tests below do the
  // same for values beyond int32_t.
  if (!(ms == ms)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (ms <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(ms);
}

void applyDeviceFileLine(std::string_view line, CommWatchSettings& s) {
  const KeyName* match = nullptr;
  for (const KeyName& k : kKeys) {
    // A key must start in the first column and match in letter case. Only the beginning is
    // compared, so whatever stands between the name and the equals sign is ignored.
    if (line.substr(0, std::char_traits<char>::length(k.name)) == k.name) {
      match = &k;
      break;
    }
  }
  if (match == nullptr) return;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view value = line.substr(equals + 1);
  const int32_t number = deviceNumber(value);
  switch (match->key) {
    case Key::Device:
      s.device = to16(number);
      break;
    case Key::Port:
      // The file counts COM1 as 1; 0 and below mean COM1 as well.
      s.port = to16(number > 0 ? number - 1 : 0);
      break;
    case Key::BaudRate:
      s.baudRate = number;
      break;
    case Key::ByteSize:
      s.byteSize = to16(number);
      break;
    case Key::Parity:
      s.parity = to16(number);
      break;
    case Key::StopBits:
      s.stopBits = to16(number);
      break;
    case Key::FlowCtrl:
      s.flowCtrl = to16(number);
      break;
    case Key::StartPosition:
      s.startPosition = to16(number);
      break;
    case Key::EndPosition:
      s.endPosition = to16(number);
      break;
    case Key::Terminator:
      s.terminator = to16(number);
      break;
    case Key::TmValue: {
      // The value is kept both as text and as a time because the terminator decides which one a
      // reading uses: "3" is stored as "3" and as 3000 ms. The test below sees the terminator as
      // set so far, so the order of the Terminator and TM Value lines matters when the value is
      // empty.
      const std::string_view text = printablePrefix(value);
      s.tmValue = text;
      // An empty value keeps the time of a silence-terminated device.
      if (!(s.terminator == TerminatorSilence && text.empty())) {
        s.tmMilliseconds = tmMillisecondsOf(s.tmValue.view());
      }
      break;
    }
    case Key::PollingString:
      s.pollingString = printablePrefix(value);
      break;
    case Key::Polling:
      s.polling = to16(number);
      break;
  }
}

// Returns 1 once the file has opened, whatever its lines hold, and 0 with s unchanged when it does
// not open. Of two lines with the same key the later one wins.
int readDeviceFile(std::string_view baseName, CommWatchSettings& s,
                   console::MessageSink& messages) {
  std::string name(baseName);
  name += ".cmw";
  std::FILE* file = console::openFileReporting(name, "rb", messages);
  if (file == nullptr) return 0;
  // Set after the open succeeded, so it replaces the caller's time for files without a TM Value
  // line.
  s.tmMilliseconds = 500;
  std::string line;
  int c = 0;
  for (;;) {
    c = std::fgetc(file);
    // The end of the file also ends a line, so a last line without a newline is still applied; an
    // empty one matches no key.
    if (c == EOF || c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kDeviceLineLength) line.resize(kDeviceLineLength);
      applyDeviceFileLine(line, s);
      line.clear();
      if (c == EOF) break;
      continue;
    }
    // Only the first characters count; the rest of an overlong line is skipped
    // (one more is kept so that a CR before the line end can still be dropped).
    if (line.size() <= kDeviceLineLength) line.push_back(static_cast<char>(c));
  }
  console::closeFileReporting(file);
  return 1;
}

// The first port marked for CommWatch wins. Returns 0 with s unchanged when none is marked. The
// index is stored as it is, counting from 0 like the port number applyDeviceFileLine stores.
int takeCommWatchPort(const console::AppSettings& app, CommWatchSettings& s) {
  for (int16_t i = 0; i < 3; ++i) {
    const console::ComPortSettings& p = app.ports[i];
    if (p.commWatch == 0) continue;
    s.port = i;
    s.baudRate = p.baudRate;
    s.byteSize = p.dataBits;
    s.flowCtrl = p.handshake;
    // Values outside the known range fall back to 0 here, and any stop bit count other than 2 does
    // the same below.
    s.parity = (p.parity >= 0 && p.parity <= 2) ? p.parity : int16_t{0};
    s.stopBits = p.stopBits == 2 ? int16_t{2} : int16_t{0};
    return 1;
  }
  return 0;
}

}  // namespace sources

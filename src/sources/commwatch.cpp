#include "sources/commwatch.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "console/clock.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "transport/ports.h"

namespace sources {

namespace {

// The device whose port the keyboard wait reads (the run's, handed to initCommWatch).
CommWatchState* gKeyboardDevice = nullptr;

// Bytes of the device-1 handshake.
constexpr uint8_t kStx = 2;
constexpr uint8_t kEnq = 5;
constexpr uint8_t kAck = 6;
constexpr uint8_t kDc2 = 18;
constexpr uint8_t kNak = 21;

// Results of a wait for a device byte that did not bring one.
constexpr int kEscapePressed = -1;
constexpr int kDeviceSilentResult = -2;

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Control characters of the received text: codes up to 31, and 128 and above.
bool isControl(unsigned char c) {
  return c <= 31 || c >= 128;
}

bool portInRange(int16_t port) {
  return port >= 0 && port <= 2;
}

// The device's port as the console's port calls number it (COM1 = 1).
int com(const CommWatchState& state) {
  return state.settings.port + 1;
}

int16_t to16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

transport::SerialPortSettings portSettings(const CommWatchSettings& s) {
  transport::SerialPortSettings p;
  // A port beyond COM3 is passed as one that does not exist (never as COM1 again).
  p.port = portInRange(s.port) ? static_cast<uint8_t>(s.port) : uint8_t{255};
  p.baudCode = transport::baudCode(s.baudRate);
  p.wordLength = s.byteSize == 7 ? 2 : 3;
  p.stopBits = s.stopBits == 2 ? 1 : 0;
  p.parity = (s.parity == 1 || s.parity == 2) ? static_cast<uint8_t>(s.parity) : uint8_t{0};
  uint8_t flags = 0;
  if (s.flowCtrl & 1) flags |= transport::HandshakeDsr;
  if (s.flowCtrl & 2) flags |= transport::HandshakeCts;
  if (s.flowCtrl & 4) flags |= transport::HandshakeXonXoff;
  p.handshake = flags;
  p.breakFlag = 0;
  p.timeoutCode = 0;
  return p;
}

int carrierDetect(const CommWatchState& state) {
  return state.carrierDetect != nullptr ? state.carrierDetect(com(state))
                                        : transport::serialCarrierDetect(com(state));
}

// A moment between two looks at the device and the keyboard.
void pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Takes a key waiting on the keypad. Returns 1 when it was Escape; any other key is
// dropped (0).
int escapePressed() {
  int key = 0;
  if (console::peekKey(key) < 0) return 0;
  const int keyClass = console::readKey(key);
  return keyClass == console::KeyOrdinary && key == 27;
}

// Tells the user that the device stopped answering; waits for a key.
void reportSilence(console::MessageSink& messages) {
  messages.reportCentred(kDeviceSilent, kPressAnyKey);
}

int silenceOver(const CommWatchState& state, uint32_t since) {
  return console::millisecondsSince(since) >= state.silenceLimitMs;
}

// The next byte from the device (0 to 255); kEscapePressed when the user pressed
// Escape, kDeviceSilentResult (after the report) when nothing came for the silence limit.
int awaitByte(const CommWatchState& state, console::MessageSink& messages) {
  const uint32_t since = console::clockMilliseconds();
  for (;;) {
    if (transport::serialPeekByte(com(state)) >= 0) return transport::serialReadByte(com(state));
    if (escapePressed()) return kEscapePressed;
    if (silenceOver(state, since)) {
      reportSilence(messages);
      return kDeviceSilentResult;
    }
    pause();
  }
}

// Sends bytes (up to the first zero byte) to the device; a time-out asks the
// not-ready question. Returns 1 when sent, 0 when the user said no.
int sendBytes(const CommWatchState& state, std::string_view bytes, console::MessageSink& messages) {
  bytes = bytes.substr(0, bytes.find('\0'));
  for (;;) {
    const int status = transport::serialWriteBlock(
        com(state), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (status == 0) return 1;
    if (!askCommWatchRetry(messages)) return 0;
  }
}

int sendPollingString(const CommWatchState& state, std::string_view text,
                      console::MessageSink& messages) {
  std::string bytes;
  if (!expandChrEscapes(bytes, text)) return 0;
  return sendBytes(state, bytes, messages);
}

// ENQ until the device acknowledges, then DC2 until it starts its data with STX (a NAK
// asks for DC2 again). Returns 1 when the data begins, 0 when cancelled.
int deviceOneHandshake(const CommWatchState& state, console::MessageSink& messages) {
  const char enq[] = {static_cast<char>(kEnq)};
  const char dc2[] = {static_cast<char>(kDc2)};
  for (;;) {
    if (!sendBytes(state, std::string_view(enq, 1), messages)) return 0;
    const int b = awaitByte(state, messages);
    if (b < 0) return 0;
    if (b == kAck) break;
  }
  if (!sendBytes(state, std::string_view(dc2, 1), messages)) return 0;
  for (;;) {
    const int b = awaitByte(state, messages);
    if (b < 0) return 0;
    if (b == kStx) return 1;
    if (b == kNak && !sendBytes(state, std::string_view(dc2, 1), messages)) return 0;
  }
}

// Receives characters into text until the terminator or the end position. Returns 1
// when the value is complete, 0 when cancelled.
int receiveCharacters(CommWatchState& state, std::string& text, console::MessageSink& messages) {
  CommWatchSettings& s = state.settings;
  std::string terminatorText;
  const bool haveTerminatorText =
      s.terminator == TerminatorText && expandChrEscapes(terminatorText, s.tmValue.view());
  terminatorText = terminatorText.substr(0, terminatorText.find('\0'));
  const int32_t countLimit = deviceNumber(s.tmValue.view());
  int32_t n = 0;
  uint32_t last = console::clockMilliseconds();
  for (;;) {
    if (transport::serialPeekByte(com(state)) < 0) {
      if (escapePressed()) return 0;
      const uint32_t quiet = console::millisecondsSince(last);
      if (s.terminator == TerminatorSilence && n > 0) {
        if (int64_t{quiet} >= int64_t{s.tmMilliseconds}) return 1;
      } else if (quiet >= state.silenceLimitMs) {
        reportSilence(messages);
        return 0;
      }
      pause();
      continue;
    }
    const int b = transport::serialReadByte(com(state));
    if (b < 0) continue;
    if (n < std::numeric_limits<int32_t>::max()) ++n;
    last = console::clockMilliseconds();
    if (n >= s.startPosition && text.size() < kReceiveTextLength) {
      text.push_back(static_cast<char>(b));
    }
    if (n >= s.endPosition) return 1;
    switch (s.terminator) {
      case TerminatorCr:
        if (findTerminator(text, n, "\r") > 0) return 1;
        break;
      case TerminatorCrLf:
        if (findTerminator(text, n, "\r\n") > 0) return 1;
        break;
      case TerminatorCount:
        if (countLimit > 0 && countLimit <= n) {
          if (text.size() > static_cast<std::size_t>(countLimit))
            text.resize(static_cast<std::size_t>(countLimit));
          return 1;
        }
        break;
      case TerminatorText:
        if (haveTerminatorText && findTerminator(text, n, terminatorText) > 0) return 1;
        break;
      default:
        break;
    }
  }
}

// A plain serial device or device 1: the key that starts a polled reading, the
// handshake or the polling string, then the characters.
int readCharacters(CommWatchState& state, std::string& text, int maxLength,
                   console::MessageSink& messages) {
  CommWatchSettings& s = state.settings;
  if (s.endPosition == 0) s.endPosition = to16(maxLength + s.startPosition - 1);
  const bool pollingText = s.polling != 0 && !s.pollingString.empty();
  if (pollingText || s.device == kDeviceHandshake) {
    int16_t code = 0, character = 0;
    console::waitKey(code, character);
    if (code == console::keys().keyEscape) return 0;
  }
  if (s.device == kDeviceHandshake) {
    if (!deviceOneHandshake(state, messages)) return 0;
  } else if (pollingText) {
    if (!sendPollingString(state, s.pollingString.view(), messages)) return 0;
  }
  return receiveCharacters(state, text, messages);
}

// Device 5: waits until the carrier-detect line has been on (terminator 0) or off
// (terminator 1) for tmMilliseconds. Returns 1 then, 0 when cancelled with Escape.
int readSwitch(const CommWatchState& state) {
  const CommWatchSettings& s = state.settings;
  int previous = carrierDetect(state);
  uint32_t changed = console::clockMilliseconds();
  for (;;) {
    if (escapePressed()) return 0;
    const int dcd = carrierDetect(state);
    if (dcd != previous) {
      previous = dcd;
      changed = console::clockMilliseconds();
    } else if (int64_t{console::millisecondsSince(changed)} >= int64_t{s.tmMilliseconds}) {
      if (dcd && s.terminator == TerminatorSilence) return 1;
      if (!dcd && s.terminator == TerminatorCr) return 1;
    }
    pause();
  }
}

void clearMessage(int row, int column, std::string_view message) {
  console::writeAt(row, column, std::string(message.size(), ' '));
}

int commWatchConfigured() {
  return gKeyboardDevice != nullptr && gKeyboardDevice->appSettings->commWatchEnabled;
}

}  // namespace

CommWatchState& commWatchState() {
  static CommWatchState run;
  return run;
}

void resetCommWatch(CommWatchState& state) {
  if (state.commWatchOpen && portInRange(state.settings.port)) {
    transport::serialClose(1 << state.settings.port);
  }
  const console::AppSettings* const app = state.appSettings;
  state = CommWatchState{};
  state.appSettings = app;
}

void initCommWatch(CommWatchState& state, const console::AppSettings& settings) {
  state.appSettings = &settings;
  gKeyboardDevice = &state;
  console::waitHooks().commWatchKey = [](int16_t& code, int16_t& character) {
    return gKeyboardDevice != nullptr ? commWatchKey(*gKeyboardDevice, code, character) : 0;
  };
  console::waitHooks().commWatchEnabled = commWatchConfigured;
}

int askCommWatchRetry(console::MessageSink& messages) {
  return messages.askOverScreen(kDeviceNotReady, kRetryQuestion);
}

int openCommWatch(CommWatchState& state, std::string_view deviceFileName,
                  console::MessageSink& messages) {
  CommWatchSettings& s = state.settings;
  s = CommWatchSettings{};
  const console::AppSettings& app = *state.appSettings;
  if (deviceFileName.empty() && app.commWatchEnabled) {
    takeCommWatchPort(app, s);
  } else {
    // A file that does not open has been reported; the defaults stay in force.
    readDeviceFile(deviceFileName, s, messages);
  }
  if (app.desktopMode) return 1;
  const transport::SerialPortSettings port = portSettings(s);
  transport::SerialBufferSettings buffer;
  buffer.enable = 1;
  buffer.buffer = state.receiveBuffer;
  buffer.size = sizeof state.receiveBuffer;
  while (transport::serialOpen(app, 0, port, buffer) != 0) {
    if (!askCommWatchRetry(messages)) return 0;
  }
  if (s.device == kDeviceSwitch) transport::serialSetRequestToSend(com(state), 1);
  state.commWatchOpen = 1;
  return 1;
}

int closeCommWatch(CommWatchState& state) {
  if (state.appSettings->desktopMode) return 1;
  const CommWatchSettings& s = state.settings;
  if (s.device == kDeviceSwitch) transport::serialSetRequestToSend(com(state), 0);
  if (portInRange(s.port)) transport::serialClose(1 << s.port);
  state.commWatchOpen = 0;
  return 1;
}

int readCommWatch(CommWatchState& state, CommWatchValue& out, int maxLength, int row, int column,
                  console::MessageSink& messages) {
  CommWatchSettings& s = state.settings;
  if (s.device == kDeviceHandshake) {
    s.polling = 1;
    s.startPosition = 2;
    s.endPosition = 6;
  }
  const std::string_view message = s.polling ? kPressAnyKeyPrompt : kWaitingPrompt;
  console::writeAt(row, column, message);
  const int m = std::clamp<int>(maxLength, 0, static_cast<int>(CommWatchValue::kCapacity));
  if (state.appSettings->desktopMode) {
    out = std::string(static_cast<std::size_t>(m), 'X');
    clearMessage(row, column, message);
    console::writeAt(row, column, out.view());
    return 1;
  }
  std::string text;
  const int done =
      s.device == kDeviceSwitch ? readSwitch(state) : readCharacters(state, text, m, messages);
  if (!done) {
    console::lastKey = console::keys().keyEscape;
    out.clear();
    clearMessage(row, column, message);
    console::writeAt(row, column, out.view());
    return 0;
  }
  out = text;
  clearMessage(row, column, message);
  console::writeAt(row, column, out.view());
  return 1;
}

int commWatchKey(const CommWatchState& state, int16_t& code, int16_t& character) {
  if (!state.commWatchOpen || transport::serialPeekByte(com(state)) < 0) return 0;
  const int b = transport::serialReadByte(com(state));
  if (b < 0) return 0;
  const console::KeyCodes& k = console::keys();
  code = 0;
  character = 0;
  if (b == 13) {
    code = k.keyEnter;
  } else if (b == 27) {
    code = k.keyEscape;
  } else if (b == 8) {
    code = k.keyDelete;
    character = 8;
  } else {
    character = static_cast<int16_t>(b);
  }
  return 1;
}

int expandChrEscapes(std::string& out, std::string_view input) {
  out.clear();
  auto at = [&](std::size_t j) -> unsigned char {
    return j < input.size() ? static_cast<unsigned char>(input[j]) : 0;
  };
  std::size_t i = 0;
  while (i < input.size()) {
    if (input.size() - i < 4 || !text::equalsIgnoreCase(input.substr(i, 4), "CHR(")) {
      out.push_back(input[i++]);
      continue;
    }
    i += 4;
    if (!isDigit(at(i))) return 0;
    int value = at(i++) - '0';
    int digits = 1;
    for (;;) {
      const unsigned char c = at(i);
      if (c == ')') {
        ++i;
        break;
      }
      // After three digits only the closing parenthesis may follow.
      if (digits == 3 || !isDigit(c)) return 0;
      value = value * 10 + (c - '0');
      ++digits;
      ++i;
    }
    if (value >= 256) return 0;
    out.push_back(static_cast<char>(value));
  }
  return 1;
}

std::size_t findTerminator(std::string& t, int32_t count, std::string_view s) {
  if (s.empty() || t.find(s) == std::string::npos) return 0;
  // Leftovers of an earlier transmission (a line end, padding) before the value.
  const std::size_t lead = std::min<std::size_t>(t.size(), count > 0 ? count : 0);
  for (std::size_t i = 0; i < lead; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c > 32 && c < 128) break;
    t[i] = ' ';
  }
  const std::size_t p = t.find(s);
  if (p == std::string::npos || p == 0) return 0;
  std::size_t end = p;
  while (end > 0 && isControl(static_cast<unsigned char>(t[end - 1]))) --end;
  t.resize(end);
  for (char& c : t) {
    if (isControl(static_cast<unsigned char>(c))) c = ' ';
  }
  return p;
}

}  // namespace sources

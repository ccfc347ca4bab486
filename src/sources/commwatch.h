// The CommWatch device: a scale, scanner or switch on a serial port that gives a label
// field its value, and the settings file's CommWatch port whose bytes act as a second
// keyboard in the keyboard wait. A CommWatchState holds the device's settings, the
// open flag, the port's receive buffer and the time limits of a reading; whoever opens
// the device owns it and hands it to every operation. The device's questions and
// reports go to the sink handed in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/messages.h"
#include "console/settings.h"
#include "console/text.h"
#include "label/label_model.h"
#include "sources/commwatch_file.h"

namespace sources {

// A value read from the device (a field value at most).
using CommWatchValue = FixedText<label::kValueCapacity>;

// Received characters kept by one reading; the rest are dropped.
inline constexpr std::size_t kReceiveTextLength = 199;
// A device that sends nothing for this long while it is awaited is given up.
inline constexpr uint32_t kCommWatchSilenceMs = 30000;

inline constexpr const char* kDeviceNotReady = "CommWatch Device Not Ready.";
inline constexpr const char* kRetryQuestion = "  Retry ? (Y/N)";
inline constexpr const char* kDeviceSilent = "CommWatch Device Not Responding.";
inline constexpr const char* kPressAnyKey = "Press any key to continue";
inline constexpr const char* kPressAnyKeyPrompt = "<Press any Key>";
inline constexpr const char* kWaitingPrompt = "<Waiting> ...";

inline const console::AppSettings kNoSettingsFile{};

struct CommWatchState {
  // The run's settings (the CommWatch port of the settings file, `desktopMode`); by
  // default those of a program that has read no settings file. They must outlive the
  // state.
  const console::AppSettings* appSettings = &kNoSettingsFile;
  CommWatchSettings settings;
  int commWatchOpen = 0;
  uint8_t receiveBuffer[1024] = {};
  // How long a silent device is awaited; tests shorten it.
  uint32_t silenceLimitMs = kCommWatchSilenceMs;
  // Samples the carrier-detect line of COM n (1-based); null means the port's own
  // line (transport::serialCarrierDetect). A pseudo-terminal has no modem lines, so
  // tests put a switch of their own here.
  int (*carrierDetect)(int com) = nullptr;
};

// The device of the program's run (the interactive program).
CommWatchState& commWatchState();
// Closes the device's port when it is open and returns to the start-up state (the
// settings handed in stay).
void resetCommWatch(CommWatchState& state);

// Registers commWatchKey of the state (the run's) and the CommWatch test of the
// keyboard wait (console::waitHooks()) and hands the state the run's settings. Both
// must outlive the run. Called once by the program entry.
void initCommWatch(CommWatchState& state, const console::AppSettings& settings);

// Reads the device's settings (the device file "<name>.cmw", or with an empty name
// the settings file's CommWatch port when one is configured) and opens its port,
// asking "CommWatch Device Not Ready." (messages.askOverScreen) while it does not open.
// Returns 1 when open (or in desktop mode, where nothing is opened), 0 when the user
// gave up.
int openCommWatch(CommWatchState& state, std::string_view deviceFileName,
                  console::MessageSink& messages);
// Drops the switch device's request-to-send, closes the port, clears the open flag.
// Returns 1.
int closeCommWatch(CommWatchState& state);

// Reads one value into out, at most maxLength characters by default, showing
// "<Press any Key>" or "<Waiting> ..." at (row, column) while it waits and the value
// there afterwards. In desktop mode the value is maxLength characters 'X'. Returns 1
// when a value was read; 0 when cancelled (Escape, a device that stays silent, a
// polling string that cannot be sent): out is empty and lastKey is keyEscape. The
// device's questions and its silence go to messages.
int readCommWatch(CommWatchState& state, CommWatchValue& out, int maxLength, int row, int column,
                  console::MessageSink& messages);

// A byte waiting on the open CommWatch port as a keystroke: CR gives keyEnter, ESC
// keyEscape, BS keyDelete with character 8, any other byte code 0 with that byte.
// Returns 1 when a byte was taken, 0 when none waits or no port is open.
int commWatchKey(const CommWatchState& state, int16_t& code, int16_t& character);

// The "CommWatch Device Not Ready." question (messages.askOverScreen): 1 = retry (Y),
// 0 = no.
int askCommWatchRetry(console::MessageSink& messages);

// Copies input to out, replacing every "CHR(n)" (letter case ignored, n one to three
// digits below 256) by the byte n. Returns 1, or 0 when an escape is malformed (out
// then holds what was expanded before it).
int expandChrEscapes(std::string& out, std::string_view input);

// Looks for the terminator s in the received text t (count characters received).
// When s occurs, the leading control characters and blanks of t (at most count)
// become blanks. When s is then found at a position p above 0, t is cut at p, its
// control characters become blanks where a printable character follows them, and the
// trailing ones are dropped. Returns p, or 0 when s is not found (t may have had its
// leading characters blanked).
std::size_t findTerminator(std::string& t, int32_t count, std::string_view s);

}  // namespace sources

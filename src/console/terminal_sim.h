// The hand-held terminal simulated by the files of one folder (QUILLBOX_TERMINAL=DIR),
// so that a label set can be tried on a PC exactly as the terminal treats it: the
// program runs with isDesktop 0 and the terminal-only services answer from DIR. The
// BIOS identification and the memory cards are small text files, the PC link is a
// folder of messages from the PC and one of replies to it, the terminal's preserved
// memory is a file mapped into memory, and every BIOS update request, wand set-up,
// download, restart and end of application is appended to a log. The PC side of the
// link (the companion command) uses the same files through the functions at the end.
// Owns the simulation's state: its folder, the mapped memory, the link's progress and
// the simulated millisecond clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/text.h"

namespace console {

// The files of DIR.
inline constexpr const char* kTerminalVariable = "QUILLBOX_TERMINAL";
inline constexpr const char* kBiosIdFile = "bios.id";          // model, variant, 4 digits
inline constexpr const char* kCardsFile = "cards";             // "B 512" per card present
inline constexpr const char* kTerminalLog = "terminal.log";    // one line per service call
inline constexpr const char* kPreservedFile = "serial-cache";  // the preserved memory
inline constexpr const char* kClockStepFile = "clock-step";    // tests: ms per clock reading
inline constexpr const char* kPcLinkIn = "pclink-in";          // requests of the PC
inline constexpr const char* kPcLinkOut = "pclink-out";        // replies of the terminal
// Extensions of the link's files: a message, a download request (and, in pclink-out,
// the outcome of that download under the request's own name), a reply.
inline constexpr const char* kMessageExtension = ".msg";
inline constexpr const char* kDownloadExtension = ".download";
inline constexpr const char* kReplyExtension = ".reply";

// The exit status of the simulated restart (after the bootstrap interrupt 19h).
inline constexpr int kExitRestart = 25;
// The longest DIR accepted; a longer one would be cut into another folder's name.
inline constexpr std::size_t kTerminalPathCapacity = 1023;
// A label download started on the terminal waits this long for the PC's request.
inline constexpr int kDownloadWaitSeconds = 600;

using TerminalPath = FixedText<kTerminalPathCapacity>;

// The simulation's module-wide state.
struct TerminalSimState {
  int active = 0;
  TerminalPath directory;
  // A message was received since the last "reply may be sent" poll.
  int replyAwaited = 0;
  // The download request that the last poll took: its file name and its folder.
  int downloadClaimed = 0;
  FixedText<64> claimedName;
  TerminalPath claimedFolder;
  // Number of the next reply file.
  long nextReply = 1;
  // The preserved memory: the mapping of kPreservedFile.
  void* preserved = nullptr;
  std::size_t preservedBytes = 0;
  // The simulated millisecond clock (clockStep 0: the real clock is used).
  uint32_t clockStep = 0;
  uint32_t clockNow = 0;
};

// Starts the simulation when QUILLBOX_TERMINAL names a folder: see
// startTerminalSimulationIn. Returns 1 when it runs, 0 when the variable is unset or
// empty or the folder cannot be used (a note on standard error then).
int startTerminalSimulation();
// Creates the folder and its pclink-in and pclink-out when missing, installs the
// simulated terminal services and, when kClockStepFile holds a positive number, the
// simulated millisecond clock. Returns 1, or 0 (with a note on standard error) when
// the folder is too long or cannot be created.
int startTerminalSimulationIn(std::string_view directory);
// Maps the first `bytes` bytes of kPreservedFile (created, or lengthened with zero
// bytes, as needed) shared into memory: whatever the program stores there is in the
// file at once and survives the process, a kill included. Returns the block, or
// nullptr (with a note) when the simulation is not running or the file cannot be
// mapped. The mapping stays until stopTerminalSimulation.
void* mapPreservedMemory(std::size_t bytes);
// Unmaps the preserved memory, puts back the PC services and the real millisecond
// clock, and clears the state. Tests call it.
void stopTerminalSimulation();

// Appends one line to the log of the simulation's folder; nothing when not running.
void logTerminalEvent(std::string_view line);

// The PC side of the link (the companion command), on the files of a simulation
// folder. Names of requests are numbered so that the terminal takes them in order.

// Sends a message: writes it as the next request of pclink-in. Returns 1 and the
// request's file name, or 0 when it cannot be written.
int pcSendMessage(std::string_view directory, std::string_view message, std::string& requestName);
// Requests a label download of the files of folder (made absolute). Returns 1 and the
// request's file name, or 0.
int pcRequestDownload(std::string_view directory, std::string_view folder,
                      std::string& requestName);
// 1 when the terminal has taken the request out of pclink-in.
int pcRequestTaken(std::string_view directory, std::string_view requestName);
// Takes back a request that the terminal has not taken yet.
void pcWithdrawRequest(std::string_view directory, std::string_view requestName);
// The highest number of the replies waiting in pclink-out (0 when none).
long pcLastReplyNumber(std::string_view directory);
// Takes the first reply numbered above `after`: its text into reply, the file
// removed. Returns 1, or 0 when there is none yet.
int pcTakeReply(std::string_view directory, long after, std::string& reply);
// The outcome of a download request ("3 files", "failed: ..."): 1 and the text once the
// terminal has written it (the file is removed), else 0.
int pcTakeDownloadOutcome(std::string_view directory, std::string_view requestName,
                          std::string& outcome);

}  // namespace console

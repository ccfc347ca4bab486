// quillbox-pclink: the PC side of the PC link of a simulated terminal
// (QUILLBOX_TERMINAL=DIR). Sends one request through the files of DIR and waits for
// the terminal to answer; the terminal serves its link about once a second while it
// waits for a key.
//
//   quillbox-pclink [-t SECONDS] DIR bios              "Get BIOS Version", prints the reply
//   quillbox-pclink [-t SECONDS] DIR version           "Get QBX Version", prints the reply
//   quillbox-pclink [-t SECONDS] DIR update            "Update BIOS", waits until taken
//   quillbox-pclink [-t SECONDS] DIR send TEXT         any message, prints the reply
//   quillbox-pclink [-t SECONDS] DIR download FOLDER   a label download of FOLDER's files
//
// Exit status: 0 when the terminal answered, 2 when it did not within the time (10
// seconds unless -t says otherwise; the request is then taken back if still waiting),
// 1 for a wrong command line or a request that cannot be written.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/terminal_sim.h"

namespace {

constexpr int kExitAnswered = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNoAnswer = 2;
constexpr int kDefaultTimeoutSeconds = 10;
constexpr long kLookNanoseconds = 50L * 1000000L;

int usage() {
  std::fputs(
      "usage: quillbox-pclink [-t SECONDS] DIR bios|version|update\n"
      "       quillbox-pclink [-t SECONDS] DIR send TEXT\n"
      "       quillbox-pclink [-t SECONDS] DIR download FOLDER\n",
      stderr);
  return kExitUsage;
}

// Looks again and again until done() holds or the time is up. Returns 1 when done.
template <typename Done>
int waitFor(int seconds, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (done()) return 1;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    const timespec pause{0, kLookNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
}

// Sends the message; with expectReply waits for the terminal's reply and prints it,
// otherwise waits until the terminal has taken the message.
int exchange(const std::string& dir, std::string_view message, int expectReply, int seconds) {
  const long before = console::pcLastReplyNumber(dir);
  std::string request;
  if (!console::pcSendMessage(dir, message, request)) {
    std::fprintf(stderr, "quillbox-pclink: cannot write to %s\n", dir.c_str());
    return kExitUsage;
  }
  std::string reply;
  const int answered =
      expectReply ? waitFor(seconds, [&] { return console::pcTakeReply(dir, before, reply); })
                  : waitFor(seconds, [&] { return console::pcRequestTaken(dir, request); });
  if (!answered) {
    console::pcWithdrawRequest(dir, request);
    std::fprintf(stderr, "quillbox-pclink: no answer from the terminal\n");
    return kExitNoAnswer;
  }
  if (expectReply) std::printf("%s\n", reply.c_str());
  return kExitAnswered;
}

int download(const std::string& dir, const std::string& folder, int seconds) {
  std::string request;
  if (!console::pcRequestDownload(dir, folder, request)) {
    std::fprintf(stderr, "quillbox-pclink: %s is not a folder, or %s cannot be written\n",
                 folder.c_str(), dir.c_str());
    return kExitUsage;
  }
  if (!waitFor(seconds, [&] { return console::pcRequestTaken(dir, request); })) {
    console::pcWithdrawRequest(dir, request);
    std::fprintf(stderr, "quillbox-pclink: no answer from the terminal\n");
    return kExitNoAnswer;
  }
  // Once taken, the copy runs at once; the outcome follows.
  std::string outcome;
  if (!waitFor(seconds, [&] { return console::pcTakeDownloadOutcome(dir, request, outcome); })) {
    std::fprintf(stderr, "quillbox-pclink: the terminal took the download but did not finish\n");
    return kExitNoAnswer;
  }
  std::printf("download: %s\n", outcome.c_str());
  return outcome.rfind("failed", 0) == 0 ? kExitNoAnswer : kExitAnswered;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  int seconds = kDefaultTimeoutSeconds;
  if (at + 1 < argc && std::string_view(argv[at]) == "-t") {
    seconds = std::atoi(argv[at + 1]);
    if (seconds <= 0) return usage();
    at += 2;
  }
  if (argc - at < 2) return usage();
  const std::string dir = argv[at];
  const std::string_view command = argv[at + 1];
  const char* argument = at + 2 < argc ? argv[at + 2] : nullptr;
  if (command == "bios" && argument == nullptr) {
    return exchange(dir, console::kGetBiosVersion, 1, seconds);
  }
  if (command == "version" && argument == nullptr) {
    return exchange(dir, console::kGetQbxVersion, 1, seconds);
  }
  if (command == "update" && argument == nullptr) {
    return exchange(dir, console::kUpdateBios, 0, seconds);
  }
  if (command == "send" && argument != nullptr) return exchange(dir, argument, 1, seconds);
  if (command == "download" && argument != nullptr) return download(dir, argument, seconds);
  return usage();
}

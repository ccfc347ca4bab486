/*
 * Runs the terminal-only services against the files of one folder and offers the PC's half of the
 * same link. startTerminalSimulationIn fills gSim and installs the sim services. From then on the
 * program's calls arrive through that table, and each one finds its files below gSim.directory.
 * Requests travel as numbered files in pclink-in: a poll announces a message or claims a download,
 * and receiving a message makes a later poll announce that a reply may be sent. Replies and
 * download outcomes go back through pclink-out. The pc functions take the folder as an argument
 * and do not touch gSim, so they work from another process.
 */
#include "console/terminal_sim.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/console.h"
#include "console/terminal_services.h"

namespace console {

namespace {

// Valid between startTerminalSimulationIn and stopTerminalSimulation, which puts the defaults back
// by assigning a fresh value.
TerminalSimState gSim;

// Small files of DIR are read only up to this many bytes.
constexpr std::size_t kSmallFileLimit = 4096;
// The PC link's message buffer.
constexpr std::size_t kMessageBytes = 40;
constexpr int kDownloadLookMs = 100;

// An empty folder gives the bare name, which is then relative to the current directory. "a" and
// "a/" both give "a/b" for the name "b".
std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::string simPath(std::string_view name) {
  return joinPath(gSim.directory.view(), name);
}

bool endsWith(std::string_view s, std::string_view tail) {
  // The size test must come first: the sizes are unsigned, so the subtraction would wrap around
  // for a text shorter than the tail.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The text up to the first line end (CR LF and LF read alike).
std::string_view firstLine(std::string_view s) {
  const std::size_t end = s.find_first_of("\r\n");
  return end == std::string_view::npos ? s : s.substr(0, end);
}

// Reads at most limit bytes of the file. Returns 1, or 0 when it cannot be read.
int readSmallFile(const std::string& path, std::string& out, std::size_t limit) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  char buffer[512];
  while (out.size() < limit) {
    // The loop condition keeps limit - out.size() above zero, so a result of 0 here means the end
    // of the file and not an empty request.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 1;
}

// One write may accept fewer bytes than asked, so the loop moves on by what was taken and repeats
// a call that a signal interrupted. Length 0 succeeds without writing, which lets an empty message
// or reply become an empty file.
int writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return 1;
}

// The other side reads these files while they are written: the content goes to a
// hidden name first and is renamed into place whole. Returns 1, or 0 on failure.
int writeFileWhole(std::string_view folder, std::string_view name, std::string_view content) {
  const std::string target = joinPath(folder, name);
  // For "000003.reply" and process 41 this is ".000003.reply.41.tmp". The leading dot makes
  // listNames pass over it, the process number keeps two writers apart, and staying in the same
  // folder lets rename replace the target in one step.
  const std::string temp =
      joinPath(folder, "." + std::string(name) + "." + std::to_string(::getpid()) + ".tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  const int written = writeAll(fd, content.data(), content.size());
  ::close(fd);
  // A failed write skips the rename, so a target that already exists keeps its old content.
  if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  return 1;
}

int isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return 1;
  // EEXIST is also reported for a plain file of that name, hence the second test. Only the last
  // level is created; the parent must exist.
  return errno == EEXIST && isDirectory(path);
}

// The folder and its pclink-in and pclink-out, made when missing (either side of the
// link may start first). Returns 1, or 0 when one of them is not a folder.
int makeLinkFolders(std::string_view directory) {
  const std::string folder(directory);
  // The order matters: mkdir makes one level at a time, so the folder itself has to exist before
  // its two subfolders.
  return makeFolder(folder) && makeFolder(joinPath(folder, kPcLinkIn)) &&
         makeFolder(joinPath(folder, kPcLinkOut));
}

// The names of a folder that end with one of the extensions, hidden names (files
// still being written) left out, in ascending byte order.
std::vector<std::string> listNames(const std::string& folder, std::string_view ext1,
                                   std::string_view ext2 = {}) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  // A folder that cannot be opened looks the same to callers as an empty one.
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.empty() || name.front() == '.') continue;
    if (endsWith(name, ext1) || (!ext2.empty() && endsWith(name, ext2))) {
      names.emplace_back(name);
    }
  }
  ::closedir(d);
  // With names padded to six digits, byte order is number order up to 999999: "000009.msg" comes
  // before "000010.msg", whatever the extension. Taking requests in turn rests on this.
  std::sort(names.begin(), names.end());
  return names;
}

// The number a link file's name starts with; 0 when it starts with no digit.
long nameNumber(std::string_view name) {
  long n = 0;
  // Stopping after nine digits keeps the value at or below 999999999, which fits a 32-bit long.
  // "000012.reply" gives 12.
  for (std::size_t i = 0; i < name.size() && i < 9 && name[i] >= '0' && name[i] <= '9'; ++i) {
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

long highestNumber(const std::vector<std::string>& names) {
  // An empty list gives 0, so callers that add 1 start numbering at 1.
  long high = 0;
  for (const std::string& n : names) high = std::max(high, nameNumber(n));
  return high;
}

std::string numberedName(long number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%06ld%s", number, extension);
  return name;
}

// A message as the log shows it: quoted, control and non-ASCII bytes as \xNN.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Plain char may be signed. Without the cast byte E9 would be negative, pass for a control
    // byte and print as FFFFFFE9. Escaping line ends also keeps a message on one line of the log.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127) {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out.append(hex);
    }
  }
  out.push_back('"');
  return out;
}

void syncPreserved() {
  // MS_SYNC waits until the changed pages are written to the file. With nothing mapped there is
  // nothing to do.
  if (gSim.preserved != nullptr) ::msync(gSim.preserved, gSim.preservedBytes, MS_SYNC);
}

// One line of the cards file: "<slot> <size> [<type>]", slot A to C or 0 to 2, the
// size in kilobytes. Returns 1 when the line describes the card.
int cardLine(std::string_view line, int card, int& type, int& size) {
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  auto number = [&](int& value) {
    const std::size_t from = i;
    long v = 0;
    // At most nine digits are taken, so the value fits an int.
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - from < 9) {
      v = v * 10 + (line[i++] - '0');
    }
    value = static_cast<int>(v);
    // False when no digit stood here, which tells a missing number from a written 0.
    return i > from;
  };
  blanks();
  if (i >= line.size()) return 0;
  const unsigned char slot = text::toUpperAscii(static_cast<unsigned char>(line[i++]));
  const int n =
      slot >= 'A' && slot <= 'C' ? slot - 'A' : (slot >= '0' && slot <= '2' ? slot - '0' : -1);
  // A blank must follow the slot, so "B512" is refused. "B 512" asked for card 1 gives size 512
  // and type 0; "b 512 3" gives type 3.
  if (n != card || i >= line.size() || (line[i] != ' ' && line[i] != '\t')) return 0;
  blanks();
  int kilobytes = 0;
  if (!number(kilobytes)) return 0;
  blanks();
  int cardType = 0;
  if (i < line.size() && !number(cardType)) return 0;
  // The results are stored only once the whole line has proved good, so a refused line leaves the
  // caller's values alone.
  size = kilobytes;
  type = cardType;
  return 1;
}

int findCard(int card, int& type, int& size) {
  std::string content;
  // The file is read again at each call, so editing it while the program runs inserts or removes a
  // card. The first line that fits the slot wins.
  if (!readSmallFile(simPath(kCardsFile), content, kSmallFileLimit)) return 0;
  std::string_view rest(content);
  while (!rest.empty()) {
    const std::string_view line = firstLine(rest);
    if (cardLine(line, card, type, size)) return 1;
    // The extra 1 skips the line end, and min covers a last line without one. After CR LF the LF
    // is left over and reads as an empty line, which cardLine refuses.
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
  }
  return 0;
}

// The download request taken by a poll ends without a download: its outcome says so.
void settleClaim(std::string_view outcome) {
  // Without a claim this does nothing, so simEndProgram and simRestart can call it
  // unconditionally.
  if (!gSim.downloadClaimed) return;
  // The outcome carries the request's own file name, which is where pcTakeDownloadOutcome looks
  // for it.
  writeFileWhole(simPath(kPcLinkOut), gSim.claimedName.view(), std::string(outcome) + "\n");
  gSim.downloadClaimed = 0;
  gSim.claimedName.clear();
  gSim.claimedFolder.clear();
}

// Takes the download request out of pclink-in. Returns 1, or 0 when it is gone.
int claimDownload(const std::string& name) {
  const std::string path = joinPath(simPath(kPcLinkIn), name);
  std::string content;
  // Failing here is normal when the PC withdrew the request after the folder was listed. The
  // content must be read before the file is removed, and the removal is what pcRequestTaken sees.
  if (!readSmallFile(path, content, kSmallFileLimit)) return 0;
  ::unlink(path.c_str());
  // An earlier claim that was never carried out gets its outcome now, before its name is
  // overwritten below.
  settleClaim("failed: not carried out");
  gSim.downloadClaimed = 1;
  gSim.claimedName = name;
  gSim.claimedFolder = firstLine(content);
  return 1;
}

// Copies one file into the current directory under its lower-case name, through a
// hidden name, so that a label is never half there. Returns 1, or 0.
int copyIntoCard(const std::string& from, const std::string& name) {
  const int in = ::open(from.c_str(), O_RDONLY);
  if (in < 0) return 0;
  // The current directory stands for the card. "LABEL.TXT" is written as ".label.txt.download" and
  // then renamed to "label.txt".
  const std::string target = text::lowerCase(name);
  const std::string temp = "." + target + ".download";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // An error and the end of the file both leave the loop at the next line; clearing ok is what
    // stops a partly read file from being renamed into place.
    if (n < 0) ok = 0;
    if (n <= 0) break;
    ok = writeAll(out, buffer, static_cast<std::size_t>(n));
  }
  ::close(in);
  if (out >= 0) ::close(out);
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return 1;
  ::unlink(temp.c_str());
  return 0;
}

// Copies the plain files of the folder onto the card. Returns the number copied, or
// -1 when the folder cannot be read.
int copyFolder(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return -1;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    // Skips "." and ".." along with hidden files. The listing is finished before the first copy,
    // so files created by the copying cannot join it.
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // Fixes the order of copying. Names that differ only in case share one target: "A.TXT" is copied
  // first, then "a.txt" replaces it, and both are counted.
  std::sort(names.begin(), names.end());
  int copied = 0;
  for (const std::string& name : names) {
    const std::string from = joinPath(folder, name);
    struct stat st;
    // stat follows symbolic links, so a link to a plain file is copied, while subfolders are
    // passed over.
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (copyIntoCard(from, name)) {
      ++copied;
    } else {
      logTerminalEvent("download: " + name + " cannot be copied");
    }
  }
  return copied;
}

// Waits for the PC to send a download request (the terminal's BIOS does that once
// the user has started a download on the terminal). Returns 1 when one was taken.
int waitForDownloadRequest() {
  logTerminalEvent("download: waiting for the PC");
  // The steady clock keeps the wait at its full length when the system time is changed.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kDownloadWaitSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : listNames(simPath(kPcLinkIn), kDownloadExtension)) {
      // A request withdrawn since the listing gives 0, and the next one is tried.
      if (claimDownload(name)) return 1;
    }
    // 100 ms is 100000000 ns, below the full second that tv_nsec must not reach.
    const timespec pause{0, kDownloadLookMs * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  logTerminalEvent("download: nothing received");
  return 0;
}

// The simulated terminal services.

int simIsDesktop() {
  return 0;
}

int simIdentification(FixedText<6>& identification) {
  std::string content;
  if (!readSmallFile(simPath(kBiosIdFile), content, kSmallFileLimit)) {
    return kTerminalServiceFailed;
  }
  const std::string_view line = firstLine(content);
  // A first line shorter than six characters fails with 220 like a missing file; a longer one is
  // cut to six.
  if (line.size() < 6) return kTerminalServiceFailed;
  identification = line.substr(0, 6);
  return 0;
}

int simBiosUpdate(int mode) {
  logTerminalEvent("bios update: mode " + std::to_string(mode));
  return 0;
}

int simCardPresent(int card) {
  int type = 0, size = 0;
  return findCard(card, type, size) ? 0 : 1;
}

int simCardInfo(int card, int& type, int& sizeKilobytes) {
  return findCard(card, type, sizeKilobytes) ? 0 : 1;
}

int simLabelDownload(int function, int card) {
  // A download begins in two ways: a poll has already claimed the PC's request, or the user
  // started it here and the program blocks until a request arrives or the wait runs out.
  if (!gSim.downloadClaimed && !waitForDownloadRequest()) return 1;
  const std::string folder = gSim.claimedFolder.str();
  const int copied = copyFolder(folder);
  // The clamp keeps the letter within A to Z: card 1 gives B, card -3 gives A.
  std::string line = "download: function " + std::to_string(function) + " card " +
                     static_cast<char>('A' + std::clamp(card, 0, 25)) + ": ";
  // Only an unreadable folder counts as failure. A folder without plain files ends as "0 files"
  // and returns 0.
  if (copied < 0) {
    logTerminalEvent(line + folder + " cannot be read");
    settleClaim("failed: " + folder + " cannot be read");
    return 1;
  }
  logTerminalEvent(line + std::to_string(copied) + " files from " + folder);
  settleClaim(std::to_string(copied) + " files");
  return 0;
}

int simPoll(int link) {
  if (link != 0) return 0;
  const std::vector<std::string> requests =
      listNames(simPath(kPcLinkIn), kMessageExtension, kDownloadExtension);
  // The lowest-numbered request decides. A message stays in place for simReceive, so polls repeat
  // 1 until it is received, whereas a download is claimed on the spot. With 000003.msg and
  // 000004.download waiting, the polls give 1, then after the receive 2, then 3.
  for (const std::string& name : requests) {
    if (endsWith(name, kMessageExtension)) return 1;
    if (claimDownload(name)) return 2;
  }
  // Reached only when no request is waiting, and reported once for the messages received so far.
  if (gSim.replyAwaited) {
    gSim.replyAwaited = 0;
    return 3;
  }
  return 0;
}

int simReceive(int link, FixedText<40>& message, int32_t& length) {
  if (link != 0) return 1;
  const std::vector<std::string> requests =
      listNames(simPath(kPcLinkIn), kMessageExtension, kDownloadExtension);
  // A download numbered before the message has to be polled first, which keeps the PC's order.
  if (requests.empty() || !endsWith(requests.front(), kMessageExtension)) return 1;
  const std::string path = joinPath(simPath(kPcLinkIn), requests.front());
  std::string content;
  if (!readSmallFile(path, content, kSmallFileLimit)) return 1;
  ::unlink(path.c_str());
  // A message written with an editor or echo ends with a line end; the link's own
  // messages have none.
  if (endsWith(content, "\n")) content.pop_back();
  // Together with the step before, this removes one line end: "ABC\r\n" becomes "ABC".
  if (endsWith(content, "\r")) content.pop_back();
  // Cut here so that the text, the reported length and the log line agree; at most 40 also fits
  // the low 16 bits of length.
  if (content.size() > kMessageBytes) content.resize(kMessageBytes);
  message = content;
  length = static_cast<int32_t>(content.size());
  gSim.replyAwaited = 1;
  logTerminalEvent("pclink: received " + quoted(content));
  return 0;
}

int simSend(int link, std::string_view text, int length, int) {
  if (link != 0) return 1;
  // The clamp holds length within the text: 40 for a text of 5 characters sends 5, and a negative
  // length sends an empty reply.
  const std::string_view reply = text.substr(
      0, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(text.size()))));
  // The number moves on even when the write fails, so no number is used twice in a run.
  if (!writeFileWhole(simPath(kPcLinkOut), numberedName(gSim.nextReply++, kReplyExtension),
                      reply)) {
    return 1;
  }
  logTerminalEvent("pclink: sent " + quoted(reply));
  return 0;
}

int simWand(int mode) {
  logTerminalEvent("wand: mode " + std::to_string(mode));
  return 0;
}

int simParallelEnable() {
  logTerminalEvent("parallel port: enabled");
  return 0;
}

int simEndProgram() {
  settleClaim("failed: not carried out");
  logTerminalEvent("end of application");
  syncPreserved();
  return 0;
}

void simRestart() {
  // The claim lives only in this process, so the PC must get its outcome before the exit. The
  // console is put back before the process ends.
  settleClaim("failed: not carried out");
  logTerminalEvent("restart");
  syncPreserved();
  stopConsole();
  std::exit(kExitRestart);
}

uint32_t simulatedMilliseconds() {
  // Time advances by readings and not by waiting: with a step of 50 the readings are 50, 100, 150.
  // The unsigned sum wraps around to the start after 2^32.
  gSim.clockNow += gSim.clockStep;
  return gSim.clockNow;
}

}  // namespace

int startTerminalSimulation() {
  const char* directory = std::getenv(kTerminalVariable);
  if (directory == nullptr || *directory == '\0') return 0;
  return startTerminalSimulationIn(directory);
}

int startTerminalSimulationIn(std::string_view directory) {
  if (directory.empty() || directory.size() > kTerminalPathCapacity) {
    std::fprintf(stderr, "%s: the folder name is empty or too long; running as on a PC\n",
                 kTerminalVariable);
    return 0;
  }
  // Done before the stop below, so a folder that cannot be used leaves a simulation that is
  // already running untouched.
  if (!makeLinkFolders(directory)) {
    std::fprintf(stderr, "%s: %s cannot be used as a folder; running as on a PC\n",
                 kTerminalVariable, std::string(directory).c_str());
    return 0;
  }
  // Has to precede the assignments to gSim, since it resets the whole state.
  stopTerminalSimulation();
  gSim.active = 1;
  // Held as an absolute name, so that the folder stays the same whatever the current
  // directory becomes.
  char absolute[PATH_MAX];
  const std::string given(directory);
  // realpath needs an existing folder, which makeLinkFolders has ensured. If it fails or the
  // result is too long, the name is kept as given.
  const bool resolved = ::realpath(given.c_str(), absolute) != nullptr &&
                        std::strlen(absolute) <= kTerminalPathCapacity;
  gSim.directory = resolved ? std::string_view(absolute) : std::string_view(given);
  // Continues after the replies still waiting: with 000004.reply there, the next is 5. The
  // directory must be set before simPath is used.
  gSim.nextReply = highestNumber(listNames(simPath(kPcLinkOut), kReplyExtension)) + 1;

  // A member added to TerminalServices needs a line here too; left null, it would fall back to the
  // PC service.
  TerminalServices s{};
  s.isDesktop = simIsDesktop;
  s.getBiosIdentification = simIdentification;
  s.requestBiosUpdate = simBiosUpdate;
  s.cardPresent = simCardPresent;
  s.cardInfo = simCardInfo;
  s.startLabelDownload = simLabelDownload;
  s.pollPcLink = simPoll;
  s.receivePcMessage = simReceive;
  s.sendPcMessage = simSend;
  s.setUpWand = simWand;
  s.parallelEnable = simParallelEnable;
  s.endProgram = simEndProgram;
  s.restartTerminal = simRestart;
  installTerminalServices(s);

  std::string step;
  if (readSmallFile(simPath(kClockStepFile), step, kSmallFileLimit)) {
    // Text that is not a number gives 0 and leaves the real clock in use. Steps up to one hour are
    // accepted.
    const long ms = std::strtol(step.c_str(), nullptr, 10);
    if (ms > 0 && ms <= 3600000) {
      gSim.clockStep = static_cast<uint32_t>(ms);
      setMillisecondSource(simulatedMilliseconds);
    }
  }
  return 1;
}

void* mapPreservedMemory(std::size_t bytes) {
  if (!gSim.active || bytes == 0) return nullptr;
  if (gSim.preserved != nullptr) {
    // Asking again for the same size returns the same block. Another size unmaps it, so pointers
    // into the old block must no longer be used.
    if (gSim.preservedBytes == bytes) return gSim.preserved;
    ::munmap(gSim.preserved, gSim.preservedBytes);
    // Cleared at once, so that a failure below does not leave a stale address for
    // stopTerminalSimulation to unmap again.
    gSim.preserved = nullptr;
  }
  const std::string path = simPath(kPreservedFile);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  void* block = MAP_FAILED;
  if (fd >= 0) {
    struct stat st;
    // The file is lengthened when too short and never shortened, so content beyond the mapped part
    // is kept.
    const bool sized = ::fstat(fd, &st) == 0 && (static_cast<std::size_t>(st.st_size) >= bytes ||
                                                 ::ftruncate(fd, static_cast<off_t>(bytes)) == 0);
    // The mapping stays valid after the descriptor is closed.
    if (sized) block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
  }
  if (block == MAP_FAILED) {
    std::fprintf(stderr, "%s: %s cannot be mapped; the serial-number cache is not preserved\n",
                 kTerminalVariable, path.c_str());
    return nullptr;
  }
  gSim.preserved = block;
  gSim.preservedBytes = bytes;
  return block;
}

void stopTerminalSimulation() {
  if (gSim.preserved != nullptr) ::munmap(gSim.preserved, gSim.preservedBytes);
  if (gSim.active) {
    resetTerminalServices();
    // clockStep is non-zero only when the start installed the simulated clock, so it tells whether
    // there is one to take out.
    if (gSim.clockStep != 0) setMillisecondSource(nullptr);
  }
  // Leaves active 0 and preserved null, so a second stop does nothing more.
  gSim = TerminalSimState{};
}

void logTerminalEvent(std::string_view line) {
  if (!gSim.active) return;
  // Opened for each line and in append mode, so every line goes to the current end of the file.
  const int fd = ::open(simPath(kTerminalLog).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  // One write per line, so that lines of a killed run are whole.
  const std::string whole = std::string(line) + "\n";
  writeAll(fd, whole.data(), whole.size());
  ::close(fd);
}

namespace {

long nextRequestNumber(std::string_view directory) {
  const long in = highestNumber(
      listNames(joinPath(directory, kPcLinkIn), kMessageExtension, kDownloadExtension));
  // An outcome not yet collected keeps its number in use. With 4 the highest in pclink-in and 6 in
  // pclink-out, the next request is 7.
  const long out = highestNumber(listNames(joinPath(directory, kPcLinkOut), kDownloadExtension));
  return std::max(in, out) + 1;
}

}  // namespace

int pcSendMessage(std::string_view directory, std::string_view message, std::string& requestName) {
  if (!makeLinkFolders(directory)) return 0;
  requestName = numberedName(nextRequestNumber(directory), kMessageExtension);
  return writeFileWhole(joinPath(directory, kPcLinkIn), requestName, message);
}

int pcRequestDownload(std::string_view directory, std::string_view folder,
                      std::string& requestName) {
  char absolute[PATH_MAX];
  // The path is made absolute because the terminal program may run in another current directory. A
  // folder that fails here leaves nothing created.
  if (::realpath(std::string(folder).c_str(), absolute) == nullptr || !isDirectory(absolute)) {
    return 0;
  }
  if (!makeLinkFolders(directory)) return 0;
  requestName = numberedName(nextRequestNumber(directory), kDownloadExtension);
  // An outcome of an earlier request of that name must not be taken for this one's.
  ::unlink(joinPath(joinPath(directory, kPcLinkOut), requestName).c_str());
  // Written last, after the old outcome is gone: the terminal may take the request and answer as
  // soon as the file appears.
  return writeFileWhole(joinPath(directory, kPcLinkIn), requestName, std::string(absolute) + "\n");
}

int pcRequestTaken(std::string_view directory, std::string_view requestName) {
  struct stat st;
  const std::string path = joinPath(joinPath(directory, kPcLinkIn), requestName);
  // Judged by absence alone, so a request withdrawn by the PC also gives 1.
  return ::stat(path.c_str(), &st) != 0 ? 1 : 0;
}

void pcWithdrawRequest(std::string_view directory, std::string_view requestName) {
  ::unlink(joinPath(joinPath(directory, kPcLinkIn), requestName).c_str());
}

long pcLastReplyNumber(std::string_view directory) {
  // Read before sending a message, this number serves as `after` for pcTakeReply, so that older
  // replies still waiting are not taken for the answer.
  return highestNumber(listNames(joinPath(directory, kPcLinkOut), kReplyExtension));
}

int pcTakeReply(std::string_view directory, long after, std::string& reply) {
  const std::string folder = joinPath(directory, kPcLinkOut);
  for (const std::string& name : listNames(folder, kReplyExtension)) {
    // With after 4, a waiting 000004.reply is passed over and 000005.reply is taken; the lowest
    // number that fits comes first.
    if (nameNumber(name) <= after) continue;
    const std::string path = joinPath(folder, name);
    if (!readSmallFile(path, reply, kSmallFileLimit)) continue;
    ::unlink(path.c_str());
    return 1;
  }
  return 0;
}

int pcTakeDownloadOutcome(std::string_view directory, std::string_view requestName,
                          std::string& outcome) {
  const std::string path = joinPath(joinPath(directory, kPcLinkOut), requestName);
  std::string content;
  // Gives 0 for as long as the terminal has written nothing, leaving outcome unchanged, so the
  // caller can ask repeatedly.
  if (!readSmallFile(path, content, kSmallFileLimit)) return 0;
  ::unlink(path.c_str());
  outcome = std::string(firstLine(content));
  return 1;
}

}  // namespace console

#include "output/printer_output.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "transport/port_target.h"
#include "transport/ports.h"
#include "transport/printer_link.h"

namespace output {

namespace {

// Where the output's messages and prompts go: the sink of the job that opened it, the
// display between jobs.
console::MessageSink& messagesOf(const OutputState& o) {
  return o.messages != nullptr ? *o.messages : console::displaySink();
}

int portIndex(const OutputState& o) {
  return o.portIndex;
}
int comNumber(const OutputState& o) {
  return portIndex(o) + 1;
}
int printerNumber(const OutputState& o) {
  return portIndex(o) - 2;
}

}  // namespace

transport::SerialPortSettings serialPortSettings(const console::AppSettings& settings, int index) {
  transport::SerialPortSettings s{};
  s.port = static_cast<uint8_t>(index);
  console::ComPortSettings c{};
  if (index >= 0 && index < 3) c = settings.ports[index];
  s.baudCode = transport::baudCode(c.baudRate);
  if (c.dataBits == 7) s.wordLength = 2;
  if (c.dataBits == 8) s.wordLength = 3;
  if (c.stopBits == 2) s.stopBits = 1;
  if (c.parity >= 0 && c.parity <= 2) s.parity = static_cast<uint8_t>(c.parity);
  if (c.handshake & 1) s.handshake |= transport::HandshakeDsr;
  if (c.handshake & 2) s.handshake |= transport::HandshakeCts;
  if (c.handshake & 4) s.handshake |= transport::HandshakeXonXoff;
  return s;
}

namespace {

// openJobFileForJob where the job file is not kept open under its name from the last
// job, or is standard output.
[[gnu::noinline]] int openJobFileAnew(OutputState& o) {
  const std::string_view name = o.settings->jobFileName.view();
  // The job file name "-" stands for standard output, so that a calling program can
  // pipe the printer output on (to a network printer, say). In a terminal window
  // standard output is the display itself.
  if (name == "-") {
    if (console::backend() == console::Backend::Terminal) {
      messagesOf(o).report("\n/O -: standard output is the display\n");
      return 0;
    }
    if (!isJobFileOpen(o.jobFile)) useJobFileDescriptor(o.jobFile, 1, name);
    beginJobFileJob(o.jobFile);
    o.jobFileCreated = 1;
    o.jobFileCreatedName = name;
    return 1;
  }
  if (isJobFileOpen(o.jobFile)) closeJobFile(o.jobFile);
  const bool append = o.jobFileCreated != 0 && o.jobFileCreatedName == name;
  if (!openJobFile(o.jobFile, name, append ? 1 : 0)) return 0;
  beginJobFileJob(o.jobFile);
  o.jobFileCreated = 1;
  o.jobFileCreatedName = name;
  return 1;
}

// Opens the job file for the job (see OutputState::jobFileCreated). 1 = open.
inline int openJobFileForJob(OutputState& o) {
  const std::string_view name = o.settings->jobFileName.view();
  // Kept open from the last job, which another one was to follow (standard output,
  // "-", goes the longer way).
  const std::string_view kept = o.jobFileCreatedName.view();
  if (isJobFileOpen(o.jobFile) && kept.size() == name.size() && name != "-" &&
      text::sameBytes(kept.data(), name.data(), name.size())) {
    beginJobFileJob(o.jobFile);
    return 1;
  }
  return openJobFileAnew(o);
}

// One attempt to send the bytes to the port: true when all were delivered; sent
// receives the number of bytes the printer took.
bool sendToPort(OutputState& o, const uint8_t* data, std::size_t length, std::size_t& sent) {
  std::size_t n = 0;
  bool delivered = false;
  if (o.parallel) {
    o.lastPortStatus =
        transport::parallelWriteBlock(o.ports, *o.settings, printerNumber(o), data, length, &n);
    delivered = o.lastPortStatus == 0;
  } else {
    o.lastPortStatus = transport::serialWriteBlock(o.ports, comNumber(o), data, length, &n);
    delivered = o.lastPortStatus == 0 || o.lastPortStatus == 32 || o.lastPortStatus == 96;
  }
  sent = n;
  return delivered && n == length;
}

// How long one attempt waits for the printer to take more: a network printer or a
// print queue is given "Port Timeout" / 1000 per attempt, so that the thousand
// attempts before the prompt add up to the time-out; a device file the port's own.
int attemptWaitMs(const OutputState& o) {
  if (transport::linkKind(o.link) == transport::LinkFile) return transport::kDefaultPortTimeoutMs;
  return std::max(1, transport::portTimeoutMs(*o.settings) / kPrinterAttempts);
}

int askRetry(OutputState& o, std::string_view cause, bool told = false);

// What a failed write or wait tells: the link's own error when it has one, else that
// the port's target takes no data.
std::string stalledCause(const OutputState& o) {
  if (o.useLink && !transport::linkError(o.link).empty())
    return std::string(transport::linkError(o.link));
  return transport::portTargetText(*o.settings, portIndex(o)) +
         ": the printer took nothing within the port's timeout";
}

// Reports what went wrong with the link as the file utilities report theirs.
void reportLinkError(const OutputState& o) {
  messagesOf(o).report("\n" + std::string(transport::linkError(o.link)) + "\n");
}

// Why the printer of the job is given up at the retry prompt: the failed connection,
// or a printer that took nothing within the port's timeout.
std::string printerGaveUpCause(const OutputState& o) {
  static const char* const kPorts[] = {"COM1", "COM2", "COM3", "LPT1"};
  const int index = portIndex(o);
  const bool known = index >= 0 && index < 4;
  const std::string port = known ? kPorts[index] : "the port";
  const std::string target = o.settings != nullptr
                                 ? transport::portTargetText(*o.settings, known ? index : 0)
                                 : std::string();
  transport::PortTarget parsed;
  const bool link =
      transport::parsePortTarget(target, parsed) != 0 && parsed.kind != transport::TargetDevice;
  if (link && !o.useLink && !transport::linkError(o.link).empty()) {
    return port + ": " + std::string(transport::linkError(o.link));
  }
  return port + " (" + target + "): the printer took nothing within the port's timeout";
}

// A network connection broke: the user is asked at once, and Retry connects again
// (the bytes the printer had not acknowledged go first). 1 = connected again;
// 0 = the user gave up.
int reconnectAfterPrompt(OutputState& o) {
  for (;;) {
    if (!askRetry(o, transport::linkError(o.link))) return 0;
    if (transport::linkReconnect(o.link, transport::portTimeoutMs(*o.settings)) ==
        transport::kLinkDone)
      return 1;
  }
}

// One attempt through the printer link: true when all were taken; sent and moved
// as linkWrite gives them, broken when the link failed.
bool sendToLink(OutputState& o, const uint8_t* data, std::size_t length, std::size_t& sent,
                int& moved, bool& broken) {
  const int status = transport::linkWrite(o.link, data, length, attemptWaitMs(o), &sent, &moved);
  o.lastPortStatus = status;
  broken = status == transport::kLinkBroken;
  return status == transport::kLinkDone;
}

// Sends the bytes to the port until all are delivered. A failed attempt goes on
// from the first byte the printer did not take (sending a block again from its
// start would duplicate commands in the printer's stream). The user is asked after
// a thousand failed attempts in a row without a byte delivered, and after every
// failed attempt from then on. A broken network connection asks at once; a failed
// print queue is reported and ends the job. 1 = delivered; 0 = the user gave up.
// taken receives the number of bytes the port took (all of them on 1).
int sendWithRetry(OutputState& o, const uint8_t* data, std::size_t length, std::size_t& taken) {
  std::size_t& offset = taken;
  offset = 0;
  int attempts = 0;
  o.failedAttempts = 0;
  for (;;) {
    std::size_t sent = 0;
    int moved = 0;
    bool broken = false;
    const bool all = o.useLink ? sendToLink(o, data + offset, length - offset, sent, moved, broken)
                               : sendToPort(o, data + offset, length - offset, sent);
    if (!o.useLink) moved = sent > 0 ? 1 : 0;
    offset += sent;
    if (all || offset >= length) {
      offset = length;
      return 1;
    }
    if (broken && transport::linkKind(o.link) == transport::LinkQueue) {
      reportLinkError(o);
      return 0;
    }
    if (broken && transport::linkKind(o.link) == transport::LinkSocket) {
      if (!reconnectAfterPrompt(o)) return 0;
      attempts = 0;
      continue;
    }
    // A device file that failed is opened again for the next attempt.
    if (broken) transport::linkReconnect(o.link, transport::portTimeoutMs(*o.settings));
    // A printer that took bytes is taking data again: the count starts afresh.
    if (moved) attempts = 0;
    ++attempts;
    o.failedAttempts = attempts;
    if (attempts >= kPrinterAttempts && !askRetry(o, stalledCause(o))) return 0;
  }
}

// Sends bytes to the port and tells the observer what it took, the part before a
// failure too (a copy of what a job sent holds every byte that went). 1 = delivered;
// 0 = the user gave up (gaveUp set).
int deliver(OutputState& o, const uint8_t* data, std::size_t length) {
  std::size_t taken = 0;
  const int sent = sendWithRetry(o, data, length, taken);
  if (o.delivered && taken > 0) o.delivered(data, taken);
  if (!sent) o.gaveUp = 1;
  return sent;
}

// Hands the bytes gathered for the link to it. 1 = delivered (or nothing held);
// 0 = the user gave up.
int sendPending(OutputState& o) {
  if (o.linkPending.empty()) return 1;
  const int sent = deliver(o, o.linkPending.data(), o.linkPending.size());
  o.linkPending.clear();
  return sent;
}

// A write for the link: gathered, the bytes held before it handed over first when
// it does not fit beside them; a write of kLinkBatch bytes or more goes at once.
int gatherForLink(OutputState& o, const uint8_t* data, std::size_t length) {
  if (o.linkPending.size() + length > kLinkBatch && !sendPending(o)) return 0;
  if (length >= kLinkBatch) return deliver(o, data, length);
  if (o.linkPending.capacity() < kLinkBatch) o.linkPending.reserve(kLinkBatch);
  o.linkPending.insert(o.linkPending.end(), data, data + length);
  return 1;
}

// Waits until the printer link has delivered the whole job, with the same prompts
// as the writes. 1 = delivered; 0 = failed or given up.
int finishLink(OutputState& o) {
  int attempts = 0;
  for (;;) {
    int moved = 0;
    const int status = transport::linkFinish(o.link, attemptWaitMs(o), &moved);
    if (status == transport::kLinkDone) return 1;
    if (status == transport::kLinkBroken) {
      if (transport::linkKind(o.link) != transport::LinkSocket) {
        reportLinkError(o);
        return 0;
      }
      if (!reconnectAfterPrompt(o)) return 0;
      attempts = 0;
      continue;
    }
    if (moved) attempts = 0;
    ++attempts;
    if (attempts >= kPrinterAttempts && !askRetry(o, stalledCause(o))) return 0;
  }
}

// Opens the port's target once: a serial device with its termios settings, any
// other device as a file, a network printer or a print queue. true = open.
bool openTarget(OutputState& o, const transport::PortTarget& target,
                const transport::SerialPortSettings& port,
                const transport::SerialBufferSettings& buffer) {
  if (target.kind == transport::TargetDevice && !o.parallel &&
      transport::serialOpen(o.ports, *o.settings, 0, port, buffer) == 0) {
    return true;
  }
  // Not a serial device (a USB printer, a plain file), a network printer or a queue.
  if (transport::linkOpen(o.link, target, transport::portTimeoutMs(*o.settings)) ==
      transport::kLinkDone) {
    o.useLink = 1;
    return true;
  }
  // A print queue whose lp cannot be started says why before the prompt.
  if (target.kind == transport::TargetQueue) reportLinkError(o);
  return false;
}

}  // namespace

OutputState::~OutputState() {
  if (progressMark != kNoProgressMark && console::heldWriteMark() == progressMark) {
    console::settleHeldWrite();
  }
}

void resetOutput(OutputState& o) {
  // A progress line still waiting is made from this state: it is drawn before the
  // state goes.
  if (o.progressMark != kNoProgressMark && console::heldWriteMark() == o.progressMark) {
    console::settleHeldWrite();
  }
  closeJobFile(o.jobFile);
  transport::linkClose(o.link);
  transport::resetPorts(o.ports);
  o = OutputState{};
}

namespace {

// Whether the writes go to the job file: decided when the job's output opened.
int writesToJobFile(const OutputState& o) {
  const int mode = o.jobFileModeOfJob;
  if (mode >= 0) return mode;
  return o.settings != nullptr ? isJobFileMode(*o.settings) : 0;
}

}  // namespace

namespace {

int openPortOutput(OutputState& o);

// The progress step of a job of total bytes (5 %, 1 % above 5000 bytes, rounded), and
// its reciprocal: with L the bits of step - 1 (2^L is the step or the next power of
// 2 above it), a shift of 31 + L.
[[gnu::noinline]] void setProgressStep(OutputState& o, int32_t total) {
  const double step = total > 5000 ? total * 0.01 + 0.5 : total * 0.05 + 0.5;
  o.progressStep = static_cast<int32_t>(step);
  o.progressStepTotal = total;
  o.progressReciprocal = 0;
  o.progressShift = 0;
  o.progressQuickEnd = 0;
  if (o.progressStep < 2) return;
  const auto divisor = static_cast<uint64_t>(o.progressStep);
  const int shift = 31 + std::bit_width(static_cast<uint32_t>(o.progressStep - 1));
  o.progressShift = shift;
  o.progressReciprocal = ((uint64_t{1} << shift) - 1) / divisor + 1;
  o.progressQuickEnd = uint64_t{1} << 31;
}

}  // namespace

int openPrinterOutput(OutputState& o, const console::AppSettings& settings, int portIndex,
                      int32_t total) {
  return openPrinterOutput(o, settings, portIndex, total, console::displaySink());
}

int openPrinterOutput(OutputState& o, const console::AppSettings& settings, int portIndex,
                      int32_t total, console::MessageSink& messages) {
  o.messages = &messages;
  o.jobFile.messages = &messages;
  o.showsProgress = messages.showsProgress() ? 1 : 0;
  o.settings = &settings;
  o.portIndex = portIndex;
  // A run of jobs has one total after another the same.
  if (total != o.progressStepTotal) setProgressStep(o, total);
  o.jobFileModeOfJob = -1;
  if (!isJobFileMode(settings)) return openPortOutput(o);
  if (!openJobFileForJob(o)) return 0;
  o.jobFileModeOfJob = 1;
  showProgress(o, 0, 100);
  return 1;
}

namespace {

// openPrinterOutput of a port.
[[gnu::noinline]] int openPortOutput(OutputState& o) {
  o.parallel = portIndex(o) >= 3 ? 1 : 0;
  o.useLink = 0;
  o.gaveUp = 0;
  o.linkPending.clear();
  transport::PortTarget target;
  const int valid =
      transport::parsePortTarget(transport::portTargetText(*o.settings, portIndex(o)), target);
  if (o.parallel && valid && target.kind == transport::TargetDevice) {
    console::parallelEnable();
    o.jobFileModeOfJob = 0;
    showProgress(o, 0, 100);
    return 1;
  }
  const transport::SerialPortSettings port = serialPortSettings(*o.settings, portIndex(o));
  transport::SerialBufferSettings buffer{};
  buffer.enable = 1;
  buffer.buffer = o.receiveBuffer;
  buffer.size = sizeof o.receiveBuffer;
  while (!valid || !openTarget(o, target, port, buffer)) {
    // The target and why it cannot be reached ("socket://10.0.0.5:9100: Connection
    // refused"), for the prompt and the calling program.
    const std::string cause = valid ? std::string(transport::linkError(o.link))
                                    : transport::portName(portIndex(o)) + ": " +
                                          transport::portTargetText(*o.settings, portIndex(o)) +
                                          " is not a printer target";
    // A print queue's failure was reported already, as its lp told it.
    if (!askRetry(o, cause, valid && target.kind == transport::TargetQueue)) return 0;
  }
  o.jobFileModeOfJob = 0;
  showProgress(o, 0, 100);
  return 1;
}

// closePrinterOutput of a port.
[[gnu::noinline]] int closePortOutput(OutputState& o, int result) {
  int delivered = 1;
  if (o.useLink) {
    // The job's last bytes go first, those of an abandoned job too: the printer gets
    // everything that was made before the job ended.
    if (!o.gaveUp) sendPending(o);
    o.linkPending.clear();
    // An abandoned job is not waited for: a print queue's lp is stopped before it
    // has the whole job, a network printer gets what its connection still holds.
    delivered = result != 0 && !o.gaveUp ? finishLink(o) : 0;
    transport::linkClose(o.link);
    o.useLink = 0;
  } else if (o.parallel) {
    transport::parallelClose(o.ports, printerNumber(o));
  } else {
    transport::serialClose(o.ports, 1 << portIndex(o));
  }
  return delivered;
}

// closePrinterOutput of a job file that is not kept open for the next job, or whose
// job may have to go to the kernel now.
[[gnu::noinline]] int closeJobFileOutput(OutputState& o) {
  int written = endJobFileJob(o.jobFile, 1);
  if (!o.jobsFollow && !closeJobFile(o.jobFile)) written = 0;
  return written;
}

}  // namespace

namespace {

// closePrinterOutput before the output forgets the job's sink.
int closeJobOutput(OutputState& o, int result) {
  showProgress(o, 100, 100);
  const int toJobFile = writesToJobFile(o);
  o.jobFileModeOfJob = -1;
  if (!toJobFile) return closePortOutput(o, result);
  if (!isJobFileOpen(o.jobFile)) return 1;
  // Another job follows and this one may wait in the buffer: the common case.
  if (o.jobsFollow && !o.handOverAtEnd) return endJobFileJob(o.jobFile, 0);
  return closeJobFileOutput(o);
}

// Back to the display for what the output reports between jobs: the job's sink may
// not outlive its job.
void forgetJobSink(OutputState& o) {
  o.messages = nullptr;
  o.jobFile.messages = nullptr;
  o.showsProgress = 1;
}

}  // namespace

int closePrinterOutput(OutputState& o, int result) {
  const int closed = closeJobOutput(o, result);
  forgetJobSink(o);
  return closed;
}

void setJobsFollow(OutputState& o, int follow) {
  o.jobsFollow = follow ? 1 : 0;
}

void setHandOverAtEnd(OutputState& o, int handOver) {
  o.handOverAtEnd = handOver ? 1 : 0;
}

int finishJobFile(OutputState& o) {
  return finishJobFile(o, console::displaySink());
}

int finishJobFile(OutputState& o, console::MessageSink& messages) {
  o.jobsFollow = 0;
  o.jobFile.messages = &messages;
  const int finished = closeJobFile(o.jobFile);
  o.jobFile.messages = nullptr;
  return finished;
}

namespace {

// The figure of the progress line: done of total in per cent, cut to a whole number
// and held between 0 and 100 (100 for a total of 0).
int progressFigure(int32_t done, int32_t total) {
  double percent = total == 0 ? 100.0 : static_cast<double>(done) / total * 100.0;
  if (!(percent <= 100.0)) percent = 100.0;
  if (percent < 0.0) percent = 0.0;
  return static_cast<int>(percent);
}

// The figures 0 to 99 as "%2d" writes them.
struct FigureDigits {
  char pairs[100][2];
  constexpr FigureDigits() : pairs() {
    for (int f = 0; f < 100; ++f) {
      pairs[f][0] = f >= 10 ? static_cast<char>('0' + f / 10) : ' ';
      pairs[f][1] = static_cast<char>('0' + f % 10);
    }
  }
};
constexpr FigureDigits kFigureDigits;

// The progress line of the counts in hand: "%2d%% complete", put together by hand.
std::size_t makeProgressLine(const void* context, char* out) {
  const OutputState& o = *static_cast<const OutputState*>(context);
  const int figure = progressFigure(o.progressDone, o.progressTotal);
  constexpr std::string_view kFull = "100% complete";
  kFull.copy(out, kFull.size());
  if (figure >= 100) return kFull.size();
  out[0] = kFigureDigits.pairs[figure][0];
  out[1] = kFigureDigits.pairs[figure][1];
  constexpr std::string_view kRest = "% complete";
  kRest.copy(out + 2, kRest.size());
  return 2 + kRest.size();
}

// Draws the line of done of total as a new write; the line that waits (when it is
// the progress line) is drawn first, from its own counts.
[[gnu::noinline]] void redrawProgress(OutputState& o, int32_t done, int32_t total) {
  if (console::heldWriteMark() == o.progressMark) console::settleHeldWrite();
  o.progressDone = done;
  o.progressTotal = total;
  // done / total * 100.0 reaches 100 exactly when done reaches total: below it the
  // quotient is at most 1 - 1 / total, whose hundredfold stays below 100.
  o.progressFull = (total > 0 && done >= 0) ? (done >= total ? 1 : 0)
                                            : (progressFigure(done, total) >= 100 ? 1 : 0);
  const uint64_t mark = console::writeMadeTextLater(makeProgressLine, &o, 4, 14,
                                                    console::AttrNormal, console::MoveCursor);
  o.progressMark = mark != 0 ? mark : kNoProgressMark;
}

// showProgress: while the line drawn last still waits to be drawn
// (console::heldWriteMark), its text is made from the counts when it is drawn: new
// counts are all a new figure costs, unless the line would grow shorter (from 100 to
// less), or the figure is not one of done of a total above 0: then the line that
// waits is drawn from its own counts, and the new one is written after it. A job
// redraws the line every step bytes.
inline void updateProgress(OutputState& o, int32_t done, int32_t total) {
  if (!o.showsProgress) return;
  if (console::heldWriteMark() == o.progressMark && total > 0 && done >= 0) {
    const int full = done >= total ? 1 : 0;
    if (full != 0 || o.progressFull == 0) {
      o.progressDone = done;
      o.progressTotal = total;
      o.progressFull = full;
      return;
    }
  }
  redrawProgress(o, done, total);
}

}  // namespace

namespace {

// The largest multiple of step (at least 1) that is not above count.
int64_t multipleAtOrBelow(int64_t count, int64_t step) {
  const int64_t rest = count % step;  // negative for a negative count
  return count - (rest < 0 ? rest + step : rest);
}

// noteCounts where the last count is not one from 0 to 2^31 - 1 or the step is not
// 2 or more: no progress for a step below 1, a division otherwise.
[[gnu::noinline]] int noteCountsByDivision(OutputState& o, int64_t first, int64_t last,
                                           int32_t total) {
  const int64_t step = o.progressStep;
  // Jobs under 10 bytes have a step of 0: their line shows only 0 % and 100 %.
  if (step < 1) return 1;
  const int64_t multiple = multipleAtOrBelow(last, step);
  if (multiple >= first) updateProgress(o, static_cast<int32_t>(multiple), total);
  return 1;
}

// The progress line after a write of the counts first to last: drawn at the last of
// them that is a multiple of the step, as writes byte by byte would draw it. 1.
// For a count n from 0 to 2^31 - 1 and a step d of 2 or more, with L the bits of d - 1
// (so 2^(L-1) < d <= 2^L), F = 31 + L and c = 2^F / d rounded up (c = (2^F + e) / d
// with e below d): c * n / 2^F exceeds n / d by e * n / (d * 2^F), which is below
// n / 2^F < 2^-L <= 1 / d; the fraction of n / d is at most 1 - 1 / d, so that
// c * n / 2^F cut to a whole number is n / d cut to a whole number. 2^F / d is below
// 2^(F-L+1) = 2^32, so that c is at most 2^32 and c * n stays below 2^63.
inline int noteCounts(OutputState& o, int64_t first, int64_t last, int32_t total) {
  if (static_cast<uint64_t>(last) >= o.progressQuickEnd) {
    return noteCountsByDivision(o, first, last, total);
  }
  const auto step = static_cast<uint64_t>(o.progressStep);
  const uint64_t quotient = (o.progressReciprocal * static_cast<uint64_t>(last)) >> o.progressShift;
  const auto multiple = static_cast<int64_t>(quotient * step);
  if (multiple >= first) updateProgress(o, static_cast<int32_t>(multiple), total);
  return 1;
}

// The counts of a run from firstDone on, one a byte.
inline int64_t lastOfRun(int32_t firstDone, std::size_t length) {
  return static_cast<int64_t>(firstDone) + static_cast<int64_t>(length) - 1;
}

// A write to the job file of the open job of no bytes or more than kShortWrite, or
// that does not fit into its buffer as it is (or a file that failed), and the
// progress line after it (the counts first to last).
[[gnu::noinline]] int putJobFileLong(OutputState& o, const uint8_t* data, std::size_t length,
                                     int64_t first, int64_t last, int32_t total) {
  // An empty write sends nothing and leaves the progress line as it is.
  if (length == 0) return 1;
  if (!writeJobFile(o.jobFile, data, length)) return 0;
  return noteCounts(o, first, last, total);
}

// The writes of the open job's job file: the bytes go into its buffer, and the
// progress line follows the counts first to last. The common case, a short write
// (at least one byte) that fits into the buffer, calls nothing but the progress
// line's drawing.
inline constexpr std::size_t kShortWrite = 32;
inline int putJobFile(OutputState& o, const uint8_t* data, std::size_t length, int64_t first,
                      int64_t last, int32_t total) {
  JobFile& file = o.jobFile;
  if (length - 1 >= kShortWrite || length - 1 >= file.limit - file.used) {
    return putJobFileLong(o, data, length, first, last, total);
  }
  text::copyBytes(file.buffer.data() + file.used, data, length);
  file.used += length;
  return noteCounts(o, first, last, total);
}

// printerPutBlock of at least one byte where the job's output is not known to be
// its job file: the port, or the job file as the settings give it now.
[[gnu::noinline]] int putBlockElsewhere(OutputState& o, const uint8_t* data, std::size_t length,
                                        int32_t done, int32_t total) {
  // An empty text sends nothing and leaves the progress line as it is.
  if (length == 0) return 1;
  // Nothing is ever written through a job file that did not open.
  if (writesToJobFile(o)) return putJobFile(o, data, length, done, done, total);
  if (!(o.useLink ? gatherForLink(o, data, length) : deliver(o, data, length))) return 0;
  return noteCounts(o, done, done, total);
}

inline int putBlock(OutputState& o, const uint8_t* data, std::size_t length, int32_t done,
                    int32_t total) {
  if (o.jobFileModeOfJob == 1) return putJobFile(o, data, length, done, done, total);
  return putBlockElsewhere(o, data, length, done, total);
}

// printerPutRun where the job's output is not known to be its job file.
[[gnu::noinline]] int putRunElsewhere(OutputState& o, const uint8_t* data, std::size_t length,
                                      int32_t firstDone, int32_t total) {
  if (length == 0) return 1;
  if (!writesToJobFile(o)) {
    for (std::size_t k = 0; k < length; ++k) {
      const int64_t done =
          std::min<int64_t>(int64_t{firstDone} + static_cast<int64_t>(k), INT32_MAX);
      if (!printerPutByte(o, data[k], static_cast<int32_t>(done), total)) return 0;
    }
    return 1;
  }
  return putJobFile(o, data, length, firstDone, lastOfRun(firstDone, length), total);
}

}  // namespace

int printerPutByte(OutputState& o, uint8_t byte, int32_t done, int32_t total) {
  if (o.jobFileModeOfJob == 1) {
    JobFile& file = o.jobFile;
    if (file.used >= file.limit) return putJobFileLong(o, &byte, 1, done, done, total);
    file.buffer[file.used++] = byte;
    return noteCounts(o, done, done, total);
  }
  return putBlockElsewhere(o, &byte, 1, done, total);
}

int printerPutString(OutputState& o, std::string_view text, int32_t done, int32_t total) {
  return putBlock(o, reinterpret_cast<const uint8_t*>(text.data()), text.size(), done, total);
}

int printerPutBlock(OutputState& o, const uint8_t* data, std::size_t length, int32_t done,
                    int32_t total) {
  return putBlock(o, data, length, done, total);
}

int printerPutRun(OutputState& o, const uint8_t* data, std::size_t length, int32_t firstDone,
                  int32_t total) {
  if (o.jobFileModeOfJob != 1) return putRunElsewhere(o, data, length, firstDone, total);
  return putJobFile(o, data, length, firstDone, lastOfRun(firstDone, length), total);
}

namespace {

// The "Printer Not Ready." prompt, with the cause below it when it fits the two rows
// there (the calling program of a batch or headless run reads the whole cause on standard
// error; told: it has been reported already). The prompt's rows are cleared first: the prompt
// stands alone on them, whatever the screen held there.
int askRetry(OutputState& o, std::string_view cause, bool told) {
  const std::string callerText = !cause.empty() && !told
                                     ? std::string(kPrinterNotReadyLead) + std::string(cause) + "\n"
                                     : std::string();
  console::CentredText lines[4] = {{4, "Printer Not Ready."}, {5, "Retry ? (Y/N)"}};
  std::size_t count = 2;
  // The cause on the two rows below: the target on one and why on the other when
  // they fit, else broken at the last blank that fits the first row.
  constexpr std::size_t width = console::kColumns;
  if (cause.size() <= width) {
    lines[count++] = {6, cause};
  } else if (cause.size() <= 2 * width) {
    std::size_t cut = cause.find(": ");
    if (cut == std::string_view::npos || cut + 1 > width || cause.size() - cut - 2 > width) {
      cut = cause.rfind(' ', width);
    } else {
      ++cut;  // the colon stays with the target
    }
    if (cut == std::string_view::npos || cause.size() - cut - 1 > width) cut = width;
    lines[count++] = {6, cause.substr(0, cut)};
    lines[count++] = {7, cause.substr(cause[cut] == ' ' ? cut + 1 : cut)};
  }
  const int answer = messagesOf(o).askYesNo(callerText, 3, std::span(lines, count));
  // Nobody is there to answer the next job's prompt either. The cause the prompt
  // named is the one the printer gave up for.
  if (answer == console::kNobodyAnswers) {
    o.printerGaveUp = 1;
    o.printerCause = cause.empty() ? printerGaveUpCause(o)
                                   : transport::portName(portIndex(o)) + ": " + std::string(cause);
  }
  return answer == console::kAnswerYes ? 1 : 0;
}

}  // namespace

int flushPrinterOutput(OutputState& o) {
  if (!o.useLink) return 1;
  return o.gaveUp ? 0 : sendPending(o);
}

int askPrinterRetry(OutputState& o) {
  return askRetry(o, o.jobFileModeOfJob == 0 ? stalledCause(o) : std::string());
}

void setJobLabels(OutputState& o, int32_t labels) {
  o.jobFile.currentJobLabels = labels;
}

int64_t takeDroppedJobLabels(OutputState& o) {
  const int64_t dropped = o.jobFile.droppedLabels;
  o.jobFile.droppedLabels = 0;
  return dropped;
}

void clearPrinterGaveUp(OutputState& o) {
  o.printerGaveUp = 0;
  o.printerCause = "";
}

void noteProgress(OutputState& o, int32_t done, int32_t total) {
  noteCounts(o, done, done, total);
}

void showProgress(OutputState& o, int32_t done, int32_t total) {
  updateProgress(o, done, total);
}

}  // namespace output

#include "output/printer_output.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/port_target.h"
#include "console/ports.h"
#include "console/printer_link.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "label/label_model.h"

namespace output {

namespace {

OutputState gOutput;

int portIndex() {
  return label::current().portIndex;
}
int comNumber() {
  return portIndex() + 1;
}
int printerNumber() {
  return portIndex() - 2;
}

}  // namespace

console::SerialPortSettings serialPortSettings(int index) {
  console::SerialPortSettings s{};
  s.port = static_cast<uint8_t>(index);
  console::ComPortSettings c{};
  if (index >= 0 && index < 3) c = console::settings().ports[index];
  s.baudCode = console::baudCode(c.baudRate);
  if (c.dataBits == 7) s.wordLength = 2;
  if (c.dataBits == 8) s.wordLength = 3;
  if (c.stopBits == 2) s.stopBits = 1;
  if (c.parity >= 0 && c.parity <= 2) s.parity = static_cast<uint8_t>(c.parity);
  if (c.handshake & 1) s.handshake |= console::HandshakeDsr;
  if (c.handshake & 2) s.handshake |= console::HandshakeCts;
  if (c.handshake & 4) s.handshake |= console::HandshakeXonXoff;
  return s;
}

namespace {

int openJobFileForJob() {
  OutputState& o = gOutput;
  const std::string_view name = console::settings().jobFileName.view();
  // The job file name "-" stands for standard output, so that a calling program can
  // pipe the printer output on (to a network printer, say). In a terminal window
  // standard output is the display itself.
  if (name == "-") {
    if (console::backend() == console::Backend::Terminal) {
      console::teletype("\n/O -: standard output is the display\n");
      console::waitAnyKey();
      return 0;
    }
    if (!isJobFileOpen(o.jobFile)) useJobFileDescriptor(o.jobFile, 1, name);
    beginJobFileJob(o.jobFile);
    o.jobFileCreated = 1;
    o.jobFileCreatedName = name;
    return 1;
  }
  // Kept open from the last job, which another one was to follow.
  if (isJobFileOpen(o.jobFile) && o.jobFileCreatedName == name) {
    beginJobFileJob(o.jobFile);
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

// One attempt to send the bytes to the port: true when all were delivered; sent
// receives the number of bytes the printer took.
bool sendToPort(const uint8_t* data, std::size_t length, std::size_t& sent) {
  OutputState& o = gOutput;
  std::size_t n = 0;
  bool delivered = false;
  if (o.parallel) {
    o.lastPortStatus = console::parallelWriteBlock(printerNumber(), data, length, &n);
    delivered = o.lastPortStatus == 0;
  } else {
    o.lastPortStatus = console::serialWriteBlock(comNumber(), data, length, &n);
    delivered = o.lastPortStatus == 0 || o.lastPortStatus == 32 || o.lastPortStatus == 96;
  }
  sent = n;
  return delivered && n == length;
}

// How long one attempt waits for the printer to take more: a network printer or a
// print queue is given "Port Timeout" / 1000 per attempt, so that the thousand
// attempts before the prompt add up to the time-out; a device file the port's own.
int attemptWaitMs() {
  if (console::linkKind() == console::LinkFile) return console::kDefaultPortTimeoutMs;
  return std::max(1, console::portTimeoutMs() / kPrinterAttempts);
}

// Shows what went wrong with the link as the file utilities show their reports,
// and waits for a key.
void reportLinkError() {
  console::teletype("\n" + std::string(console::linkError()) + "\n");
  console::waitAnyKey();
}

// A network connection broke: the user is asked at once, and Retry connects again
// (the bytes the printer had not acknowledged go first). 1 = connected again;
// 0 = the user gave up.
int reconnectAfterPrompt() {
  for (;;) {
    if (!askPrinterRetry()) return 0;
    if (console::linkReconnect(console::portTimeoutMs()) == console::kLinkDone) return 1;
  }
}

// One attempt through the printer link: true when all were taken; sent and moved
// as linkWrite gives them, broken when the link failed.
bool sendToLink(const uint8_t* data, std::size_t length, std::size_t& sent, int& moved,
                bool& broken) {
  const int status = console::linkWrite(data, length, attemptWaitMs(), &sent, &moved);
  gOutput.lastPortStatus = status;
  broken = status == console::kLinkBroken;
  return status == console::kLinkDone;
}

// Sends the bytes to the port until all are delivered. A failed attempt goes on
// from the first byte the printer did not take (sending a block again from its
// start would duplicate commands in the printer's stream). The user is asked after
// a thousand failed attempts in a row without a byte delivered, and after every
// failed attempt from then on. A broken network connection asks at once; a failed
// print queue is reported and ends the job. 1 = delivered; 0 = the user gave up.
int sendWithRetry(const uint8_t* data, std::size_t length) {
  std::size_t offset = 0;
  int attempts = 0;
  gOutput.failedAttempts = 0;
  for (;;) {
    std::size_t sent = 0;
    int moved = 0;
    bool broken = false;
    if (gOutput.useLink) {
      if (sendToLink(data + offset, length - offset, sent, moved, broken)) return 1;
    } else {
      if (sendToPort(data + offset, length - offset, sent)) return 1;
      moved = sent > 0 ? 1 : 0;
    }
    offset += sent;
    if (offset >= length) return 1;
    if (broken && console::linkKind() == console::LinkQueue) {
      reportLinkError();
      return 0;
    }
    if (broken && console::linkKind() == console::LinkSocket) {
      if (!reconnectAfterPrompt()) return 0;
      attempts = 0;
      continue;
    }
    // A device file that failed is opened again for the next attempt.
    if (broken) console::linkReconnect(console::portTimeoutMs());
    // A printer that took bytes is taking data again: the count starts afresh.
    if (moved) attempts = 0;
    ++attempts;
    gOutput.failedAttempts = attempts;
    if (attempts >= kPrinterAttempts && !askPrinterRetry()) return 0;
  }
}

// Waits until the printer link has delivered the whole job, with the same prompts
// as the writes. 1 = delivered; 0 = failed or given up.
int finishLink() {
  int attempts = 0;
  for (;;) {
    int moved = 0;
    const int status = console::linkFinish(attemptWaitMs(), &moved);
    if (status == console::kLinkDone) return 1;
    if (status == console::kLinkBroken) {
      if (console::linkKind() != console::LinkSocket) {
        reportLinkError();
        return 0;
      }
      if (!reconnectAfterPrompt()) return 0;
      attempts = 0;
      continue;
    }
    if (moved) attempts = 0;
    ++attempts;
    if (attempts >= kPrinterAttempts && !askPrinterRetry()) return 0;
  }
}

// Opens the port's target once: a serial device with its termios settings, any
// other device as a file, a network printer or a print queue. true = open.
bool openTarget(const console::PortTarget& target, const console::SerialPortSettings& port,
                const console::SerialBufferSettings& buffer) {
  if (target.kind == console::TargetDevice && !gOutput.parallel &&
      console::serialOpen(0, port, buffer) == 0) {
    return true;
  }
  // Not a serial device (a USB printer, a plain file), a network printer or a queue.
  if (console::linkOpen(target, console::portTimeoutMs()) == console::kLinkDone) {
    gOutput.useLink = 1;
    return true;
  }
  // A print queue whose lp cannot be started says why before the prompt.
  if (target.kind == console::TargetQueue) reportLinkError();
  return false;
}

}  // namespace

OutputState& outputState() {
  return gOutput;
}

void resetOutput() {
  closeJobFile(gOutput.jobFile);
  gOutput = OutputState{};
  console::linkClose();
  console::resetPorts();
}

int isJobFileMode() {
  const console::AppSettings& s = console::settings();
  return (s.desktopMode != 0 && s.pcPortSwitch == 0) ? 1 : 0;
}

namespace {

// Whether the writes go to the job file: decided when the job's output opened.
int writesToJobFile() {
  const int mode = gOutput.jobFileModeOfJob;
  return mode >= 0 ? mode : isJobFileMode();
}

}  // namespace

int openPrinterOutput(int32_t total) {
  OutputState& o = gOutput;
  const double step = total > 5000 ? total * 0.01 + 0.5 : total * 0.05 + 0.5;
  o.progressStep = static_cast<int32_t>(step);
  o.jobFileModeOfJob = -1;
  if (isJobFileMode()) {
    if (!openJobFileForJob()) return 0;
    o.jobFileModeOfJob = 1;
    showProgress(0, 100);
    return 1;
  }
  o.parallel = portIndex() >= 3 ? 1 : 0;
  o.useLink = 0;
  o.gaveUp = 0;
  console::PortTarget target;
  const int valid = console::parsePortTarget(console::portTargetText(portIndex()), target);
  if (o.parallel && valid && target.kind == console::TargetDevice) {
    console::parallelEnable();
    o.jobFileModeOfJob = 0;
    showProgress(0, 100);
    return 1;
  }
  const console::SerialPortSettings port = serialPortSettings(portIndex());
  console::SerialBufferSettings buffer{};
  buffer.enable = 1;
  buffer.buffer = o.receiveBuffer;
  buffer.size = sizeof o.receiveBuffer;
  while (!valid || !openTarget(target, port, buffer)) {
    if (!askPrinterRetry()) return 0;
  }
  o.jobFileModeOfJob = 0;
  showProgress(0, 100);
  return 1;
}

int closePrinterOutput(int result) {
  OutputState& o = gOutput;
  showProgress(100, 100);
  int delivered = 1;
  const int toJobFile = writesToJobFile();
  o.jobFileModeOfJob = -1;
  if (toJobFile) {
    if (!isJobFileOpen(o.jobFile)) return 1;
    int written = endJobFileJob(o.jobFile, o.jobsFollow && !o.handOverAtEnd ? 0 : 1);
    if (!o.jobsFollow && !closeJobFile(o.jobFile)) written = 0;
    return written;
  }
  if (o.useLink) {
    // An abandoned job is not waited for: a print queue's lp is stopped before it
    // has the whole job, a network printer gets what its connection still holds.
    delivered = result != 0 && !o.gaveUp ? finishLink() : 0;
    console::linkClose();
    o.useLink = 0;
  } else if (o.parallel) {
    console::parallelClose(printerNumber());
  } else {
    console::serialClose(1 << portIndex());
  }
  return delivered;
}

void setJobsFollow(int follow) {
  gOutput.jobsFollow = follow ? 1 : 0;
}

void setHandOverAtEnd(int handOver) {
  gOutput.handOverAtEnd = handOver ? 1 : 0;
}

int finishJobFile() {
  gOutput.jobsFollow = 0;
  return closeJobFile(gOutput.jobFile);
}

namespace {

// The writes of the open job's job file: the bytes go into its buffer, and the
// progress line follows done as noteProgress draws it.
inline int putJobFileBlock(const uint8_t* data, std::size_t length, int32_t done, int32_t total) {
  if (!writeJobFile(gOutput.jobFile, data, length)) return 0;
  noteProgress(done, total);
  return 1;
}

// printerPutBlock of at least one byte where the job's output is not known to be
// its job file: the port, or the job file as the settings give it now.
[[gnu::noinline]] int putBlockElsewhere(const uint8_t* data, std::size_t length, int32_t done,
                                        int32_t total) {
  // Nothing is ever written through a job file that did not open.
  if (writesToJobFile()) return putJobFileBlock(data, length, done, total);
  if (!sendWithRetry(data, length)) {
    gOutput.gaveUp = 1;
    return 0;
  }
  noteProgress(done, total);
  return 1;
}

inline int putBlock(const uint8_t* data, std::size_t length, int32_t done, int32_t total) {
  // An empty text sends nothing and leaves the progress line as it is.
  if (length == 0) return 1;
  if (gOutput.jobFileModeOfJob == 1) return putJobFileBlock(data, length, done, total);
  return putBlockElsewhere(data, length, done, total);
}

// The progress line as a run of bytes one by one from the count firstDone on would
// have left it: drawn at the last count of the run that is a multiple of the step.
inline void noteRunProgress(int32_t firstDone, std::size_t length, int32_t total) {
  const int32_t step = gOutput.progressStep;
  if (step < 1) return;
  const int64_t last = static_cast<int64_t>(firstDone) + static_cast<int64_t>(length) - 1;
  const int64_t rest = last % step;  // negative for a negative count
  const int64_t multiple = last - (rest < 0 ? rest + step : rest);
  if (multiple >= firstDone) showProgress(static_cast<int32_t>(multiple), total);
}

// printerPutRun where the job's output is not known to be its job file.
[[gnu::noinline]] int putRunElsewhere(const uint8_t* data, std::size_t length, int32_t firstDone,
                                      int32_t total) {
  if (length == 0) return 1;
  if (!writesToJobFile()) {
    for (std::size_t k = 0; k < length; ++k) {
      const int64_t done =
          std::min<int64_t>(int64_t{firstDone} + static_cast<int64_t>(k), INT32_MAX);
      if (!printerPutByte(data[k], static_cast<int32_t>(done), total)) return 0;
    }
    return 1;
  }
  if (!writeJobFile(gOutput.jobFile, data, length)) return 0;
  noteRunProgress(firstDone, length, total);
  return 1;
}

}  // namespace

int printerPutByte(uint8_t byte, int32_t done, int32_t total) {
  if (gOutput.jobFileModeOfJob == 1) {
    if (!writeJobFileByte(gOutput.jobFile, byte)) return 0;
    noteProgress(done, total);
    return 1;
  }
  return putBlockElsewhere(&byte, 1, done, total);
}

int printerPutString(std::string_view text, int32_t done, int32_t total) {
  return putBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size(), done, total);
}

int printerPutBlock(const uint8_t* data, std::size_t length, int32_t done, int32_t total) {
  return putBlock(data, length, done, total);
}

int printerPutRun(const uint8_t* data, std::size_t length, int32_t firstDone, int32_t total) {
  if (gOutput.jobFileModeOfJob != 1 || length == 0) {
    return putRunElsewhere(data, length, firstDone, total);
  }
  if (!writeJobFile(gOutput.jobFile, data, length)) return 0;
  noteRunProgress(firstDone, length, total);
  return 1;
}

int askPrinterRetry() {
  console::saveScreen(0);
  console::writeCentred(4, "Printer Not Ready.");
  console::writeCentred(5, "Retry ? (Y/N)");
  int answer = -1;
  while (answer < 0) {
    int16_t code = 0;
    int16_t character = 0;
    console::waitKey(code, character);
    if (character == 'Y' || character == 'y') answer = 1;
    if (character == 'N' || character == 'n') answer = 0;
    // A wait that ended without a key, or whose Escape came from keys that are used
    // up (no keyboard left), cannot be answered: give up rather than ask for ever.
    if ((code == 0 && character == 0) || console::keysUsedUp()) answer = 0;
  }
  console::restoreScreen();
  return answer;
}

void noteProgress(int32_t done, int32_t total) {
  // Jobs under 10 bytes have a step of 0: their line shows only 0 % and 100 %.
  if (gOutput.progressStep < 1) return;
  if (done % gOutput.progressStep == 0) showProgress(done, total);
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

}  // namespace

namespace {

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

// Draws the line of the figure afresh: "%2d%% complete", put together by hand.
[[gnu::noinline]] void drawProgressLine(int figure) {
  char line[13] = {'1', '0', '0', '%', ' ', 'c', 'o', 'm', 'p', 'l', 'e', 't', 'e'};
  std::string_view text(line, sizeof line);
  if (figure < 100) {
    line[1] = kFigureDigits.pairs[figure][0];
    line[2] = kFigureDigits.pairs[figure][1];
    text.remove_prefix(1);
  }
  OutputState& o = gOutput;
  o.progressMark = console::writeTextLater(text, 4, 14, console::AttrNormal, console::MoveCursor);
  o.progressFigure = figure;
}

}  // namespace

void showProgress(int32_t done, int32_t total) {
  const int figure = progressFigure(done, total);
  OutputState& o = gOutput;
  // While the line drawn last still waits to be drawn (console::heldWriteMark), the
  // same figure changes nothing, and another figure below 100 changes only the two
  // bytes of the figure in it. A job redraws the line every step bytes.
  if (o.progressMark != 0) {
    if (figure == o.progressFigure) {
      if (console::heldWriteMark() == o.progressMark) return;
    } else if (figure < 100 && o.progressFigure < 100) {
      const uint64_t mark = console::patchHeldWrite(
          o.progressMark, 0, std::string_view(kFigureDigits.pairs[figure], 2));
      if (mark != 0) {
        o.progressFigure = figure;
        o.progressMark = mark;
        return;
      }
    }
  }
  drawProgressLine(figure);
}

}  // namespace output

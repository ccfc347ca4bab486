// The printer connection of one print job (COM1 to COM3, LPT1 or the job file) with
// its progress line and retry prompt. A port's bytes go to its target
// (transport/port_target.h): a serial device, a device written as a file, a network
// printer or a print queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "console/messages.h"
#include "console/settings.h"
#include "console/text.h"
#include "output/job_file.h"
#include "transport/ports.h"
#include "transport/printer_link.h"

namespace output {

// OutputState::progressMark while no drawing of the line can be waiting: a number
// that console::heldWriteMark never gives.
inline constexpr uint64_t kNoProgressMark = UINT64_MAX;

// Called with the bytes a port (not the job file) has taken, in their order: a print
// server keeps a copy of what each job sent.
using DeliveredObserver = std::function<void(const uint8_t* data, std::size_t length)>;

// The printer connection of a job, or of a run of jobs: owned by whoever opens the
// output (the interactive program and batch keep one for the whole run, so that the
// connection and the job file stay open from one job or data record to the next) and
// handed to every operation below. Two outputs share nothing. The parallel flag, the
// step and the job file keep their values after a job until the next open sets them.
struct OutputState {
  OutputState() = default;
  // A progress line that still waits to be drawn is made from this state: it is drawn
  // before the state goes.
  ~OutputState();
  OutputState(OutputState&&) = default;
  OutputState& operator=(OutputState&&) = default;

  int parallel = 0;  // the job goes to the parallel port
  int useLink = 0;   // the job goes through the transport's printer link
  // Bytes for the printer link not handed to it yet (at most kLinkBatch): gathered
  // so that a network printer gets a label in a few segments, not one for each field.
  std::vector<uint8_t> linkPending;
  int gaveUp = 0;   // a write of the job returned 0
  JobFile jobFile;  // the job file in job-file mode
  // Another job follows this one at once (the records of a data file): the job file
  // stays open and gathers whole jobs into large writes.
  int jobsFollow = 0;
  // The job that ends next goes to the kernel at its end even when another follows.
  int handOverAtEnd = 0;
  // The job file is created by the first job of a run and added to by the later
  // ones, so that a batch of jobs leaves all of them in it.
  int jobFileCreated = 0;
  FixedText<255> jobFileCreatedName;
  // The printer gave up with nobody to ask: the retry prompt could not be answered
  // (a run without keys, or its keys used up); printerCause says why ("" until then).
  int printerGaveUp = 0;
  FixedText<299> printerCause;
  int lastPortStatus = 0;    // status word of the latest port write
  int failedAttempts = 0;    // failed attempts of the latest write, as the prompt counts
  int32_t progressStep = 0;  // the progress line is redrawn every step bytes
  // The total that progressStep and the figures below were made for (openPrinterOutput
  // makes them again only for another total).
  int32_t progressStepTotal = 0;
  // For a step of 2 or more, 2^progressShift / progressStep rounded up: the last
  // multiple of the step up to a count below progressQuickEnd (2^31; 0 for a step
  // below 2) is found with it by a multiplication and a shift (noteProgress).
  uint64_t progressReciprocal = 0;
  int progressShift = 0;
  uint64_t progressQuickEnd = 0;
  // isJobFileMode as the open job's output found it (-1 while no output is open): the
  // writes of a job go where its output was opened.
  int jobFileModeOfJob = -1;
  // The counts the progress line shows, and console::heldWriteMark of its drawing:
  // while that drawing still waits, its text is made from the counts when it is
  // carried out, so that a new figure costs nothing but the counts.
  int32_t progressDone = 0;
  int32_t progressTotal = 0;
  int progressFull = 0;  // the line shows 100 (its longest form)
  uint64_t progressMark = kNoProgressMark;
  uint8_t receiveBuffer[1024] = {};  // reserved for the printer port's receive side
  // What the latest openPrinterOutput was given: the run's settings (the job file's
  // name, the ports' settings, /PCPORT) and the label's `portIndex`.
  const console::AppSettings* settings = nullptr;
  int portIndex = 0;
  // Called with the bytes a port has taken; empty (the default) calls nothing.
  DeliveredObserver delivered;
  // The sink of the job in hand, from its openPrinterOutput to its closePrinterOutput:
  // the retry prompt, a link's failure and the job file's errors go to it (to the
  // display while it is null). showsProgress: its progress line is drawn (only on
  // the display).
  console::MessageSink* messages = nullptr;
  int showsProgress = 1;
  // The transport this output prints through: its serial and parallel ports and its
  // printer link (a device file, a network printer, a print queue).
  transport::PortsState ports;
  transport::Link link;
};

// Closes the output's open job file and port and returns it to the program-start state.
void resetOutput(OutputState& o);

// 1 when the output goes to the job file: on a PC started without /PCPORT.
inline int isJobFileMode(const console::AppSettings& s) {
  return (s.desktopMode != 0 && s.pcPortSwitch == 0) ? 1 : 0;
}

// The serial-open record for the printer on COM(portIndex + 1), from that port's
// settings-file values: baud code, word length, stop bits, parity, handshake flags.
transport::SerialPortSettings serialPortSettings(const console::AppSettings& settings,
                                                 int portIndex);

// Opens the job's output and shows the progress line at 0 %: the job file of settings
// in job-file mode, else the port of portIndex (the label's `portIndex`: 0 to 2 COM1
// to COM3, 3 LPT1). settings must outlive the job. 1 = output open; 0 = the user gave
// up at the retry prompt, or the job file cannot be created (reported as
// "\nError opening file (%s)\n").
int openPrinterOutput(OutputState& o, const console::AppSettings& settings, int portIndex,
                      int32_t total);
// The same for a job whose messages and prompts go to messages (until its
// closePrinterOutput): a sink that nobody watches answers no prompt, so that a printer
// that is not ready gives up at once (printerGaveUp, with the cause), and gets no
// progress line.
int openPrinterOutput(OutputState& o, const console::AppSettings& settings, int portIndex,
                      int32_t total, console::MessageSink& messages);
// Ends the job's output. 1; 0 when the end of the job did not reach the printer: a
// print queue's lp failed (reported with its exit status and standard error), or the
// user gave up while a network printer had not yet taken everything; or when the
// job's bytes could not be written to the job file (reported when it happened).
// Unless another job follows, everything of the job is handed to the kernel and the
// job file closed.
int closePrinterOutput(OutputState& o, int result);
// Whether another job follows the next one at once (see OutputState::jobsFollow).
void setJobsFollow(OutputState& o, int follow);
// Whether the job that ends next must reach the kernel at its end whatever follows:
// a job after which serial numbers or database counts move on, which must never
// move past labels that are not in the job file.
void setHandOverAtEnd(OutputState& o, int handOver);
// Hands what the job file holds to the kernel and closes it: the end of a run of
// jobs. 1, or 0 when that failed (reported).
int finishJobFile(OutputState& o);
// The same with a failure reported to messages.
int finishJobFile(OutputState& o, console::MessageSink& messages);
// The writes: 1 = sent; 0 = the user gave up (or there is no open job file, or a
// write to it failed: reported at once, the job file cut back to its last whole job). A block
// that the printer took only in part goes on from its first byte not delivered.
// done and total drive the progress line (noteProgress).
int printerPutByte(OutputState& o, uint8_t byte, int32_t done, int32_t total);
int printerPutString(OutputState& o, std::string_view text, int32_t done, int32_t total);
int printerPutBlock(OutputState& o, const uint8_t* data, std::size_t length, int32_t done,
                    int32_t total);
// Sends bytes that a caller would send one by one with printerPutByte, the first
// with the count firstDone and each next one with a count one higher: the same
// bytes and the same progress line, in one write in job-file mode.
int printerPutRun(OutputState& o, const uint8_t* data, std::size_t length, int32_t firstDone,
                  int32_t total);
// Hands the bytes gathered for a network printer, a device file or a print queue to
// it (a job's bytes there are gathered up to kLinkBatch and handed over when that is
// full, at this call and at closePrinterOutput). The end of each pass of a template
// calls it, so that every label goes to the printer once it is made. 1; 0 when the
// user gave up (as for the writes).
int flushPrinterOutput(OutputState& o);
// The bytes a printer link is handed at once, at most.
inline constexpr std::size_t kLinkBatch = 16 * 1024;
// "Printer Not Ready." prompt: 1 = retry, 0 = give up (printerGaveUp is set, with
// the cause, when the prompt could not be answered). Before the prompt the calling
// program is told the target and the cause (console::tellCaller) in a line
// "\nPrinter Not Ready: socket://10.0.0.5:9100: Connection refused\n".
inline constexpr std::string_view kPrinterNotReadyLead = "\nPrinter Not Ready: ";
int askPrinterRetry(OutputState& o);
// Forgets that the printer gave up, before the next job of a run.
void clearPrinterGaveUp(OutputState& o);
// The distinct labels of the job being sent, for the job file's account of jobs that
// a failed write cuts out of it.
void setJobLabels(OutputState& o, int32_t labels);
// The distinct labels of jobs that failed writes cut out of the job file since the
// last call (their bytes reached no one), and 0 from then on.
int64_t takeDroppedJobLabels(OutputState& o);
// Redraws the progress line when done is a multiple of the progress step.
void noteProgress(OutputState& o, int32_t done, int32_t total);
// Writes "%2d%% complete" of done / total at row 4, column 14.
void showProgress(OutputState& o, int32_t done, int32_t total);

// Number of failed attempts of one write before the user is asked.
inline constexpr int kPrinterAttempts = 1000;

}  // namespace output

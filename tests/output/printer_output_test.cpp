/*
 * Drives whole jobs through the printer output's open, write and close calls and checks what they
 * leave behind: the progress line on display row 4, the job file, a device file, the terminal's
 * settings or the retry prompt's rows. A test first picks job-file or port mode in the
 * process-wide settings, because the open is handed those settings, then writes with a running
 * byte count and closes. The count handed to a string or block is that of its end, while for a run
 * of bytes it is that of the first byte. Console, settings, current label and keyboard hooks are
 * shared between tests, so the fixture resets them around each one.
 */
#include "output/printer_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/settings.h"
#include "label/label_model.h"
#include "output/printer_harness.h"
#include "transport/ports.h"

namespace {

// Owns one output state for the length of a test, so several jobs in a test share what the output
// remembers between jobs, such as whether its job file has been created already. Tests that need
// independent outputs declare further states of their own.
class PrinterOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    console::resetConsole();
    console::resetSettings();
    label::resetLabel();
    harness::clearPromptAnswers();
  }
  // Runs after a failed ASSERT too, when the test left its body before closing the output. The
  // answers to the prompt are a local of the test body and are gone by now, so the global pointer
  // to them has to be dropped here.
  void TearDown() override {
    output::resetOutput(out);
    harness::clearPromptAnswers();
  }
  // The default job file, quillbox.job, is a relative name. Tests in this mode therefore create a
  // TempDir before opening, or the file would land in the directory the tests were started from.
  static void jobFileMode() {
    console::settings().desktopMode = 1;
    console::settings().pcPortSwitch = 0;
  }
  // The index counts from zero: 1 is the port that QUILLBOX_COM2 redirects, 2 that of
  // QUILLBOX_COM3, and 3 is the first parallel port, QUILLBOX_LPT1.
  static void portMode(int portIndex) {
    console::settings().desktopMode = 1;
    console::settings().pcPortSwitch = 1;
    label::current().portIndex = static_cast<int16_t>(portIndex);
  }
  // The printer connection the test's jobs write to.
  output::OutputState out;
  // Read while a write is still waiting at its prompt, through the attemptCounter callback, as
  // well as after the write has returned.
  int failedAttempts() const { return out.failedAttempts; }
};

// The expected steps agree with adding a half to the percentage and cutting towards zero. 5 % of 9
// is 0.45, plus a half 0.95, so 0; 5 % of -100 is -5, plus a half -4.5, so -4 and not -5. The pair
// 5000 and 5001 marks the border between the two rates.
TEST_F(PrinterOutput, ProgressStepIsFivePercentUpTo5000BytesThenOnePercent) {
  jobFileMode();
  harness::TempDir dir;
  const struct {
    int32_t total;
    int32_t step;
  } cases[] = {{5000, 250}, {5001, 50}, {150000, 1500}, {100, 5}, {9, 0}, {-100, -4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    ASSERT_EQ(
        output::openPrinterOutput(out, console::settings(), label::current().portIndex, c.total),
        1);
    EXPECT_EQ(out.progressStep, c.step);
    // A step of 0 never divides.
    output::noteProgress(out, 7, c.total);
    output::closePrinterOutput(out, 1);
  }
}

// A total of 150000 gives a step of 1500, so the counts 1500 and 30000 redraw the line at 1 % and
// 20 %, while 2999 leaves a remainder of 1499 and draws nothing.
TEST_F(PrinterOutput, ProgressLineShowsPercentAtEveryStep) {
  jobFileMode();
  harness::TempDir dir;
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 150000),
            1);
  // The text is twelve characters long here and thirteen at 100 %. The thirteenth cell is compared
  // as well, and is still blank because the display was reset before the test.
  EXPECT_EQ(console::screenRow(4).substr(14, 13), " 0% complete ");
  output::noteProgress(out, 1500, 150000);
  EXPECT_EQ(console::screenRow(4).substr(14, 12), " 1% complete");
  output::noteProgress(out, 2999, 150000);  // not a multiple of the step: unchanged
  EXPECT_EQ(console::screenRow(4).substr(14, 12), " 1% complete");
  output::noteProgress(out, 30000, 150000);
  EXPECT_EQ(console::screenRow(4).substr(14, 12), "20% complete");
  // 160000 of 150000 would be 106 %, which is held at 100. A total of 0 also shows 100 instead of
  // dividing by it.
  output::showProgress(out, 160000, 150000);
  EXPECT_EQ(console::screenRow(4).substr(14, 13), "100% complete");
  output::showProgress(out, 0, 0);
  EXPECT_EQ(console::screenRow(4).substr(14, 13), "100% complete");
  // Brings the line down to 2 % first, so that the 100 % found afterwards must come from the
  // close. The close draws it even when told that the job failed.
  output::showProgress(out, 3000, 150000);
  output::closePrinterOutput(out, 0);
  EXPECT_EQ(console::screenRow(4).substr(14, 13), "100% complete");
}

// The count among first..last that the bytes written one by one would have drawn the
// progress line at: the last multiple of the step.
std::optional<int64_t> lastMultipleOfStep(int64_t first, int64_t last, int64_t step) {
  // A total as small as 9 has a step of 0, which must not reach the remainder below.
  if (step < 1) return std::nullopt;
  // Among any `step` consecutive counts one is a multiple, so looking back that far is enough,
  // however long the write was. With first 5, last 12 and step 5 it tries 12 and 11 and returns
  // 10. The 64-bit type keeps last - step from overflowing at the ends of the 32-bit range.
  for (int64_t c = last; c >= first && c > last - step; --c) {
    if (c % step == 0) return c;
  }
  return std::nullopt;
}

// "%2d%% complete" of done / total in per cent, whole, held between 0 and 100.
std::string progressLine(int32_t done, int32_t total) {
  // Kept apart from the output's own code, so that the tests compare two separate calculations.
  // The cast further down cuts the fraction off: 2999 of 150000 is 1.99 % and shows as " 1%".
  double percent = total == 0 ? 100.0 : static_cast<double>(done) / total * 100.0;
  if (!(percent <= 100.0)) percent = 100.0;
  if (percent < 0.0) percent = 0.0;
  char line[32];
  std::snprintf(line, sizeof line, "%2d%% complete", static_cast<int>(percent));
  return line;
}

// Runs 3000 pseudo-random writes for each total against a small model: `count` is where the next
// write starts and `expected` is the line that should be showing. Writes that contain no multiple
// of the step must leave the line alone, even if they jump over one.
TEST_F(PrinterOutput, EveryWriteLeavesTheLineAtTheLastMultipleOfTheStepItWrote) {
  jobFileMode();
  harness::TempDir dir;
  uint8_t bytes[80];
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>('A' + i % 26);
  // Totals whose steps are 0, 1, 2, 3, 8, a power of 2, the largest, and others.
  const int32_t totals[] = {9, 12, 40, 60, 150, 5000, 5001, 6400, 150000, INT32_MAX};
  // A fixed seed makes a failure repeat exactly, and the write number in the message then leads to
  // the same write again.
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    // Unsigned arithmetic, so the product wraps by definition. The shift drops the low bits, which
    // repeat after short cycles in a generator of this kind. The argument must not be 0.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (const int32_t total : totals) {
    SCOPED_TRACE(total);
    ASSERT_EQ(
        output::openPrinterOutput(out, console::settings(), label::current().portIndex, total), 1);
    const int64_t step = out.progressStep;
    std::string expected = progressLine(0, 100);
    int64_t count = 0;
    for (int w = 0; w < 3000; ++w) {
      // Mostly on from the last count, at times back to the start, below 0, or up to
      // the largest count.
      const uint32_t where = next(40);
      if (where == 0) count = 0;
      if (where == 1) count = -static_cast<int64_t>(next(100));
      if (where == 2) count = INT32_MAX - static_cast<int64_t>(next(200));
      if (where == 3) count = static_cast<int64_t>(next(1u << 16)) << 15;
      // The gap reaches to about three steps, so that some writes land on a multiple, some fall
      // between two and some skip one altogether.
      count += next(3 * static_cast<uint32_t>(std::max<int64_t>(step, 1)) + 20);
      // The count can lie past the 32-bit range here, from the gap just added or from a previous
      // write that ended at the largest count.
      const auto first = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
      const uint32_t kind = next(3);
      std::size_t length = 1;
      if (kind == 0) {
        // The run stays within the 80 bytes of the buffer and ends at INT32_MAX at the latest;
        // starting at INT32_MAX it is one byte long.
        length = 1 + std::min<std::size_t>(next(sizeof bytes), INT32_MAX - int64_t{first});
        ASSERT_EQ(output::printerPutRun(out, bytes, length, first, total), 1);
      } else if (kind == 1) {
        ASSERT_EQ(output::printerPutString(out, "^FS", first, total), 1);
      } else {
        ASSERT_EQ(output::printerPutByte(out, 'Z', first, total), 1);
      }
      // A run advances the count byte by byte, so 10 bytes from 100 cover 100 to 109. A string
      // stands for the single count it was given, although "^FS" has three bytes.
      const int64_t last = kind == 0 ? first + static_cast<int64_t>(length) - 1 : first;
      if (const auto at = lastMultipleOfStep(first, last, step)) {
        expected = progressLine(static_cast<int32_t>(*at), total);
      }
      count = last + 1;
      // Looked at now and then: the line waits to be drawn in between.
      if (next(4) == 0) {
        // Compares as many characters as the expected text has. After a 100 % line the thirteenth
        // cell may still hold an old letter, which is not looked at.
        ASSERT_EQ(console::screenRow(4).substr(14, expected.size()), expected) << w;
      }
    }
    EXPECT_EQ(console::screenRow(4).substr(14, expected.size()), expected);
    output::closePrinterOutput(out, 1);
    EXPECT_EQ(console::screenRow(4).substr(14, 13), "100% complete");
  }
}

// The count the line stands at after a write at the counts first..last: the last
// multiple of the step among them, or the one before.
TEST_F(PrinterOutput, TheLineStandsAtTheLastMultipleOfEveryStepUpToTheLargestCount) {
  // Checks the output's stored count directly instead of the text, because neighbouring multiples
  // can show the same whole percentage.
  jobFileMode();
  harness::TempDir dir;
  std::vector<int32_t> steps;
  // Starts at 2 because the test writes at the count just before a multiple and expects no change;
  // with a step of 1 that count would be a multiple itself. The range crosses 250, where the
  // totals change from 5 % to 1 %.
  for (int32_t d = 2; d <= 300; ++d) steps.push_back(d);
  for (int32_t d = 512; d <= (1 << 24); d *= 2) {
    // Both neighbours of each power of two up to 2^24, where a shortcut for the remainder is
    // likeliest to be off by one.
    for (const int32_t e : {-1, 0, 1}) steps.push_back(d + e);
  }
  // The last value, 21474836, is the largest step that still fits: 100 times it is 2147483600,
  // just below INT32_MAX.
  for (const int32_t d : {1000003, 2718281, 9999991, 21474836}) steps.push_back(d);
  std::vector<uint8_t> bytes(600, 'r');
  for (const int32_t step : steps) {
    SCOPED_TRACE(step);
    // 5 % of the bytes up to 5000, 1 % above.
    const int32_t total = step <= 250 ? 20 * step : 100 * step;
    ASSERT_EQ(
        output::openPrinterOutput(out, console::settings(), label::current().portIndex, total), 1);
    // Stops if the total chosen above does not lead back to the intended step, as the counts below
    // are worked out from that step.
    ASSERT_EQ(out.progressStep, step);
    const auto standsAt = [this] { return out.progressDone; };
    // For step 300 the remainder is 247, so top is 2147483400.
    const int64_t top = INT32_MAX - INT32_MAX % step;  // the last multiple of the step
    for (const int64_t m : {int64_t{step} * 3, (int64_t{1} << 30) / step * step, top}) {
      const auto at = static_cast<int32_t>(m);
      const int32_t before = standsAt();
      ASSERT_EQ(output::printerPutString(out, "a", at - 1, total), 1);  // not a multiple
      EXPECT_EQ(standsAt(), before);
      ASSERT_EQ(output::printerPutString(out, "b", at, total), 1);
      EXPECT_EQ(standsAt(), at);
      // Writes that end just before the next multiple, or start just before this one.
      const int64_t end = std::min<int64_t>(m + step - 1, INT32_MAX);
      if (end > m) {
        // Limits the run to the buffer's 600 bytes and to the counts after m, so it holds no
        // multiple. With step 300 and m 900, end is 1199 and the run covers 901 to 1199.
        const auto length = static_cast<std::size_t>(std::min<int64_t>(end - m, 600));
        ASSERT_EQ(output::printerPutRun(
                      out, bytes.data(), length,
                      static_cast<int32_t>(end) - static_cast<int32_t>(length) + 1, total),
                  1);
        EXPECT_EQ(standsAt(), at);
        ASSERT_EQ(output::printerPutString(out, "c", static_cast<int32_t>(end), total), 1);
        EXPECT_EQ(standsAt(), at);
      }
      ASSERT_EQ(output::printerPutRun(out, bytes.data(), 2, at - 1, total), 1);
      EXPECT_EQ(standsAt(), at);
    }
    // A run past the largest count that holds no further multiple.
    const int64_t room = top + step - 1 - int64_t{INT32_MAX};
    const auto beyond = static_cast<std::size_t>(std::min<int64_t>(room, 500)) + 1;
    ASSERT_EQ(output::printerPutRun(out, bytes.data(), beyond, INT32_MAX, total), 1);
    EXPECT_EQ(standsAt(), static_cast<int32_t>(top));
    output::closePrinterOutput(out, 1);
  }
}

TEST_F(PrinterOutput, AShorterLineAfterTheFullOneIsDrawnOverIt) {
  jobFileMode();
  harness::TempDir dir;
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 100),
            1);
  output::closePrinterOutput(out, 1);
  // The next job, with the display not cleared in between: " 0% complete" over
  // "100% complete" leaves its last letter.
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 100),
            1);
  EXPECT_EQ(console::screenRow(4).substr(14, 13), " 0% completee");
  // Puts thirteen characters on the row again, so that the 5 % line is also drawn over a longer
  // one without an open in between.
  output::showProgress(out, 100, 100);
  output::showProgress(out, 0, 0);  // no total: 100
  output::showProgress(out, 5, 100);
  EXPECT_EQ(console::screenRow(4).substr(14, 13), " 5% completee");
  output::closePrinterOutput(out, 1);
}

TEST_F(PrinterOutput, FirstJobOfARunCreatesTheJobFileLaterJobsAddToIt) {
  jobFileMode();
  harness::TempDir dir;
  harness::writeFile("quillbox.job", "OLD JOB FROM AN EARLIER RUN");
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 10), 1);
  EXPECT_EQ(output::printerPutString(out, "^XA", 3, 10), 1);
  // Contains a zero byte, so a write that took its data as a C string would lose it and the comma
  // after it. The empty string written next must report success and add nothing.
  const uint8_t coordinate[2] = {0, 44};
  EXPECT_EQ(output::printerPutBlock(out, coordinate, 2, 5, 10), 1);
  EXPECT_EQ(output::printerPutString(out, "", 5, 10), 1);
  EXPECT_EQ(output::printerPutByte(out, 'Z', 6, 10), 1);
  output::closePrinterOutput(out, 1);
  // The length is given because the literal would otherwise end at its zero byte.
  EXPECT_EQ(harness::readFile("quillbox.job"), std::string("^XA\0,Z", 6));

  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 10), 1);
  EXPECT_EQ(output::printerPutString(out, "second", 6, 10), 1);
  output::closePrinterOutput(out, 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), std::string("^XA\0,Zsecond", 12));
}

// Whether to create or to add depends on the file name as well as on earlier jobs: the same output
// state has already written a job, yet the old contents of other.prn must go.
TEST_F(PrinterOutput, ANewJobFileNameIsCreatedAfresh) {
  jobFileMode();
  harness::TempDir dir;
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 10), 1);
  output::printerPutString(out, "one", 3, 10);
  output::closePrinterOutput(out, 1);
  console::settings().jobFileName = "other.prn";
  harness::writeFile("other.prn", "stale");
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 10), 1);
  output::printerPutString(out, "two", 3, 10);
  output::closePrinterOutput(out, 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "one");
  EXPECT_EQ(harness::readFile("other.prn"), "two");
}

TEST_F(PrinterOutput, TwoOutputsKeepTheirOwnJobFilesWhileTheirJobsInterleave) {
  jobFileMode();
  harness::TempDir dir;
  // A copy, so that changing the name leaves the global settings, used by the first output, as
  // they are.
  console::AppSettings otherSettings = console::settings();
  otherSettings.jobFileName = "other.prn";
  output::OutputState other;
  // Both jobs are followed by another, so that both job files stay open between jobs.
  output::setJobsFollow(out, 1);
  output::setJobsFollow(other, 1);
  for (const char* job : {"A", "B"}) {
    SCOPED_TRACE(job);
    ASSERT_EQ(output::openPrinterOutput(out, console::settings(), 0, 10), 1);
    ASSERT_EQ(output::openPrinterOutput(other, otherSettings, 0, 10), 1);
    EXPECT_EQ(output::printerPutString(other, std::string("other ") + job, 1, 10), 1);
    EXPECT_EQ(output::printerPutString(out, std::string("first ") + job, 1, 10), 1);
    EXPECT_EQ(output::closePrinterOutput(out, 1), 1);
    EXPECT_EQ(output::closePrinterOutput(other, 1), 1);
  }
  EXPECT_EQ(output::finishJobFile(other), 1);
  // Both jobs of this output are closed, but their bytes are still held back because further jobs
  // were announced. Finishing the other output's file first shows that this does not write them
  // out either.
  EXPECT_EQ(harness::readFile("quillbox.job"), "");
  EXPECT_EQ(output::finishJobFile(out), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "first Afirst B");
  EXPECT_EQ(harness::readFile("other.prn"), "other Aother B");
}

TEST_F(PrinterOutput, AJobFileThatCannotBeCreatedIsReportedAndNothingIsWritten) {
  jobFileMode();
  harness::TempDir dir;
  // The directory does not exist in the fresh TempDir, so creating the file fails. Writes after
  // the failed open must return 0 themselves, since a caller may go on without looking at the
  // open's result.
  console::settings().jobFileName = "missing/out.job";
  EXPECT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 10), 0);
  EXPECT_NE(console::screenDump().find("Error opening file (missing/out.job)"), std::string::npos);
  EXPECT_EQ(output::printerPutString(out, "lost", 4, 10), 0);
  EXPECT_EQ(output::printerPutByte(out, 'x', 5, 10), 0);
}

// The serial port is opened by the open call itself, so the prompt appears there and not after a
// thousand failed writes. "Y" tries once more and asks again; "N" makes the open return 0.
TEST_F(PrinterOutput, ASerialPortThatDoesNotOpenAsksAtOnce) {
  portMode(1);
  ::setenv("QUILLBOX_COM2", "/nonexistent/tty", 1);
  console::writeText("underneath", 4, 0, 0, console::AttrNormal, console::KeepCursor);
  // Taken with text already on the display, to show that the prompt puts back what it covered.
  const std::string before = console::screenDump();
  harness::PromptAnswers answers;
  answers.answers = "YN";
  harness::answerPrompts(answers);
  EXPECT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 100),
            0);
  // An ASSERT, because the rows recorded at the first prompt are indexed below.
  ASSERT_EQ(answers.asked, 2u);
  // Centred: from columns 11 and 13, on rows cleared for the prompt; the cause (too
  // long for a row here) goes to the calling program.
  EXPECT_EQ(answers.row4[0], std::string(11, ' ') + "Printer Not Ready." + std::string(11, ' '));
  EXPECT_EQ(answers.row5[0], std::string(13, ' ') + "Retry ? (Y/N)" + std::string(14, ' '));
  EXPECT_EQ(console::screenDump(), before);
  ::unsetenv("QUILLBOX_COM2");
}

// With a sink given to the open, a failure goes to the sink as text and the write gives up without
// a prompt. The cases fail at different moments: the job file and the serial port at the open, the
// parallel printer at the first write, and the print queue at the close.
TEST_F(PrinterOutput, AJobThatCollectsItsMessagesGetsTheirTextsAndNobodyIsAsked) {
  struct Case {
    const char* name;
    // Called in the loop after the settings are reset and the TempDir is entered; before that, its
    // settings would be lost and its relative paths would lead elsewhere.
    std::function<void()> setUp;
    int opened;       // what openPrinterOutput returns
    int written;      // what a write of "ABC" returns (when opened)
    int gaveUp;       // the printer gave up
    std::string job;  // the job file afterwards ("": not looked at)
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"a job file that is written", [] { jobFileMode(); }, 1, 1, 0, "ABC", {}},
      {"a job file that cannot be created",
       [] {
         jobFileMode();
         console::settings().jobFileName = "missing/out.job";
       },
       0,
       0,
       0,
       "",
       {"\nError opening file (missing/out.job)\n"}},
      {"a serial port that does not open",
       [] {
         portMode(1);
         ::setenv("QUILLBOX_COM2", "/nonexistent/tty", 1);
       },
       0,
       0,
       1,
       "",
       {"\nPrinter Not Ready: /nonexistent/tty: No such file or directory\n"}},
      {"a parallel printer that takes nothing",
       [] {
         portMode(3);
         ::setenv("QUILLBOX_LPT1", "/nonexistent/lp0", 1);
       },
       1,
       0,
       1,
       "",
       {"\nPrinter Not Ready: /nonexistent/lp0: the printer took nothing within the port's "
        "timeout\n"}},
      // The job reaches the queue's lp, which fails at its end.
      {"a print queue whose lp fails",
       [] {
         portMode(1);
         std::filesystem::create_directory("bin");
         // Reads its whole input before failing, so the job's writes succeed and the exit status
         // turns up only at the close.
         harness::writeFile("bin/lp",
                            "#!/bin/sh\ncat > /dev/null\n"
                            "echo 'lp: The printer or class does not exist.' >&2\nexit 3\n");
         // A file written by the helper is not executable, and the search through PATH needs it to
         // be.
         std::filesystem::permissions("bin/lp", std::filesystem::perms::owner_all);
         ::setenv("PATH",
                  ((std::filesystem::current_path() / "bin").string() + ":/usr/bin:/bin").c_str(),
                  1);
         ::setenv("QUILLBOX_COM2", "queue:lab", 1);
       },
       1,
       1,
       0,
       "",
       {"\nqueue:lab: lp exit status 3: lp: The printer or class does not exist.\n"}},
  };
  // Copied into a string before a case changes the variable, since the pointer from getenv need
  // not stay valid after setenv.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    console::resetConsole();
    console::resetSettings();
    // A new state per case, so that neither a job file already created nor a printer that gave up
    // carries over.
    output::OutputState job;
    c.setUp();
    // A prompt on the display would take these answers.
    harness::PromptAnswers answers;
    answers.answers = "YYYY";
    harness::answerPrompts(answers);
    const std::string before = console::screenDump();
    console::CollectedSink sink;
    ASSERT_EQ(
        output::openPrinterOutput(job, console::settings(), label::current().portIndex, 10, sink),
        c.opened);
    if (c.opened) {
      EXPECT_EQ(output::printerPutString(job, "ABC", 3, 10), c.written);
      output::closePrinterOutput(job, c.written);
    }
    // Checked after the close, because the queue's message arises there.
    EXPECT_EQ(sink.messages, c.messages);
    EXPECT_EQ(job.printerGaveUp, c.gaveUp);
    EXPECT_EQ(answers.asked, 0u);
    // Neither a prompt nor the progress line was drawn.
    EXPECT_EQ(console::screenDump(), before);
    if (!c.job.empty()) {
      EXPECT_EQ(harness::readFile("quillbox.job"), c.job);
    }
    output::resetOutput(job);
    harness::clearPromptAnswers();
    ::unsetenv("QUILLBOX_COM2");
    ::unsetenv("QUILLBOX_LPT1");
    ::setenv("PATH", path.c_str(), 1);
  }
}

TEST_F(PrinterOutput, SerialRecordFollowsTheSettingsFile) {
  struct Case {
    const char* name;
    console::ComPortSettings port;
    uint8_t baud, word, stop, parity, handshake;
  };
  // The three handshake bits come out in reverse order: 1, 2 and 4 become 8, 4 and 2, so 7 becomes
  // 14. Speeds without a code of their own share one: 57600 and 150 get the 7 of 9600, and 14400
  // gets the 8 of 19200. A parity of 5 and a stop value of -1 both end as 0.
  const Case cases[] = {
      {"1200 7E2 DSR", {1200, 7, 2, 2, 1, 0}, 4, 2, 1, 2, 8},
      {"57600 6O1 CTS", {57600, 6, 1, 1, 2, 0}, 7, 0, 0, 1, 4},
      {"9600 8N0 XON", {9600, 8, 0, 0, 4, 0}, 7, 3, 0, 0, 2},
      {"14400 parity 5 stop -1", {14400, 8, 5, -1, 7, 0}, 8, 3, 0, 0, 14},
      {"19200", {19200, 8, 0, 1, 0, 0}, 8, 3, 0, 0, 0},
      {"38400", {38400, 8, 0, 1, 0, 0}, 9, 3, 0, 0, 0},
      {"150", {150, 8, 0, 1, 0, 0}, 7, 3, 0, 0, 0},
      {"110", {110, 8, 0, 1, 0, 0}, 0, 3, 0, 0, 0},
      {"300", {300, 8, 0, 1, 0, 0}, 2, 3, 0, 0, 0},
      {"4800", {4800, 8, 0, 1, 0, 0}, 6, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console::settings().ports[1] = c.port;
    const transport::SerialPortSettings s = output::serialPortSettings(console::settings(), 1);
    EXPECT_EQ(s.port, 1);
    EXPECT_EQ(s.baudCode, c.baud);
    EXPECT_EQ(s.wordLength, c.word);
    EXPECT_EQ(s.stopBits, c.stop);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.handshake, c.handshake);
    EXPECT_EQ(s.breakFlag, 0);
    EXPECT_EQ(s.timeoutCode, 0);
  }
}

TEST_F(PrinterOutput, OpeningAPortAppliesSpeedStopBitsAndHandshakeThroughTermios) {
  struct Case {
    const char* name;
    console::ComPortSettings port;
    speed_t speed;
    bool twoStopBits;
    bool cts;
    bool xon;
  };
  // (A pseudo-terminal always keeps 8 bits without parity, so those are not seen here.)
  const Case cases[] = {
      {"1200 two stop bits CTS", {1200, 7, 2, 2, 2, 0}, B1200, true, true, false},
      {"57600 XON/XOFF", {57600, 6, 1, 1, 4, 0}, B9600, false, false, true},
      {"38400", {38400, 8, 0, 1, 0, 0}, B38400, false, false, false},
  };
  // Index 2 and the 3 handed to the printer below name the same port, so the two must change
  // together.
  portMode(2);
  harness::PtyPrinter printer(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console::settings().ports[2] = c.port;
    ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 100),
              1);
    termios t{};
    // The settings belong to the terminal and not to a descriptor, so the harness's own slave
    // descriptor shows what the output set through its own. 57600 is seen as B9600, in line with
    // the code it shares.
    ASSERT_EQ(::tcgetattr(printer.slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.cts);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xon);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    output::closePrinterOutput(out, 1);
  }
  ::unsetenv("QUILLBOX_COM3");
}

TEST_F(PrinterOutput, ParallelPortWritesItsDeviceByteByByte) {
  portMode(3);
  harness::TempDir dir;
  // A plain file plays the printer device, which lets the bytes be read back. The block starts
  // with a zero byte, so its length has to come from the argument.
  harness::writeFile("lp0", "");
  ::setenv("QUILLBOX_LPT1", (dir.path / "lp0").c_str(), 1);
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 100),
            1);
  const uint8_t block[3] = {0, 1, 'A'};
  EXPECT_EQ(output::printerPutBlock(out, block, 3, 3, 100), 1);
  EXPECT_EQ(output::printerPutString(out, "BC", 5, 100), 1);
  output::closePrinterOutput(out, 1);
  EXPECT_EQ(harness::readFile("lp0"), std::string("\0\1ABC", 5));
  ::unsetenv("QUILLBOX_LPT1");
}

TEST_F(PrinterOutput, APrinterThatNeverTakesDataAsksAfterAThousandAttemptsThenEveryAttempt) {
  portMode(3);
  ::setenv("QUILLBOX_LPT1", "/nonexistent/lp0", 1);
  // The open succeeds although the device does not exist: a parallel port fails at its first
  // write.
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 100),
            1);
  harness::PromptAnswers answers;
  answers.answers = "YYN";
  answers.attemptCounter = [this] { return failedAttempts(); };
  harness::answerPrompts(answers);
  EXPECT_EQ(output::printerPutString(out, "ABC", 3, 100), 0);
  // The first prompt comes after 1000 failed attempts. Each "Y" then buys one more attempt before
  // the next prompt, and "N" ends the write at 1002.
  EXPECT_EQ(answers.attempts, (std::vector<int>{1000, 1001, 1002}));
  EXPECT_EQ(answers.row4[0], std::string(11, ' ') + "Printer Not Ready." + std::string(11, ' '));
  output::closePrinterOutput(out, 0);
  EXPECT_EQ(console::screenRow(4).substr(14, 13), "100% complete");
  ::unsetenv("QUILLBOX_LPT1");
}

// A run without keys (a used-up key script, or no terminal at all) cannot answer the
// prompt: the write gives up as after "N", so the job ends with its end-of-job steps
// instead of the program ending in the middle of it.
TEST_F(PrinterOutput, APromptThatNoKeyCanAnswerGivesUp) {
  portMode(3);
  ::setenv("QUILLBOX_LPT1", "/nonexistent/lp0", 1);
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 100),
            1);
  EXPECT_EQ(output::printerPutString(out, "ABC", 3, 100), 0);
  // Still the count at which the prompt came up, so no attempt was made after it went unanswered.
  EXPECT_EQ(failedAttempts(), 1000);
  output::closePrinterOutput(out, 0);
  ::unsetenv("QUILLBOX_LPT1");
}

}  // namespace

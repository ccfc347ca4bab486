/*
 * Checks how a job file buffers its output: writes collect in memory, and the end of a job or the
 * close decides when they reach the descriptor. A job runs from beginJobFileJob through the writes
 * to endJobFileJob, whose second argument asks for the bytes to go out at once. Calls return 1 on
 * success and 0 on failure, and a failed job refuses further writes until the next one begins.
 */
#include "output/job_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/console.h"
#include "output/printer_harness.h"

namespace {

using Write = int (*)(output::JobFile&);

int writeBlock(output::JobFile& file) {
  const uint8_t bytes[] = {'^', 'X', 'A'};
  return output::writeJobFile(file, bytes, sizeof bytes);
}
int writeByte(output::JobFile& file) {
  return output::writeJobFileByte(file, 'Z');
}

TEST(JobFile, WritesAreRefusedOnceTheJobFailedUntilTheNextJobAndAfterTheClose) {
  const struct {
    const char* name;
    Write write;
  } cases[] = {{"block", writeBlock}, {"byte", writeByte}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console::resetConsole();
    // This Linux device opens normally but fails each write for lack of space, so the error
    // appears only when buffered bytes are handed over.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    output::JobFile file;
    output::useJobFileDescriptor(file, fd, "/dev/full");
    output::beginJobFileJob(file);
    EXPECT_EQ(c.write(file), 1);  // buffered
    EXPECT_EQ(output::endJobFileJob(file, 1), 0);
    EXPECT_EQ(c.write(file), 0);
    EXPECT_EQ(file.used, 0u);
    output::beginJobFileJob(file);
    EXPECT_EQ(c.write(file), 1);
    EXPECT_GT(file.used, 0u);
    // The close has to write what is still waiting, and so it reports the failure.
    EXPECT_EQ(output::closeJobFile(file), 0);
    EXPECT_EQ(c.write(file), 0);
    EXPECT_EQ(file.used, 0u);
    // Beginning a job clears an earlier failure but doesn't reopen a closed file.
    output::beginJobFileJob(file);
    EXPECT_EQ(c.write(file), 0);
    ::close(fd);
  }
  console::resetConsole();
}

TEST(JobFile, PiecesOfEveryLengthReachTheFileInOrder) {
  harness::TempDir dir;
  console::resetConsole();
  output::JobFile file;
  ASSERT_EQ(output::openJobFile(file, "pieces.job", 0), 1);
  output::beginJobFileJob(file);
  std::string expected;
  for (std::size_t n = 0; n <= 70; ++n) {
    std::string piece(n, '\0');
    // The first letter shifts with the length, and the length follows as a byte of its own, so a
    // lost, repeated or swapped piece changes the result. Length 0 must succeed too.
    for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<char>('a' + (n + i) % 26);
    ASSERT_EQ(output::writeJobFile(file, reinterpret_cast<const uint8_t*>(piece.data()), n), 1);
    ASSERT_EQ(output::writeJobFileByte(file, static_cast<uint8_t>(n)), 1);
    expected += piece;
    expected += static_cast<char>(n);
  }
  EXPECT_EQ(output::endJobFileJob(file, 0), 1);
  EXPECT_EQ(output::closeJobFile(file), 1);
  EXPECT_EQ(harness::readFile(dir.path / "pieces.job"), expected);
}

TEST(JobFile, WholeJobsWaitUntilABlockOfThemOrOfTheirBytesIsGathered) {
  harness::TempDir dir;
  console::resetConsole();
  output::JobFile file;
  ASSERT_EQ(output::openJobFile(file, "jobs.job", 0), 1);
  const auto job = [&file](std::size_t bytes, int handOver) {
    output::beginJobFileJob(file);
    const std::string text(bytes, 'j');
    EXPECT_EQ(output::writeJobFile(file, reinterpret_cast<const uint8_t*>(text.data()), bytes), 1);
    return output::endJobFileJob(file, handOver);
  };
  // Reads the size on disk, so bytes still in the buffer don't count.
  const auto inFile = [&dir] { return harness::readFile(dir.path / "jobs.job").size(); };
  // Runs one job fewer than a block holds, so nothing may be written yet.
  for (std::size_t k = 1; k < output::kJobsPerBlock; ++k) ASSERT_EQ(job(3, 0), 1);
  EXPECT_EQ(inFile(), 0u);
  ASSERT_EQ(job(3, 0), 1);  // the kJobsPerBlock-th job
  EXPECT_EQ(inFile(), 3 * output::kJobsPerBlock);
  // Jobs that fill kJobBlock bytes go at once.
  ASSERT_EQ(job(output::kJobBlock - 10, 0), 1);
  EXPECT_EQ(inFile(), 3 * output::kJobsPerBlock);
  ASSERT_EQ(job(10, 0), 1);
  EXPECT_EQ(inFile(), 3 * output::kJobsPerBlock + output::kJobBlock);
  // A job handed over goes at once; a job of no bytes leaves nothing waiting.
  ASSERT_EQ(job(5, 1), 1);
  ASSERT_EQ(job(0, 0), 1);
  EXPECT_EQ(inFile(), 3 * output::kJobsPerBlock + output::kJobBlock + 5);
  // These 7 bytes wait for the close, which adds them to the 5 handed over before and makes the 12
  // below.
  ASSERT_EQ(job(7, 0), 1);
  EXPECT_EQ(output::closeJobFile(file), 1);
  EXPECT_EQ(inFile(), 3 * output::kJobsPerBlock + output::kJobBlock + 12);
}

}  // namespace

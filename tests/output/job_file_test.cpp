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
    EXPECT_EQ(output::closeJobFile(file), 0);
    EXPECT_EQ(c.write(file), 0);
    EXPECT_EQ(file.used, 0u);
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

}  // namespace

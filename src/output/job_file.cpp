#include "output/job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"

namespace output {

namespace {

console::MessageSink& messagesOf(const JobFile& file) {
  return file.messages != nullptr ? *file.messages : console::displaySink();
}

void reportWriteFailure(const JobFile& file, int error) {
  messagesOf(file).report("\nError writing file (" + std::string(file.name.view()) +
                          "): " + std::strerror(error) + "\n");
}

// Writes all bytes; false on a failure, with errno kept and written the bytes that
// did reach the kernel.
bool writeAll(int fd, const uint8_t* data, std::size_t length, std::size_t& written) {
  written = 0;
  while (written < length) {
    const ssize_t n = ::write(fd, data + written, length - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void setUp(JobFile& file, int fd, std::string_view name) {
  file.fd = fd;
  file.name = name;
  file.buffer.assign(kJobBuffer, 0);
  file.used = 0;
  file.jobEnds.assign(kJobsPerBlock, 0);
  file.jobLabels.assign(kJobsPerBlock, 0);
  file.droppedLabels = 0;
  file.jobsBuffered = 0;
  file.failed = 0;
  file.limit = file.buffer.size();
  struct stat info {};
  file.regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? 1 : 0;
  const off_t end = file.regular ? ::lseek(fd, 0, SEEK_END) : 0;
  file.kernelEnd = file.wholeJobsEnd = end > 0 ? end : 0;
}

// The write failed: the job fails, what is buffered goes, and the file ends again
// where its last whole job ends.
// droppedLabels: the labels of the buffered jobs that did not reach the file whole.
void fail(JobFile& file, int error, int64_t droppedLabels = 0) {
  reportWriteFailure(file, error);
  file.failed = 1;
  file.limit = 0;
  file.used = 0;
  file.jobsBuffered = 0;
  bool cutBack = file.regular != 0;
  if (file.regular && file.kernelEnd != file.wholeJobsEnd) {
    if (::ftruncate(file.fd, file.wholeJobsEnd) == 0) {
      ::lseek(file.fd, file.wholeJobsEnd, SEEK_SET);
    } else {
      cutBack = false;
    }
  }
  // Jobs cut out of a regular file never reached anyone; of a pipe they may have
  // been read in part, and count as printed.
  if (cutBack) file.droppedLabels += droppedLabels;
  file.kernelEnd = file.wholeJobsEnd;
}

// Hands the buffer to the kernel. false after a failure (reported). midJob: the
// buffer ends in a part of the current job, which a failure cuts out too.
bool handOver(JobFile& file, bool midJob = false) {
  if (file.used == 0) return true;
  std::size_t written = 0;
  const int64_t before = file.kernelEnd;
  const bool ok = writeAll(file.fd, file.buffer.data(), file.used, written);
  file.kernelEnd = before + static_cast<int64_t>(written);
  // The buffered jobs whose bytes all went in are whole in the file.
  int64_t dropped = midJob ? file.currentJobLabels : 0;
  for (std::size_t k = 0; k < file.jobsBuffered; ++k) {
    const std::size_t end = file.jobEnds[k];
    if (end <= written) {
      file.wholeJobsEnd = before + static_cast<int64_t>(end);
    } else {
      dropped += file.jobLabels[k];
    }
  }
  if (!ok) {
    fail(file, errno, dropped);
    return false;
  }
  file.used = 0;
  file.jobsBuffered = 0;
  return true;
}

}  // namespace

int openJobFile(JobFile& file, std::string_view name, int append) {
  int fd = -1;
  // A longer name would be cut into another file's name: refused instead.
  if (name.size() <= console::kFileNameLimit && name.find('\0') == std::string_view::npos) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC);
    fd = ::open(console::hostFileName(name).c_str(), flags, 0666);
  }
  if (fd < 0) {
    messagesOf(file).report("\nError opening file (" + text::lowerCase(name) + ")\n");
    return 0;
  }
  setUp(file, fd, text::lowerCase(name));
  file.ownsFd = 1;
  return 1;
}

void useJobFileDescriptor(JobFile& file, int fd, std::string_view name) {
  setUp(file, fd, name);
  file.ownsFd = 0;
}

int writeJobFileThrough(JobFile& file, const uint8_t* data, std::size_t length) {
  if (file.fd < 0 || file.failed) return 0;
  if (file.used + length > file.buffer.size()) {
    if (!handOver(file, true)) return 0;
    if (length >= file.buffer.size()) {
      // Larger than the buffer: straight through, as a part of the job.
      std::size_t written = 0;
      const bool ok = writeAll(file.fd, data, length, written);
      file.kernelEnd += static_cast<int64_t>(written);
      if (!ok) {
        fail(file, errno, file.currentJobLabels);
        return 0;
      }
      return 1;
    }
  }
  std::memcpy(file.buffer.data() + file.used, data, length);
  file.used += length;
  return 1;
}

int endJobFileJobThrough(JobFile& file, int handOverNow) {
  if (file.fd < 0 || file.failed) return 0;
  if (file.used == 0) {
    // Nothing of the job is buffered: it lies whole in the file already.
    file.wholeJobsEnd = file.kernelEnd;
    return 1;
  }
  file.jobLabels[file.jobsBuffered] = file.currentJobLabels;
  file.jobEnds[file.jobsBuffered++] = file.used;
  if (handOverNow || file.used >= kJobBlock || file.jobsBuffered >= kJobsPerBlock) {
    return handOver(file) ? 1 : 0;
  }
  return 1;
}

int closeJobFile(JobFile& file) {
  if (file.fd < 0) return 1;
  int result = 1;
  if (!file.failed && !handOver(file)) result = 0;
  if (file.ownsFd && ::close(file.fd) != 0 && result) {
    reportWriteFailure(file, errno);
    result = 0;
  }
  file.fd = -1;
  file.ownsFd = 0;
  file.limit = 0;
  file.used = 0;
  file.jobsBuffered = 0;
  file.jobEnds.clear();
  file.jobEnds.shrink_to_fit();
  file.jobLabels.clear();
  file.jobLabels.shrink_to_fit();
  file.buffer.clear();
  file.buffer.shrink_to_fit();
  return result;
}

}  // namespace output

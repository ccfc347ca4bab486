// The job file writer: the printer output of jobs on a PC, gathered in one buffer
// and handed to the kernel in large writes that end where a job ends, so that a
// reader of the file sees whole jobs only (a job larger than the buffer aside); a
// kill may still stop a write part way, leaving the job in flight cut short at the
// end of the file. The writer is handed the open descriptor it writes to.
// A failed write is reported at once, naming the file and the cause, and the file
// is cut back to the end of its last whole job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/byte_copy.h"
#include "console/messages.h"
#include "console/text.h"

namespace output {

// Whole jobs gather until this much is buffered, then go to the kernel.
inline constexpr std::size_t kJobBlock = std::size_t{1} << 16;
// The buffer; a job that outgrows it is written in pieces of this size.
inline constexpr std::size_t kJobBuffer = std::size_t{1} << 18;
// Whole jobs gathered at most before they go to the kernel.
inline constexpr std::size_t kJobsPerBlock = 1024;

struct JobFile {
  int fd = -1;
  int ownsFd = 0;                    // closeJobFile closes the descriptor
  int regular = 0;                   // a regular file: it can be cut back
  FixedText<255> name;               // the name the messages give
  std::vector<uint8_t> buffer;       // kJobBuffer bytes once the file is open
  std::size_t used = 0;              // bytes in the buffer
  std::vector<std::size_t> jobEnds;  // kJobsPerBlock places once the file is open
  std::size_t jobsBuffered = 0;      // the first of jobEnds: where the buffered jobs end
  int64_t kernelEnd = 0;             // file offset the kernel has received up to
  int64_t wholeJobsEnd = 0;          // file offset up to which only whole jobs lie
  int failed = 0;                    // a write of the current job failed
  // The distinct labels of each buffered job (beside jobEnds) and of the current one:
  // when a failed write cuts jobs out of the file (buffered ones, the current one),
  // their labels are added to droppedLabels, which the caller takes.
  std::vector<int32_t> jobLabels;
  int32_t currentJobLabels = 0;
  int64_t droppedLabels = 0;
  // The bytes the buffer takes: its size while the file is open and its job has not
  // failed, 0 otherwise (used is 0 then), so that one comparison tells whether bytes
  // can go into the buffer.
  std::size_t limit = 0;
  // Where a failure to open or write the file is reported; the display while null.
  console::MessageSink* messages = nullptr;
};

// Opens name (through the file utilities' name rules) for writing: created afresh,
// or added to when append is 1. 1 = open; 0 after "\nError opening file (%s)\n".
int openJobFile(JobFile& file, std::string_view name, int append);
// Writes to an already open descriptor (standard output, say), which closeJobFile
// leaves open. The name is the one the messages give.
void useJobFileDescriptor(JobFile& file, int fd, std::string_view name);
inline int isJobFileOpen(const JobFile& file) {
  return file.fd >= 0 ? 1 : 0;
}

// Starts a job: its bytes begin at the current end.
inline void beginJobFileJob(JobFile& file) {
  file.failed = 0;
  file.limit = file.fd >= 0 ? file.buffer.size() : 0;
}
// writeJobFile for bytes that do not fit into the buffer as it is, or a file that is
// not open or whose job failed.
int writeJobFileThrough(JobFile& file, const uint8_t* data, std::size_t length);
// Adds bytes of the current job. 1 = taken; 0 when a write failed now or earlier in
// the job (reported once, with the file cut back to its last whole job).
inline int writeJobFile(JobFile& file, const uint8_t* data, std::size_t length) {
  // The common case: the bytes (at least one) fit into the buffer of an open file
  // whose job has not failed.
  if (length - 1 < file.limit - file.used) {
    text::copyBytes(file.buffer.data() + file.used, data, length);
    file.used += length;
    return 1;
  }
  return writeJobFileThrough(file, data, length);
}
// writeJobFile of one byte.
inline int writeJobFileByte(JobFile& file, uint8_t byte) {
  if (file.used < file.limit) {
    file.buffer[file.used++] = byte;
    return 1;
  }
  return writeJobFileThrough(file, &byte, 1);
}
// endJobFileJob where the job's bytes may have to go to the kernel now, or where
// nothing of the job is buffered, or the file is not open or its job failed.
int endJobFileJobThrough(JobFile& file, int handOver);
// Ends the current job. Its bytes go to the kernel now when handOver is 1, the
// buffer holds at least kJobBlock bytes or kJobsPerBlock jobs; otherwise they wait
// for the next whole jobs. 1 = the job is whole in the file or waiting; 0 when it failed.
inline int endJobFileJob(JobFile& file, int handOver) {
  // The common case: the job of an open file that has not failed (limit is not 0)
  // waits in the buffer, with room left for more.
  if (handOver == 0 && file.limit != 0 && file.used - 1 < kJobBlock - 1 &&
      file.jobsBuffered + 1 < kJobsPerBlock) {
    file.jobLabels[file.jobsBuffered] = file.currentJobLabels;
    file.jobEnds[file.jobsBuffered++] = file.used;
    return 1;
  }
  return endJobFileJobThrough(file, handOver);
}
// Hands everything buffered to the kernel and closes the file (an adopted
// descriptor stays open). 1, or 0 when the last write or the close failed.
int closeJobFile(JobFile& file);

}  // namespace output

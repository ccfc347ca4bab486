// Reads a ZPL job file as a stream of commands: a prefix (^ or ~), a name and the
// parameter text up to the next prefix. The file is read in blocks, so a job of any
// length needs only the buffer and the longest single command.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace preview {

// A command's parameter text (field data included) may be this long; graphic data
// is never held as text but read straight into its bitmap (readHexGraphic).
inline constexpr std::size_t kMaxParameterText = 65536;

struct ZplCommand {
  char prefix = '^';   // '^' or '~'
  std::string name;    // two characters ("FO", "DG"), or "A" for a font command
  char font = 0;       // for "A": the font name character ('0', '@', 'A' to 'Z' ...)
  std::string text;    // everything up to the next prefix, line ends removed
  int64_t offset = 0;  // byte offset of the prefix in the file
};

class JobReader {
 public:
  // Reads from file (not owned) from its current position, which is at byte
  // startOffset of the job.
  JobReader(std::FILE* file, int64_t startOffset);

  // The next command. Returns 1 when one was read, 0 at the end of the file, -1
  // when the job is malformed (error() tells why, errorOffset() where).
  int next(ZplCommand& command);

  // Reads the hexadecimal data of a graphic (~DG, ^GF with format A) right after
  // its parameters: total bytes in rows of bytesPerRow, with the printer's run
  // compression (G to Z and g to z repeat counts, ',' ends a row white, '!' black,
  // ':' repeats the row above). Returns 1, or -1 when the data is malformed.
  int readHexGraphic(int64_t total, int bytesPerRow, std::string& bits);
  // Reads count bytes as they stand (^GF with format B). Returns 1, or -1 when the
  // file ends first.
  int readBinary(int64_t count, std::string& bits);

  const std::string& error() const { return error_; }
  int64_t errorOffset() const { return errorOffset_; }
  int64_t offset() const { return offset_; }

 private:
  int peek();
  int get();
  int fail(const std::string& why, int64_t at);
  std::FILE* file_;
  char buffer_[65536];
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  int64_t offset_;
  std::string error_;
  int64_t errorOffset_ = 0;
};

}  // namespace preview

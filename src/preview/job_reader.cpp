/*
 * Splits the bytes of a job into commands, going forward only with one byte of lookahead. Reading
 * passes through peek, which refills the buffer, and get, which also advances offset_, the
 * position used in errors. next stops before the following prefix, except for ~DG and ^GF, where
 * it stops behind the comma that ends the sizes. The caller must then read the data with
 * readHexGraphic or readBinary, or next would search it for a prefix.
 */
#include "preview/job_reader.h"

#include "console/text.h"

namespace preview {

namespace {

bool isPrefix(int c) {
  return c == '^' || c == '~';
}

bool isLineEnd(int c) {
  return c == '\r' || c == '\n';
}

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The repeat count a compression letter stands for: G to Y are 1 to 19, g to z are
// 20 to 400 in steps of 20; 0 for any other character.
int repeatCount(int c) {
  if (c >= 'G' && c <= 'Y') return c - 'G' + 1;
  if (c >= 'g' && c <= 'z') return (c - 'g' + 1) * 20;
  return 0;
}

}  // namespace

JobReader::JobReader(std::FILE* file, int64_t startOffset) : file_(file), offset_(startOffset) {}

// Returns -1 when no more bytes can be read. The cast keeps a byte 0xFF at 255, distinct from that
// -1.
int JobReader::peek() {
  if (at_ == size_) {
    size_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    at_ = 0;
    if (size_ == 0) return -1;
  }
  return static_cast<unsigned char>(buffer_[at_]);
}

int JobReader::get() {
  const int c = peek();
  if (c >= 0) {
    ++at_;
    ++offset_;
  }
  return c;
}

int JobReader::fail(const std::string& why, int64_t at) {
  error_ = why;
  errorOffset_ = at;
  return -1;
}

int JobReader::next(ZplCommand& command) {
  int c = get();
  while (c >= 0 && !isPrefix(c)) c = get();  // the printer ignores text between formats
  if (c < 0) return 0;
  command.prefix = static_cast<char>(c);
  command.offset = offset_ - 1;
  command.name.clear();
  command.font = 0;
  command.text.clear();
  int first = get();
  while (isLineEnd(first)) first = get();
  if (first < 0) return fail("the job ends inside a command", command.offset);
  first = text::toUpperAscii(static_cast<unsigned char>(first));
  command.name.push_back(static_cast<char>(first));
  // Graphic downloads carry their data after a fixed number of parameters.
  int headerCommas = -1;
  // A font command has a one-character name, and the next character is the font: "^A0N,30" gives
  // name "A", font '0' and text "N,30".
  if (command.prefix == '^' && first == 'A') {
    const int font = get();
    if (font < 0) return fail("the job ends inside a command", command.offset);
    command.font = static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(font)));
  } else {
    const int second = get();
    if (second < 0) return fail("the job ends inside a command", command.offset);
    command.name.push_back(
        static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(second))));
    if (command.name == "DG" && command.prefix == '~') headerCommas = 3;
    if (command.name == "GF") headerCommas = 4;
  }
  int commas = 0;
  for (c = peek(); c >= 0 && !isPrefix(c); c = peek()) {
    // The last header comma is consumed but not stored: "~DGX,100,10,FF" leaves the text
    // "X,100,10" and the reader at "FF". With headerCommas at -1 the count never matches.
    if (c == ',' && ++commas == headerCommas) {
      get();
      return 1;
    }
    get();
    if (isLineEnd(c)) continue;
    if (command.text.size() == kMaxParameterText)
      return fail("a command longer than 65536 bytes", command.offset);
    command.text.push_back(static_cast<char>(c));
  }
  return 1;
}

int JobReader::readHexGraphic(int64_t total, int bytesPerRow, std::string& bits) {
  // Starting from zeros leaves the rest of the graphic white when the data ends early.
  bits.assign(static_cast<std::size_t>(total), '\0');
  const int64_t rowNibbles = 2 * static_cast<int64_t>(bytesPerRow);
  const int64_t totalNibbles = 2 * total;
  int64_t nibble = 0;  // nibbles written so far
  int repeat = 0;
  const auto put = [&](int value, int64_t count) {
    // Stops at the graphic's size, so a large repeat count cannot write past bits. An even nibble
    // is the high half of its byte.
    for (; count > 0 && nibble < totalNibbles; --count, ++nibble) {
      char& byte = bits[static_cast<std::size_t>(nibble / 2)];
      byte =
          static_cast<char>(nibble % 2 == 0 ? (value << 4) | (byte & 15) : (byte & 0xF0) | value);
    }
  };
  for (int c = peek(); c >= 0 && !isPrefix(c); c = peek()) {
    const int64_t at = offset_;
    get();
    if (isLineEnd(c) || c == ' ') continue;
    if (nibble >= totalNibbles) continue;  // the printer drops data beyond the size
    const int64_t inRow = nibble % rowNibbles;
    if (const int n = repeatCount(c)) {
      // Counts add up until a digit uses them: "gH5" is 20 + 2 fives.
      repeat += n;
    } else if (const int v = hexValue(c); v >= 0) {
      put(v, repeat > 0 ? repeat : 1);
      repeat = 0;
    } else if (c == ',' || c == '!') {
      // Fills from the current nibble to the row's end; at the start of a row that is the whole
      // row.
      put(c == ',' ? 0 : 15, rowNibbles - inRow);
      repeat = 0;
    } else if (c == ':') {
      if (inRow != 0 || nibble < rowNibbles)
        return fail("a graphic row repeat (:) without a row above", at);
      // put advances nibble, so the source moves along with it, one row behind.
      for (int64_t i = 0; i < rowNibbles && nibble < totalNibbles; ++i) {
        const int64_t from = nibble - rowNibbles;
        const unsigned char b =
            static_cast<unsigned char>(bits[static_cast<std::size_t>(from / 2)]);
        put(from % 2 == 0 ? b >> 4 : b & 15, 1);
      }
      repeat = 0;
    } else {
      return fail(std::string("the byte '") + static_cast<char>(c) + "' in graphic data", at);
    }
  }
  return 1;
}

// Counts bytes instead of looking for a prefix, since '^' and '~' are ordinary values in binary
// data. The count is reserved up front, so the caller has to bound it.
int JobReader::readBinary(int64_t count, std::string& bits) {
  bits.clear();
  bits.reserve(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const int c = get();
    if (c < 0) return fail("the job ends inside binary graphic data", offset_);
    bits.push_back(static_cast<char>(c));
  }
  return 1;
}

}  // namespace preview

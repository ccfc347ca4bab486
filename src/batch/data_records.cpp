#include "batch/data_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace batch {

int appendColumn(ColumnTable& table, std::string_view name, int32_t firstPosition,
                 int32_t lastPosition) {
  if (table.count >= kMaxColumns) return 0;
  FieldColumn& column = table.entries[table.count++];
  column.name = name;
  column.firstPosition = firstPosition;
  column.lastPosition = lastPosition;
  return 1;
}

// The records are read a byte at a time by this one thread: without the stream's
// lock for every byte.
int readRecordLine(std::FILE* source, RecordText& record) {
  record.clear();
  int c = getc_unlocked(source);
  if (c == EOF) return 0;
  // A record ends at its first control character; the rest of its line, and the
  // part of an overlong line past the capacity, are read and dropped.
  bool ended = false;
  for (; c != EOF && c != '\n'; c = getc_unlocked(source)) {
    if (c < 32) ended = true;
    if (!ended) ended = !record.push_back(static_cast<char>(c));
  }
  return 1;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr uint64_t kLowBits = 0x7f7f7f7f7f7f7f7fu;

// The high bit of every byte of w that is zero, and no other bit. (The low seven bits
// of a byte plus 0x7f reach the high bit unless they are all zero, and carry into no
// other byte.)
uint64_t zeroBytes(uint64_t w) {
  return ~(((w & kLowBits) + kLowBits) | w) & kHighBits;
}

// The high bit of every byte of w below 32, and no other bit.
uint64_t controlBytes(uint64_t w) {
  return ~(((w & kLowBits) + kOnes * 0x60) | w) & kHighBits;
}

uint64_t loadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The position in a word (in memory order) of the byte whose high bit is the lowest
// one set in bits.
std::size_t firstMarked(uint64_t bits) {
  return static_cast<std::size_t>(std::countr_zero(bits)) / 8;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The length of the run of bytes from 32 up at the start of [p, p + n): the
// position of the first control character, or n.
std::size_t printableRun(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t control = controlBytes(loadWord(p + i));
    if (control != 0) {
      if constexpr (kLittleEndian) return i + firstMarked(control);
      break;
    }
  }
  while (i < n && static_cast<unsigned char>(p[i]) >= 32) ++i;
  return i;
}

// Reads the next block of the file; false at its end (or a read error). What is not
// a regular file (a pipe, a terminal) is read a line at a time: a record that has
// arrived is printed without waiting for a block's worth of the ones after it.
bool refill(RecordReader& reader) {
  reader.next = 0;
  if (reader.regular < 0) {
    struct stat info {};
    reader.regular = ::fstat(::fileno(reader.file), &info) == 0 && S_ISREG(info.st_mode) ? 1 : 0;
  }
  if (reader.regular != 0) {
    reader.end = std::fread(reader.block, 1, sizeof reader.block, reader.file);
    return reader.end > 0;
  }
  std::size_t n = 0;
  while (n < sizeof reader.block) {
    const int c = std::getc(reader.file);
    if (c == EOF) break;
    reader.block[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  reader.end = n;
  return n > 0;
}

}  // namespace

int readRecordLine(RecordReader& reader, RecordText& record) {
  record.clear();
  reader.heldNul = 0;
  reader.cut = 0;
  if (reader.next == reader.end && !refill(reader)) return 0;
  ++reader.lines;
  // Up to the first control character the bytes are the record's (as far as they
  // fit); from there on they are passed over up to the line feed.
  bool ended = false;
  for (;;) {
    const char* from = reader.block + reader.next;
    const std::size_t available = reader.end - reader.next;
    if (!ended) {
      const std::size_t run = printableRun(from, available);
      if (!record.append(std::string_view(from, run))) {
        ended = true;
        reader.cut = 1;
      }
      if (run < available) {
        // Mostly the control character is the line feed itself.
        if (from[run] == '\n') {
          reader.next += run + 1;
          return 1;
        }
        ended = true;
        reader.next += run;
        from += run;
      } else {
        reader.next = reader.end;
        if (!refill(reader)) return 1;
        continue;
      }
    }
    const void* lineFeed = std::memchr(from, '\n', reader.end - reader.next);
    const std::size_t passed =
        lineFeed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - from)
                            : reader.end - reader.next;
    if (std::memchr(from, '\0', passed) != nullptr) reader.heldNul = 1;
    if (lineFeed != nullptr) {
      reader.next = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - reader.block) + 1;
      return 1;
    }
    reader.next = reader.end;
    if (!refill(reader)) return 1;
  }
}

int readRecordView(RecordReader& reader, RecordText& spill, std::string_view& record) {
  if (reader.next < reader.end) {
    // Mostly the line lies whole in the block, ended by LF or CR LF: it is shown
    // where it is.
    const char* const from = reader.block + reader.next;
    const std::size_t available = reader.end - reader.next;
    const std::size_t run = printableRun(from, available);
    std::size_t lineEnd = 0;
    if (run < available && from[run] == '\n') {
      lineEnd = 1;
    } else if (run + 1 < available && from[run] == '\r' && from[run + 1] == '\n') {
      lineEnd = 2;
    }
    if (lineEnd != 0) {
      record = std::string_view(from, std::min(run, kRecordCapacity));
      reader.heldNul = 0;
      reader.cut = run > kRecordCapacity ? 1 : 0;
      ++reader.lines;
      reader.next += run + lineEnd;
      return 1;
    }
  }
  const int read = readRecordLine(reader, spill);
  record = spill.view();
  return read;
}

int returnUnreadBytes(RecordReader& reader) {
  const std::size_t unread = reader.end - reader.next;
  reader.next = reader.end = 0;
  if (unread == 0) return 1;
  return std::fseek(reader.file, -static_cast<long>(unread), SEEK_CUR) == 0 ? 1 : 0;
}

int splitDelimited(std::string_view record, char delimiter, std::string_view* values,
                   int maxValues) {
  const char* const p = record.data();
  const std::size_t size = record.size();
  int count = 0;
  std::size_t start = 0;  // where the value being looked at begins
  // Ends the value at the delimiter at position at; false when no more are wanted.
  auto delimiterAt = [&](std::size_t at) {
    values[count++] = std::string_view(p + start, at - start);
    start = at + 1;
    return count < maxValues;
  };
  if (maxValues <= 0) return 0;
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    // Eight bytes at a time; the delimiters in a word are taken lowest first.
    const uint64_t pattern = kOnes * static_cast<unsigned char>(delimiter);
    for (; i + 8 <= size; i += 8) {
      for (uint64_t found = zeroBytes(loadWord(p + i) ^ pattern); found != 0; found &= found - 1) {
        if (!delimiterAt(i + firstMarked(found))) return count;
      }
    }
    if (i < size && size >= 8) {
      // The last word ends where the record ends; of it only the bytes past i are new.
      const std::size_t seen = i - (size - 8);
      for (uint64_t found = zeroBytes(loadWord(p + size - 8) ^ pattern) >> (8 * seen) << (8 * seen);
           found != 0; found &= found - 1) {
        if (!delimiterAt(size - 8 + firstMarked(found))) return count;
      }
      i = size;
    }
  }
  for (; i < size; ++i) {
    if (p[i] == delimiter && !delimiterAt(i)) return count;
  }
  // The text after the last delimiter is a value unless there is none.
  if (start < size) values[count++] = std::string_view(p + start, size - start);
  return count;
}

std::string_view fixedColumnValue(std::string_view record, int32_t first, int32_t last) {
  const int64_t length = static_cast<int64_t>(record.size());
  const int64_t from = first < 1 ? 1 : first;
  const int64_t to = last > length ? length : last;
  if (from > to) return {};
  return record.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

void splitAssigned(std::string_view record, std::string_view& name, std::string_view& value) {
  const std::size_t equals = record.find('=');
  name = record.substr(0, equals);
  value = equals == std::string_view::npos ? std::string_view() : record.substr(equals + 1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
}

}  // namespace batch

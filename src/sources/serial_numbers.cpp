#include "sources/serial_numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/messages.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "label/value_text.h"

namespace sources {

namespace {

constexpr char kSignature[4] = {'m', 'x', '5', '\0'};
constexpr int kMessageSerialNotWritten = 306;
constexpr int kMessageSerialNotRead = 317;

SerialCache builtInBlock = {{}, 0, kSerialStatusCurrent, {'m', 'x', '5', '\0'}};
SerialCache* block = &builtInBlock;

bool desktop() {
  return console::settings().desktopMode != 0;
}

// One entry of the entry area: its name and value as byte ranges of the area.
struct EntrySpan {
  std::size_t start = 0;  // first byte of the name
  std::size_t nameLength = 0;
  std::size_t valueStart = 0;
  std::size_t valueLength = 0;
  std::size_t end = 0;  // one past the value's zero byte
  std::string_view name(const SerialCache& c) const {
    return {reinterpret_cast<const char*>(c.entries) + start, nameLength};
  }
  std::string_view value(const SerialCache& c) const {
    return {reinterpret_cast<const char*>(c.entries) + valueStart, valueLength};
  }
};

// Length of the zero-terminated text at pos, or npos when the area ends before its
// zero byte.
std::size_t zeroTerminatedLength(const SerialCache& c, std::size_t pos) {
  for (std::size_t i = pos; i < kSerialEntryBytes; ++i) {
    if (c.entries[i] == 0) return i - pos;
  }
  return std::string_view::npos;
}

// The whole entries among the first `count`, in order; stops at one that runs past
// the end of the area.
std::vector<EntrySpan> scanEntries(const SerialCache& c) {
  std::vector<EntrySpan> spans;
  std::size_t pos = 0;
  for (int i = 0; i < c.count; ++i) {
    EntrySpan e;
    e.start = pos;
    e.nameLength = zeroTerminatedLength(c, pos);
    if (e.nameLength == std::string_view::npos) break;
    e.valueStart = pos + e.nameLength + 1;
    e.valueLength = zeroTerminatedLength(c, e.valueStart);
    if (e.valueLength == std::string_view::npos) break;
    e.end = e.valueStart + e.valueLength + 1;
    spans.push_back(e);
    pos = e.end;
  }
  return spans;
}

int findEntry(const SerialCache& c, const std::vector<EntrySpan>& spans, std::string_view name) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (text::equalsIgnoreCase(spans[i].name(c), name)) return static_cast<int>(i);
  }
  return -1;
}

// Replaces the entry area by the given bytes (zero-filled behind them) and the count.
// The status is set to pending before the area changes, so that a block caught half
// way is never taken for one whose files are current. The new area is copied over the
// old one whole, never cleared first: the block outlives the program (a reset, a
// kill), and only the bytes that really change can then be caught half way.
void storeArea(SerialCache& c, const std::string& area, std::size_t count) {
  if (count > 0) c.status = kSerialStatusPending;
  uint8_t image[kSerialEntryBytes] = {};
  std::memcpy(image, area.data(), std::min(area.size(), kSerialEntryBytes));
  std::memcpy(c.entries, image, kSerialEntryBytes);
  c.count = static_cast<uint8_t>(count);
  if (count == 0) c.status = kSerialStatusCurrent;
}

// The area's entries rebuilt, entry `skip` left out (-1: none) and, when replace is
// at least 0, entry `replace` given the new value.
std::string rebuildArea(const SerialCache& c, const std::vector<EntrySpan>& spans, int skip,
                        int replace, std::string_view value) {
  std::string area;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (static_cast<int>(i) == skip) continue;
    area.append(spans[i].name(c));
    area.push_back('\0');
    area.append(static_cast<int>(i) == replace ? value : spans[i].value(c));
    area.push_back('\0');
  }
  return area;
}

std::string serialFileName(std::string_view baseName) {
  std::string name(baseName);
  name += ".srl";
  return name;
}

int writeAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  return 1;
}

// Flushes the directory holding path, so that a rename in it reaches the disk.
void syncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

SerialCache& serialCache() {
  return *block;
}

void setSerialCacheStorage(SerialCache* storage) {
  block = storage != nullptr ? storage : &builtInBlock;
}

void validateSerialCache() {
  SerialCache& c = *block;
  FixedText<3> signature(std::string_view(c.signature, strnlen(c.signature, 3)));
  const bool intact = (c.status == 0 || c.status == 1) && c.signature[3] == '\0' &&
                      text::equalsIgnoreCase(signature, "mx5");
  if (!intact || c.status == kSerialStatusCurrent) {
    // Nothing is pending in a block whose files are current.
    std::memset(c.entries, 0, kSerialEntryBytes);
    c.count = 0;
    c.status = kSerialStatusCurrent;
  } else {
    const std::vector<EntrySpan> spans = scanEntries(c);
    storeArea(c, rebuildArea(c, spans, -1, -1, {}), spans.size());
  }
  std::memcpy(c.signature, kSignature, sizeof kSignature);
}

void initSerialNumbers() {
  console::waitHooks().flushSerialCache = [] { flushSerialCache(); };
}

void resetSerialNumbers() {
  block = &builtInBlock;
  std::memset(builtInBlock.entries, 0, kSerialEntryBytes);
  builtInBlock.count = 0;
  builtInBlock.status = kSerialStatusCurrent;
  std::memcpy(builtInBlock.signature, kSignature, sizeof kSignature);
}

int readSerialFile(std::string_view baseName, SerialValue& out) {
  std::FILE* file = console::openFileReporting(serialFileName(baseName), "rb");
  if (file == nullptr) {
    console::showMessage(kMessageSerialNotRead);
    out = "0";
    return 0;
  }
  char bytes[kSerialFileReadBytes];
  const std::size_t n = std::fread(bytes, 1, sizeof bytes, file);
  console::closeFileReporting(file);
  std::size_t length = 0;
  while (length < n) {
    const auto c = static_cast<unsigned char>(bytes[length]);
    if (c < 32 || c > 127) break;
    ++length;
  }
  out.assign(std::string_view(bytes, length));
  return static_cast<int>(out.size());
}

int writeSerialFile(std::string_view baseName, std::string_view value) {
  // The name the file utilities open, so that the file read is the file written (a
  // file copied from DOS may keep an upper-case name).
  const std::string path = console::hostFileName(serialFileName(baseName));
  // Only an existing file is replaced: a missing one is not created.
  const int existing = ::open(path.c_str(), O_RDWR);
  if (existing < 0) return 0;
  struct stat info {};
  const int statResult = ::fstat(existing, &info);
  ::close(existing);
  if (statResult != 0 || !S_ISREG(info.st_mode)) return 0;

  console::writeCentred(5, "Updating Serial File(s)...");

  // The new value goes to a file of its own beside the old one and is renamed over it
  // only once it is on the disk: at any moment the name holds the old or the new value.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return 0;
  const std::string_view bytes = value.substr(0, std::min(value.find('\0'), value.size()));
  int ok = writeAll(fd, bytes);
  if (ok && ::fchmod(fd, info.st_mode & 07777) != 0) ok = 0;
  if (ok && ::fsync(fd) != 0) ok = 0;
  if (::close(fd) != 0) ok = 0;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return 0;
  }
  syncDirectoryOf(path);
  return 1;
}

int getSerialValue(std::string_view baseName, SerialValue& out) {
  // On a PC the file is the only store; reading it leaves it as it is.
  if (desktop()) return readSerialFile(baseName, out);
  SerialCache& c = *block;
  if (c.status == kSerialStatusCurrent || c.count == 0) {
    const int length = readSerialFile(baseName, out);
    putSerialValue(baseName, out);
    return length;
  }
  const std::vector<EntrySpan> spans = scanEntries(c);
  const int index = findEntry(c, spans, baseName);
  if (index >= 0) {
    out.assign(spans[index].value(c));
    return 1;
  }
  readSerialFile(baseName, out);
  putSerialValue(baseName, out);
  return 1;
}

int putSerialValue(std::string_view baseName, std::string_view value) {
  if (desktop()) {
    block->status = kSerialStatusCurrent;
    return writeSerialFile(baseName, value);
  }
  const std::string_view stored = value.substr(0, std::min(value.find('\0'), value.size()));
  SerialCache& c = *block;
  const std::vector<EntrySpan> spans = scanEntries(c);
  const int index = findEntry(c, spans, baseName);
  std::string area;
  std::size_t count = spans.size();
  if (index >= 0) {
    area = rebuildArea(c, spans, -1, index, stored);
  } else {
    area = rebuildArea(c, spans, -1, -1, {});
    area.append(baseName);
    area.push_back('\0');
    area.append(stored);
    area.push_back('\0');
    ++count;
  }
  if (area.size() <= kSerialEntryBytes && count <= 255) {
    storeArea(c, area, count);
    return 1;
  }
  // The cache cannot hold the value: the file takes it at once so that no advance is
  // lost, and a cached older value must not outlive it.
  if (!writeSerialFile(baseName, stored)) return 0;
  if (index >= 0) storeArea(c, rebuildArea(c, spans, index, -1, {}), spans.size() - 1);
  return 1;
}

int flushSerialCache() {
  if (desktop()) return 1;
  SerialCache& c = *block;
  const std::vector<EntrySpan> spans = scanEntries(c);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::string name(spans[i].name(c));
    if (!writeSerialFile(name, spans[i].value(c))) {
      console::showMessage(kMessageSerialNotWritten, {std::string_view(name)});
      // The entries already written leave the cache; this one and the rest stay.
      std::vector<EntrySpan> rest(spans.begin() + static_cast<std::ptrdiff_t>(i), spans.end());
      storeArea(c, rebuildArea(c, rest, -1, -1, {}), rest.size());
      c.status = kSerialStatusPending;
      return 0;
    }
  }
  storeArea(c, std::string(), 0);
  return 1;
}

void advanceSerialFiles(int32_t labels) {
  console::clearScreen();
  const label::LabelDefinition& definition = label::current();
  std::vector<std::string> handled;
  for (int i = 0; i < definition.fieldCount; ++i) {
    const label::LabelField& field = definition.fields[i];
    if (field.SourceType != label::SourceSerialFile) continue;
    const std::string name = field.SerialFile.str();
    bool seen = false;
    // The file names are turned to lower case when they are opened, so names that
    // differ in letter case only are one file: advancing it twice would skip numbers.
    for (const std::string& h : handled) seen = seen || text::equalsIgnoreCase(h, name);
    if (seen) continue;
    SerialValue current;
    // A file that could not be read gives "0" and result 0 and is left alone; an
    // existing file with an empty value (result 0 as well) still counts on, or every
    // job would print the same numbers again.
    if (getSerialValue(name, current) != 0 || current.empty()) {
      // Held within 32 bits rather than wrapped: a wrapped product could count back.
      const auto amount = static_cast<int32_t>(std::clamp<int64_t>(
          static_cast<int64_t>(labels) * field.Increment, INT32_MIN, INT32_MAX));
      const label::FormatText next = label::textIncrement(current, amount);
      // A file that cannot take the new value (read-only, or its folder) would have the
      // next job print the same numbers again: the user must hear of it.
      if (!putSerialValue(name, next)) {
        console::showMessage(kMessageSerialNotWritten, {std::string_view(name)});
      }
    }
    handled.push_back(name);
  }
}

}  // namespace sources

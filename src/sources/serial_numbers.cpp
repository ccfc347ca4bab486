#include "sources/serial_numbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/byte_copy.h"
#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/messages.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "label/value_text.h"
#include "sources/serial_store.h"

namespace sources {

namespace {

constexpr char kSignature[4] = {'m', 'x', '5', '\0'};
constexpr int kMessageSerialNotWritten = 306;
constexpr int kMessageSerialNotRead = 317;

// The settings of a session that was handed none: those of a program that has read no
// settings file (the terminal's ways).
const console::AppSettings kStartSettings{};

bool desktop(const SerialSession& session) {
  return session.settings->desktopMode != 0;
}

// The serial-number store of the session's settings ("" for none), and whether it is
// used.
std::string_view storeSetting(const SerialSession& session) {
  return session.settings->serialStore.view();
}
bool storeInUse(const SerialSession& session) {
  return serialStoreInUse(*session.settings) != 0;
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

// Why a serial-number file could not be used: 0 none, otherwise an errno value or one
// of these.
constexpr int kNotAFile = -1;
constexpr int kReadOnly = -2;
constexpr int kTooLong = -3;
constexpr int kBelowZero = -4;

std::string causeText(int cause) {
  switch (cause) {
    case kNotAFile:
      return "is not a file";
    case kReadOnly:
      return "is read-only";
    case kTooLong:
      return "would grow beyond 30 characters";
    case kBelowZero:
      return "would count below zero";
    case EXDEV:
      if (console::fileOpenState().confined) return "lies outside the label set: refused";
      [[fallthrough]];
    default:
      return std::string("cannot be written: ") + std::strerror(cause);
  }
}

// Tells the user which serial-number file could not take its advance and why, then
// message 306 with the name.
void reportSerialFile(SerialSession& session, std::string_view baseName, int cause,
                      console::MessageSink& messages) {
  if (storeInUse(session)) {
    // The store's own failure says what went wrong with it; a value cause is the row's.
    const std::string subject = "Serial number " + serialStoreKey(baseName) + " in the store " +
                                serialStoreDisplayName(storeSetting(session));
    messages.report(
        "\n" + subject +
        (cause == kSerialStoreFailed ? ": " + session.store.failure : " " + causeText(cause)) +
        "\n");
    console::showMessage(messages, kMessageSerialNotWritten, {baseName});
    return;
  }
  const std::string file = text::lowerCase(serialFileName(baseName));
  messages.report("\nSerial number file " + file + " " + causeText(cause) + "\n");
  console::showMessage(messages, kMessageSerialNotWritten, {baseName});
}

// A serial-number file opened and locked (flock, exclusive) for one read-and-write:
// the lock is on the file the name holds, taken again when the name was given another
// file (a rename) while this program waited for it. Closing ends the lock.
struct LockedFile {
  std::string path;
  int fd = -1;
  struct stat info {};
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens and locks "<baseName>.srl". Returns 0, or the cause: the errno of the open
// (ENOENT for a missing file), kNotAFile.
int lockSerialFile(std::string_view baseName, LockedFile& locked) {
  locked.path = console::hostFileName(serialFileName(baseName));
  for (;;) {
    locked.fd = console::openHostFile(locked.path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (locked.fd < 0) return errno;
    if (::fstat(locked.fd, &locked.info) != 0) return errno;
    if (!S_ISREG(locked.info.st_mode)) return kNotAFile;
    while (::flock(locked.fd, LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    struct stat now {};
    if (::stat(locked.path.c_str(), &now) == 0 && now.st_dev == locked.info.st_dev &&
        now.st_ino == locked.info.st_ino) {
      return 0;
    }
    ::close(locked.fd);
    locked.fd = -1;
  }
}

// The value of a locked file, read as readSerialFile reads it. whole: the file holds
// the value and nothing more.
void readLocked(const LockedFile& locked, SerialValue& out, bool& whole) {
  char bytes[kSerialFileReadBytes + 1];
  ssize_t n = ::pread(locked.fd, bytes, sizeof bytes, 0);
  if (n < 0) n = 0;
  const std::size_t read = std::min(static_cast<std::size_t>(n), kSerialFileReadBytes);
  std::size_t length = 0;
  while (length < read) {
    const auto c = static_cast<unsigned char>(bytes[length]);
    if (c < 32 || c > 127) break;
    ++length;
  }
  out.assign(std::string_view(bytes, length));
  whole = static_cast<std::size_t>(n) == length;
}

// 0 when the locked file may be replaced; kReadOnly when it is marked read-only (no
// write permission for anyone, or none for this program).
int writable(const LockedFile& locked) {
  if ((locked.info.st_mode & 0222) == 0 || ::access(locked.path.c_str(), W_OK) != 0) {
    return kReadOnly;
  }
  return 0;
}

// Replaces the content of a locked file by the value: written to "<file>.tmp", flushed
// to the disk, renamed over the file, the folder flushed. Returns 0 or the cause.
int replaceLocked(const LockedFile& locked, std::string_view value,
                  console::MessageSink& messages) {
  messages.status(5, "Updating Serial File(s)...");
  // The .tmp file is made and renamed below the folder's descriptor, so that the
  // write stays in the folder the file was found in (inside the label set when the
  // names are confined to it).
  std::string base;
  const int dir = console::openHostFolderOf(locked.path, base);
  if (dir < 0) return errno;
  // Only the holder of the lock writes the .tmp file, so one name will do; one left
  // by a killed program is taken over.
  const std::string temporary = base + ".tmp";
  const int fd =
      ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int cause = errno;
    ::close(dir);
    return cause;
  }
  const std::string_view bytes = value.substr(0, std::min(value.find('\0'), value.size()));
  int cause = writeAll(fd, bytes) ? 0 : errno;
  if (cause == 0 && ::fchmod(fd, locked.info.st_mode & 07777) != 0) cause = errno;
  if (cause == 0 && ::fsync(fd) != 0) cause = errno;
  if (::close(fd) != 0 && cause == 0) cause = errno;
  if (cause == 0 && ::renameat(dir, temporary.c_str(), dir, base.c_str()) != 0) cause = errno;
  if (cause != 0) {
    ::unlinkat(dir, temporary.c_str(), 0);
    ::close(dir);
    return cause;
  }
  // The rename reaches the disk with the folder.
  ::fsync(dir);
  ::close(dir);
  return 0;
}

// Locks, checks and replaces "<baseName>.srl". Returns 0 or the cause.
int writeSerialFileCause(std::string_view baseName, std::string_view value,
                         console::MessageSink& messages) {
  LockedFile locked;
  if (const int cause = lockSerialFile(baseName, locked)) return cause;
  if (const int cause = writable(locked)) return cause;
  return replaceLocked(locked, value, messages);
}

// The value `steps` on from current (negative: back). 0, or the cause when the store
// could not hold it: wider than the 30 characters a file holds, or below the lowest
// value (a counter that counts back past zero would wrap into a far wider number).
// method is the label's `IncrementMethod`.
int advanceValue(std::string_view current, int32_t steps, int method, label::FormatText& next) {
  next = label::textIncrement(current, steps, method);
  if (next.size() > kSerialFileReadBytes) return kTooLong;
  if (steps < 0 && (next.size() > current.size() ||
                    label::textIncrement(next.view(), -steps, method).view() != current)) {
    return kBelowZero;
  }
  return 0;
}

// --- the reservations of the run ----------------------------------------------

constexpr int32_t kFirstBlockLabels = 1000;
constexpr int32_t kLargestBlockLabels = 100000;

// Tells the observer of the steps of a job on the hold, before current moves past them.
[[gnu::noinline]] void tellPrinted(const SerialSession& session, const SerialHold& hold,
                                   int64_t steps, int32_t increment) {
  SerialValue last = hold.current;
  if (steps != increment)
    label::advanceText(last, static_cast<int32_t>(steps - increment), hold.incrementMethod);
  session.printedObserver(hold.name, hold.current.view(), last.view());
}

// Names are compared on every job and label; they are mostly the very bytes asked for
// before, which a comparison of words finds. Other bytes: letter case ignored.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return text::sameBytes(a.data(), b.data(), a.size()) || text::equalsIgnoreCase(a, b);
}

SerialHold* findHold(SerialSession& session, std::string_view name) {
  for (SerialHold& h : session.holds) {
    if (sameName(h.name, name)) return &h;
  }
  return nullptr;
}

// The hold of a job's file: at the index where it was unless holds have come and gone.
SerialHold* jobHold(SerialSession& session, const SerialJobFile& f) {
  auto& holds = session.holds;
  if (f.index < holds.size() && holds[f.index].id == f.id) return &holds[f.index];
  for (SerialHold& h : holds) {
    if (h.id == f.id) return &h;
  }
  return nullptr;
}

void addJobFile(SerialSession& session, const SerialHold& h, int32_t increment) {
  const auto index = static_cast<uint32_t>(&h - session.holds.data());
  session.job.push_back(SerialJobFile{h.id, index, increment});
}

SerialHold& newHold(SerialSession& session, std::string_view name) {
  session.holds.push_back(SerialHold{});
  SerialHold& h = session.holds.back();
  h.name = std::string(name);
  h.id = ++session.nextId;
  return h;
}

void dropHold(SerialSession& session, std::string_view name) {
  auto& holds = session.holds;
  holds.erase(std::remove_if(holds.begin(), holds.end(),
                             [&](const SerialHold& h) { return sameName(h.name, name); }),
              holds.end());
}

int32_t clampSteps(int64_t labels, int32_t increment) {
  return static_cast<int32_t>(std::clamp<int64_t>(labels * increment, INT32_MIN, INT32_MAX));
}

// True when `steps` fit into what a hold has left (same direction, no more).
bool fits(const SerialHold& h, int64_t steps) {
  if (steps == 0) return true;
  if ((steps > 0) != (h.remaining > 0) || h.remaining == 0) return false;
  return steps > 0 ? steps <= h.remaining : steps >= h.remaining;
}

// The loaded label's fields in use, [first, end) from its first serial field on (both
// end when it has none: most labels, whose jobs cost this one look at each source).
struct SerialFields {
  const label::LabelField* first;
  const label::LabelField* end;
};
SerialFields serialFields(const label::LabelDefinition& definition) {
  const std::size_t count =
      std::min<std::size_t>(definition.fields.size(), std::max(definition.fieldCount, 0));
  const label::LabelField* field = definition.fields.data();
  const label::LabelField* const end = field + count;
  while (field != end && field->SourceType != label::SourceSerialFile) ++field;
  return {field, end};
}

// Each distinct serial file of the loaded label (first field of a name, letter case
// ignored) with the field's Increment. A name is compared only with the serial fields
// before it.
template <typename Visit>
void forEachSerialFile(SerialFields fields, Visit visit) {
  const label::LabelField* const begin = fields.first;
  const label::LabelField* const end = fields.end;
  const label::LabelField* firstSerial = nullptr;
  for (const label::LabelField* field = begin; field != end; ++field) {
    if (field->SourceType != label::SourceSerialFile) continue;
    const std::string_view name = field->SerialFile.view();
    if (firstSerial == nullptr) {
      firstSerial = field;
    } else {
      // The file names are turned to lower case when they are opened, so names that
      // differ in letter case only are one file: advancing it twice would skip numbers.
      bool seen = false;
      for (const label::LabelField* earlier = firstSerial; earlier != field && !seen; ++earlier) {
        seen = earlier->SourceType == label::SourceSerialFile &&
               text::equalsIgnoreCase(earlier->SerialFile.view(), name);
      }
      if (seen) continue;
    }
    if (!visit(name, field->Increment)) return;
  }
}

// A new reservation of name from the value its store holds: from this run's next
// number when the store still holds what this run reserved, else from the stored
// value, by a block (or the job's steps). 0, or the cause when the store could not
// hold the end of it.
struct Reservation {
  SerialValue start;
  label::FormatText limit;
  int32_t steps = 0;
  int32_t blockLabels = 0;
};
int planReservation(const SerialSession& session, const SerialValue& stored, const SerialHold* hold,
                    int32_t labels, int32_t increment, int method, Reservation& r) {
  r.start = hold != nullptr && stored == hold->limit ? hold->current : stored;
  r.blockLabels = labels;
  if (session.blocks) {
    r.blockLabels = std::max(labels, hold != nullptr ? hold->nextBlock : kFirstBlockLabels);
  }
  r.steps = clampSteps(r.blockLabels, increment);
  int cause = advanceValue(r.start.view(), r.steps, method, r.limit);
  if (cause != 0 && r.blockLabels != labels) {
    // The block would not fit: the job alone may.
    r.blockLabels = labels;
    r.steps = clampSteps(labels, increment);
    cause = advanceValue(r.start.view(), r.steps, method, r.limit);
  }
  return cause;
}

// The run holds a reservation that its store has taken.
void takeReservation(SerialSession& session, std::string_view name, SerialHold* hold,
                     const Reservation& r, int32_t labels, int32_t increment, int method) {
  if (hold == nullptr) hold = &newHold(session, name);
  hold->current = r.start;
  hold->limit = r.limit.view();
  hold->remaining = r.steps;
  hold->inFlight = clampSteps(labels, increment);
  hold->incrementMethod = method;
  hold->nextBlock = static_cast<int32_t>(
      std::min<int64_t>(2 * static_cast<int64_t>(r.blockLabels), kLargestBlockLabels));
}

// A name that neither the store nor the label set has: reported as every read of a
// missing file is; the labels print "0".
int reserveMissing(SerialSession& session, std::string_view name, SerialHold* hold,
                   console::MessageSink& messages) {
  if (hold != nullptr) dropHold(session, name);
  SerialValue ignored;
  readSerialFile(name, ignored, messages);
  return 1;
}

// A new reservation for name in the serial-number store: read and advanced under the
// row's lock, committed before the job prints.
int reserveInStore(SerialSession& session, std::string_view name, SerialHold* hold, int32_t labels,
                   int32_t increment, int method, console::MessageSink& messages) {
  Reservation r;
  const int cause = updateStoredSerial(
      session.store, storeSetting(session), name,
      [&](const SerialValue& stored, SerialValue& next, bool& write) {
        const int planned = planReservation(session, stored, hold, labels, increment, method, r);
        next = r.limit.view();
        write = true;
        return planned;
      });
  if (cause == ENOENT) return reserveMissing(session, name, hold, messages);
  if (cause != 0) {
    reportSerialFile(session, name, cause, messages);
    return 0;
  }
  takeReservation(session, name, hold, r, labels, increment, method);
  return 1;
}

// A new reservation for name on a PC: under the file's lock, the value the file holds
// is advanced as planReservation plans it and written. Returns 1, or 0 after the
// report.
int reserveInFile(SerialSession& session, std::string_view name, SerialHold* hold, int32_t labels,
                  int32_t increment, int method, console::MessageSink& messages) {
  if (storeInUse(session))
    return reserveInStore(session, name, hold, labels, increment, method, messages);
  LockedFile locked;
  int cause = lockSerialFile(name, locked);
  if (cause == ENOENT) return reserveMissing(session, name, hold, messages);
  SerialValue stored;
  bool whole = false;
  if (cause == 0) {
    readLocked(locked, stored, whole);
    cause = writable(locked);
  }
  if (cause != 0) {
    reportSerialFile(session, name, cause, messages);
    return 0;
  }
  Reservation r;
  cause = planReservation(session, stored, hold, labels, increment, method, r);
  if (cause == 0) cause = replaceLocked(locked, r.limit.view(), messages);
  if (cause != 0) {
    reportSerialFile(session, name, cause, messages);
    return 0;
  }
  takeReservation(session, name, hold, r, labels, increment, method);
  return 1;
}

// A new reservation for name on the terminal: the cache (the terminal's memory, which
// outlives the program) takes the advanced value at once. Returns 1, or 0 after the
// report.
int reserveInCache(SerialSession& session, std::string_view name, int32_t labels, int32_t increment,
                   int method, console::MessageSink& messages) {
  SerialValue start;
  // A file that could not be read gives "0" and result 0 and is left alone; an
  // existing file with an empty value (result 0 as well) still counts on.
  if (getSerialValue(session, name, start, messages) == 0 && !start.empty()) return 1;
  const int32_t steps = clampSteps(labels, increment);
  label::FormatText limit;
  int cause = advanceValue(start.view(), steps, method, limit);
  if (cause == 0 && !putSerialValue(session, name, limit.view(), messages)) {
    LockedFile locked;
    cause = lockSerialFile(name, locked);
    if (cause == 0) cause = writable(locked);
    if (cause == 0) cause = EIO;
  }
  if (cause != 0) {
    reportSerialFile(session, name, cause, messages);
    return 0;
  }
  SerialHold& hold = newHold(session, name);
  hold.current = start;
  hold.limit = limit.view();
  hold.remaining = steps;
  hold.inFlight = steps;
  hold.incrementMethod = method;
  return 1;
}

// endHold in the serial-number store.
int endHoldInStore(SerialSession& session, const SerialHold& h, console::MessageSink& messages) {
  const int cause =
      updateStoredSerial(session.store, storeSetting(session), h.name,
                         [&](const SerialValue& stored, SerialValue& next, bool& write) {
                           // Another program has taken numbers after this run's: the row stays
                           // ahead.
                           write = stored == h.limit;
                           next = h.current;
                           return 0;
                         });
  if (cause == 0 || cause == ENOENT) return 1;
  reportSerialFile(session, h.name, cause, messages);
  return 0;
}

// Ends one hold: the store is set to the exact next number when it still holds what
// this run reserved. Returns 1, or 0 after message 306.
int endHold(SerialSession& session, const SerialHold& h, console::MessageSink& messages) {
  if (h.remaining == 0) return 1;
  if (!desktop(session)) {
    SerialValue cached;
    getSerialValue(session, h.name, cached, messages);
    if (cached != h.limit) return 1;
    if (putSerialValue(session, h.name, h.current.view(), messages)) return 1;
    console::showMessage(messages, kMessageSerialNotWritten, {std::string_view(h.name)});
    return 0;
  }
  if (storeInUse(session)) return endHoldInStore(session, h, messages);
  LockedFile locked;
  if (lockSerialFile(h.name, locked) != 0) return 1;
  SerialValue stored;
  bool whole = false;
  readLocked(locked, stored, whole);
  // Another program has taken numbers after this run's: the file stays ahead.
  if (stored != h.limit) return 1;
  if (replaceLocked(locked, h.current.view(), messages) == 0) return 1;
  console::showMessage(messages, kMessageSerialNotWritten, {std::string_view(h.name)});
  return 0;
}

void countPrinted(SerialSession& session, const label::LabelDefinition& def, int32_t labels);

}  // namespace

SerialSession::SerialSession() : SerialSession(kStartSettings) {}

SerialSession::SerialSession(const console::AppSettings& handed)
    : settings(&handed), ownBlock{{}, 0, kSerialStatusCurrent, {'m', 'x', '5', '\0'}} {}

SerialSession& runSerialSession() {
  // Never destroyed: the program's end leaves the store's connection to the kernel, as a
  // child process's end must leave its parent's.
  static SerialSession* const run = new SerialSession;
  return *run;
}

SerialCache& serialCache(SerialSession& session) {
  return session.cache();
}

void setSerialCacheStorage(SerialSession& session, SerialCache* storage) {
  session.storage = storage;
}

void validateSerialCache(SerialSession& session) {
  SerialCache& c = session.cache();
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

void initSerialNumbers(SerialSession& session, const console::AppSettings& settings) {
  session.settings = &settings;
  static SerialSession* flushed = nullptr;
  flushed = &session;
  console::waitHooks().flushSerialCache = [] {
    flushSerialCache(*flushed, console::displaySink());
  };
}

int readSerialFile(std::string_view baseName, SerialValue& out, console::MessageSink& messages) {
  std::FILE* file = console::openFileReporting(serialFileName(baseName), "rb", messages);
  if (file == nullptr) {
    console::showMessage(messages, kMessageSerialNotRead);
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

int writeSerialFile(std::string_view baseName, std::string_view value,
                    console::MessageSink& messages) {
  // Only an existing file is replaced: a missing one is not created.
  return writeSerialFileCause(baseName, value, messages) == 0 ? 1 : 0;
}

namespace {

// The value of the serial-number store, read as a missing or unreadable file is: "0"
// and result 0 after the report.
int storedSerialValue(SerialSession& session, std::string_view baseName, SerialValue& out,
                      console::MessageSink& messages) {
  const int cause = updateStoredSerial(session.store, storeSetting(session), baseName,
                                       [&](const SerialValue& stored, SerialValue&, bool& write) {
                                         out = stored;
                                         write = false;
                                         return 0;
                                       });
  if (cause == 0) return static_cast<int>(out.size());
  if (cause == ENOENT) return readSerialFile(baseName, out, messages);
  reportSerialFile(session, baseName, cause, messages);
  out = "0";
  return 0;
}

// getSerialValue of a name that no reservation holds.
[[gnu::noinline]] int unheldSerialValue(SerialSession& session, std::string_view baseName,
                                        SerialValue& out, console::MessageSink& messages) {
  if (desktop(session) && storeInUse(session))
    return storedSerialValue(session, baseName, out, messages);
  if (desktop(session)) {
    // On a PC the file is the only store: the value read is stored back, under the
    // lock for both, so that no other program's advance in between is undone.
    LockedFile locked;
    if (lockSerialFile(baseName, locked) != 0) return readSerialFile(baseName, out, messages);
    bool whole = false;
    readLocked(locked, out, whole);
    session.cache().status = kSerialStatusCurrent;
    if (!whole && writable(locked) == 0) replaceLocked(locked, out.view(), messages);
    return static_cast<int>(out.size());
  }
  SerialCache& c = session.cache();
  if (c.status == kSerialStatusCurrent || c.count == 0) {
    const int length = readSerialFile(baseName, out, messages);
    putSerialValue(session, baseName, out, messages);
    return length;
  }
  const std::vector<EntrySpan> spans = scanEntries(c);
  const int index = findEntry(c, spans, baseName);
  if (index >= 0) {
    out.assign(spans[index].value(c));
    return 1;
  }
  readSerialFile(baseName, out, messages);
  putSerialValue(session, baseName, out, messages);
  return 1;
}

}  // namespace

int getSerialValue(SerialSession& session, std::string_view baseName, SerialValue& out,
                   console::MessageSink& messages) {
  if (const SerialHold* h = findHold(session, baseName)) {
    out = h->current;
    return 1;
  }
  return unheldSerialValue(session, baseName, out, messages);
}

std::string_view currentSerialValue(SerialSession& session, std::string_view baseName,
                                    SerialValue& scratch, console::MessageSink& messages) {
  if (const SerialHold* h = findHold(session, baseName)) return h->current.view();
  unheldSerialValue(session, baseName, scratch, messages);
  return scratch.view();
}

namespace {

// putSerialValue in the serial-number store: 1, or 0 when the name has no row and no
// file (none is made up) or the store failed (after the report).
int putStoredSerialValue(SerialSession& session, std::string_view baseName, std::string_view value,
                         console::MessageSink& messages) {
  const std::string_view stored = value.substr(0, std::min(value.find('\0'), value.size()));
  const int cause = updateStoredSerial(session.store, storeSetting(session), baseName,
                                       [&](const SerialValue&, SerialValue& next, bool& write) {
                                         next = stored;
                                         write = true;
                                         return 0;
                                       });
  if (cause == 0) return 1;
  if (cause != ENOENT) reportSerialFile(session, baseName, cause, messages);
  return 0;
}

}  // namespace

int putSerialValue(SerialSession& session, std::string_view baseName, std::string_view value,
                   console::MessageSink& messages) {
  // A value set on purpose ends what this run held of the file.
  dropHold(session, baseName);
  if (desktop(session)) {
    session.cache().status = kSerialStatusCurrent;
    if (storeInUse(session)) return putStoredSerialValue(session, baseName, value, messages);
    return writeSerialFile(baseName, value, messages);
  }
  const std::string_view stored = value.substr(0, std::min(value.find('\0'), value.size()));
  SerialCache& c = session.cache();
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
  if (!writeSerialFile(baseName, stored, messages)) return 0;
  if (index >= 0) storeArea(c, rebuildArea(c, spans, index, -1, {}), spans.size() - 1);
  return 1;
}

int flushSerialCache(SerialSession& session, console::MessageSink& messages) {
  if (desktop(session)) return 1;
  SerialCache& c = session.cache();
  const std::vector<EntrySpan> spans = scanEntries(c);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::string name(spans[i].name(c));
    if (!writeSerialFile(name, spans[i].value(c), messages)) {
      console::showMessage(messages, kMessageSerialNotWritten, {std::string_view(name)});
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

void advanceSerialFiles(SerialSession& session, const label::LabelDefinition& def, int32_t labels,
                        console::MessageSink& messages) {
  const int blocks = session.blocks;
  session.blocks = 0;
  reserveSerialNumbers(session, def, labels, messages);
  settleSerialNumbers(session, def, labels, messages);
  session.blocks = blocks;
}

namespace {

// A reservation of a file that its hold (if any) cannot serve: the store is advanced.
// Returns 1, or 0 after the report.
[[gnu::noinline]] int reserveAnew(SerialSession& session, std::string_view name, SerialHold* hold,
                                  int32_t labels, int32_t increment, int method,
                                  console::MessageSink& messages) {
  int ok = 1;
  if (desktop(session)) {
    ok = reserveInFile(session, name, hold, labels, increment, method, messages);
  } else {
    // The cache takes every job's advance at once; an older hold has been used up.
    if (hold != nullptr) dropHold(session, name);
    ok = reserveInCache(session, name, labels, increment, method, messages);
  }
  // A file that could not be read is not held and has nothing in flight.
  if (ok == 1) {
    if (const SerialHold* taken = findHold(session, name)) addJobFile(session, *taken, increment);
  }
  return ok;
}

// reserveSerialNumbers of a label with serial fields.
[[gnu::noinline]] int reserveFrom(SerialSession& session, SerialFields fields, int32_t labels,
                                  int method, console::MessageSink& messages) {
  int ok = 1;
  forEachSerialFile(fields, [&](std::string_view name, int32_t increment) {
    const int32_t steps = clampSteps(labels, increment);
    SerialHold* hold = findHold(session, name);
    if (hold != nullptr && fits(*hold, steps)) {
      hold->inFlight = steps;
      hold->incrementMethod = method;
      addJobFile(session, *hold, increment);
      return true;
    }
    if (steps == 0) return true;  // nothing moves: nothing to reserve
    ok = reserveAnew(session, name, hold, labels, increment, method, messages);
    return ok == 1;
  });
  // Settling counts the files of a reservation that went through all of them; after a
  // failure it looks at the label's files as they are then.
  session.jobKnown = ok;
  return ok;
}

}  // namespace

int reserveSerialNumbers(SerialSession& session, const label::LabelDefinition& def, int32_t labels,
                         console::MessageSink& messages) {
  session.job.clear();
  session.jobKnown = 1;
  const SerialFields fields = serialFields(def);
  if (fields.first == fields.end) return 1;
  return reserveFrom(session, fields, labels, def.IncrementMethod, messages);
}

void settleSerialNumbers(SerialSession& session, const label::LabelDefinition& def, int32_t labels,
                         console::MessageSink& messages) {
  messages.clearScreen();
  countPrinted(session, def, labels);
}

const std::vector<PrintedSerials>& lastJobSerials(const SerialSession& session) {
  return session.printed;
}

void releaseSerialNumbers(SerialSession& session, const label::LabelDefinition& def) {
  countPrinted(session, def, 0);
}

void returnUnprintedSerialNumbers(SerialSession& session, const label::LabelDefinition& def,
                                  int64_t labels) {
  forEachSerialFile(serialFields(def), [&](std::string_view name, int32_t increment) {
    SerialHold* hold = findHold(session, name);
    const int32_t steps = clampSteps(labels, increment);
    if (hold != nullptr && steps != 0) {
      label::advanceText(hold->current, -steps, hold->incrementMethod);
      hold->remaining += steps;
    }
    return true;
  });
}

namespace {

// Counts labels x increment of the job in flight as printed on the hold; true when
// the hold has ended with it.
[[gnu::always_inline]] inline bool countOnHold(SerialSession& session, SerialHold& hold,
                                               int32_t labels, int32_t increment) {
  if (hold.inFlight == 0) return false;
  // Never more than the job reserved.
  int64_t steps = clampSteps(labels, increment);
  steps = hold.inFlight > 0 ? std::clamp<int64_t>(steps, 0, hold.inFlight)
                            : std::clamp<int64_t>(steps, hold.inFlight, 0);
  hold.inFlight = 0;
  if (steps != 0) {
    if (session.printedObserver != nullptr) tellPrinted(session, hold, steps, increment);
    // Within what was reserved: the value stays within the store's bounds.
    PrintedSerials& p = session.printed.emplace_back();
    p.file = hold.name;
    p.first = hold.current.view();
    // The last label printed one increment before the next number.
    p.last = label::textIncrement(p.first.view(), static_cast<int32_t>(steps - increment),
                                  hold.incrementMethod)
                 .view();
    label::advanceText(hold.current, static_cast<int32_t>(steps), hold.incrementMethod);
    hold.remaining -= steps;
  }
  return hold.remaining == 0 && !session.blocks;
}

// countPrinted after a reservation that failed: the held files among the label's.
[[gnu::noinline]] void countOnLabelFiles(SerialSession& session, const label::LabelDefinition& def,
                                         int32_t labels) {
  forEachSerialFile(serialFields(def), [&](std::string_view name, int32_t increment) {
    SerialHold* hold = findHold(session, name);
    if (hold != nullptr && countOnHold(session, *hold, labels, increment)) dropHold(session, name);
    return true;
  });
}

[[gnu::noinline]] void eraseHold(SerialSession& session, SerialHold* hold) {
  session.holds.erase(session.holds.begin() + (hold - session.holds.data()));
}

// countPrinted of the files the reservation took numbers of, in the label's order.
[[gnu::noinline]] void countOnJobFiles(SerialSession& session, int32_t labels) {
  for (const SerialJobFile& f : session.job) {
    SerialHold* hold = jobHold(session, f);
    if (hold != nullptr && countOnHold(session, *hold, labels, f.increment))
      eraseHold(session, hold);
  }
}

void countPrinted(SerialSession& session, const label::LabelDefinition& def, int32_t labels) {
  session.printed.clear();
  const bool known = session.jobKnown != 0;
  session.jobKnown = 0;
  // Only a held file has numbers in flight.
  if (!session.holds.empty()) {
    if (!known) {
      countOnLabelFiles(session, def, labels);
    } else if (!session.job.empty()) {
      countOnJobFiles(session, labels);
    }
  }
  session.job.clear();
}

}  // namespace

void setSerialBlockReservation(SerialSession& session, int on, console::MessageSink& messages) {
  if (!on) endSerialReservations(session, messages);
  session.blocks = on ? 1 : 0;
}

void setSerialPrintedObserver(SerialSession& session, SerialPrintedObserver observer) {
  session.printedObserver = observer;
}

int serialBlockReservation(const SerialSession& session) {
  return session.blocks;
}

int endSerialReservations(SerialSession& session, console::MessageSink& messages) {
  int ok = 1;
  std::vector<SerialHold> holds;
  holds.swap(session.holds);
  session.job.clear();
  session.jobKnown = 0;
  for (SerialHold& h : holds) {
    if (h.inFlight != 0) {
      // A job that did not settle may have printed all it reserved.
      label::FormatText next;
      advanceValue(h.current.view(), static_cast<int32_t>(h.inFlight), h.incrementMethod, next);
      h.current = next.view();
      h.remaining -= h.inFlight;
      h.inFlight = 0;
    }
    if (!endHold(session, h, messages)) ok = 0;
  }
  return ok;
}

}  // namespace sources

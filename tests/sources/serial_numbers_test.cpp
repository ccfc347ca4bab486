/*
 * Exercises the serial-number functions on one session object, from single cache entries up to
 * whole print jobs. Two modes decide where a value goes: in terminal mode puts collect in a
 * 100-byte entry area until a flush carries them to the ".srl" files, and in desktop mode a put
 * goes to its file at once. The later tests follow a job's path: reserve the numbers, read the
 * value held for printing, settle what was printed, then end the reservations so that the file has
 * the exact next number. Tests compare raw bytes and file contents, so layout and leftovers count
 * as much as the value returned. Files are named in lower case relative to the current directory,
 * whatever the case of the name passed in.
 */
#include "sources/serial_numbers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_utils.h"
#include "sources_test_util.h"

namespace {

using sources_test::addField;
using sources_test::readFile;
using sources_test::writeFile;

// Entry bytes written with '|' for each zero byte.
std::string zeros(std::string_view s) {
  // The bar stands in because "\0" followed by digits in a literal would be read as one longer
  // octal escape, and a zero byte would also end a const char* early. A bar can therefore not be
  // part of a tested name or value.
  std::string out(s);
  for (char& c : out) {
    if (c == '|') c = '\0';
  }
  return out;
}

// The expected area: the entries, zero-filled to 100 bytes.
std::string area(std::string_view entries) {
  // "SER|5|" becomes 6 bytes followed by 94 zeros, so comparing with the result also proves that
  // nothing of an earlier, longer value is left behind the last entry.
  std::string out = zeros(entries);
  out.resize(sources::kSerialEntryBytes, '\0');
  return out;
}

// Adds two ways to look at the session: the raw bytes of its cache and the value a caller would be
// given.
class SerialNumbers : public sources_test::SourcesTest {
 protected:
  // The whole entry area.
  std::string entryArea() {
    // Goes through the session, so it shows whichever block the session uses at that moment,
    // including one set by setSerialCacheStorage. The explicit length keeps the zero bytes, which
    // would otherwise end the string after the first name.
    const sources::SerialCache& c = sources::serialCache(serials_);
    return std::string(reinterpret_cast<const char*>(c.entries), sources::kSerialEntryBytes);
  }

  // The current value of SER.
  std::string held() {
    // This is a real read with its side effects: in terminal mode a value that had to come from
    // the file is also put in the cache. During a job it gives the value held for the job, not the
    // one already advanced in the store.
    sources::SerialValue v;
    sources::getSerialValue(serials_, "SER", v, console::displaySink());
    return v.str();
  }
};

// ---------------------------------------------------------------------------
// The cache on the terminal: operations and the entry bytes they leave.

struct Put {
  const char* name;
  const char* value;
  // 1 when the value was taken by the cache or its file, 0 when it was refused.
  int result;
};
// One run of puts on an empty cache, with the state expected after the last of them.
struct CacheCase {
  const char* title;
  std::vector<std::string> existingFiles;  // base names whose ".srl" exists (holding "old")
  std::vector<Put> puts;
  // Only the used bytes, with '|' for zero; area() fills up the rest.
  const char* entries;
  int count;
  // 0 while entries may wait for a flush, 1 when the files are current. The cases here all end in
  // a put that leaves entries cached, so they expect 0.
  int status;
  std::vector<std::pair<std::string, std::string>> files;  // file name, content after
};

// Ten entries of 10 bytes fill the 100 bytes exactly.
std::vector<Put> fullCache() {
  // An entry costs its name, a zero, its value and a zero: 2 + 1 + 6 + 1 = 10 bytes. Changing the
  // length of a name or of "000000" would break the exact fit that the full-cache cases rely on.
  static const char* names[] = {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
  std::vector<Put> puts;
  for (const char* n : names) puts.push_back({n, "000000", 1});
  return puts;
}
// The bytes fullCache() must leave, in the order of its puts.
const char* kFullEntries =
    "F0|000000|F1|000000|F2|000000|F3|000000|F4|000000|F5|000000|F6|000000|F7|000000|F8|"
    "000000|F9|000000|";

// Lets a table row write "fill the cache, then do this". The left list is taken by value, so it
// can be extended and handed back without touching the caller's copy.
std::vector<Put> operator+(std::vector<Put> a, const std::vector<Put>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The last five rows work at the limit. With 100 bytes in use, F3 growing from "000000" to
// "0000001" would need 101, so the value has to go to f3.srl and its entry is removed, leaving
// nine. When there is no such file the put fails and the old entry must stay, or the number would
// be lost from both places.
const CacheCase kCacheCases[] = {
    {"fill in order", {}, {{"SER", "0041", 1}, {"LOT", "A-7", 1}}, "SER|0041|LOT|A-7|", 2, 0, {}},
    {"a name in any case is the same entry",
     {},
     {{"SER", "1", 1}, {"ser", "2", 1}},
     "SER|2|",
     1,
     0,
     {}},
    {"shorter value keeps the entries after it",
     {},
     {{"SER", "1000", 1}, {"LOT", "77", 1}, {"SER", "5", 1}},
     "SER|5|LOT|77|",
     2,
     0,
     {}},
    {"longer value keeps the entries after it",
     {},
     {{"SER", "5", 1}, {"LOT", "77", 1}, {"SER", "123456", 1}},
     "SER|123456|LOT|77|",
     2,
     0,
     {}},
    {"exactly 100 bytes fit", {}, fullCache(), kFullEntries, 10, 0, {}},
    {"full cache: a new name goes to its file at once",
     {"new"},
     fullCache() + std::vector<Put>{{"NEW", "42", 1}},
     kFullEntries,
     10,
     0,
     {{"new.srl", "42"}}},
    {"full cache: a new name without a file is refused",
     {},
     fullCache() + std::vector<Put>{{"GONE", "42", 0}},
     kFullEntries,
     10,
     0,
     {}},
    {"full cache: a value that outgrows it leaves the cache for its file",
     {"f3"},
     fullCache() + std::vector<Put>{{"F3", "0000001", 1}},
     "F0|000000|F1|000000|F2|000000|F4|000000|F5|000000|F6|000000|F7|000000|F8|000000|F9|"
     "000000|",
     9,
     0,
     {{"f3.srl", "0000001"}}},
    {"full cache: an outgrowing value without a file stays cached as before",
     {},
     fullCache() + std::vector<Put>{{"F3", "0000001", 0}},
     kFullEntries,
     10,
     0,
     {}},
};

TEST_F(SerialNumbers, CacheEntryBytes) {
  for (const CacheCase& c : kCacheCases) {
    SCOPED_TRACE(c.title);
    // A new session for each row, so that no entry of the row before takes up space.
    serials_ = sources::SerialSession(console::settings());
    terminalMode();
    // "old" differs from the values put, so a file that was not written shows in the content
    // check.
    for (const std::string& f : c.existingFiles) writeFile(f + ".srl", "old");
    for (const Put& p : c.puts) {
      // Nested in the title's trace, so a failure names both the row and the put.
      SCOPED_TRACE(p.name);
      EXPECT_EQ(sources::putSerialValue(serials_, p.name, p.value, console::displaySink()),
                p.result);
    }
    EXPECT_EQ(entryArea(), area(c.entries));
    EXPECT_EQ(sources::serialCache(serials_).count, c.count);
    EXPECT_EQ(sources::serialCache(serials_).status, c.status);
    for (const auto& [name, content] : c.files) EXPECT_EQ(readFile(name), content) << name;
    // Holds for each row: a refused name must not have created its file on the way.
    EXPECT_FALSE(std::filesystem::exists("gone.srl"));
    // The next row may need the file to be missing: f3.srl exists for the row where F3 moves to
    // its file and must be gone for the one after it, where the same put is refused.
    for (const std::string& f : c.existingFiles) std::filesystem::remove(f + ".srl");
  }
}

TEST_F(SerialNumbers, FlushWritesEveryEntryAndEmptiesTheCache) {
  terminalMode();
  writeFile("ser.srl", "0041");
  writeFile("lot.srl", "A-1");
  // The file's value and the one put differ, which lets the checks before and after the flush tell
  // who wrote.
  ASSERT_EQ(sources::putSerialValue(serials_, "SER", "0046", console::displaySink()), 1);
  ASSERT_EQ(sources::putSerialValue(serials_, "LOT", "A-9", console::displaySink()), 1);
  EXPECT_EQ(readFile("ser.srl"), "0041");  // nothing reaches the files before the flush

  EXPECT_EQ(sources::flushSerialCache(serials_, console::displaySink()), 1);
  EXPECT_EQ(readFile("ser.srl"), "0046");
  EXPECT_EQ(readFile("lot.srl"), "A-9");
  EXPECT_EQ(sources::serialCache(serials_).count, 0);
  // Status 1 together with a count of 0 tells that nothing is pending any more.
  EXPECT_EQ(sources::serialCache(serials_).status, 1);
  EXPECT_EQ(entryArea(), area(""));
}

TEST_F(SerialNumbers, FlushStopsAtAFileItCannotWriteWithMessage306) {
  terminalMode();
  writeFile("a.srl", "0");
  writeFile("c.srl", "0");
  sources::putSerialValue(serials_, "A", "1", console::displaySink());
  // B has no file, yet the put goes through: while there is room the cache takes a value without
  // looking for its file, and the lack shows only at the flush.
  sources::putSerialValue(serials_, "B", "2", console::displaySink());
  sources::putSerialValue(serials_, "C", "3", console::displaySink());
  // Must come before the flush, whose message is looked for in the captured display.
  captureScreens();

  EXPECT_EQ(sources::flushSerialCache(serials_, console::displaySink()), 0);
  EXPECT_NE(screens().find("306: Error"), std::string::npos);
  EXPECT_EQ(readFile("a.srl"), "1");
  // C has a file that could be written, but the flush goes in entry order and stops at B, so C
  // keeps its old content.
  EXPECT_EQ(readFile("c.srl"), "0");
  EXPECT_FALSE(std::filesystem::exists("b.srl"));
  // The entry written leaves the cache; the failed one and those after it stay pending.
  EXPECT_EQ(entryArea(), area("B|2|C|3|"));
  EXPECT_EQ(sources::serialCache(serials_).count, 2);
  EXPECT_EQ(sources::serialCache(serials_).status, 0);

  // With the file in place a second flush takes up where the first one stopped. B and C still have
  // their values because a failed flush does not empty the cache.
  writeFile("b.srl", "0");
  EXPECT_EQ(sources::flushSerialCache(serials_, console::displaySink()), 1);
  EXPECT_EQ(readFile("b.srl"), "2");
  EXPECT_EQ(readFile("c.srl"), "3");
  EXPECT_EQ(sources::serialCache(serials_).status, 1);
}

TEST_F(SerialNumbers, AFailedFlushReportsToTheSinkItIsHanded) {
  terminalMode();
  writeFile("ser.srl", "1");
  ASSERT_EQ(sources::putSerialValue(serials_, "SER", "2", console::displaySink()), 1);
  // Removing the file after the put leaves a pending entry that cannot be written.
  std::filesystem::remove("ser.srl");
  console::CollectedSink sink;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sources::flushSerialCache(serials_, sink), 0);
  // An empty stderr shows that the message went to the sink passed in and not to the display as
  // well.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sink.messages, std::vector<std::string>{"\n306: Error"});
  // The entry survives the failure, so the number 2 can still be written later.
  EXPECT_EQ(entryArea(), area("SER|2|"));
}

TEST_F(SerialNumbers, FlushOnAPcDoesNothing) {
  terminalMode();
  writeFile("ser.srl", "1");
  sources::putSerialValue(serials_, "SER", "2", console::displaySink());
  // Changing the mode with an entry already cached is the only way here to have something a
  // desktop flush could wrongly write. The flush reports success and the file keeps "1".
  desktopMode();
  EXPECT_EQ(sources::flushSerialCache(serials_, console::displaySink()), 1);
  EXPECT_EQ(readFile("ser.srl"), "1");
}

TEST_F(SerialNumbers, IdleFlushIsRegisteredWithTheKeyboardWait) {
  terminalMode();
  // A reference and not a copy: the hook works on this very object, so the test has to fill the
  // same one.
  writeFile("ser.srl", "1");
  // The wait flushes the session of the program's run.
  sources::SerialSession& run = sources::runSerialSession();
  run = sources::SerialSession(console::settings());
  sources::putSerialValue(run, "SER", "2", console::displaySink());
  sources::initSerialNumbers(run, console::settings());
  // An assertion and not an expectation, because calling an empty hook on the next line would end
  // the whole test program.
  ASSERT_NE(console::waitHooks().flushSerialCache, nullptr);
  console::waitHooks().flushSerialCache();
  EXPECT_EQ(readFile("ser.srl"), "2");
  EXPECT_EQ(sources::serialCache(run).count, 0);
  // The object outlives this test, so it is put back to a default state for whatever runs next.
  run = sources::SerialSession();
}

// ---------------------------------------------------------------------------
// Start-up's validation of the block.

struct BlockCase {
  // A cache block as start-up might find it in storage, and what validation must make of it.
  const char* title;
  uint8_t status;
  // Four raw bytes and not a C string, because one row has no closing zero.
  const char signature[4];
  uint8_t count;
  const char* entries;
  uint8_t wantStatus;
  uint8_t wantCount;
  const char* wantEntries;
};
// Entries survive only with status 0 and a matching signature; otherwise the block is emptied and
// gets status 1. In the last row the count says 3, but "LOT" is followed by filler up to the end
// of the area and has no closing zero, so one whole entry is left and the count becomes 1.
const BlockCase kBlockCases[] = {
    {"pending entries survive", 0, {'m', 'x', '5', 0}, 1, "SER|0046|", 0, 1, "SER|0046|"},
    {"signature compared ignoring case", 0, {'M', 'X', '5', 0}, 1, "SER|0046|", 0, 1, "SER|0046|"},
    {"status out of range", 7, {'m', 'x', '5', 0}, 1, "SER|0046|", 1, 0, ""},
    {"another signature", 0, {'m', 'x', '4', 0}, 1, "SER|0046|", 1, 0, ""},
    {"signature without its zero", 0, {'m', 'x', '5', '!'}, 1, "SER|0046|", 1, 0, ""},
    {"nothing is pending when the files are current",
     1,
     {'m', 'x', '5', 0},
     1,
     "SER|0046|",
     1,
     0,
     ""},
    {"a count beyond the whole entries is cut",
     0,
     {'m', 'x', '5', 0},
     3,
     "SER|0046|LOT",
     0,
     1,
     "SER|0046|"},
};

TEST_F(SerialNumbers, StartUpValidation) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.title);
    // Stands in for the storage that start-up finds. The session works on it directly, so the
    // checks below can read the outcome from the block itself.
    sources::SerialCache block{};
    const std::string bytes = zeros(c.entries);
    std::memcpy(block.entries, bytes.data(), bytes.size());
    // Bytes that no entry claims.
    std::memset(block.entries + bytes.size(), 'x', sources::kSerialEntryBytes - bytes.size());
    block.count = c.count;
    block.status = c.status;
    std::memcpy(block.signature, c.signature, 4);
    sources::setSerialCacheStorage(serials_, &block);

    sources::validateSerialCache(serials_);
    EXPECT_EQ(block.status, c.wantStatus);
    EXPECT_EQ(block.count, c.wantCount);
    // Compares all 100 bytes: the 'x' filler and the cut "LOT" must have been turned into zeros,
    // not just left out of the count.
    EXPECT_EQ(entryArea(), area(c.wantEntries));
    // The signature is written anew in lower case for each row, also for the one that came with
    // "MX5". The length 4 is given so that its zero byte is compared too.
    EXPECT_EQ(std::string(block.signature, 4), std::string("mx5\0", 4));
  }
  // The last block went out of scope with the loop, so the session must be turned away from it
  // before its cache is used again.
  sources::setSerialCacheStorage(serials_, nullptr);
}

TEST_F(SerialNumbers, TheProgramUsesTheBlockItIsPointedAt) {
  terminalMode();
  writeFile("ser.srl", "7");
  sources::SerialCache block{};
  // A status out of range, so validation empties the block and the put starts from a known state.
  block.status = 9;
  sources::setSerialCacheStorage(serials_, &block);
  sources::validateSerialCache(serials_);
  sources::putSerialValue(serials_, "SER", "8", console::displaySink());
  // "SER", a zero, "8" and a zero make the 6 bytes compared.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.entries), 6), zeros("SER|8|"));
  EXPECT_EQ(block.status, 0);

  sources::setSerialCacheStorage(serials_, nullptr);
  // After the null pointer the session uses a block of its own, and the entry made in the other
  // block does not come along.
  EXPECT_EQ(&sources::serialCache(serials_) == &block, false);
  EXPECT_EQ(sources::serialCache(serials_).count, 0);
}

// ---------------------------------------------------------------------------
// Serial-number files.

struct ReadCase {
  const char* title;
  std::string content;
  const char* value;
  // The number of characters taken from the file, which is 0 for an empty value.
  int result;
};
// Reading stops at the first control byte or byte above 127, and after 30 characters: 40 sevens
// give 30. The literal "12\x80" is split from "34" because a hex escape would otherwise take in
// the digits that follow it.
const ReadCase kReadCases[] = {
    {"value before CR LF", "000123\r\n", "000123", 6},
    {"fixed characters", "AB-12", "AB-12", 5},
    {"only 30 bytes are read", std::string(40, '7'), "777777777777777777777777777777", 30},
    {"a byte above 127 ends the value",
     "12\x80"
     "34",
     "12", 2},
    {"a control byte ends the value", "\t12", "", 0},
    {"empty file", "", "", 0},
};

TEST_F(SerialNumbers, ReadSerialFile) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.title);
    writeFile("ser.srl", c.content);
    sources::SerialValue v;
    EXPECT_EQ(sources::readSerialFile("SER", v, console::displaySink()), c.result);
    EXPECT_EQ(v.view(), c.value);
  }
}

TEST_F(SerialNumbers, ReadingAMissingFileReportsAndGivesZero) {
  captureScreens();
  // Starts with other text, to show that a failed read replaces the value with "0" and does not
  // leave the caller's old one.
  sources::SerialValue v("junk");
  // The result 0 alone does not tell a missing file from an empty one: an empty file gives an
  // empty value, a missing one gives "0".
  EXPECT_EQ(sources::readSerialFile("GONE", v, console::displaySink()), 0);
  EXPECT_EQ(v.view(), "0");
  const std::string shown = screens();
  EXPECT_NE(shown.find("Error opening file (gone.srl)"), std::string::npos);
  EXPECT_NE(shown.find("317: Error"), std::string::npos);
}

TEST_F(SerialNumbers, WriteReplacesTheWholeContent) {
  // Longer than the new value, so writing "5" over the start would leave "5000" and a line end.
  writeFile("ser.srl", "1000\r\n");
  ::chmod("ser.srl", 0640);
  EXPECT_EQ(sources::writeSerialFile("SER", "5", console::displaySink()), 1);
  EXPECT_EQ(readFile("ser.srl"), "5");
  // The 26 characters of the notice stand in the middle of a 40-column row: 7 + 26 + 7.
  EXPECT_EQ(console::screenRow(5),
            std::string(7, ' ') + "Updating Serial File(s)..." + std::string(7, ' '));
  struct stat info {};
  ASSERT_EQ(::stat("ser.srl", &info), 0);
  // The value arrives in a new file that takes the old one's place, so the permissions have to be
  // carried over; the mask drops the file-type bits.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The new value went through a file of its own, which is gone now.
  std::vector<std::string> names;
  // Lists the whole directory, so a leftover of the replacement shows under whatever name it has.
  // This relies on the test starting with no other files there.
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"ser.srl"});
}

TEST_F(SerialNumbers, WriteNeverCreatesAFile) {
  EXPECT_EQ(sources::writeSerialFile("GONE", "5", console::displaySink()), 0);
  EXPECT_FALSE(std::filesystem::exists("gone.srl"));
  // The update notice must not show either when there is no file to update.
  EXPECT_EQ(console::screenRow(5), std::string(40, ' '));
}

TEST_F(SerialNumbers, OnAPcEveryStoreGoesToTheFile) {
  desktopMode();
  writeFile("ser.srl", "0041");
  EXPECT_EQ(sources::putSerialValue(serials_, "SER", "0042", console::displaySink()), 1);
  EXPECT_EQ(readFile("ser.srl"), "0042");
  // The cache stays out of it: no entries, and status 1 because nothing is pending.
  EXPECT_EQ(sources::serialCache(serials_).count, 0);
  EXPECT_EQ(sources::serialCache(serials_).status, 1);
  // With no cache to fall back on, a name without a file is refused.
  EXPECT_EQ(sources::putSerialValue(serials_, "GONE", "1", console::displaySink()), 0);
}

TEST_F(SerialNumbers, OnAPcReadingLeavesTheFileAsItIs) {
  desktopMode();
  writeFile("ser.srl", "0041");
  struct stat before {};
  ASSERT_EQ(::stat("ser.srl", &before), 0);
  sources::SerialValue v;
  // The file holds exactly the value read, so there is nothing to write back; 4 is the number of
  // characters read.
  EXPECT_EQ(sources::getSerialValue(serials_, "SER", v, console::displaySink()), 4);
  EXPECT_EQ(v.view(), "0041");
  struct stat after {};
  ASSERT_EQ(::stat("ser.srl", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a rewrite would have renamed a new file over it
  EXPECT_EQ(console::screenRow(5), std::string(40, ' '));
}

TEST_F(SerialNumbers, OnTheTerminalAReadValueIsCached) {
  terminalMode();
  writeFile("ser.srl", "000123\r\n");
  sources::SerialValue v;
  // The line end is neither counted nor cached: 6 characters, and the entry reads "000123".
  EXPECT_EQ(sources::getSerialValue(serials_, "SER", v, console::displaySink()), 6);
  EXPECT_EQ(v.view(), "000123");
  EXPECT_EQ(entryArea(), area("SER|000123|"));

  // From now on the cache answers, even without the file.
  std::filesystem::remove("ser.srl");
  // Found in the cache ignoring case. The result is now 1 for "found", not the number of
  // characters, so a caller cannot take it as a length.
  EXPECT_EQ(sources::getSerialValue(serials_, "ser", v, console::displaySink()), 1);
  EXPECT_EQ(v.view(), "000123");

  // A name the cache does not hold is read and cached behind it.
  writeFile("lot.srl", "B7");
  // With an entry already cached the result is 1, although "B7" has two characters; the read of
  // SER into the empty cache gave 6.
  EXPECT_EQ(sources::getSerialValue(serials_, "LOT", v, console::displaySink()), 1);
  EXPECT_EQ(v.view(), "B7");
  EXPECT_EQ(entryArea(), area("SER|000123|LOT|B7|"));
}

TEST_F(SerialNumbers, OnTheTerminalAMissingFileGivesZeroLikeAnyValue) {
  terminalMode();
  sources::SerialValue v;
  EXPECT_EQ(sources::getSerialValue(serials_, "GONE", v, console::displaySink()), 0);
  EXPECT_EQ(v.view(), "0");
  // The "0" that stands for a missing file is cached like a value that was read, so the next read
  // would find it there.
  EXPECT_EQ(entryArea(), area("GONE|0|"));
}

// ---------------------------------------------------------------------------
// The advance after a job.

TEST_F(SerialNumbers, JobOfFiveLabelsWithRepeatTwoLeaves0046) {
  desktopMode();
  writeFile("ser.srl", "0041");
  // Both Repeat values are set so that counting printed labels would show: the count passed is 5
  // distinct numbers, giving 0046, where 10 would give 0051.
  label::current().Repeat = 2;
  label::LabelField& f = addField("SERIAL", label::SourceSerialFile);
  f.SerialFile = "SER";
  f.Increment = 1;
  f.Repeat = 2;
  sources::advanceSerialFiles(serials_, label::current(), 5,
                              console::displaySink());  // 10 printed, 5 distinct
  EXPECT_EQ(readFile("ser.srl"), "0046");
}

TEST_F(SerialNumbers, FieldsSharingAFileAdvanceItOnceByTheFirstIncrement) {
  desktopMode();
  writeFile("ser.srl", "0041");
  addField("ONE", label::SourceSerialFile).SerialFile = "SER";
  label::current().fields[0].Increment = 1;
  addField("TWO", label::SourceSerialFile).SerialFile = "SER";
  label::current().fields[1].Increment = 10;
  // 3 labels by the first field's increment of 1 give 0044. The second field's 10 would give 0071,
  // and both together 0074.
  sources::advanceSerialFiles(serials_, label::current(), 3, console::displaySink());
  EXPECT_EQ(readFile("ser.srl"), "0044");
}

TEST_F(SerialNumbers, SerAndSer1AreTwoFiles) {
  desktopMode();
  writeFile("ser.srl", "0041");
  writeFile("ser1.srl", "0100");
  addField("ONE", label::SourceSerialFile).SerialFile = "SER";
  label::current().fields[0].Increment = 1;
  addField("TWO", label::SourceSerialFile).SerialFile = "SER1";
  label::current().fields[1].Increment = 2;
  // Names the same file but takes its data from elsewhere, so it must not add to the advance of
  // SER.
  addField("FIXED", label::SourceFixed).SerialFile = "SER";
  // File names are compared whole: SER moves by 5 x 1 and SER1 by 5 x 2, though one name begins
  // with the other.
  sources::advanceSerialFiles(serials_, label::current(), 5, console::displaySink());
  EXPECT_EQ(readFile("ser.srl"), "0046");
  EXPECT_EQ(readFile("ser1.srl"), "0110");
}

TEST_F(SerialNumbers, OnlyEarlierSerialFieldsOfTheSameNameShareAFile) {
  desktopMode();
  writeFile("ser.srl", "0041");
  writeFile("lot.srl", "0100");
  addField("ONE", label::SourceSerialFile).SerialFile = "SER";
  label::current().fields[0].Increment = 1;
  // Stands before the serial field on LOT on purpose: if it counted as an earlier user of the
  // file, LOT would not be advanced at all.
  addField("FIXED", label::SourceFixed).SerialFile = "LOT";  // not a serial field
  addField("TWO", label::SourceSerialFile).SerialFile = "LOT";
  label::current().fields[2].Increment = 2;
  addField("THREE", label::SourceSerialFile).SerialFile = "ser";
  label::current().fields[3].Increment = 10;
  addField("FOUR", label::SourceSerialFile).SerialFile = "Lot";
  label::current().fields[4].Increment = 100;
  // ONE moves SER by 5 x 1 and TWO moves LOT by 5 x 2. THREE and FOUR name the same files in
  // another case, so their increments of 10 and 100 must have no effect.
  sources::advanceSerialFiles(serials_, label::current(), 5, console::displaySink());
  EXPECT_EQ(readFile("ser.srl"), "0046");
  EXPECT_EQ(readFile("lot.srl"), "0110");
}

TEST_F(SerialNumbers, OnTheTerminalJobsContinueFromTheCacheUntilTheFlush) {
  terminalMode();
  writeFile("ser.srl", "0041");
  label::LabelField& f = addField("SERIAL", label::SourceSerialFile);
  f.SerialFile = "SER";
  f.Increment = 1;
  // Something to be cleared: the advance wipes the display, which the check of row 0 shows.
  console::writeAt(0, 0, "previous screen");
  sources::advanceSerialFiles(serials_, label::current(), 5, console::displaySink());
  EXPECT_EQ(console::screenRow(0), std::string(40, ' '));
  EXPECT_EQ(readFile("ser.srl"), "0041");
  sources::SerialValue v;
  sources::getSerialValue(serials_, "SER", v, console::displaySink());
  EXPECT_EQ(v.view(), "0046");

  // The second job starts from the cached 0046 and not from the file's 0041, which is why the
  // flush writes 0051.
  sources::advanceSerialFiles(serials_, label::current(), 5, console::displaySink());
  EXPECT_EQ(readFile("ser.srl"), "0041");
  EXPECT_EQ(sources::flushSerialCache(serials_, console::displaySink()), 1);
  EXPECT_EQ(readFile("ser.srl"), "0051");
}

TEST_F(SerialNumbers, AMissingFileIsNotAdvancedOnAPc) {
  desktopMode();
  label::LabelField& f = addField("SERIAL", label::SourceSerialFile);
  f.SerialFile = "GONE";
  f.Increment = 1;
  // The "0" that a missing file reads as must not turn into a new file holding "5".
  sources::advanceSerialFiles(serials_, label::current(), 5, console::displaySink());
  EXPECT_FALSE(std::filesystem::exists("gone.srl"));
}

TEST_F(SerialNumbers, AShortenedValueLeavesNothingOfTheOldOne) {
  terminalMode();
  writeFile("ser.srl", "1000");
  sources::SerialValue v;
  // Reading first puts "1000" in the cache, so the shorter value has to replace a longer one both
  // there and in the file.
  sources::getSerialValue(serials_, "SER", v, console::displaySink());
  sources::putSerialValue(serials_, "SER", "5", console::displaySink());
  sources::flushSerialCache(serials_, console::displaySink());
  EXPECT_EQ(readFile("ser.srl"), "5");
}

// ---------------------------------------------------------------------------
// Reservations: a job's numbers leave the store before the job prints them.

// A serial field of the loaded label on SER with the increment.
void serialField(int16_t increment) {
  // Adds one more field with each call, so tests that loop reset the label before calling it
  // again.
  label::LabelField& f = addField("SERIAL", label::SourceSerialFile);
  f.SerialFile = "SER";
  f.Increment = increment;
}

TEST_F(SerialNumbers, AJobPrintsFromTheValueBeforeItsReservation) {
  desktopMode();
  writeFile("ser.srl", "0041");
  serialField(1);
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 5, console::displaySink()),
            1);
  // The store moves before printing starts, so an interruption in the middle of a job can skip
  // numbers but not hand the same ones out twice.
  EXPECT_EQ(readFile("ser.srl"), "0046");  // in the file before the first label
  // The job still has to print from 0041, so the held value and the stored one differ until
  // settling.
  EXPECT_EQ(held(), "0041");
  sources::settleSerialNumbers(serials_, label::current(), 5, console::displaySink());
  EXPECT_EQ(held(), "0046");  // the hold has ended: the file answers
  // A value no reservation could have produced, which proves that the next read comes from the
  // file.
  writeFile("ser.srl", "0100");
  EXPECT_EQ(held(), "0100");
}

TEST_F(SerialNumbers, TheCurrentValueIsTheHoldsOwnOrTheFilesRead) {
  desktopMode();
  writeFile("ser.srl", "0041");
  serialField(1);
  sources::SerialValue scratch;
  EXPECT_EQ(sources::currentSerialValue(serials_, "ser", scratch, console::displaySink()),
            "0041");  // read from the file
  EXPECT_EQ(scratch.view(), "0041");
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 5, console::displaySink()),
            1);
  // Marks the buffer, to show that it is filled only when the file has to be read. Callers must
  // use the returned value and not the buffer.
  scratch = "untouched";
  EXPECT_EQ(sources::currentSerialValue(serials_, "Ser", scratch, console::displaySink()),
            "0041");  // the hold answers
  EXPECT_EQ(scratch.view(), "untouched");
  sources::settleSerialNumbers(serials_, label::current(), 5, console::displaySink());
  EXPECT_EQ(sources::currentSerialValue(serials_, "SER", scratch, console::displaySink()), "0046");
}

// Settling counts each file of the label once, by its first field's Increment, and
// after a reservation that stopped at a file it counts what is held of the label's
// files then.
TEST_F(SerialNumbers, SettlingCountsTheReservedFilesOnce) {
  desktopMode();
  writeFile("ser.srl", "100");
  writeFile("lot.srl", "A10");
  // The first field on the file decides: 3 labels of 2 take 100 to 106, while the second field's
  // increment of 5 would give 115.
  serialField(2);
  label::LabelField& again = addField("AGAIN", label::SourceSerialFile);
  again.SerialFile = "ser";
  again.Increment = 5;
  label::LabelField& lot = addField("LOT", label::SourceSerialFile);
  lot.SerialFile = "LOT";
  lot.Increment = 1;
  sources::setSerialBlockReservation(serials_, 1, console::displaySink());
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 3, console::displaySink()),
            1);
  sources::settleSerialNumbers(serials_, label::current(), 3, console::displaySink());
  sources::SerialValue v;
  EXPECT_EQ(sources::currentSerialValue(serials_, "SER", v, console::displaySink()), "106");
  EXPECT_EQ(sources::currentSerialValue(serials_, "LOT", v, console::displaySink()), "A13");
  // A second settling counts nothing more.
  sources::settleSerialNumbers(serials_, label::current(), 3, console::displaySink());
  EXPECT_EQ(sources::currentSerialValue(serials_, "SER", v, console::displaySink()), "106");

  // LOT cannot take its advance: SER's share of the failed job counts when settled.
  sources::setSerialBlockReservation(serials_, 0, console::displaySink());
  EXPECT_EQ(readFile("ser.srl"), "106");
  ASSERT_EQ(::chmod("lot.srl", 0444), 0);
  captureScreens();
  // Files are taken in field order: SER has already moved from 106 to 108 when LOT fails. The call
  // reports 0 for the whole job, but SER's hold remains until it is settled.
  EXPECT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 1, console::displaySink()),
            0);
  EXPECT_EQ(readFile("ser.srl"), "108");
  EXPECT_EQ(sources::currentSerialValue(serials_, "SER", v, console::displaySink()),
            "106");  // held for the job
  sources::settleSerialNumbers(serials_, label::current(), 1, console::displaySink());
  EXPECT_EQ(sources::currentSerialValue(serials_, "SER", v, console::displaySink()),
            "108");  // used up: the file answers
  EXPECT_EQ(readFile("lot.srl"), "A13");
  ASSERT_EQ(::chmod("lot.srl", 0644), 0);
}

TEST_F(SerialNumbers, AReservationReportsToTheSinkItIsHanded) {
  desktopMode();
  writeFile("ser.srl", "100");
  ASSERT_EQ(::chmod("ser.srl", 0444), 0);
  serialField(1);
  console::CollectedSink sink;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 2, sink), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The cause comes first and names the file, then the general error; the order is part of the
  // check.
  EXPECT_EQ(sink.messages, (std::vector<std::string>{"\nSerial number file ser.srl is read-only\n",
                                                     "\n306: Error"}));
  EXPECT_EQ(readFile("ser.srl"), "100");
  ASSERT_EQ(::chmod("ser.srl", 0644), 0);
}

TEST_F(SerialNumbers, BlocksAheadAndTheExactValueAtTheEnd) {
  desktopMode();
  writeFile("ser.srl", "000041");
  serialField(2);
  sources::setSerialBlockReservation(serials_, 1, console::displaySink());
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 3, console::displaySink()),
            1);
  // The block starts at the file's 41 and covers 2,000 numbers. The zeros in front are kept, so
  // the width stays at six.
  EXPECT_EQ(readFile("ser.srl"), "002041");  // 1,000 labels of 2
  sources::settleSerialNumbers(serials_, label::current(), 3, console::displaySink());
  // Jobs within the block cost no write.
  writeFile("ser.srl", "002041");
  struct stat before {};
  ASSERT_EQ(::stat("ser.srl", &before), 0);
  // 3 of the 1,000 labels are used, so these 4 fit in the 997 left and start at 41 + 3 x 2 = 47.
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 4, console::displaySink()),
            1);
  EXPECT_EQ(held(), "000047");
  sources::settleSerialNumbers(serials_, label::current(), 4, console::displaySink());
  struct stat after {};
  ASSERT_EQ(::stat("ser.srl", &after), 0);
  // A write would have put a new file in place with another inode number, even if the content were
  // the same.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // A job larger than what is left takes a block of its own size or the next one
  // (2,000 labels), from the next number.
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 1500, console::displaySink()),
            1);
  // 7 labels are used, so the next number is 55 and 993 are left, too few for 1,500. The new block
  // of 2,000 labels takes 4,000 numbers: 55 + 4,000 = 4055.
  EXPECT_EQ(readFile("ser.srl"), "004055");
  sources::settleSerialNumbers(serials_, label::current(), 1500, console::displaySink());
  EXPECT_EQ(sources::endSerialReservations(serials_, console::displaySink()), 1);
  // 1,500 labels of 2 from 55 end at 3055; the 500 labels not used go back to the file.
  EXPECT_EQ(readFile("ser.srl"), "003055");
  sources::setSerialBlockReservation(serials_, 0, console::displaySink());
}

TEST_F(SerialNumbers, AFileAnotherProgramMovedOnIsFollowedNeverSetBack) {
  desktopMode();
  writeFile("ser.srl", "5000");
  serialField(1);
  sources::setSerialBlockReservation(serials_, 1, console::displaySink());
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 600, console::displaySink()),
            1);
  sources::settleSerialNumbers(serials_, label::current(), 600, console::displaySink());
  EXPECT_EQ(readFile("ser.srl"), "6000");
  // Another program takes 6000..6999 meanwhile.
  writeFile("ser.srl", "7000");
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 600, console::displaySink()),
            1);  // 400 left: a new block
  EXPECT_EQ(held(), "7000");
  EXPECT_EQ(readFile("ser.srl"), "9000");
  sources::settleSerialNumbers(serials_, label::current(), 600, console::displaySink());
  writeFile("ser.srl", "9500");  // and moves on again
  // Giving back the rest would set the file to 7600, below numbers the other program may have
  // used. It holds 9500 and not the 9000 written here, so it is left alone, and that still counts
  // as success.
  EXPECT_EQ(sources::endSerialReservations(serials_, console::displaySink()), 1);
  EXPECT_EQ(readFile("ser.srl"), "9500");
  sources::setSerialBlockReservation(serials_, 0, console::displaySink());
}

TEST_F(SerialNumbers, AStoppedJobCountsWhatItPrinted) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "PC");
    // A new session, so that no hold or entry from the PC round can answer in the terminal round.
    serials_ = sources::SerialSession(console::settings());
    label::resetLabel();
    label::current().fields.reserve(4);
    terminal ? terminalMode() : desktopMode();
    writeFile("ser.srl", "0100");
    serialField(1);
    ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 50, console::displaySink()),
              1);
    EXPECT_EQ(held(), "0100");
    // 50 numbers were reserved but only 7 printed, so the next job must go on from 0107 and not
    // from 0150.
    sources::settleSerialNumbers(serials_, label::current(), 7, console::displaySink());
    EXPECT_EQ(held(), "0107");
    EXPECT_EQ(sources::endSerialReservations(serials_, console::displaySink()), 1);
    // Needed for the terminal round, where the value is still in the cache; in the PC round it
    // does nothing.
    EXPECT_EQ(sources::flushSerialCache(serials_, console::displaySink()), 1);
    EXPECT_EQ(readFile("ser.srl"), "0107");
  }
}

TEST_F(SerialNumbers, AJobInFlightAtTheEndCountsWhole) {
  desktopMode();
  writeFile("ser.srl", "0100");
  serialField(1);
  sources::setSerialBlockReservation(serials_, 1, console::displaySink());
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 10, console::displaySink()),
            1);
  // Called without settling first. How much of the job was printed is not known, so all 10 labels
  // count as used and only the rest of the block goes back.
  EXPECT_EQ(sources::endSerialReservations(serials_, console::displaySink()), 1);
  EXPECT_EQ(readFile("ser.srl"), "0110");
  sources::setSerialBlockReservation(serials_, 0, console::displaySink());
}

TEST_F(SerialNumbers, OnTheTerminalTheCacheTakesTheReservation) {
  terminalMode();
  writeFile("ser.srl", "0041");
  serialField(1);
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 5, console::displaySink()),
            1);
  // The cache is the store here: it has the advanced value while the file keeps 0041 until a
  // flush.
  EXPECT_EQ(entryArea(), area("SER|0046|"));
  EXPECT_EQ(held(), "0041");
  EXPECT_EQ(readFile("ser.srl"), "0041");
  sources::settleSerialNumbers(serials_, label::current(), 5, console::displaySink());
  EXPECT_EQ(held(), "0046");
}

TEST_F(SerialNumbers, AValueSetOnPurposeEndsTheHold) {
  desktopMode();
  writeFile("ser.srl", "0041");
  serialField(1);
  sources::setSerialBlockReservation(serials_, 1, console::displaySink());
  ASSERT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 1, console::displaySink()),
            1);
  sources::settleSerialNumbers(serials_, label::current(), 1, console::displaySink());
  // The session still holds most of a block on SER. The put has to drop that hold, or ending the
  // reservations would set the file to 0042 in place of the chosen 0500.
  ASSERT_EQ(sources::putSerialValue(serials_, "SER", "0500", console::displaySink()), 1);
  EXPECT_EQ(held(), "0500");
  EXPECT_EQ(sources::endSerialReservations(serials_, console::displaySink()), 1);
  EXPECT_EQ(readFile("ser.srl"), "0500");
  sources::setSerialBlockReservation(serials_, 0, console::displaySink());
}

// What a file could not take is refused before anything prints, naming the file.
TEST_F(SerialNumbers, AnAdvanceTheFileCannotHoldIsRefused) {
  // An advance that must be refused, with the part of the message that gives its cause.
  struct Refused {
    const char* title;
    std::string value;
    int16_t increment;
    int32_t labels;
    const char* cause;
  };
  // In the first row -32768 is the lowest int16_t, so the product must not wrap round. In the
  // second, 3 - 4 = -1 is the smallest step too far. In the third, 30 times 'Z' has no room left
  // to carry into.
  const Refused cases[] = {
      {"below zero", "000001", -32768, 1, "would count below zero"},
      {"below zero by one", "0003", -1, 4, "would count below zero"},
      {"beyond 30 characters", std::string(30, 'Z'), 1, 1, "would grow beyond 30 characters"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.title);
    serials_ = sources::SerialSession(console::settings());
    label::resetLabel();
    label::current().fields.reserve(4);
    desktopMode();
    writeFile("ser.srl", c.value);
    serialField(c.increment);
    captureScreens();
    EXPECT_EQ(
        sources::reserveSerialNumbers(serials_, label::current(), c.labels, console::displaySink()),
        0);
    // The rows of the display joined: the message runs over a row end.
    std::string shown = screens();
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    EXPECT_NE(shown.find(std::string("ser.srl ") + c.cause), std::string::npos) << shown;
    EXPECT_NE(shown.find("306: Error"), std::string::npos);
    // A refusal leaves the file untouched, so the job can be corrected and started again.
    EXPECT_EQ(readFile("ser.srl"), c.value);
  }
  // Counting down to the lowest value itself is fine.
  serials_ = sources::SerialSession(console::settings());
  label::resetLabel();
  label::current().fields.reserve(4);
  serialField(-1);
  writeFile("ser.srl", "0003");
  // The three labels print 0003, 0002 and 0001 and leave 0000; a fourth would leave a value below
  // zero, as in the refused case.
  EXPECT_EQ(sources::reserveSerialNumbers(serials_, label::current(), 3, console::displaySink()),
            1);
  EXPECT_EQ(readFile("ser.srl"), "0000");
}

TEST_F(SerialNumbers, OnAPcTheValueReadIsWrittenBack) {
  desktopMode();
  writeFile("ser.srl", "000123\r\n");
  sources::SerialValue v;
  // Unlike a file that holds just the value, this one has a line end, so the read puts the plain
  // value back in the file. The result still counts only the 6 characters of the value.
  EXPECT_EQ(sources::getSerialValue(serials_, "SER", v, console::displaySink()), 6);
  EXPECT_EQ(v.view(), "000123");
  EXPECT_EQ(readFile("ser.srl"), "000123");
}

}  // namespace

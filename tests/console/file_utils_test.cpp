/*
 * Checks how file names written in DOS style reach files on a case-sensitive host, how failed
 * opens are reported on the console, and how opens are confined to the current directory. The
 * fixture builds a small tree in a temporary folder and makes it the current directory, since the
 * names are mostly relative. A failed open writes to the shared display and takes a key, so tests
 * queue keys first and read the rows afterwards. Confinement is process-wide state as well, and
 * the tests that set it must reset it.
 */
#include "console/file_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "console/console.h"
#include "console/keyboard.h"

namespace {

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::resetConsole();
    console::resetKeyboard();
    // Kept because the current directory belongs to the whole process and would otherwise stay
    // changed for later tests.
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("quillbox_file_utils." + std::to_string(getpid()));
    // An earlier run with the same process id may have left this folder behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "labels");
    std::filesystem::current_path(dir_);
    // The temporary stream closes at the end of the statement, so the file is written out before a
    // test opens it.
    std::ofstream("labels/a.hdr") << "x";
    std::ofstream("order.cmd") << "x";
  }
  void TearDown() override {
    // Steps out of the folder before it is deleted, so the process is not left in a directory that
    // no longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    console::resetConsole();
  }
  // Joins the eight rows, each ended by a bar. A search for "|Error" therefore matches only a
  // message that starts at the beginning of a row.
  std::string bottomText() {
    std::string all;
    for (int r = 0; r < console::kRows; ++r) all += console::screenRow(r) + "|";
    return all;
  }
  std::filesystem::path old_, dir_;
};

TEST_F(FileUtilsTest, OpensTheLowerCaseName) {
  std::FILE* f = console::openFileReporting("LABELS\\A.HDR", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(console::closeFileReporting(f), 0);
  // The extension is added because the name has no point, and the result is lowered: ORDER with
  // cmd opens order.cmd.
  f = console::openFileDefaultExtension("ORDER", "cmd", "r");
  ASSERT_NE(f, nullptr);
  console::closeFileReporting(f);
  EXPECT_EQ(console::keysWaiting(), 0);
}

TEST_F(FileUtilsTest, UpperCaseFilesFromDosAreFoundWhateverTheCase) {
  std::ofstream("labels/SHIP.HDR") << "dos";
  std::FILE* f = console::openFileReporting("labels\\ship.hdr", "r");
  ASSERT_NE(f, nullptr);
  // The d of "dos" proves that the upper-case file itself was opened.
  EXPECT_EQ(std::fgetc(f), 'd');
  console::closeFileReporting(f);
  EXPECT_EQ(console::fileExists("Labels/Ship.Hdr"), 1);
  // A file that exists in lower case is taken first; new files are lower case.
  EXPECT_EQ(console::hostFileName("LABELS\\A.HDR"), "labels/a.hdr");
  EXPECT_EQ(console::hostFileName("NEW.JOB"), "new.job");
}

TEST_F(FileUtilsTest, FailedOpenReportsTheLowerCaseNameAndWaits) {
  // Each failed open waits for one key. The first takes a, which leaves one waiting, and the open
  // of x.y takes b.
  console::queueKeyScript("ab");
  EXPECT_EQ(console::openFileReporting("LABELS\\MISSING.HDR", "r"), nullptr);
  EXPECT_NE(bottomText().find("|Error opening file (labels\\missing.hdr)"), std::string::npos);
  EXPECT_EQ(console::keysWaiting(), 1);
  // A name with a point is used as it is: "x.y" gets no extension.
  EXPECT_EQ(console::openFileDefaultExtension("x.y", "hdr", "r"), nullptr);
  EXPECT_NE(bottomText().find("(x.y)"), std::string::npos);
}

TEST_F(FileUtilsTest, OverlongNameIsRefusedNotCut) {
  // The name has 252 + 4 = 256 characters, while the file created next has 255. Opening that
  // neighbour instead would be wrong. The key is used up, which shows that the refusal was
  // reported.
  const std::string name = std::string(252, 'a') + ".hdr";
  std::ofstream(std::string(251, 'a') + ".hdr") << "x";
  console::queueKeyScript("a");
  EXPECT_EQ(console::openFileReporting(name, "r"), nullptr);
  EXPECT_EQ(console::keysWaiting(), 0);
}

TEST_F(FileUtilsTest, PathsLongerThanTheCardsNamesOpen) {
  // A calling program names its job file by a deep absolute path (/O).
  const std::string folder = "labels/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  // Opening for writing creates the file but not its folders, so they must exist first.
  std::filesystem::create_directories(folder);
  const std::string name = folder + "/out.job";
  // The name has 136 characters. The check keeps the example beyond 99 if the folder names are
  // ever shortened.
  ASSERT_GT(name.size(), 99u);
  std::FILE* f = console::openFileReporting(name, "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(console::closeFileReporting(f), 0);
}

TEST_F(FileUtilsTest, CloseOfNoneIsOne) {
  EXPECT_EQ(console::closeFileReporting(nullptr), 1);
}

TEST_F(FileUtilsTest, FileExistsTable) {
  struct Case {
    const char* name;
    int want;
  };
  // Only a file counts: "labels" exists but is a folder, so it gives 0 with or without the slash.
  // Case and backslashes make no difference.
  const Case cases[] = {{"order.cmd", 1}, {"ORDER.CMD", 1}, {"labels\\a.hdr", 1}, {"C:\\", 0},
                        {"labels", 0},    {"labels/", 0},   {"nothing.cmd", 0},   {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console::fileExists(c.name), c.want);
  }
}

TEST_F(FileUtilsTest, TempFileNameIsAlwaysTheSame) {
  EXPECT_STREQ(console::makeTempFileName(), "TXXXXXXX.TMP");
  // This compares pointers, not characters, so both calls must return the same buffer.
  EXPECT_EQ(console::makeTempFileName(), console::makeTempFileName());
}

}  // namespace

TEST_F(FileUtilsTest, ANameFoundInAnotherCaseIsFoundAgainAfterTheFileIsRenamed) {
  std::ofstream("labels/TAG.TPT") << "1";
  EXPECT_EQ(console::hostFileName("labels\\tag.tpt"), "labels/TAG.TPT");
  EXPECT_EQ(console::hostFileName("LABELS\\TAG.TPT"), "labels/TAG.TPT");
  // From here an earlier answer for this name is out of date. The lookup must find the new
  // spelling, and after the removal fall back to plain lower case.
  std::filesystem::rename("labels/TAG.TPT", "labels/Tag.Tpt");
  EXPECT_EQ(console::hostFileName("labels\\tag.tpt"), "labels/Tag.Tpt");
  std::filesystem::remove("labels/Tag.Tpt");
  EXPECT_EQ(console::hostFileName("labels\\tag.tpt"), "labels/tag.tpt");
  EXPECT_EQ(console::fileExists("labels\\tag.tpt"), 0);
}

namespace {

// Names a confined open takes and refuses, below the current directory, by the
// kernel's resolution and by the walk of older kernels. Links that stay inside are
// followed by the kernel; the walk refuses every link.
struct ConfinedCase {
  const char* name;
  int kernel;  // 1 opened, 0 refused as outside, -1 missing
  int walk;
};

// The two columns differ only for inside.hdr. A name may go up as long as it stays inside, as
// labels/../order.cmd does.
const ConfinedCase kConfinedCases[] = {
    {"order.cmd", 1, 1},           {"labels/a.hdr", 1, 1},
    {"labels/../order.cmd", 1, 1}, {"./labels//a.hdr", 1, 1},
    {"../secret.txt", 0, 0},       {"labels/../../secret.txt", 0, 0},
    {"@ABSOLUTE", 0, 0},           {"out.txt", 0, 0},  // a link to the secret
    {"up/secret.txt", 0, 0},                           // a folder link that leads out
    {"inside.hdr", 1, 0},                              // a link to labels/a.hdr
    {"missing.txt", -1, -1},       {"labels/missing/x", -1, -1},
};

TEST_F(FileUtilsTest, ConfinedOpensStayInsideTheCurrentDirectory) {
  std::filesystem::create_directories("set/labels");
  std::ofstream("set/labels/a.hdr") << "x";
  std::ofstream("set/order.cmd") << "x";
  // The secret lies one level above "set", so the refused names lead to a file that exists, and a
  // refusal cannot be mistaken for a missing file.
  std::ofstream("secret.txt") << "secret";
  // A link's target is resolved from the folder that holds the link, so this one leads from set to
  // the secret above it.
  std::filesystem::create_symlink("../secret.txt", "set/out.txt");
  std::filesystem::create_directory_symlink("..", "set/up");
  std::filesystem::create_symlink("labels/a.hdr", "set/inside.hdr");
  std::filesystem::current_path(dir_ / "set");
  const std::string absolute = (dir_ / "secret.txt").string();
  for (const int walk : {0, 1}) {
    for (const ConfinedCase& c : kConfinedCases) {
      // The absolute path is known only at run time, so the table holds a marker that is replaced
      // here.
      const std::string name = std::string(c.name) == "@ABSOLUTE" ? absolute : c.name;
      SCOPED_TRACE(name + (walk ? " (walk)" : " (kernel)"));
      console::resetFileOpenState();
      console::fileOpenState().confined = 1;
      console::fileOpenState().walkOnly = walk;
      errno = 0;
      const int fd = console::openHostFile(name, O_RDONLY);
      // Copied at once, because close may change errno. EXDEV marks a name refused as outside;
      // another cause counts as missing.
      const int cause = errno;
      if (fd >= 0) ::close(fd);
      EXPECT_EQ(fd >= 0          ? 1
                : cause == EXDEV ? 0
                                 : -1,
                walk ? c.walk : c.kernel)
          << std::strerror(cause);
    }
  }
  // Unconfined, a name is opened as it is written.
  console::resetFileOpenState();
  // The current directory is still "set", so the name the loop saw refused must now open.
  const int fd = console::openHostFile("../secret.txt", O_RDONLY);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
}

// A refused name is reported as lying outside, not as missing.
TEST_F(FileUtilsTest, AConfinedOpenNamesTheRefusedName) {
  std::ofstream("../outside.txt") << "x";
  console::fileOpenState().confined = 1;
  EXPECT_EQ(console::openFileReporting("../OUTSIDE.TXT", "r"), nullptr);
  EXPECT_EQ(console::fileExists("../outside.txt"), 0);
  // The fixture does not call this itself, so confinement would otherwise last beyond this test.
  // The file removed next lies outside the fixture's folder, where TearDown does not reach.
  console::resetFileOpenState();
  std::filesystem::remove("../outside.txt");
  const std::string all = bottomText();
  EXPECT_NE(all.find("Refused: ../outside.txt lies"), std::string::npos) << all;
}

struct PrintableCase {
  const char* name;
  const char* shown;
};

// Newline, tab and return become a backslash and a letter, and other control characters a
// backslash, x and two hex digits. Bytes from 128 up pass unchanged, so UTF-8 letters stay
// readable.
const PrintableCase kPrintableCases[] = {
    {"order.cmd", "order.cmd"},     {"x\ndone forged.cmd", "x\\ndone forged.cmd"},
    {"a\tb\rc", "a\\tb\\rc"},       {"esc\x1b[2J\x7f", "esc\\x1b[2J\\x7f"},
    {"caf\xc3\xa9", "caf\xc3\xa9"},
};

TEST(FileNames, PrintableNamesEscapeControlCharacters) {
  for (const PrintableCase& c : kPrintableCases) {
    EXPECT_EQ(console::printableName(c.name), c.shown);
  }
}

}  // namespace

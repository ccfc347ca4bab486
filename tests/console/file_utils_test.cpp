/*
 * Checks how names in the DOS manner, with backslashes and capitals, find files on the host, and
 * how failed opens are reported. Each test gets a fresh directory that the fixture makes current,
 * so relative names resolve there, with labels/a.hdr and order.cmd ready. A failed open shows a
 * message and takes a key, so such tests queue keys first, and the number left over shows whether
 * it waited.
 */
#include "console/file_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("quillbox_file_utils." + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "labels");
    std::filesystem::current_path(dir_);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test opens it.
    std::ofstream("labels/a.hdr") << "x";
    std::ofstream("order.cmd") << "x";
  }
  void TearDown() override {
    // The directory is left before it is removed, so the process never stands in one that no
    // longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    console::resetConsole();
  }
  std::string bottomText() {
    std::string all;
    // The bars mark the row ends, so a search for "|Error" matches only at the start of a row
    // below the first.
    for (int r = 0; r < console::kRows; ++r) all += console::screenRow(r) + "|";
    return all;
  }
  std::filesystem::path old_, dir_;
};

TEST_F(FileUtilsTest, OpensTheLowerCaseName) {
  std::FILE* f = console::openFileReporting("LABELS\\A.HDR", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(console::closeFileReporting(f), 0);
  f = console::openFileDefaultExtension("ORDER", "cmd", "r");
  ASSERT_NE(f, nullptr);
  console::closeFileReporting(f);
  EXPECT_EQ(console::keysWaiting(), 0);
}

TEST_F(FileUtilsTest, UpperCaseFilesFromDosAreFoundWhateverTheCase) {
  std::ofstream("labels/SHIP.HDR") << "dos";
  std::FILE* f = console::openFileReporting("labels\\ship.hdr", "r");
  ASSERT_NE(f, nullptr);
  // The "d" comes from "dos" and proves that SHIP.HDR was opened.
  EXPECT_EQ(std::fgetc(f), 'd');
  console::closeFileReporting(f);
  EXPECT_EQ(console::fileExists("Labels/Ship.Hdr"), 1);
  // A file that exists in lower case is taken first; new files are lower case.
  EXPECT_EQ(console::hostFileName("LABELS\\A.HDR"), "labels/a.hdr");
  EXPECT_EQ(console::hostFileName("NEW.JOB"), "new.job");
}

TEST_F(FileUtilsTest, FailedOpenReportsTheLowerCaseNameAndWaits) {
  // Two keys for two failed opens: the first takes "a" and leaves one waiting, the second takes
  // "b".
  console::queueKeyScript("ab");
  EXPECT_EQ(console::openFileReporting("LABELS\\MISSING.HDR", "r"), nullptr);
  EXPECT_NE(bottomText().find("|Error opening file (labels\\missing.hdr)"), std::string::npos);
  EXPECT_EQ(console::keysWaiting(), 1);
  // A name with a point is used as it is: "x.y" gets no extension.
  EXPECT_EQ(console::openFileDefaultExtension("x.y", "hdr", "r"), nullptr);
  EXPECT_NE(bottomText().find("(x.y)"), std::string::npos);
}

TEST_F(FileUtilsTest, OverlongNameIsRefusedNotCut) {
  // The name asked for has 256 characters, one more than the file made next.
  const std::string name = std::string(252, 'a') + ".hdr";
  std::ofstream(std::string(251, 'a') + ".hdr") << "x";
  console::queueKeyScript("a");
  EXPECT_EQ(console::openFileReporting(name, "r"), nullptr);
  EXPECT_EQ(console::keysWaiting(), 0);
}

TEST_F(FileUtilsTest, PathsLongerThanTheCardsNamesOpen) {
  // A calling program names its job file by a deep absolute path (/O).
  const std::string folder = "labels/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  std::filesystem::create_directories(folder);
  const std::string name = folder + "/out.job";
  // The path has 136 characters; the assert keeps the test meaningful if the folder names are
  // shortened.
  ASSERT_GT(name.size(), 99u);
  std::FILE* f = console::openFileReporting(name, "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(console::closeFileReporting(f), 0);
}

TEST_F(FileUtilsTest, CloseOfNoneIsOne) {
  // Closing a real file gives 0, so 1 tells the caller that there was none to close.
  EXPECT_EQ(console::closeFileReporting(nullptr), 1);
}

TEST_F(FileUtilsTest, FileExistsTable) {
  struct Case {
    const char* name;
    int want;
  };
  // Directories do not count as files: "labels" exists, yet it gives 0 with and without the slash.
  const Case cases[] = {{"order.cmd", 1}, {"ORDER.CMD", 1}, {"labels\\a.hdr", 1}, {"C:\\", 0},
                        {"labels", 0},    {"labels/", 0},   {"nothing.cmd", 0},   {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console::fileExists(c.name), c.want);
  }
}

TEST_F(FileUtilsTest, TempFileNameIsAlwaysTheSame) {
  EXPECT_STREQ(console::makeTempFileName(), "TXXXXXXX.TMP");
  // On two char pointers this compares addresses, so both calls must hand out the same storage.
  EXPECT_EQ(console::makeTempFileName(), console::makeTempFileName());
}

}  // namespace

TEST_F(FileUtilsTest, ANameFoundInAnotherCaseIsFoundAgainAfterTheFileIsRenamed) {
  std::ofstream("labels/TAG.TPT") << "1";
  EXPECT_EQ(console::hostFileName("labels\\tag.tpt"), "labels/TAG.TPT");
  EXPECT_EQ(console::hostFileName("LABELS\\TAG.TPT"), "labels/TAG.TPT");
  // An answer remembered from the lookups above would now name no file, so the next lookup has to
  // notice that.
  std::filesystem::rename("labels/TAG.TPT", "labels/Tag.Tpt");
  EXPECT_EQ(console::hostFileName("labels\\tag.tpt"), "labels/Tag.Tpt");
  std::filesystem::remove("labels/Tag.Tpt");
  // With the file gone the lower case name comes back, as for a new file; a returned name is no
  // proof that the file exists.
  EXPECT_EQ(console::hostFileName("labels\\tag.tpt"), "labels/tag.tpt");
  EXPECT_EQ(console::fileExists("labels\\tag.tpt"), 0);
}

// End-to-end runs of the built program in a temporary directory, driven by
// QUILLBOX_KEYS and watched through QUILLBOX_SCREENS and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "app_fixture.h"

namespace {

// A run as the tests see it. `status` is the exit code the shell passes on, so a program stopped
// by `timeout` shows as 124, and -1 is left for a shell that did not exit normally.
struct ProgramRun {
  int status = -1;
  std::vector<std::string> screens;  // each dump without its "#N" line
  std::string err;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  // Start-up reads this file. Without it the run would begin with an error report that takes the
  // first key of the script, as the missing-file test below shows.
  void SetUp() override { std::ofstream(dir_.path / "quillbox.ini") << "WAND:0\r\n"; }

  // Runs the program with the key script (nullptr: no QUILLBOX_KEYS at all) and the
  // arguments; standard input is empty, so no terminal is involved.
  ProgramRun run(const char* keys, const std::string& args = "") {
    if (keys) std::ofstream(dir_.path / "keys.txt", std::ios::binary) << keys;
    // The `cd` makes the relative file names land in the temporary directory. Removing
    // `screens.txt` keeps the dumps of an earlier run in the same test from being counted again.
    std::string command = "cd '" + dir_.path.string() + "' && rm -f screens.txt && ";
    if (keys) command += "QUILLBOX_KEYS=keys.txt ";
    command += "QUILLBOX_SCREENS=screens.txt timeout 20 '" QUILLBOX_BINARY "' " + args +
               " </dev/null >out.txt 2>err.txt";
    ProgramRun r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = slurp(dir_.path / "err.txt");
    const std::string all = slurp(dir_.path / "screens.txt");
    // Splits the file at its number lines, which must count up from 1. For "#1\nab\n#2\ncd\n",
    // `from` is 3 and "\n#2\n" is found at 5, so `end` is 6: the first screen is "ab\n" and the
    // next round starts exactly on "#2". A "#" line with another number stays part of its screen.
    // An empty or absent file fails the first comparison and gives no screens.
    std::size_t at = 0;
    int n = 1;
    while (true) {
      const std::string mark = "#" + std::to_string(n) + "\n";
      if (all.compare(at, mark.size(), mark) != 0) break;
      const std::size_t from = at + mark.size();
      const std::size_t next = all.find("\n#" + std::to_string(n + 1) + "\n", from);
      const std::size_t end = next == std::string::npos ? all.size() : next + 1;
      r.screens.push_back(all.substr(from, end - from));
      at = end;
      ++n;
    }
    return r;
  }

  apptest::TempDirectory dir_{"quillbox_program"};
};

// Line i (0 to 7 the rows, 8 inverse, 9 cursor) of a dump.
std::string line(const std::string& dump, int i) {
  std::istringstream in(dump);
  std::string l;
  for (int k = 0; k <= i; ++k) std::getline(in, l);
  return l;
}

// The top border fills all 40 columns. The box begins in column 7, counted from 0, so entries
// start in column 8, where the inverse bar of the selected row starts too.
const std::string kMenuTop =
    "       \u2554\u2550\u2550\u2550Corvane Quillbox\u2550\u2550\u2550\u2550\u2557        ";

// The program dumps the screen once for each key it waits for, so one key means one dump. A normal
// end from the menu has exit status 1, not 0. The hidden cursor rests in column 12, just behind
// the word Exit.
TEST_F(ProgramTest, ExitEndsAtOnce) {
  const ProgramRun r = run("E");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_EQ(line(r.screens[0], 0), kMenuTop);
  EXPECT_EQ(line(r.screens[0], 1), "       \u2551Print Labels           \u2551        ");
  EXPECT_EQ(line(r.screens[0], 6), "       \u2551Exit                   \u2551        ");
  EXPECT_EQ(line(r.screens[0], 8), "inverse: 1,8-29");
  EXPECT_EQ(line(r.screens[0], 9), "cursor: 6,12 hidden");
}

TEST_F(ProgramTest, EscapeEndsLikeExit) {
  const ProgramRun r = run("<Esc>");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screens.size(), 1u);
}

// The directory holds no labels, so L comes straight back to the menu without a screen of its own:
// two keys, two dumps.
TEST_F(ProgramTest, PrintLabelsReturnsToTheMenu) {
  const ProgramRun r = run("LE");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(line(r.screens[1], 0), kMenuTop);
  EXPECT_EQ(line(r.screens[1], 8), "inverse: 1,8-29");
}

TEST_F(ProgramTest, DownWrapsFromExitToTheFirstEntry) {
  // Dump k is taken before key k + 1 is read, so `screens[1]` shows the effect of Up and
  // `screens[2]` that of Down. Enter then runs Print Labels, which returns to the menu for the E.
  const ProgramRun r = run("<Up><Down><Enter>E");
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_EQ(line(r.screens[1], 8), "inverse: 6,8-29");
  EXPECT_EQ(line(r.screens[2], 8), "inverse: 1,8-29");
  EXPECT_EQ(r.status, 1);
}

TEST_F(ProgramTest, StatusScreenOnAPc) {
  const ProgramRun r = run("<Down><Down><Down><Enter>");
  // Four keys lead to the status screen, so its dump is the fifth. More follow once the script is
  // used up, hence a lower bound and no exact count.
  ASSERT_GE(r.screens.size(), 5u);
  const std::string& s = r.screens[4];
  EXPECT_EQ(line(s, 0), "             System Status              ");
  EXPECT_EQ(line(s, 1), " Model: XXXX                            ");
  EXPECT_EQ(line(s, 2), " BIOS: XXXX                             ");
  EXPECT_EQ(line(s, 3), " Version: 2.50                          ");
  // Only the label is compared, because the drive shown is left open by this test.
  EXPECT_EQ(line(s, 4).substr(0, 16), " Current Drive: ");
  EXPECT_EQ(line(s, 5), " Memory Card: none                      ");
  EXPECT_EQ(line(s, 7), "       Press any key to continue        ");
  EXPECT_EQ(r.status, 1);  // the used-up script's Escapes leave status and menu
}

TEST_F(ProgramTest, AboutScreen) {
  const ProgramRun r = run("A");
  ASSERT_GE(r.screens.size(), 2u);
  const std::string& s = r.screens[1];
  EXPECT_EQ(line(s, 0), "                Quillbox                ");
  EXPECT_EQ(line(s, 1), "          (c) Corvane Systems           ");
  EXPECT_EQ(line(s, 2), "  " + std::string(36, '-') + "  ");
  EXPECT_EQ(line(s, 7), "       Press any key to continue        ");
}

TEST_F(ProgramTest, DownloadDoesNothingOnAPc) {
  const ProgramRun r = run("D");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(line(r.screens[1], 0), kMenuTop);
}

TEST_F(ProgramTest, MissingSettingsFileIsReportedOnStandardError) {
  std::filesystem::remove(dir_.path / "quillbox.ini");
  const ProgramRun r = run("<Enter>E");
  // The whole of standard error is compared, so any additional message would fail the test. Enter
  // acknowledges the report in the first dump, and E then ends the menu in the second.
  EXPECT_EQ(r.err, "\nError opening file (quillbox.ini)\n");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(line(r.screens[0], 1), "Error opening file (quillbox.ini)       ");
  EXPECT_EQ(r.status, 1);
}

TEST_F(ProgramTest, NoKeyboardNeverHangs) {
  const ProgramRun headless = run(nullptr);
  // A hang would be cut off after 20 seconds and give status 124, so status 1 proves that the
  // program ended by itself.
  EXPECT_EQ(headless.status, 1);
  EXPECT_EQ(headless.screens.size(), 1u);
}

TEST_F(ProgramTest, SwitchWithoutItsFileNameIsReported) {
  const ProgramRun cmd = run("", "/cmd");
  EXPECT_EQ(cmd.status, 1);
  EXPECT_EQ(cmd.err, "\n/CMD: file name missing\n");
  EXPECT_EQ(cmd.screens.size(), 1u);  // the report's key; no menu
  // Unlike `/cmd`, a bad `/O` does not end the run: Enter acknowledges the report and the menu
  // follows.
  const ProgramRun o = run("<Enter>E", "/PCPORT /O");
  EXPECT_EQ(o.err, "\n/O: file name missing\n");
  ASSERT_EQ(o.screens.size(), 2u);
  EXPECT_EQ(line(o.screens[1], 0), kMenuTop);
}

TEST_F(ProgramTest, CommandFileRunsInsteadOfTheMenu) {
  std::ofstream(dir_.path / "order.cmd") << "";
  // The argument is in capitals while the file on disk is in lower case. The three E keys are
  // there for whatever waits for a key, and the loop below accepts any number of dumps as long as
  // none shows the menu title.
  const ProgramRun r = run("EEE", "/cmd ORDER.CMD");
  EXPECT_EQ(r.status, 7);  // an empty command file names no label
  for (const std::string& s : r.screens) {
    EXPECT_EQ(s.find("Corvane Quillbox"), std::string::npos);
  }
}

}  // namespace

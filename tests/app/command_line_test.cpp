// The switches that only ask about the program, run through the built program:
// "--help" (also "-h" and "/?") and "--version" answer on standard output with exit
// status 0, before anything else, so that neither the display nor any file is
// touched (no screen dump, no settings-file report, nothing written).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace {

struct Answer {
  int status = -1;
  std::string out;
  std::string err;
  int filesLeft = 0;  // files in the directory beside the test's own
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with the arguments in an empty directory (no quillbox.ini), with a
// screen dump asked for and an empty key script. Its outputs go outside the
// directory, so that whatever it writes there can be counted.
Answer ask(const std::string& args) {
  apptest::TempDirectory dir("quillbox_command_line");
  const std::filesystem::path out = dir.path.string() + ".out";
  const std::filesystem::path err = dir.path.string() + ".err";
  std::ofstream(dir.path / "keys.txt");
  const std::string command =
      "cd '" + dir.path.string() +
      "' && QUILLBOX_KEYS=keys.txt QUILLBOX_SCREENS=screens.txt timeout 20 '" + QUILLBOX_BINARY +
      "' " + args + " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
  Answer a;
  const int raw = std::system(command.c_str());
  a.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  a.out = slurp(out);
  a.err = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    if (e.path().filename() != "keys.txt") ++a.filesLeft;
  }
  return a;
}

TEST(CommandLine, HelpPrintsTheUsageAndTouchesNothing) {
  for (const char* args : {"--help", "-h", "'/?'", "/PCPORT --help", "-h /CMD job.cmd"}) {
    SCOPED_TRACE(args);
    const Answer a = ask(args);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(a.filesLeft, 0);
    EXPECT_EQ(a.out.rfind("Usage: quillbox [/O jobfile] [/PCPORT] [/CMD commandfile]\n", 0), 0u);
    for (const char* part :
         {"/O -", "QUILLBOX_KEYS", "QUILLBOX_TERMINAL", "Exit status", "README.md"}) {
      EXPECT_NE(a.out.find(part), std::string::npos) << part;
    }
  }
}

// The lines of text from the one that starts with `from` up to the next empty line.
std::vector<std::string> block(const std::string& text, const std::string& from) {
  std::vector<std::string> lines;
  std::istringstream in(text.substr(std::min(text.find(from), text.size())));
  std::string line;
  while (std::getline(in, line) && !line.empty()) lines.push_back(line);
  return lines;
}

// --help, the manual page and the README tell the same switches and exit statuses:
// every switch that --help lists is in the other two, and every status of the
// README's table is in --help's list and in the manual page's EXIT STATUS.
TEST(CommandLine, HelpManualPageAndReadmeAgree) {
  const std::string help = ask("--help").out;
  const std::string readme = slurp(std::string(QUILLBOX_SOURCE_DIR) + "/README.md");
  const std::string manual = slurp(std::string(QUILLBOX_SOURCE_DIR) + "/doc/quillbox.1");
  std::string manualStatuses =
      manual.substr(std::min(manual.find(".SH EXIT STATUS"), manual.size()));
  manualStatuses = manualStatuses.substr(0, manualStatuses.find("\n.SH ", 1));
  int switches = 0;
  for (const std::string& line : block(help, "Switches")) {
    if (line.rfind("  /", 0) != 0 && line.rfind("  --", 0) != 0) continue;
    const std::string name = line.substr(2, line.find_first_of(" ,", 2) - 2);
    SCOPED_TRACE(name);
    ++switches;
    EXPECT_NE(readme.find("`" + name), std::string::npos);
    std::string escaped;  // the manual page writes each '-' as "\-"
    for (const char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(escaped), std::string::npos);
  }
  EXPECT_GE(switches, 8);
  const std::vector<std::string> helpStatuses = block(help, "Exit status:");
  int statuses = 0;
  for (const std::string& row : block(readme, "| status | the run |")) {
    if (row.size() < 4 || row[2] < '0' || row[2] > '9') continue;
    const std::string status = row.substr(2, row.find(' ', 2) - 2);
    SCOPED_TRACE(status);
    ++statuses;
    bool inHelp = false;
    for (const std::string& line : helpStatuses)
      inHelp = inHelp || line.rfind("  " + status + " ", 0) == 0;
    EXPECT_TRUE(inHelp);
    EXPECT_NE(manualStatuses.find(".B " + status + "\n"), std::string::npos);
  }
  EXPECT_EQ(statuses, static_cast<int>(helpStatuses.size()) - 1);  // the list's heading
}

TEST(CommandLine, VersionNamesTheProgramAndTheBuild) {
  const Answer a = ask("--version");
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.err, "");
  EXPECT_EQ(a.filesLeft, 0);
  const std::string head = "Quillbox 2.50 (build ";
  ASSERT_EQ(a.out.rfind(head, 0), 0u) << a.out;
  ASSERT_TRUE(a.out.ends_with(")\n")) << a.out;
  const std::string build = a.out.substr(head.size(), a.out.size() - head.size() - 2);
  EXPECT_FALSE(build.empty());
  EXPECT_EQ(
      build.find_first_not_of("-+._0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
      std::string::npos)
      << build;
}

// The argument after /CMD or /O is a file name, whatever it looks like: the program
// starts as usual and the file is reported as missing.
TEST(CommandLine, AFileNamedLikeASwitchIsStillAFile) {
  const Answer a = ask("/CMD --help");
  EXPECT_EQ(a.status, 7);  // the command file is missing
  EXPECT_EQ(a.out, "");
  EXPECT_NE(a.err.find("Error opening file (quillbox.ini)"), std::string::npos);
  EXPECT_NE(a.err.find("Error opening file (--help)"), std::string::npos);
}

}  // namespace

// The program run as on the terminal (QUILLBOX_TERMINAL): the BIOS check against the
// simulated identification, the keypad's key codes, the PC link with the companion
// command, the label download and its restart, the status screen's memory cards, and
// the serial-number cache in the preserved memory, across a kill of the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "console/key_script.h"
#include "console/terminal_sim.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/terminal/";
const std::string kCompanion =
    (fs::path(QUILLBOX_BINARY).parent_path() / "quillbox-pclink").string();

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

void pause(int ms) {
  const timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  ::nanosleep(&t, nullptr);
}

// Starts the program (or the companion) in folder with the environment of this test
// process, QUILLBOX_ settings replaced by extra; standard output and error go to files
// of the folder.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra,
            const fs::path& folder, const std::string& outName) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "QUILLBOX_", 9) != 0) env.emplace_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp, argv;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string out = (folder / (outName + ".out")).string();
  const std::string err = (folder / (outName + ".err")).string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status; -1 when it was killed or had not ended within the time (then it
// is killed).
int waitExit(pid_t pid, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int raw = 0;
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      return -1;
    }
    pause(20);
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Each QUILLBOX_SCREENS dump, without its "#N" line.
std::vector<std::string> dumps(const std::string& all) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (int n = 1;; ++n) {
    const std::string mark = "#" + std::to_string(n) + "\n";
    if (all.compare(at, mark.size(), mark) != 0) break;
    const std::size_t from = at + mark.size();
    const std::size_t next = all.find("\n#" + std::to_string(n + 1) + "\n", from);
    const std::size_t end = next == std::string::npos ? all.size() : next + 1;
    out.push_back(all.substr(from, end - from));
    at = end;
  }
  return out;
}

// Row r of a dump, without the blanks around it.
std::string row(const std::string& dump, int r) {
  std::istringstream in(dump);
  std::string l;
  for (int k = 0; k <= r; ++k) std::getline(in, l);
  const std::size_t first = l.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return l.substr(first, l.find_last_not_of(' ') - first + 1);
}

std::string idles(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<idle>";
  return s;
}

// The serial-number cache block as the preserved memory holds it.
std::string block(const std::string& entries, int count, int status, const std::string& sig) {
  std::string b = entries;
  b.resize(100, '\0');
  b.push_back(static_cast<char>(count));
  b.push_back(static_cast<char>(status));
  std::string s = sig;
  s.resize(4, '\0');
  return b + s;
}
const std::string kPendingSer0043 = std::string(
    "ser\0"
    "0043\0",
    9);
const std::string kEmptySigned = block("", 0, 1, "mx5");

struct ProgramRun {
  int status = -1;
  std::vector<std::string> screens;
};

class TerminalModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(card());
    fs::create_directories(term());
    put(card() / "quillbox.ini", "WAND:0\r\n");
    put(term() / "bios.id", "510190\r\n");
    put(term() / "cards", "A 512\r\n");
    put(lpt1(), "");
  }
  fs::path card() const { return dir_.path / "card"; }
  fs::path term() const { return dir_.path / "term"; }
  fs::path lpt1() const { return dir_.path / "lpt1.prn"; }

  void copyLabel() {
    for (const char* f : {"tag.hdr", "tag.tpt", "ser.srl"}) {
      fs::copy_file(kFixtures + "card/" + f, card() / f, fs::copy_options::overwrite_existing);
    }
  }

  pid_t start(const std::string& keys, const std::vector<std::string>& extra = {}) {
    put(card() / "keys.txt", keys);
    fs::remove(card() / "screens.txt");
    std::vector<std::string> env = {"QUILLBOX_TERMINAL=" + term().string(),
                                    "QUILLBOX_KEYS=keys.txt", "QUILLBOX_SCREENS=screens.txt",
                                    "QUILLBOX_LPT1=" + lpt1().string()};
    env.insert(env.end(), extra.begin(), extra.end());
    return spawn({QUILLBOX_BINARY}, env, card(), "program");
  }
  ProgramRun finish(pid_t pid) {
    ProgramRun r;
    r.status = waitExit(pid);
    r.screens = dumps(slurp(card() / "screens.txt"));
    return r;
  }
  ProgramRun run(const std::string& keys) { return finish(start(keys)); }

  pid_t companion(const std::vector<std::string>& args) {
    std::vector<std::string> a = {kCompanion, "-t", "30", term().string()};
    a.insert(a.end(), args.begin(), args.end());
    return spawn(a, {}, dir_.path, "pclink");
  }
  // Waits until the request of the companion is in pclink-in.
  void awaitRequest() {
    std::error_code ec;
    for (int i = 0; i < 500 && !fs::exists(term() / "pclink-in" / "000001.msg", ec) &&
                    !fs::exists(term() / "pclink-in" / "000001.download", ec);
         ++i) {
      pause(10);
    }
  }

  std::string log() const { return slurp(term() / "terminal.log"); }
  // Waits until the log holds the line; 1 when it does.
  int awaitLog(const std::string& line) const {
    for (int i = 0; i < 3000; ++i) {
      if (log().find(line + "\n") != std::string::npos) return 1;
      pause(10);
    }
    return 0;
  }
  std::string preserved() const { return slurp(term() / "serial-cache"); }

  apptest::TempDirectory dir_{"quillbox_terminal"};
};

TEST_F(TerminalModeTest, BiosWarningAndUpdateRequest) {
  struct Case {
    const char* name;
    bool biosSys;
    const char* log;
  };
  const Case cases[] = {
      {"bios.sys present: update with mode 19 first", true,
       "bios update: mode 19\nend of application\n"},
      {"no bios.sys: no update request", false, "end of application\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(kFixtures + "bios/bios.dat", card() / "bios.dat",
                  fs::copy_options::overwrite_existing);
    fs::remove(card() / "bios.sys");
    if (c.biosSys) put(card() / "bios.sys", "");
    fs::remove(term() / "terminal.log");
    const ProgramRun r = run("xE");
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.screens.size(), 1u);
    EXPECT_EQ(row(r.screens[0], 1), "Warning: This version of Quillbox");
    EXPECT_EQ(row(r.screens[0], 2), "requires BIOS version 02.10");
    EXPECT_EQ(row(r.screens[0], 3), "Please click <Update Bios> button");
    EXPECT_EQ(row(r.screens[0], 4), "on PC now or");
    EXPECT_EQ(row(r.screens[0], 6), "Press any key to continue");
    EXPECT_EQ(log(), c.log);
  }
}

TEST_F(TerminalModeTest, BiosAtTheRequiredVersionShowsNoWarning) {
  put(term() / "bios.id", "510210");
  fs::copy_file(kFixtures + "bios/bios.dat", card() / "bios.dat");
  put(card() / "bios.sys", "");
  const ProgramRun r = run("E");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_EQ(row(r.screens[0], 0),
            "\u2554\u2550\u2550\u2550Corvane Quillbox\u2550\u2550\u2550\u2550\u2557");
  EXPECT_EQ(log(), "end of application\n");
}

// The warning asks the user to click <Update Bios> on the PC: the PC's "Update BIOS"
// reaches the terminal while the warning waits for its key.
TEST_F(TerminalModeTest, UpdateBiosFromThePcDuringTheWarning) {
  put(term() / "clock-step", "600\n");
  fs::copy_file(kFixtures + "bios/bios.dat", card() / "bios.dat");
  const pid_t pc = companion({"update"});
  awaitRequest();
  const ProgramRun r = run(idles(3) + "xE");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(waitExit(pc), 0);
  EXPECT_EQ(log(), "pclink: received \"Update BIOS\"\nbios update: mode 31\nend of application\n");
}

// On the terminal the keypad's letters arrive with their case reversed, Tab (scan
// code 15) is the previous-prompt key, and the keypad's own next-prompt, Enter and
// Escape keys have the scan codes 54, 23 and 55. The job goes to LPT1, not to a file.
TEST_F(TerminalModeTest, KeypadCaseSwapWithTheTerminalKeyCodes) {
  struct Case {
    const char* name;
    const char* keys;
    const char* printed;
  };
  const Case cases[] = {
      {"Enter after each prompt", "ab<Enter>Cd<Enter><Esc>E", "^XA^FDAB;cD;0041^FS^PQ2^XZ"},
      {"the keypad's own keys", "ab<scan 54>Cd<scan 23><scan 55>E", "^XA^FDAB;cD;0041^FS^PQ2^XZ"},
      {"Tab goes back to the first prompt", "ab<Tab>Cd<Enter>x<Enter><Esc>E",
       "^XA^FDcD;X;0041^FS^PQ2^XZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copyLabel();
    fs::remove(term() / "serial-cache");
    fs::remove(term() / "terminal.log");
    put(lpt1(), "");
    const ProgramRun r = run(c.keys);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(lpt1()), c.printed);
    EXPECT_FALSE(fs::exists(card() / "quillbox.job"));
    EXPECT_EQ(log(), "parallel port: enabled\nend of application\n");
  }
}

TEST_F(TerminalModeTest, WandSetUpFromTheSettingsFile) {
  struct Case {
    const char* ini;
    const char* log;
  };
  const Case cases[] = {
      {"WAND:1\r\n", "wand: mode 1\nend of application\n"},
      {"WAND:2\r\n", "wand: mode 0\nend of application\n"},
      {"WAND:3\r\n", "end of application\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    put(card() / "quillbox.ini", c.ini);
    fs::remove(term() / "terminal.log");
    EXPECT_EQ(run("E").status, 1);
    EXPECT_EQ(log(), c.log);
  }
}

TEST_F(TerminalModeTest, VersionQueriesFromTheCompanion) {
  struct Case {
    const char* command;
    const char* message;
    const char* reply;
  };
  const Case cases[] = {
      {"version", "Get QBX Version", "2.50;2"},
      {"bios", "Get BIOS Version", "510190"},
  };
  put(term() / "clock-step", "600\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(term() / "terminal.log");
    const pid_t pc = companion({c.command});
    awaitRequest();
    const ProgramRun r = run(idles(4) + "E");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(waitExit(pc), 0);
    EXPECT_EQ(slurp(dir_.path / "pclink.out"), std::string(c.reply) + "\n");
    EXPECT_EQ(log(), std::string("pclink: received \"") + c.message + "\"\npclink: sent \"" +
                         c.reply + "\"\nend of application\n");
    EXPECT_TRUE(fs::is_empty(term() / "pclink-out"));
  }
}

// The link's commands are compared with their letter case: this one gets no reply.
TEST_F(TerminalModeTest, LowerCaseMessageIsIgnored) {
  put(term() / "clock-step", "600\n");
  fs::create_directories(term() / "pclink-in");
  put(term() / "pclink-in" / "000001.msg", "get bios version\r\n");
  const ProgramRun r = run(idles(6) + "E");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(log(), "pclink: received \"get bios version\"\nend of application\n");
  EXPECT_TRUE(fs::is_empty(term() / "pclink-in"));
  EXPECT_TRUE(fs::is_empty(term() / "pclink-out"));
}

// The PC asks for a download while the label list is shown: no warning, the files land
// on the card under lower-case names, the pending serial number is written, and the
// terminal restarts (exit status 25).
TEST_F(TerminalModeTest, DownloadWhileALabelListIsShownEndsInARestart) {
  copyLabel();
  fs::copy_file(card() / "tag.hdr", card() / "box.hdr");
  put(term() / "clock-step", "600\n");
  put(term() / "serial-cache", block(kPendingSer0043, 1, 0, "mx5"));
  const pid_t pc = companion({"download", kFixtures + "labels"});
  awaitRequest();
  const ProgramRun r = run("<Down>" + idles(4));
  EXPECT_EQ(r.status, console::kExitRestart);
  EXPECT_EQ(waitExit(pc), 0);
  EXPECT_EQ(slurp(dir_.path / "pclink.out"), "download: 2 files\n");
  // The list was shown once; after the request nothing more waited for a key.
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_EQ(row(r.screens[0], 1), "\u2551box      \u2551");
  EXPECT_EQ(row(r.screens[0], 2), "\u2551tag      \u2551");
  EXPECT_EQ(slurp(card() / "new.hdr"), "HDR");
  EXPECT_EQ(slurp(card() / "new.tpt"), "TPT");
  const std::string from = fs::canonical(kFixtures + "labels").string();
  EXPECT_EQ(log(), "download: function 4 card A: 2 files from " + from + "\nrestart\n");
  EXPECT_EQ(slurp(card() / "ser.srl"), "0043");
  EXPECT_EQ(preserved(), kEmptySigned);
}

// "Download Labels" in the menu, confirmed: the terminal waits until the PC sends.
TEST_F(TerminalModeTest, DownloadFromTheMenuWaitsForThePc) {
  const pid_t p = start("Dy");
  ASSERT_TRUE(awaitLog("download: waiting for the PC"));
  const pid_t pc = companion({"download", kFixtures + "labels"});
  EXPECT_EQ(waitExit(pc), 0);
  EXPECT_EQ(slurp(dir_.path / "pclink.out"), "download: 2 files\n");
  const ProgramRun r = finish(p);
  EXPECT_EQ(r.status, console::kExitRestart);
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(row(r.screens[1], 1), "WARNING!");
  EXPECT_EQ(slurp(card() / "new.hdr"), "HDR");
}

// A pending value whose file is gone cannot be written before the restart: message
// 306, and the entry stays in the preserved memory for the next start.
TEST_F(TerminalModeTest, RestartKeepsWhatCannotBeWritten) {
  const std::string pending = block(std::string("gone\0"
                                                "0007\0",
                                                10),
                                    1, 0, "mx5");
  put(term() / "serial-cache", pending);
  put(term() / "clock-step", "600\n");
  const pid_t pc = companion({"download", kFixtures + "labels"});
  awaitRequest();
  const ProgramRun r = run(idles(4) + "x");
  EXPECT_EQ(r.status, console::kExitRestart);
  EXPECT_EQ(waitExit(pc), 0);
  ASSERT_GE(r.screens.size(), 1u);
  EXPECT_NE(r.screens.back().find("306: "), std::string::npos) << r.screens.back();
  EXPECT_FALSE(fs::exists(card() / "gone.srl"));
  EXPECT_EQ(preserved(), pending);
}

TEST_F(TerminalModeTest, DownloadWithoutACardIsRefused) {
  put(term() / "cards", "");
  put(term() / "clock-step", "600\n");
  const pid_t pc = companion({"download", kFixtures + "labels"});
  awaitRequest();
  const ProgramRun r = run(idles(4) + "xE");
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.screens.size(), 1u);
  EXPECT_EQ(row(r.screens[0], 2), "Unable to detect any memory cards");
  EXPECT_EQ(waitExit(pc), 2);
  EXPECT_EQ(slurp(dir_.path / "pclink.out"), "download: failed: not carried out\n");
  EXPECT_FALSE(fs::exists(card() / "new.hdr"));
}

TEST_F(TerminalModeTest, StatusScreenWithCardsInSlotsOneAndTwoShowsCardB) {
  put(term() / "cards", "B 256\r\nC 512 1\r\n");
  const ProgramRun r = run("<Down><Down><Down><Enter>xE");
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.screens.size(), 5u);
  const std::string& s = r.screens[4];
  EXPECT_EQ(row(s, 0), "System Status");
  EXPECT_EQ(row(s, 1), "Model: K7");
  EXPECT_EQ(row(s, 2), "BIOS: 01.90");
  EXPECT_EQ(row(s, 3), "Version: 2.50");
  EXPECT_EQ(row(s, 5), "Memory Card B: 256K");
}

// On the terminal the prompt screen marks prompts hidden above with byte 217 and
// prompts hidden below with byte 218; a PC shows the arrows 30 and 31 instead.
TEST_F(TerminalModeTest, HiddenPromptGlyphsOfTheTerminalDisplay) {
  for (const char* f : {"ten.hdr", "ten.tpt"}) {
    fs::copy_file(std::string(QUILLBOX_FIXTURES) + "/interactive/" + f, card() / f);
  }
  std::string keys;
  for (int i = 0; i < 8; ++i) keys += "<Down>";
  const ProgramRun r = run(keys + "<scan 55>E");
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.screens.size(), 9u);
  const std::string above = "\u2518", below = "\u250c";  // display bytes 217 and 218
  EXPECT_EQ(row(r.screens[0], 0), "Field 1: v1");
  EXPECT_EQ(row(r.screens[0], 7), below + "          Field 8: v8");
  // Down on the bottom row scrolls by one: prompts hidden above and below.
  EXPECT_EQ(row(r.screens[8], 0), above + "          Field 2: v2");
  EXPECT_EQ(row(r.screens[8], 7), below + "          Field 9: v9");
}

// After a job the new serial number waits in the preserved memory, not in the file.
// The run is killed while it waits in "Download Labels" for the PC; the next run
// prints on from the pending value, and its shutdown writes the file.
TEST_F(TerminalModeTest, PendingSerialNumberSurvivesAKill) {
  copyLabel();
  const pid_t first = start("ab<Enter>Cd<Enter><Esc>Dy");
  ASSERT_TRUE(awaitLog("download: waiting for the PC"));
  EXPECT_EQ(slurp(card() / "ser.srl"), "0041");
  EXPECT_EQ(preserved(), block(kPendingSer0043, 1, 0, "mx5"));
  ::kill(first, SIGKILL);
  EXPECT_EQ(waitExit(first), -1);

  put(lpt1(), "");
  const ProgramRun r = run("ab<Enter>Cd<Enter><Esc>E");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(lpt1()), "^XA^FDAB;cD;0043^FS^PQ2^XZ");
  EXPECT_EQ(slurp(card() / "ser.srl"), "0045");
  EXPECT_EQ(preserved(), kEmptySigned);
}

// The idle flush of the main menu's wait, on the simulated clock: 600 ms a reading,
// about 1.2 seconds for each look that finds no key.
TEST_F(TerminalModeTest, IdleFlushAfterTenMinutes) {
  struct Case {
    const char* name;
    int looks;
    const char* file;
  };
  const Case cases[] = {
      {"nine minutes: still pending", 450, "0041"},
      {"eleven minutes: written", 550, "0043"},
  };
  put(term() / "clock-step", "600\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copyLabel();
    fs::remove(term() / "serial-cache");
    fs::remove(term() / "terminal.log");
    const pid_t p = start("ab<Enter>Cd<Enter><Esc>" + idles(c.looks) + "Dy");
    ASSERT_TRUE(awaitLog("download: waiting for the PC"));
    EXPECT_EQ(slurp(card() / "ser.srl"), c.file);
    ::kill(p, SIGKILL);
    waitExit(p);
  }
}

// A CommWatch field read from a scale on COM1, a pseudo-terminal whose master side
// this test plays: the weight fills the prompt and is printed on LPT1.
TEST_F(TerminalModeTest, ScaleOnItsSerialPortFillsThePrompt) {
  for (const char* f : {"weigh.hdr", "weigh.tpt", "scale.cmw"}) {
    fs::copy_file(kFixtures + "scale/" + f, card() / f);
  }
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  // The scale's answer waits for the program's request.
  const std::string weight = "12.5 kg\r\n";
  ASSERT_EQ(::write(master, weight.data(), weight.size()), static_cast<ssize_t>(weight.size()));
  const ProgramRun r =
      finish(start("<Enter><Enter><Esc><Esc>E", {std::string("QUILLBOX_COM1=") + name}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(lpt1()), "<W=12.5 kg;Q=1\r\n");
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string asked(16, '\0');
  const ssize_t n = ::read(master, asked.data(), asked.size());
  EXPECT_EQ(asked.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), "W\r");
  ::close(master);
  ::close(slave);
}

// Start-up's check of the preserved memory: a block without "mx5" (letter case
// ignored) or with a status other than 0 and 1 is emptied; an intact one is kept, and
// its pending value is written at shutdown.
TEST_F(TerminalModeTest, PreservedBlockIsValidatedAtStart) {
  struct Case {
    const char* name;
    std::string block;
    const char* file;
  };
  const Case cases[] = {
      {"intact", block(kPendingSer0043, 1, 0, "mx5"), "0043"},
      {"signature in capitals", block(kPendingSer0043, 1, 0, "MX5"), "0043"},
      {"other signature", block(kPendingSer0043, 1, 0, "mx4"), "0041"},
      {"status 2", block(kPendingSer0043, 1, 2, "mx5"), "0041"},
      {"a file too short to hold a block", "ser", "0041"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(kFixtures + "card/ser.srl", card() / "ser.srl",
                  fs::copy_options::overwrite_existing);
    put(term() / "serial-cache", c.block);
    const ProgramRun r = run("E");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(card() / "ser.srl"), c.file);
    EXPECT_EQ(preserved(), kEmptySigned);
  }
}

TEST_F(TerminalModeTest, AFolderThatCannotBeMadeLeavesThePcMode) {
  put(dir_.path / "plain", "");
  put(card() / "keys.txt", "<Down><Down><Down><Enter>xE");
  const pid_t p = spawn({QUILLBOX_BINARY},
                        {"QUILLBOX_TERMINAL=" + (dir_.path / "plain").string(),
                         "QUILLBOX_KEYS=keys.txt", "QUILLBOX_SCREENS=screens.txt"},
                        card(), "program");
  const ProgramRun r = finish(p);
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.screens.size(), 5u);
  EXPECT_EQ(row(r.screens[4], 1), "Model: XXXX");
  EXPECT_EQ(slurp(card() / "program.err"), "QUILLBOX_TERMINAL: " + (dir_.path / "plain").string() +
                                               " cannot be used as a folder; running as on a PC\n");
}

// The key-script names that terminal-mode scripts need: the keypad's own scan codes
// and a look at the keyboard that finds no key.
TEST(TerminalSimulation, KeyScriptScanCodesAndIdleLooks) {
  std::deque<console::ScriptKey> keys;
  console::parseKeyScript("<scan 54><SCAN 0><idle><scan 256><scan>", keys);
  const std::string rest = "<scan 256><scan>";
  ASSERT_EQ(keys.size(), 3u + rest.size());
  EXPECT_EQ(keys[0].keyClass, console::KeyExtended);
  EXPECT_EQ(keys[0].key, 54);
  EXPECT_EQ(keys[1].keyClass, console::KeyExtended);
  EXPECT_EQ(keys[1].key, 0);
  EXPECT_EQ(keys[2].keyClass, -1);
  // Names that are not keys are typed as they stand.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    EXPECT_EQ(keys[3 + i].keyClass, console::KeyOrdinary);
    EXPECT_EQ(keys[3 + i].key, rest[i]);
  }
}

// The cards file, read through the services of a simulation started in this process.
TEST(TerminalSimulation, CardsFile) {
  apptest::TempDirectory dir("quillbox_terminal_cards");
  ASSERT_EQ(console::startTerminalSimulationIn((dir.path / "term").string()), 1);
  std::ofstream(dir.path / "term" / "cards") << "# slot size type\n"
                                                "b 128 2\r\n"
                                                "2 64\n"
                                                "A64\n"
                                                "D 32\n";
  struct Case {
    int card;
    int present;
    int type;
    int size;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1, 1, 2, 128}, {2, 1, 0, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    int type = -1, size = -1;
    EXPECT_EQ(console::cardPresent(c.card) == 0, c.present == 1);
    EXPECT_EQ(console::cardInfo(c.card, type, size) == 0, c.present == 1);
    if (c.present) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(size, c.size);
    }
  }
  console::stopTerminalSimulation();
  EXPECT_EQ(console::isDesktop(), 1);
}

TEST(TerminalSimulation, BiosIdentificationFile) {
  apptest::TempDirectory dir("quillbox_terminal_bios");
  ASSERT_EQ(console::startTerminalSimulationIn((dir.path / "term").string()), 1);
  EXPECT_EQ(console::isDesktop(), 0);
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    int result;
    const char* id;
  };
  const Case cases[] = {
      {"no file", nullptr, console::kTerminalServiceFailed, ""},
      {"six characters", "510190\r\n", 0, "510190"},
      {"a blank is a character", "51 725", 0, "51 725"},
      {"too short", "5101\n", console::kTerminalServiceFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.path / "term" / "bios.id");
    if (c.content) std::ofstream(dir.path / "term" / "bios.id") << c.content;
    FixedText<6> id;
    EXPECT_EQ(console::getBiosIdentification(id), c.result);
    if (c.result == 0) {
      EXPECT_EQ(id.view(), c.id);
    }
  }
  console::stopTerminalSimulation();
}

}  // namespace

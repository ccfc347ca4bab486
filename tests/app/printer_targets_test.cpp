// Printer targets end to end: the built program prints a label set with /PCPORT to a
// network printer (a TCP listener inside the test that plays it), to a print queue
// (a fake lp on the PATH that records its arguments and input) and to a plain file,
// and each must receive byte for byte what the job file holds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "interactive_support.h"
#include "output/network_printer.h"

namespace {

namespace fs = std::filesystem;
using apptest::slurp;
using testprinter::NetworkPrinter;

void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

struct ProgramRun {
  int status = -1;
  std::string err;
  std::string screens;
  std::string job;
  double seconds = 0;
};

// Runs the program in dir with the arguments, extra environment (NAME=VALUE) and the
// keys (as typed); the port switches of the test's own environment are removed.
ProgramRun runProgram(const fs::path& dir, const std::string& args,
                      const std::vector<std::string>& env, const std::string& keys) {
  put(dir / "keys.txt", apptest::typed(keys));
  std::string command = "cd '" + dir.string() +
                        "' && rm -f screens.txt quillbox.job && exec env -u QUILLBOX_COM1 "
                        "-u QUILLBOX_COM2 -u QUILLBOX_COM3 -u QUILLBOX_LPT1 -u QUILLBOX_TERMINAL";
  for (const std::string& e : env) command += " '" + e + "'";
  command +=
      " QUILLBOX_KEYS=keys.txt QUILLBOX_SCREENS=screens.txt "
      "QUILLBOX_CLOCK=2024-03-05T10:20:30 /usr/bin/timeout 60 '" QUILLBOX_BINARY "' " +
      args + " </dev/null >out.txt 2>err.txt";
  ProgramRun r;
  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(command.c_str());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = slurp(dir / "err.txt");
  r.screens = slurp(dir / "screens.txt");
  r.job = slurp(dir / "quillbox.job");
  return r;
}

class PrinterTargetsTest : public ::testing::Test {
 protected:
  // A fresh copy of the shipping label set. Each of its two records is a job of its
  // own; with large jobs each prints 450 labels (about 200 KB, far more than the
  // socket buffers hold).
  fs::path labelSet(const std::string& name, bool large = false) {
    const fs::path d = dir_.path / name;
    fs::copy(std::string(QUILLBOX_SOURCE_DIR) + "/examples/zpl-shipping", d,
             fs::copy_options::recursive);
    if (large) {
      std::string cmd = slurp(d / "ship.cmd");
      const std::string article = ",590123412345,";
      for (std::size_t at = cmd.find(article); at != std::string::npos;
           at = cmd.find(article, at + 1)) {
        const std::size_t from = at + article.size();
        cmd.replace(from, cmd.find('\n', from) - from, "450");
      }
      put(d / "ship.cmd", cmd);
    }
    return d;
  }
  // What the job file of the label set holds.
  std::string jobFile(bool large = false) {
    const fs::path d = labelSet("reference", large);
    const ProgramRun r = runProgram(d, "/CMD ship.cmd", {}, "");
    EXPECT_EQ(r.status, 1);
    fs::remove_all(d);
    return r.job;
  }
  void settingsFile(const fs::path& d, const std::string& lines) {
    put(d / "quillbox.ini", "COM1:9600:8:0:1:0:0\r\n" + lines);
  }
  apptest::TempDirectory dir_{"quillbox_printer_targets"};
};

TEST_F(PrinterTargetsTest, ANetworkPrinterGetsTheJobFileByteForByte) {
  const std::string expected = jobFile();
  ASSERT_GT(expected.size(), 1000u);
  struct Case {
    const char* name;
    int family;
    const char* iniHost;     // in the settings file ("" none)
    const char* switchHost;  // in QUILLBOX_COM1 ("" none)
  };
  const Case cases[] = {
      {"settings file line", AF_INET, "127.0.0.1", ""},
      {"host name", AF_INET, "localhost", ""},
      {"the switch wins over the settings file", AF_INET, "", "127.0.0.1"},
      {"IPv6 in brackets", AF_INET6, "[::1]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkPrinter printer(NetworkPrinter::TakesAll, c.family);
    if (!printer.ready()) {
      ASSERT_EQ(c.family, AF_INET6) << "no loopback listener";
      continue;  // a machine without IPv6
    }
    const fs::path d = labelSet(c.name);
    std::vector<std::string> env;
    std::string ini;
    if (*c.iniHost)
      ini = "Port COM1 = socket://" + std::string(c.iniHost) + ":" + printer.port() + "\r\n";
    if (*c.switchHost) {
      ini = "Port COM1 = queue:none\r\n";
      env.push_back("QUILLBOX_COM1=socket://" + std::string(c.switchHost) + ":" + printer.port());
    }
    settingsFile(d, ini);
    const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", env, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(printer.connections().size(), 2u);  // one for each record's job
    EXPECT_TRUE(printer.everything() == expected) << printer.everything().size();
    EXPECT_FALSE(fs::exists(d / "quillbox.job"));
  }
}

// An XML request names its printers: with /PCPORT each label goes to the target of
// its "Printer" line, whatever port the label names; without it, to the job file.
TEST_F(PrinterTargetsTest, AnXmlRequestPrintsToThePrintersItNames) {
  NetworkPrinter dock3(NetworkPrinter::TakesAll);
  NetworkPrinter dock4(NetworkPrinter::TakesAll);
  ASSERT_TRUE(dock3.ready() && dock4.ready());
  const std::string printers =
      "Port COM1 = queue:none\r\nPrinter dock3 = socket://127.0.0.1:" + dock3.port() +
      "\r\nPrinter Dock4 = socket://127.0.0.1:" + dock4.port() + "\r\n";
  auto request = [](const char* secondPrinter) {
    return std::string(
               "<labels _FORMAT='ship' _PRINTERNAME='dock3'>"
               "<label><variable name='ShipTo'>Acme Ltd</variable></label>"
               "<label _PRINTERNAME='") +
           secondPrinter + "'><variable name='ShipTo'>Harbour Supplies</variable></label></labels>";
  };

  const fs::path reference = labelSet("reference");
  settingsFile(reference, printers);
  put(reference / "order.xml", request("DOCK3"));
  const ProgramRun toJobFile = runProgram(reference, "/CMD order.xml", {}, "");
  EXPECT_EQ(toJobFile.err, "");
  ASSERT_NE(toJobFile.job.find("Harbour Supplies"), std::string::npos);

  const fs::path one = labelSet("one printer");
  settingsFile(one, printers);
  put(one / "order.xml", request("DOCK3"));
  const ProgramRun onePrinter = runProgram(one, "/PCPORT /CMD order.xml", {}, "");
  EXPECT_EQ(onePrinter.err, "");
  EXPECT_FALSE(fs::exists(one / "quillbox.job"));
  EXPECT_TRUE(dock3.everything() == toJobFile.job) << dock3.everything().size();

  NetworkPrinter again(NetworkPrinter::TakesAll);
  const fs::path two = labelSet("two printers");
  settingsFile(two, "Port COM1 = queue:none\r\nPrinter dock3 = socket://127.0.0.1:" + again.port() +
                        "\r\nPrinter Dock4 = socket://127.0.0.1:" + dock4.port() + "\r\n");
  put(two / "order.xml", request("dock4"));
  const ProgramRun twoPrinters = runProgram(two, "/PCPORT /CMD order.xml", {}, "");
  EXPECT_EQ(twoPrinters.err, "");
  const std::string first = again.everything();
  const std::string second = dock4.everything();
  EXPECT_NE(first.find("Acme Ltd"), std::string::npos);
  EXPECT_EQ(first.find("Harbour Supplies"), std::string::npos);
  EXPECT_NE(second.find("Harbour Supplies"), std::string::npos);
  EXPECT_EQ(second.find("Acme Ltd"), std::string::npos);
}

// The printer's window stays shut while it is busy: the program waits, nothing is
// dropped. (Should the machine ever be so slow that the prompt appears, "y" goes on.)
TEST_F(PrinterTargetsTest, ASlowPrinterIsWaitedForAndGetsEveryByte) {
  const std::string expected = jobFile(true);
  ASSERT_GT(expected.size(), 300000u);
  NetworkPrinter printer(NetworkPrinter::ReadsSlowly);
  ASSERT_TRUE(printer.ready());
  const fs::path d = labelSet("slow", true);
  // 30 s without a byte taken before the prompt: far beyond any pause of the reader.
  settingsFile(d, "Port COM1 = socket://127.0.0.1:" + printer.port() + "\r\nPort Timeout = 30\r\n");
  const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", {}, std::string(20, 'y'));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(printer.connections().size(), 2u);
  EXPECT_TRUE(printer.everything() == expected) << printer.everything().size();
}

// A printer that closes every connection: each Retry connects again; No ends the job.
// The second record's job asks once more, and the used-up keys give up.
TEST_F(PrinterTargetsTest, APrinterThatClosesAtOnceEndsInThePrompt) {
  NetworkPrinter printer(NetworkPrinter::ClosesAtOnce);
  ASSERT_TRUE(printer.ready());
  const fs::path d = labelSet("closes", true);
  settingsFile(d, "Port COM1 = socket://127.0.0.1:" + printer.port() + "\r\n");
  const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", {}, "yyn");
  EXPECT_EQ(r.status, 5);  // a job of the command file failed
  EXPECT_EQ(printer.connections().size(), 4u);
  EXPECT_EQ(count(r.screens, "Printer Not Ready."), 4);
}

// Nobody listens: the port will not open, the prompt appears before anything is sent
// (twice for the first record's job, once for the second's).
TEST_F(PrinterTargetsTest, ARefusedConnectionAsksAndRetryTriesAgain) {
  sockaddr_in a{};
  const int taken = testprinter::boundLoopbackSocket(a);  // bound, no listen
  ASSERT_GE(taken, 0);
  const fs::path d = labelSet("refused");
  settingsFile(d, "Port COM1 = socket://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\r\n");
  const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", {}, "yn");
  ::close(taken);
  EXPECT_EQ(r.status, 5);  // a job of the command file failed
  EXPECT_EQ(count(r.screens, "Printer Not Ready."), 3);
  EXPECT_EQ(r.screens.find("complete"), std::string::npos);  // no job ever started
}

// A target that cannot be reached is named with the cause, for the calling program on
// standard error and on the retry screen where it fits the rows; nobody answers the
// prompt, so the first job fails and the command file stops there, naming the cause
// again.
TEST_F(PrinterTargetsTest, AnUnreachableTargetIsNamedWithTheCause) {
  sockaddr_in a{};
  const int taken = testprinter::boundLoopbackSocket(a);  // bound, no listen
  ASSERT_GE(taken, 0);
  const std::string socket = "socket://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  const struct {
    std::string target;
    std::string cause;
  } kTargets[] = {
      {socket, socket + ": Connection refused"},
      {"/nonexistent/usb/lp0", "/nonexistent/usb/lp0: No such file or directory"},
  };
  int n = 0;
  for (const auto& c : kTargets) {
    SCOPED_TRACE(c.target);
    const fs::path d = labelSet("unreachable-" + std::to_string(++n));
    const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", {"QUILLBOX_COM1=" + c.target}, "");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(count(r.err, "\nPrinter Not Ready: " + c.cause + "\n"), 1) << r.err;
    EXPECT_NE(r.err.find("\nThe printer gave up: COM1: " + c.cause + "; the command file stops"),
              std::string::npos)
        << r.err;
    // The screen's rows below the prompt take the cause, broken at a blank.
    const std::string tail = c.cause.substr(c.cause.find(": ") + 2);
    EXPECT_NE(r.screens.find(tail), std::string::npos) << r.screens;
  }
  ::close(taken);
}

// A printer that does not answer: the connect gives up after "Port Timeout" seconds
// (the listener's queue is full, so its SYNs go unanswered) and the prompt appears.
TEST_F(PrinterTargetsTest, APrinterThatDoesNotAnswerTimesOutIntoThePrompt) {
  sockaddr_in a{};
  const int full = testprinter::boundLoopbackSocket(a);
  ASSERT_GE(full, 0);
  ASSERT_EQ(::listen(full, 0), 0);
  const int first = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(first, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const fs::path d = labelSet("timeout");
  settingsFile(d, "Port COM1 = socket://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) +
                      "\r\nPort Timeout = 1\r\n");
  const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", {}, "n");
  ::close(first);
  ::close(full);
  EXPECT_EQ(r.status, 5);                                // a job of the command file failed
  EXPECT_EQ(count(r.screens, "Printer Not Ready."), 2);  // each record's job once
  EXPECT_GE(r.seconds, 2.0);
}

// The fake lp records its arguments and its standard input; FAKE_LP=late fails after
// reading the job, FAKE_LP=early before reading anything.
class PrintQueueTest : public PrinterTargetsTest {
 protected:
  void SetUp() override {
    bin_ = dir_.path / "bin";
    fs::create_directories(bin_);
    put(bin_ / "lp",
        "#!/bin/sh\n"
        "[ \"$FAKE_LP\" = early ] && { echo 'lp: Error - queue not found.' >&2; exit 2; }\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$FAKE_LP_DIR/argv\"\n"
        "cat >> \"$FAKE_LP_DIR/stdin\"\n"
        "echo 'request id is labels-1 (0 file(s))'\n"
        "[ \"$FAKE_LP\" = late ] && { echo 'lp: The printer or class does not exist.' >&2; "
        "exit 3; }\n"
        "exit 0\n");
    fs::permissions(bin_ / "lp", fs::perms::owner_all);
  }
  std::vector<std::string> env(const std::string& mode) {
    return {"PATH=" + bin_.string() + ":/usr/bin:/bin", "FAKE_LP_DIR=" + dir_.path.string(),
            "FAKE_LP=" + mode};
  }
  fs::path bin_;
};

TEST_F(PrintQueueTest, TheQueueGetsTheJobRawThroughLpWithoutAShell) {
  const std::string expected = jobFile();
  const fs::path d = labelSet("queue");
  settingsFile(d, "Port COM1 = queue:lab;touch${IFS}pwned\r\n");
  const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", env("ok"), "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const std::string args = "-d\nlab;touch${IFS}pwned\n-o\nraw\n";
  EXPECT_EQ(slurp(dir_.path / "argv"), args + args);  // one lp for each record's job
  EXPECT_TRUE(slurp(dir_.path / "stdin") == expected);
  EXPECT_FALSE(fs::exists(d / "pwned"));
  EXPECT_EQ(slurp(d / "out.txt"), "");  // lp's own chatter is not the program's output
}

// Records that come through a pipe are printed as they arrive: a record's job goes
// out once the line after it is in (the program reads one record ahead), without
// waiting for a block's worth of the records after it or for the writer to finish.
TEST_F(PrintQueueTest, RecordsFromAPipeArePrintedAsTheyArrive) {
  const fs::path d = labelSet("pipe");
  settingsFile(d, "Port COM1 = queue:labels\r\n");
  put(d / "pipe.cmd",
      "LABELNAME = ship\nDATATYPE = DELIMITED\nFIELD = ShipTo\nFIELD = City\nFIELD = EAN\n"
      "FIELD = LABELCOUNT\nLABELDATA = records.fifo\n");
  const fs::path fifo = d / "records.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProgramRun r;
  std::thread program([&] { r = runProgram(d, "/PCPORT /CMD pipe.cmd", env("ok"), ""); });
  // The writer's end opens once the program reads the pipe.
  int fd = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
    fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool firstJobBeforeTheEnd = false;
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, 0);
    const std::string records =
        "Corvane Logistics,Rotterdam NL,590123412345,2\nHarbour Supplies,Hamburg "
        "DE,590123412345,1\n";
    EXPECT_EQ(::write(fd, records.data(), records.size()), static_cast<ssize_t>(records.size()));
    const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!firstJobBeforeTheEnd && std::chrono::steady_clock::now() < wait) {
      firstJobBeforeTheEnd = !slurp(dir_.path / "argv").empty();
      if (!firstJobBeforeTheEnd) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(::write(fd, ";\n", 2), 2);
    ::close(fd);
  }
  program.join();
  ASSERT_GE(fd, 0) << "the program never opened the pipe";
  EXPECT_TRUE(firstJobBeforeTheEnd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count(slurp(dir_.path / "argv"), "-d\n"), 2);  // one lp for each record's job
}

TEST_F(PrintQueueTest, AFailedLpIsReportedWithItsStatusAndErrors) {
  struct Case {
    const char* mode;
    bool large;
    const char* message;
  };
  const Case cases[] = {
      {"late", false, "queue:labels: lp exit status 3: lp: The printer or class does not exist.\n"},
      {"early", true, "queue:labels: lp exit status 2: lp: Error - queue not found.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path d = labelSet(c.mode, c.large);
    settingsFile(d, "Port COM1 = queue:labels\r\n");
    const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", env(c.mode), "");
    EXPECT_EQ(r.status, 5);  // a job of the command file failed
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(count(r.screens, "Printer Not Ready."), 0);
  }
}

TEST_F(PrintQueueTest, LpThatCannotBeStartedIsAPortThatWillNotOpen) {
  const fs::path d = labelSet("nolp");
  settingsFile(d, "Port COM1 = queue:labels\r\n");
  std::vector<std::string> e = env("ok");
  e[0] = "PATH=" + (dir_.path / "nothing").string();
  const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", e, "xn");
  EXPECT_EQ(r.status, 5);  // a job of the command file failed
  EXPECT_NE(r.err.find("queue:labels: lp cannot be started (No such file or directory)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count(r.screens, "Printer Not Ready."), 2);
}

// A plain file as a serial port's device path is written as a file.
TEST_F(PrinterTargetsTest, APlainFileAsTheDevicePathGetsTheJob) {
  const std::string expected = jobFile();
  const fs::path d = labelSet("file");
  put(dir_.path / "usb-lp0", "");
  settingsFile(d, "Port COM1 = " + (dir_.path / "usb-lp0").string() + "\r\n");
  const ProgramRun r = runProgram(d, "/PCPORT /CMD ship.cmd", {}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(slurp(dir_.path / "usb-lp0") == expected);
}

// An interactive print to a network printer sends what the same keys write to the
// job file.
TEST_F(PrinterTargetsTest, InteractivePrintingReachesTheNetworkPrinter) {
  const fs::path d = dir_.path / "interactive";
  fs::create_directories(d);
  apptest::copyFixtures(d, {"one.hdr", "one.tpt"});
  put(d / "quillbox.ini", "WAND:0\r\n");
  const ProgramRun reference = runProgram(d, "", {}, "<Enter><Esc>e");
  ASSERT_EQ(reference.job, "^XALot=L100;Q=2;^XZ");
  NetworkPrinter printer(NetworkPrinter::TakesAll);
  ASSERT_TRUE(printer.ready());
  put(d / "quillbox.ini", "WAND:0\r\nPort COM1 = socket://127.0.0.1:" + printer.port() + "\r\n");
  const ProgramRun r = runProgram(d, "/PCPORT", {}, "<Enter><Esc>e");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(printer.everything(), reference.job);
}

// The status screen's Down key shows every port's target: the settings file's, the
// switch's over it, the defaults.
TEST_F(PrinterTargetsTest, TheStatusScreenShowsEachPortsTarget) {
  const fs::path d = dir_.path / "status";
  fs::create_directories(d);
  put(d / "quillbox.ini",
      "Port LPT1 = socket://10.0.0.5:9100\r\nPort COM2 = queue:labels\r\n"
      "Port COM3 = /dev/usb/lp0\r\n");
  const ProgramRun r =
      runProgram(d, "", {"QUILLBOX_COM2=/dev/ttyUSB0"}, "<Down><Down><Down><Enter><Down>");
  EXPECT_EQ(r.status, 1);
  const std::size_t page = r.screens.find("Printer Ports");
  ASSERT_NE(page, std::string::npos) << r.screens;
  const std::size_t status = r.screens.rfind("System Status", page);
  ASSERT_NE(status, std::string::npos);
  EXPECT_NE(r.screens.find(" Down: printer ports ", status), std::string::npos);
  std::istringstream rows(r.screens.substr(page));
  std::string row;
  std::vector<std::string> shown;
  for (int i = 0; i < 5 && std::getline(rows, row); ++i) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    shown.push_back(row);
  }
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Printer Ports", " COM1: /dev/ttyS0", " COM2: /dev/ttyUSB0",
                                      " COM3: /dev/usb/lp0", " LPT1: socket://10.0.0.5:9100"}));
}

}  // namespace

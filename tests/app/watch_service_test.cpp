// The print service run as a warehouse system uses it: "quillbox /WATCH DIR" started in a
// label set, command files written into DIR while it runs. Every wait below is for a
// file to appear and has a deadline far beyond any real run, so a slow machine only
// makes the test slower.
#include "app/watch_service.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/text.h"
#include "output/network_printer.h"
#include "support/program_run.h"

namespace {

using namespace batchtest;
namespace fs = std::filesystem;

const std::string kBatchFixtures = std::string(QUILLBOX_FIXTURES) + "/batch/";
constexpr auto kDeadline = std::chrono::seconds(100);

// Waits until ready() holds; false when the deadline passed first.
bool waitUntil(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int countFiles(const std::string& folder, const std::string& suffix) {
  int n = 0;
  if (!fs::is_directory(folder)) return 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      ++n;
    }
  }
  return n;
}

struct timespec changeTime(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ctim;
}

// File times advance in clock ticks: waits until a file written now gets a later change
// time than path, so that the next file written counts as arriving after it.
void waitForNewerChangeTime(const std::string& path, const std::string& probe) {
  const struct timespec then = changeTime(path);
  ASSERT_TRUE(waitUntil([&] {
    writeFile(probe, "x");
    const struct timespec now = changeTime(probe);
    return now.tv_sec > then.tv_sec || (now.tv_sec == then.tv_sec && now.tv_nsec > then.tv_nsec);
  }));
}

// A label set with a folder "in" to watch beside it, both in a fresh directory.
struct ServiceDirs {
  std::string root;
  std::string set;  // the label set, the service's current directory
  std::string in;   // the watched folder

  explicit ServiceDirs(const std::string& exampleFolder = "") {
    root = makeTempDirectory();
    set = root + "/set";
    in = root + "/in";
    if (exampleFolder.empty()) {
      fs::create_directory(set);
      for (const char* name : {"tag.hdr", "tag.tpt"}) {
        writeFile(set + "/" + name, readFile(kBatchFixtures + name));
      }
      writeFile(set + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\n");
    } else {
      fs::copy(std::string(QUILLBOX_SOURCE_DIR) + "/examples/" + exampleFolder, set,
               fs::copy_options::recursive);
    }
    ::mkdir(in.c_str(), 0750);
  }
  ~ServiceDirs() { removeDirectory(root); }

  // Writes a command file into the watched folder (opened, written, closed).
  void drop(const std::string& name, const std::string& commands) const {
    writeFile(in + "/" + name, commands);
  }
  bool isIn(const std::string& folder, const std::string& name) const {
    return exists(in + "/" + folder + "/" + name);
  }
  std::string log(const std::string& folder, const std::string& name) const {
    return readFile(in + "/" + folder + "/" + name + ".log");
  }
  std::string messages() const { return readFile(root + "/stderr.txt"); }
};

// The service process, with standard error in the directory's stderr.txt.
struct Service {
  pid_t pid = -1;

  // Starts the service and, unless it is expected to refuse, waits until it watches.
  explicit Service(const ServiceDirs& dirs, const std::string& folder = "",
                   const char* extraSwitch = nullptr) {
    const std::string watched = folder.empty() ? dirs.in : folder;
    const std::string errors = dirs.root + "/stderr.txt";
    pid = ::fork();
    if (pid == 0) {
      if (::chdir(dirs.set.c_str()) != 0) ::_exit(127);
      ::setenv("QUILLBOX_CLOCK", "2024-03-05T10:20:30", 1);
      ::unsetenv("QUILLBOX_KEYS");
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int none = ::open("/dev/null", O_RDWR);
      ::dup2(none, 0);
      ::dup2(none, 1);
      ::dup2(err, 2);
      ::execl(QUILLBOX_BINARY, "quillbox", "/WATCH", watched.c_str(), extraSwitch,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (folder.empty()) {
      EXPECT_TRUE(waitUntil(
          [&] { return dirs.messages().find("/WATCH: watching ") != std::string::npos; }));
    }
  }
  ~Service() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Sends the signal and returns the exit status (-1 when it did not exit normally).
  int stop(int sig = SIGTERM) {
    ::kill(pid, sig);
    return wait();
  }
  int wait() {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    pid = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
};

// One line of the tag label's job.
std::string tagJob(const std::string& name, const char* quantity = "1") {
  return "<N=" + name + ";P=0.00;C= ;D=24.03.05;Q=" + quantity + "\r\n";
}

// The shipping example's command file with other cartons.
std::string shipCommands(const std::string& shipTo, int cartons) {
  return "LABELNAME = ship\nDATATYPE = DELIMITED\nFIELD = ShipTo\nFIELD = City\nFIELD = SSCC\n"
         "FIELD = EAN\nFIELD = LABELCOUNT\nLABELDATA = THISFILE\n" +
         shipTo + ",Rotterdam NL,00006141411234567890,590123412345," + std::to_string(cartons) +
         "\n;\n";
}

// Files dropped one by one print as the same files run by "/CMD" one after another:
// each starts afresh (the label's set-up part again), the job file gathers every
// job, and the serial-number file moves on across the files.
TEST(WatchService, FilesDroppedOneByOnePrintAsCommandRunsWould) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"order-1.cmd", shipCommands("Corvane Logistics", 2)},
      {"order-2.cmd", shipCommands("Harbour Supplies", 1)},
      {"order-3.cmd", "LABELNAME = ship\nShipTo = \"Dock 4\"\nLABELQUANTITY = 3\n"},
  };
  ServiceDirs reference("zpl-shipping");
  std::string referenceJob;
  for (const auto& [name, commands] : files) {
    writeFile(reference.set + "/" + name, commands);
    referenceJob += runProgram(reference.set, name).job;
  }

  ServiceDirs dirs("zpl-shipping");
  Service service(dirs);
  dirs.drop(".order-4.cmd", files[0].second);  // a hidden name: never taken
  for (const auto& [name, commands] : files) {
    dirs.drop(name, commands);
    ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", name + ".log"); })) << dirs.messages();
  }
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), referenceJob);
  EXPECT_EQ(readFile(dirs.set + "/shipser.srl"), readFile(reference.set + "/shipser.srl"));
  EXPECT_EQ(readFile(dirs.in + "/done/order-1.cmd"), files[0].second);
  const std::string log = dirs.log("done", "order-3.cmd");
  const std::string head =
      "started 2024-03-05 10:20:30 order-3.cmd\njob: 3 labels of ship.hdr delivered; serial "
      "numbers shipser 000103 to 000105\nended 2024-03-05 10:20:30: done, 3 labels, ";
  EXPECT_EQ(log.substr(0, head.size()), head);
  EXPECT_EQ(log.substr(log.size() - 3), " s\n");
  EXPECT_TRUE(exists(dirs.in + "/.order-4.cmd"));
  EXPECT_EQ(countFiles(dirs.in + "/processing", ""), 0);
  EXPECT_EQ(countFiles(dirs.in + "/failed", ""), 0);
  const std::string messages = dirs.messages();
  const std::size_t first = messages.find("done order-1.cmd 2 labels ");
  const std::size_t second = messages.find("done order-2.cmd 1 label ");
  const std::size_t third = messages.find("done order-3.cmd 3 labels ");
  EXPECT_NE(first, std::string::npos) << messages;
  EXPECT_LT(first, second) << messages;
  EXPECT_LT(second, third) << messages;
  EXPECT_NE(third, std::string::npos) << messages;
}

TEST(WatchService, BurstOfAThousandPrintsEachOnceInOrder) {
  ServiceDirs dirs;
  // Files already there at the start come first, in the order they arrived.
  dirs.drop("early-b.cmd", "LABELNAME = tag\nName = early_b\n");
  waitForNewerChangeTime(dirs.in + "/early-b.cmd", dirs.root + "/probe");
  dirs.drop("early-a.cmd", "LABELNAME = tag\nName = early_a\n");
  std::string want = tagJob("early_b") + tagJob("early_a");
  Service service(dirs);
  constexpr int kFiles = 1000;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ship-%04d", (i * 7919) % kFiles);
    dirs.drop(std::string(name) + ".cmd",
              std::string("LABELNAME = tag\nName = \"") + name + "\"\n");
    want += tagJob(name);
  }
  ASSERT_TRUE(waitUntil([&] { return countFiles(dirs.in + "/done", ".cmd") == kFiles + 2; }))
      << countFiles(dirs.in + "/done", ".cmd");
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), want);
  EXPECT_EQ(countFiles(dirs.in + "/done", ".log"), kFiles + 2);
  EXPECT_EQ(countFiles(dirs.in + "/failed", ""), 0);
  EXPECT_EQ(countFiles(dirs.in, ".cmd"), 0);
}

TEST(WatchService, SlowlyWrittenFileIsTakenOnlyWhenClosed) {
  ServiceDirs dirs;
  Service service(dirs);
  std::FILE* slow = std::fopen((dirs.in + "/slow.cmd").c_str(), "wb");
  ASSERT_NE(slow, nullptr);
  std::fputs("LABELNAME = tag\n", slow);
  std::fflush(slow);
  // A file closed after the slow one was opened is taken while the slow one waits.
  dirs.drop("quick.cmd", "LABELNAME = tag\nName = quick\n");
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "quick.cmd.log"); }));
  EXPECT_TRUE(exists(dirs.in + "/slow.cmd"));
  std::fputs("Name = slow\n", slow);
  std::fflush(slow);
  std::fputs("LABELQUANTITY = 2\n", slow);
  std::fclose(slow);
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "slow.cmd.log"); })) << dirs.messages();
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), tagJob("quick") + tagJob("slow", "2"));
}

struct OutcomeCase {
  const char* name;
  const char* commands;
  const char* folder;
  const char* message;  // in the log ("" for none)
};

const OutcomeCase kOutcomes[] = {
    {"bad.cmd", "LABELNAME = tag\n\nZIP = 1\n", "failed",
     "\n1095: Line 3:  Invalid field name:  'ZIP'\n"},
    {"missing.cmd", "LABELNAME = nosuch\n", "failed",
     "\n1090: Unable to open label file nosuch.hdr\n"},
    {"data.cmd", "LABELNAME = tag\nLABELDATA = nosuch.txt\n", "failed",
     "\n1018: Error: data file nosuch.txt not found\n"},
    // A command file's own message reports no error.
    {"note.cmd", "LABELNAME = tag\nMESSAGE = Load paper\nName = noted\n", "done",
     "\n7001:  Load paper\n"},
    {"quit.cmd", "QUIT\n", "done", ""},
    {"good.cmd", "LABELNAME = tag\nName = good\n", "done", ""},
};

// Files that fail go to failed/ with their messages in the log; the service goes on
// with the next file.
TEST(WatchService, FailedFilesKeepTheirMessagesWhileTheNextStillPrints) {
  ServiceDirs dirs;
  Service service(dirs);
  for (const OutcomeCase& c : kOutcomes) dirs.drop(c.name, c.commands);
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "good.cmd.log"); })) << dirs.messages();
  EXPECT_EQ(service.stop(), 0);
  for (const OutcomeCase& c : kOutcomes) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(dirs.isIn(c.folder, c.name));
    const std::string log = dirs.log(c.folder, c.name);
    const std::string head = std::string("started 2024-03-05 10:20:30 ") + c.name + "\n";
    EXPECT_EQ(log.substr(0, head.size() + std::string(c.message).size()), head + c.message);
    EXPECT_NE(log.find(std::string("\nended 2024-03-05 10:20:30: ") +
                       (std::string(c.folder) == "done" ? "done," : "failed (")),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), tagJob("noted") + tagJob("good"));
  const std::string messages = dirs.messages();
  EXPECT_NE(messages.find("failed bad.cmd 0 labels "), std::string::npos) << messages;
  EXPECT_NE(messages.find(" s: 1095: Line 3:  Invalid field name:  'ZIP'\n"), std::string::npos)
      << messages;
}

// XML requests dropped into the folder print as "/CMD" prints them; the job name is in
// the status line and the log, and a malformed request fails with its line and column.
TEST(WatchService, XmlRequestsPrintAndMalformedOnesFail) {
  ServiceDirs dirs;
  Service service(dirs);
  dirs.drop("bad.xml", "<labels _FORMAT=\"tag\">\n<label>\n</labels>\n");
  dirs.drop("order.xml",
            "<?xml version=\"1.0\"?>\n<labels _FORMAT=\"tag\" _JOBNAME=\"LBL0042\">\n"
            "<label _QUANTITY=\"2\"><variable name=\"Name\">Bolt</variable></label>\n"
            "</labels>\n");
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "order.xml.log"); })) << dirs.messages();
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), tagJob("Bolt", "2"));
  const std::string messages = dirs.messages();
  EXPECT_NE(messages.find("\nfailed bad.xml 0 labels 0.00 s: XML request bad.xml, line 3, column "
                          "3: mismatched tag\n"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("\ndone order.xml (job LBL0042) 2 labels "), std::string::npos)
      << messages;
  EXPECT_NE(dirs.log("done", "order.xml")
                .find("\nended 2024-03-05 10:20:30: done, job LBL0042, 2 "
                      "labels, "),
            std::string::npos)
      << dirs.log("done", "order.xml");
  EXPECT_TRUE(dirs.isIn("failed", "bad.xml.log"));
}

// A printer that gave up fails its file; its log and status line name the target and
// the cause. The service goes on.
TEST(WatchService, AFileWhosePrinterGaveUpFails) {
  sockaddr_in a{};
  const int taken = testprinter::boundLoopbackSocket(a);  // bound, no listen
  ASSERT_GE(taken, 0);
  ServiceDirs dirs;
  writeFile(dirs.set + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\nPort COM1 = socket://127.0.0.1:" +
                                            std::to_string(ntohs(a.sin_port)) + "\r\n");
  Service service(dirs, "", "/PCPORT");
  dirs.drop("gaveup.cmd", "LABELNAME = tag\nName = lost\n");
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("failed", "gaveup.cmd.log"); })) << dirs.messages();
  EXPECT_EQ(service.stop(), 0);
  ::close(taken);
  const std::string cause =
      "socket://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ": Connection refused";
  EXPECT_NE(dirs.log("failed", "gaveup.cmd").find("failed (a job failed: " + cause + "), 0 labels"),
            std::string::npos)
      << dirs.log("failed", "gaveup.cmd");
  EXPECT_NE(dirs.messages().find("failed gaveup.cmd 0 labels "), std::string::npos);
  EXPECT_NE(dirs.messages().find(" s: a job failed: " + cause + "\n"), std::string::npos)
      << dirs.messages();
}

// More unanswered waits than a /CMD run is allowed end that file's run, not the
// service.
TEST(WatchService, FileThatRunsOutOfKeysFailsAndTheServiceGoesOn) {
  ServiceDirs dirs;
  std::string commands = "LABELNAME = tag\n";
  for (int i = 0; i < 250; ++i) commands += "MESSAGE = Load paper\n";
  dirs.drop("chatty.cmd", commands + "Name = chatty\n");
  dirs.drop("next.cmd", "LABELNAME = tag\nName = next\n");
  Service service(dirs);
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "next.cmd.log"); })) << dirs.messages();
  EXPECT_EQ(service.stop(), 0);
  EXPECT_TRUE(dirs.isIn("failed", "chatty.cmd"));
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), tagJob("next"));
}

// A command file whose data file is a named pipe stays in hand until the test writes
// the records: the service is caught in the middle of a file.
std::string fifoCommands() {
  return "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nLABELDATA = records.fifo\n";
}

TEST(WatchService, KilledDuringAFileLeavesItInterruptedAndLaterFilesPrint) {
  ServiceDirs dirs;
  ASSERT_EQ(::mkfifo((dirs.set + "/records.fifo").c_str(), 0600), 0);
  {
    Service service(dirs);
    dirs.drop("stuck.cmd", fifoCommands());
    ASSERT_TRUE(waitUntil([&] { return dirs.isIn("processing", "stuck.cmd"); }));
    EXPECT_EQ(service.stop(SIGKILL), -1);
  }
  dirs.drop("later.cmd", "LABELNAME = tag\nName = later\n");
  Service again(dirs);
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "later.cmd.log"); })) << dirs.messages();
  EXPECT_EQ(again.stop(), 0);
  EXPECT_TRUE(dirs.isIn("failed", "stuck.cmd"));
  const std::string log = dirs.log("failed", "stuck.cmd");
  EXPECT_EQ(log.rfind("started 2024-03-05 10:20:30 stuck.cmd\n", 0), 0u) << log;
  EXPECT_NE(log.find("ended 2024-03-05 10:20:30: failed, interrupted"), std::string::npos) << log;
  EXPECT_EQ(countFiles(dirs.in + "/processing", ""), 0);
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), tagJob("later"));
  EXPECT_NE(dirs.messages().find("interrupted stuck.cmd\n"), std::string::npos);
}

// What an earlier service left in processing/ goes on at the start: a run whose log
// tells how it ended to where it belongs, any other to failed/ as interrupted.
TEST(WatchService, LeftoversInProcessingGoWhereTheirLogsSay) {
  ServiceDirs dirs;
  const std::string processing = dirs.in + "/processing/";
  ::mkdir(processing.c_str(), 0750);
  const std::string ended =
      "started 2024-03-05 10:00:00 ended.cmd\n"
      "ended 2024-03-05 10:00:00: done, 1 label, 0.01 s\n";
  writeFile(processing + "ended.cmd", "QUIT\n");
  writeFile(processing + "ended.cmd.log", ended);
  writeFile(processing + "bare.cmd", "LABELNAME = tag\n");
  writeFile(processing + "orphan.cmd.log", "started 2024-03-05 10:00:00 orphan.cmd\n");
  Service service(dirs);
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(dirs.log("done", "ended.cmd"), ended);
  EXPECT_TRUE(dirs.isIn("failed", "bare.cmd"));
  EXPECT_NE(dirs.log("failed", "bare.cmd").find(": failed, interrupted"), std::string::npos);
  EXPECT_EQ(
      dirs.log("failed", "orphan.cmd").rfind("started 2024-03-05 10:00:00 orphan.cmd\n\nended ", 0),
      0u);
  EXPECT_EQ(countFiles(processing, ""), 0);
  EXPECT_FALSE(exists(dirs.set + "/quillbox.job"));
}

TEST(WatchService, SigtermFinishesTheFileInHandThenEndsWithZero) {
  ServiceDirs dirs;
  ASSERT_EQ(::mkfifo((dirs.set + "/records.fifo").c_str(), 0600), 0);
  Service service(dirs);
  dirs.drop("held.cmd", fifoCommands());
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("processing", "held.cmd"); }));
  ::kill(service.pid, SIGTERM);
  // The records arrive after the signal; the file in hand still prints them.
  writeFile(dirs.set + "/records.fifo", "Bolt\nNut\n;\n");
  EXPECT_EQ(service.wait(), 0);
  EXPECT_TRUE(dirs.isIn("done", "held.cmd"));
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"),
            tagJob("Bolt") + tagJob("Nut").substr(1));  // the set-up part goes once per run
}

// Only names that match the patterns are taken (*.cmd unless "Watch Files" says
// otherwise, letter case ignored); any other file stays where it is, named once.
TEST(WatchService, TakesOnlyTheNamesOfItsPatterns) {
  const struct {
    const char* settings;  // added to quillbox.ini
    const char* taken;
    const char* left;
  } kCases[] = {
      {"", "order.CMD", "items.csv"},
      {"", "a.cmd", "x\ndone forged.cmd 5 labels 0.01 s"},  // shown escaped
      {"Watch Files = *.job  req-*.txt\r\n", "req-1.txt", "order.cmd"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.taken);
    ServiceDirs dirs;
    writeFile(dirs.set + "/quillbox.ini", std::string("COM1:9600:8:0:1:0:0\r\n") + c.settings);
    dirs.drop(c.left, "Bolt,3\n");  // there at the start
    Service service(dirs);
    dirs.drop(c.left, "Bolt,3\nNut,2\n");  // and written again while it runs
    dirs.drop(c.taken, "LABELNAME = tag\nName = taken\n");
    ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", std::string(c.taken) + ".log"); }))
        << dirs.messages();
    EXPECT_EQ(service.stop(), 0);
    EXPECT_EQ(readFile(dirs.in + "/" + c.left), "Bolt,3\nNut,2\n");
    EXPECT_EQ(countFiles(dirs.in + "/failed", ""), 0);
    const std::string messages = dirs.messages();
    std::string shown = c.left;
    if (const std::size_t at = shown.find('\n'); at != std::string::npos)
      shown.replace(at, 1, "\\n");
    const std::string note = "/WATCH: " + shown + " left alone: not a command file";
    EXPECT_EQ(messages.find("\ndone forged.cmd"), std::string::npos) << messages;
    const std::size_t first = messages.find(note);
    EXPECT_NE(first, std::string::npos) << messages;
    EXPECT_EQ(messages.find(note, first + 1), std::string::npos) << messages;
    EXPECT_EQ(messages.substr(messages.size() - 16), "/WATCH: stopped\n");
  }
}

// What reached the printer counts, not what was made: a print queue whose lp refuses
// the job delivered no label.
TEST(WatchService, LabelsCountWhenTheyReachThePrinter) {
  ServiceDirs dirs;
  const std::string bin = dirs.root + "/bin";
  fs::create_directory(bin);
  writeFile(bin + "/lp", "#!/bin/sh\ncat >/dev/null\necho 'lp: queue stopped' >&2\nexit 1\n");
  fs::permissions(bin + "/lp", fs::perms::owner_all);
  writeFile(dirs.set + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\nPort COM1 = queue:labels\r\n");
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  Service service(dirs, "", "/PCPORT");
  ::setenv("PATH", path.c_str(), 1);
  dirs.drop("q.cmd", "LABELNAME = tag\nName = lost\nLABELQUANTITY = 3\n");
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("failed", "q.cmd.log"); })) << dirs.messages();
  EXPECT_EQ(service.stop(), 0);
  EXPECT_NE(dirs.messages().find("failed q.cmd 0 labels "), std::string::npos) << dirs.messages();
  const std::string log = dirs.log("failed", "q.cmd");
  EXPECT_NE(log.find("\njob: 0 labels of tag.hdr delivered (the job failed)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("lp exit status 1: lp: queue stopped"), std::string::npos) << log;
}

// A service killed in the middle of a file: the next start tells in the file's log
// how many labels the jobs before the kill had sent out.
TEST(WatchService, AnInterruptedFileTellsTheLabelsThatHadGoneOut) {
  ServiceDirs dirs;
  ASSERT_EQ(::mkfifo((dirs.set + "/records.fifo").c_str(), 0600), 0);
  {
    Service service(dirs);
    dirs.drop("stuck.cmd", fifoCommands());
    ASSERT_TRUE(waitUntil([&] { return dirs.isIn("processing", "stuck.cmd"); }));
    // A record prints once the line after it is in; the writer stays open.
    std::FILE* records = std::fopen((dirs.set + "/records.fifo").c_str(), "w");
    ASSERT_NE(records, nullptr);
    std::fputs("Bolt\nNut\nWasher\n", records);
    std::fflush(records);
    ASSERT_TRUE(waitUntil([&] {
      return dirs.log("processing", "stuck.cmd")
                 .find("job: 1 label of tag.hdr delivered\njob: 1") != std::string::npos;
    })) << dirs.log("processing", "stuck.cmd");
    EXPECT_EQ(service.stop(SIGKILL), -1);
    std::fclose(records);
  }
  Service again(dirs);
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("failed", "stuck.cmd.log"); })) << dirs.messages();
  const std::string log = dirs.log("failed", "stuck.cmd");
  EXPECT_NE(log.find(": failed, interrupted: the service ended before this file was finished, "
                     "after 2 labels had gone out;"),
            std::string::npos)
      << log;
}

TEST(WatchService, SighupReadsTheSettingsAgainAndTheServiceGoesOn) {
  ServiceDirs dirs;
  Service service(dirs);
  dirs.drop("first.cmd", "LABELNAME = tag\nName = first\n");
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "first.cmd.log"); }));
  ::kill(service.pid, SIGHUP);
  ASSERT_TRUE(waitUntil(
      [&] { return dirs.messages().find("quillbox.ini read again") != std::string::npos; }));
  std::remove((dirs.set + "/quillbox.ini").c_str());
  ::kill(service.pid, SIGHUP);
  ASSERT_TRUE(waitUntil([&] {
    return dirs.messages().find("quillbox.ini cannot be read; the settings stay as they were") !=
           std::string::npos;
  }));
  dirs.drop("second.cmd", "LABELNAME = tag\nName = second\n");
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "second.cmd.log"); }));
  EXPECT_EQ(service.stop(SIGINT), 0);
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), tagJob("first") + tagJob("second"));
}

struct RefusalCase {
  const char* name;
  mode_t mode;         // of the watched folder
  const char* folder;  // "" for the watched folder itself
  const char* message;
};

const RefusalCase kRefusals[] = {
    {"world-writable", 0777, "", "/WATCH: refused: any user may write to "},
    {"world-writable with sticky bit", 01777, "", "(mode 1777)"},
    {"the label set itself", 0750, ".", "is the label set's own folder"},
    {"no such folder", 0750, "nosuch", "nosuch: No such file or directory"},
};

TEST(WatchService, RefusesFoldersItMustNotWatch) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    ServiceDirs dirs;
    ::chmod(dirs.in.c_str(), c.mode);
    Service service(dirs, *c.folder == '\0' ? dirs.in : c.folder);
    EXPECT_EQ(service.wait(), app::kExitServiceRefused);
    EXPECT_NE(dirs.messages().find(c.message), std::string::npos) << dirs.messages();
    EXPECT_FALSE(exists(dirs.in + "/processing"));
  }
}

struct ReportCase {
  const char* text;
  int error;
  int number;
};

const ReportCase kReports[] = {
    {"\n1095: Line 3:  Invalid field name:  'ZIP'", 1, 1095},
    {"\n308: Error", 1, 308},
    {"\n7001:  Load paper", 0, 7001},
    {"\nError opening file (quillbox.job)\n", 1, 0},
    {"\nError: Corrupt Header in stock.db", 1, 0},
    {"\n\n  \t", 0, 0},
    {"", 0, 0},
};

TEST(WatchService, ErrorReportsOfARun) {
  for (const ReportCase& c : kReports) {
    SCOPED_TRACE(c.text);
    int number = -1;
    EXPECT_EQ(app::isErrorReport(c.text, number), c.error);
    EXPECT_EQ(number, c.number);
  }
}

TEST(WatchService, StatusLines) {
  EXPECT_EQ(app::serviceStatusLine(false, "ship-0042.cmd", 3, 0.0212, ""),
            "done ship-0042.cmd 3 labels 0.02 s");
  EXPECT_EQ(app::serviceStatusLine(false, "one.cmd", 1, 0.5, ""), "done one.cmd 1 label 0.50 s");
  EXPECT_EQ(app::serviceStatusLine(true, "bad.cmd", 0, 0, "1089: Unidentified label"),
            "failed bad.cmd 0 labels 0.00 s: 1089: Unidentified label");
  EXPECT_EQ(app::serviceStatusLine(false, "order.xml", 5, 0.01, "", "LBL0042"),
            "done order.xml (job LBL0042) 5 labels 0.01 s");
}

// --- what a dropped file may reach ---------------------------------------------------

// A secret beside the label set, an outside label and serial file, and links that lead
// out of the set: every name a dropped file gives that leaves the set fails the file
// with a message naming it, and nothing of the secret is printed.
struct ConfinedCase {
  const char* name;
  const char* data;     // the value of LABELDATA ("" for none)
  const char* label;    // the value of LABELNAME
  const char* refused;  // the name the refusal gives ("" for a file that prints)
};

const ConfinedCase kConfined[] = {
    {"up.cmd", "../secret.txt", "ship", "../secret.txt"},
    {"absolute.cmd", "@ROOT/secret.txt", "ship", "@ROOT/secret.txt"},
    {"link.cmd", "secret.csv", "ship", "secret.csv"},
    {"folder-link.cmd", "out/secret.txt", "ship", "out/secret.txt"},
    {"label.cmd", "", "../outside/evil", "../outside/evil.hdr"},
    {"serial.cmd", "", "evilser", "../s.srl"},
    {"inside.cmd", "data/own.csv", "ship", ""},
    {"inside-link.cmd", "own.csv", "ship", ""},
};

std::string withRoot(std::string text, const std::string& root) {
  const std::size_t at = text.find("@ROOT");
  if (at != std::string::npos) text.replace(at, 5, root);
  return text;
}

TEST(WatchService, NamesThatLeaveTheLabelSetFailTheirFile) {
  ServiceDirs dirs("zpl-shipping");
  writeFile(dirs.root + "/secret.txt", "TOPSECRET,Nowhere,590123412345,1\n");
  ::chmod((dirs.root + "/secret.txt").c_str(), 0600);
  fs::create_directory(dirs.root + "/outside");
  fs::copy(dirs.set + "/ship.hdr", dirs.root + "/outside/evil.hdr");
  fs::copy(dirs.set + "/ship.tpt", dirs.root + "/outside/evil.tpt");
  writeFile(dirs.root + "/s.srl", "777000");
  std::string header = readFile(dirs.set + "/ship.hdr");
  header.replace(header.find("SerialFile=shipser.srl"), 22, "SerialFile=../s.srl");
  writeFile(dirs.set + "/evilser.hdr", header);
  fs::copy(dirs.set + "/ship.tpt", dirs.set + "/evilser.tpt");
  fs::create_directory(dirs.set + "/data");
  writeFile(dirs.set + "/data/own.csv", "Own Dock,Leiden NL,590123412345,1\n");
  fs::create_symlink("../secret.txt", dirs.set + "/secret.csv");
  fs::create_directory_symlink("..", dirs.set + "/out");
  fs::create_symlink("data/own.csv", dirs.set + "/own.csv");

  Service service(dirs);
  for (const ConfinedCase& c : kConfined) {
    std::string commands = std::string("LABELNAME = ") + c.label + "\n";
    if (*c.data != '\0') {
      commands +=
          "DATATYPE = DELIMITED\nFIELD = ShipTo\nFIELD = City\nFIELD = EAN\n"
          "FIELD = LABELCOUNT\nLABELDATA = \"" +
          withRoot(c.data, dirs.root) + "\"\n";
    }
    dirs.drop(c.name, commands);
    const char* folder = *c.refused == '\0' ? "done" : "failed";
    ASSERT_TRUE(waitUntil([&] { return dirs.isIn(folder, std::string(c.name) + ".log"); }))
        << c.name << "\n"
        << dirs.messages();
  }
  EXPECT_EQ(service.stop(), 0);
  for (const ConfinedCase& c : kConfined) {
    SCOPED_TRACE(c.name);
    if (*c.refused == '\0') continue;
    const std::string refusal = "Refused: " + text::lowerCase(withRoot(c.refused, dirs.root)) +
                                " lies outside the label set";
    const std::string serialRefusal =
        std::string("Serial number file ") + c.refused + " lies outside the label set: refused";
    const std::string log = dirs.log("failed", c.name);
    EXPECT_TRUE(log.find(refusal) != std::string::npos ||
                log.find(serialRefusal) != std::string::npos)
        << log;
  }
  const std::string job = readFile(dirs.set + "/quillbox.job");
  EXPECT_EQ(job.find("TOPSECRET"), std::string::npos);
  EXPECT_NE(job.find("Own Dock"), std::string::npos) << "a name inside the set was refused";
  EXPECT_EQ(readFile(dirs.root + "/s.srl"), "777000");
}

// Only plain files with one link that the service's user or group owns are read: a
// hard link to a file outside, or a file of another user, goes to failed/.
TEST(WatchService, HardLinksAndFilesOfOthersAreNotRead) {
  ServiceDirs dirs;
  writeFile(dirs.root + "/outside.cmd", "LABELNAME = tag\nName = linked\n");
  Service service(dirs);
  ASSERT_EQ(::link((dirs.root + "/outside.cmd").c_str(), (dirs.in + "/.h").c_str()), 0);
  ASSERT_EQ(::rename((dirs.in + "/.h").c_str(), (dirs.in + "/h.cmd").c_str()), 0);
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("failed", "h.cmd.log"); })) << dirs.messages();
  EXPECT_NE(dirs.log("failed", "h.cmd").find("Not taken: h.cmd has 2 links"), std::string::npos)
      << dirs.log("failed", "h.cmd");
  if (::geteuid() == 0) {
    writeFile(dirs.in + "/.o", "LABELNAME = tag\nName = foreign\n");
    ASSERT_EQ(::chown((dirs.in + "/.o").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::rename((dirs.in + "/.o").c_str(), (dirs.in + "/o.cmd").c_str()), 0);
    ASSERT_TRUE(waitUntil([&] { return dirs.isIn("failed", "o.cmd.log"); })) << dirs.messages();
    EXPECT_NE(dirs.log("failed", "o.cmd")
                  .find("Not taken: o.cmd belongs to neither the service's user nor its groups"),
              std::string::npos)
        << dirs.log("failed", "o.cmd");
  } else {
    std::printf("[ NOTICE ] not root: a file of another user cannot be made\n");
  }
  dirs.drop("own.cmd", "LABELNAME = tag\nName = own\n");
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "own.cmd.log"); })) << dirs.messages();
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), tagJob("own"));
}

// A name holding a line end cannot forge a status line: names are shown escaped.
TEST(WatchService, ControlCharactersInNamesAreShownEscaped) {
  ServiceDirs dirs;
  // Every name is taken, so that the name's end need not be ".cmd".
  writeFile(dirs.set + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\nWatch Files = *\r\n");
  Service service(dirs);
  const std::string name = "x\ndone forged.cmd 5 labels 0.01 s";
  dirs.drop(name, "LABELNAME = tag\nName = real\n");
  const std::string shown = "x\\ndone forged.cmd 5 labels 0.01 s";
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", name + ".log"); })) << dirs.messages();
  EXPECT_EQ(service.stop(), 0);
  const std::string messages = dirs.messages();
  EXPECT_EQ(messages.find("\ndone forged.cmd"), std::string::npos) << messages;
  EXPECT_NE(messages.find("\ndone " + shown + " 1 label "), std::string::npos) << messages;
  EXPECT_EQ(dirs.log("done", name).rfind("started 2024-03-05 10:20:30 " + shown + "\n", 0), 0u);
}

// A command file over Max Command File fails before a working copy is made: a sparse
// 1 GB file costs neither time nor disk.
TEST(WatchService, OversizedCommandFilesFailBeforeAnyCopy) {
  ServiceDirs dirs;
  Service service(dirs);
  const std::string hidden = dirs.in + "/.big";
  writeFile(hidden, "LABELNAME = tag\n");
  ASSERT_EQ(::truncate(hidden.c_str(), int64_t{1} << 30), 0);
  ASSERT_EQ(::rename(hidden.c_str(), (dirs.in + "/big.cmd").c_str()), 0);
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("failed", "big.cmd.log"); })) << dirs.messages();
  EXPECT_NE(dirs.log("failed", "big.cmd")
                .find("The command file big.cmd is larger than 16777216 bytes (Max Command "
                      "File): refused"),
            std::string::npos)
      << dirs.log("failed", "big.cmd");
  EXPECT_TRUE(workingCopies(dirs.set).empty());
  // A smaller limit from quillbox.ini, read again on SIGHUP: the operator's file, read
  // through a link that leads out of the label set.
  writeFile(dirs.root + "/operator.ini", "COM1:9600:8:0:1:0:0\r\nMax Command File = 40\r\n");
  fs::remove(dirs.set + "/quillbox.ini");
  fs::create_symlink(dirs.root + "/operator.ini", dirs.set + "/quillbox.ini");
  ::kill(service.pid, SIGHUP);
  ASSERT_TRUE(waitUntil([&] { return dirs.messages().find("read again") != std::string::npos; }));
  dirs.drop("small.cmd", "LABELNAME = tag\nName = small\n");
  dirs.drop("long.cmd", "LABELNAME = tag\nName = \"a name too long for the limit\"\n");
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("failed", "long.cmd.log"); })) << dirs.messages();
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "small.cmd.log"); })) << dirs.messages();
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(readFile(dirs.set + "/quillbox.job"), tagJob("small"));
}

// The folder is the service's own: a second service on it is refused and touches
// nothing; a killed service leaves no lock behind.
TEST(WatchService, ASecondServiceOnTheFolderIsRefused) {
  ServiceDirs dirs;
  ASSERT_EQ(::mkfifo((dirs.set + "/records.fifo").c_str(), 0600), 0);
  Service first(dirs);
  dirs.drop("held.cmd", fifoCommands());
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("processing", "held.cmd"); }));
  Service second(dirs, dirs.in);
  EXPECT_EQ(second.wait(), app::kExitServiceRefused);
  EXPECT_NE(dirs.messages().find("/WATCH: refused: another print service watches " + dirs.in),
            std::string::npos)
      << dirs.messages();
  EXPECT_TRUE(dirs.isIn("processing", "held.cmd")) << "the second service took the file in hand";
  EXPECT_EQ(first.stop(SIGKILL), -1);
  Service third(dirs);
  dirs.drop("after.cmd", "LABELNAME = tag\nName = after\n");
  ASSERT_TRUE(waitUntil([&] { return dirs.isIn("done", "after.cmd.log"); })) << dirs.messages();
  EXPECT_EQ(third.stop(), 0);
}

// Names too long for their logs go to failed/ under a shortened name, each time, with
// the reason; none stays in processing/.
TEST(WatchService, NamesTooLongForTheLogsGoToFailed) {
  ServiceDirs dirs;
  Service service(dirs);
  const std::string name = std::string(251, 'n') + ".cmd";
  const std::string shortened = std::string(245, 'n') + "~";
  for (const char* suffix : {"", ".2"}) {
    dirs.drop(name, "LABELNAME = tag\nName = long\n");
    ASSERT_TRUE(waitUntil([&] { return dirs.isIn("failed", shortened + suffix + ".log"); }))
        << dirs.messages();
  }
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(countFiles(dirs.in + "/processing", ""), 0);
  EXPECT_FALSE(exists(dirs.set + "/quillbox.job"));
  const std::string log = dirs.log("failed", shortened);
  EXPECT_EQ(log.rfind("started 2024-03-05 10:20:30 " + name + "\n", 0), 0u) << log;
  EXPECT_NE(dirs.messages().find("failed " + name +
                                 " 0 labels 0.00 s: the name is 255 bytes long; names of at "
                                 "most 246 bytes are taken"),
            std::string::npos)
      << dirs.messages();
}

}  // namespace

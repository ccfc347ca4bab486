// The print server with a watched folder ("/SERVE ... /WATCH DIR"), end to end: files
// dropped into the folder of the running program become jobs of the server, beside
// jobs posted over real sockets, and leave done/ and failed/ as the print service
// leaves them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/server_run.h"

namespace {

using namespace servertest;

// A run's log with its durations left out (they differ from run to run).
std::string withoutDurations(const std::string& log) {
  const auto digit = [&](std::size_t i) {
    return i < log.size() && log[i] >= '0' && log[i] <= '9';
  };
  std::string out;
  for (std::size_t i = 0; i < log.size();) {
    std::size_t end = i;
    while (digit(end)) ++end;
    if (end > i && log.compare(end, 1, ".") == 0 && digit(end + 1) && digit(end + 2) &&
        log.compare(end + 3, 2, " s") == 0) {
      out += "N s";
      i = end + 5;
    } else {
      out.append(log, i, std::max<std::size_t>(end - i, 1));
      i = std::max(end, i + 1);
    }
  }
  return out;
}

// The folder to watch, beside the label set.
fs::path watchedFolder(const LabelSet& set) {
  const fs::path in = set.path.parent_path() / "in";
  fs::create_directory(in);
  ::chmod(in.c_str(), 0750);
  return in;
}

// A file dropped into the watched folder: its bytes, followed by holes up to size when
// that is larger, or a hard link to a file of the label set.
struct Dropped {
  std::string name;
  std::string bytes;
  off_t size = 0;
  std::string linkTo;
};

void drop(const LabelSet& set, const fs::path& in, const Dropped& d) {
  if (!d.linkTo.empty()) {
    // Linked under a hidden name, then renamed into the folder as a writer would.
    const fs::path hidden = in / ("." + d.name);
    fs::create_hard_link(set.path / d.linkTo, hidden);
    fs::rename(hidden, in / d.name);
    return;
  }
  const int fd = ::open((in / d.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, d.bytes.data(), d.bytes.size()), static_cast<ssize_t>(d.bytes.size()));
  if (d.size > static_cast<off_t>(d.bytes.size())) {
    EXPECT_EQ(::ftruncate(fd, d.size), 0);
  }
  ::close(fd);
}

// The logs that the print service alone ("/WATCH DIR") writes for the files, dropped
// into its folder one after another, in a fresh copy of the label set: "done/NAME" or
// "failed/NAME" with each log.
std::vector<std::pair<std::string, std::string>> serviceLogs(const std::vector<Dropped>& files) {
  LabelSet set("service");
  const fs::path in = watchedFolder(set);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(set.path.c_str()) != 0) ::_exit(127);
    ::unsetenv("QUILLBOX_COM1");
    ::setenv("QUILLBOX_CLOCK", "2024-03-05T10:20:30", 1);
    ::execl(QUILLBOX_BINARY, "quillbox", "/WATCH", in.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::vector<std::pair<std::string, std::string>> logs;
  for (const Dropped& file : files) {
    const std::string& name = file.name;
    drop(set, in, file);
    std::string where;
    EXPECT_TRUE(waitFor([&] {
      for (const char* folder : {"done", "failed"}) {
        if (fs::exists(in / folder / (name + ".log"))) where = folder;
      }
      return !where.empty();
    }));
    logs.emplace_back(where + "/" + name, slurp(in / where / (name + ".log")));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return logs;
}

// True once the server's watch is in place (its note on standard error).
bool watching(ServerRun& server) {
  return waitFor([&] { return server.messages().find("/WATCH: watching ") != std::string::npos; });
}

// The job of the store that the file stands for (an empty object when none).
json jobOfFile(httplib::Client& c, const fs::path& in, const std::string& name) {
  const json list = get(c, "/jobs").second;
  if (!list.contains("jobs")) return json::object();
  for (const json& job : list["jobs"]) {
    if (job.value("source", "") == "/WATCH " + in.string() + "/" + name) return job;
  }
  return json::object();
}

// A dropped file prints what "/CMD" prints for it and leaves done/ with the log the
// service writes; a bad one, one over Max Command File and a hard link leave failed/
// with the service's messages. All are jobs of the store, listed and counted like
// posted ones.
TEST(ServeWatch, DroppedFilesPrintAsCmdAndLeaveTheLogsOfTheService) {
  LabelSet set("watch");
  const fs::path in = watchedFolder(set);
  const std::string ship = slurp(set.path / "ship.cmd");
  const std::vector<Dropped> files = {
      {"order.cmd", ship, 0, ""},
      {"bad.cmd", "LABELNAME = ship\r\nZIP = 1234\r\n", 0, ""},
      {"big.cmd", "LABELNAME = ship\r\n", off_t{1} << 30, ""},
      {"linked.cmd", "", 0, "ship.cmd"},
  };
  ServerRun server(set.path, {"/WATCH", in.string()});
  ASSERT_NE(server.port(), 0) << server.messages();
  EXPECT_EQ(server.firstLine(),
            "listening on http://127.0.0.1:" + std::to_string(server.port()) + "/");
  ASSERT_TRUE(watching(server)) << server.messages();
  const auto reference = serviceLogs(files);
  ASSERT_EQ(reference.size(), files.size());
  EXPECT_EQ(reference[0].first, "done/order.cmd");
  for (std::size_t i = 1; i < files.size(); ++i) {
    EXPECT_EQ(reference[i].first, "failed/" + files[i].name);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    drop(set, in, files[i]);
    const fs::path log = in / (reference[i].first + ".log");
    ASSERT_TRUE(waitFor([&] { return fs::exists(log); })) << server.messages();
    EXPECT_TRUE(fs::exists(in / reference[i].first));
    EXPECT_EQ(withoutDurations(slurp(log)), withoutDurations(reference[i].second));
  }
  EXPECT_TRUE(fs::is_empty(in / "processing"));
  EXPECT_EQ(slurp(set.path / "quillbox.job"), cmdJobFile(ship));

  auto c = server.client();
  const json done = jobOfFile(*c, in, "order.cmd");
  EXPECT_EQ(done.value("state", ""), "done") << done.dump();
  // Its log in the store is the one beside the file.
  auto doneLog = c->Get(("/jobs/" + std::to_string(done.value("id", 0)) + "/log").c_str());
  ASSERT_TRUE(doneLog);
  EXPECT_EQ(doneLog->body, slurp(in / "done" / "order.cmd.log"));
  EXPECT_EQ(done.value("labels", 0), 3);
  EXPECT_EQ(done["serials"][0]["first"], "000100");
  const json failed = jobOfFile(*c, in, "bad.cmd");
  EXPECT_EQ(failed.value("state", ""), "failed") << failed.dump();
  EXPECT_EQ(failed["messages"][0], "1095: Line 2:  Invalid field name:  'ZIP'");
  const json linked = jobOfFile(*c, in, "linked.cmd");
  EXPECT_EQ(linked.value("state", ""), "failed") << linked.dump();
  EXPECT_EQ(linked["messages"][0],
            "Not taken: linked.cmd has 2 links (a hard link may stand for any file)");
  auto metrics = c->Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("quillbox_jobs{state=\"done\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("quillbox_jobs{state=\"failed\"} 3\n"), std::string::npos);

  const std::string messages = server.messages();
  EXPECT_NE(messages.find("\ndone order.cmd 3 labels "), std::string::npos) << messages;
  EXPECT_NE(messages.find("\nfailed bad.cmd 0 labels "), std::string::npos) << messages;
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A label set whose COM1 is a network printer that does not answer yet, with a
// folder to watch.
struct NotReadySet {
  explicit NotReadySet(const std::string& name) : set(name), in(watchedFolder(set)) {
    set.settings("Port COM1 = socket://127.0.0.1:" + std::to_string(notReady.port) + "\r\n");
  }
  LabelSet set;
  fs::path in;
  ClosedPort notReady;
};

// Posts a one-label job (the first of the store) and, once it waits for its printer,
// drops a one-label file behind it; true once the file's job is queued.
bool postThenDrop(httplib::Client& c, const fs::path& in, const std::string& posted,
                  const std::string& file, const std::string& dropped) {
  if (post(c, "/jobs", oneLabelJob(posted)).first != 201) return false;
  if (!waitFor([&] { return get(c, "/jobs/1").second["state"] == "waiting for printer"; }))
    return false;
  put(in / file, oneLabelJob(dropped));
  return waitFor([&] { return jobOfFile(c, in, file).value("state", "") == "queued"; });
}

// Posted jobs and dropped files for one printer print in the order the server took
// them, each once, while the printer first does not answer.
TEST(ServeWatch, PostedJobsAndDroppedFilesPrintInArrivalOrderOnce) {
  NotReadySet s("order");
  const fs::path& in = s.in;
  ServerRun server(s.set.path, {"/PCPORT", "/WATCH", in.string()});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  ASSERT_TRUE(postThenDrop(*c, in, "Posted 1", "dropped.cmd", "Dropped"));
  EXPECT_EQ(post(*c, "/jobs", oneLabelJob("Posted 2")).first, 201);
  ClosedPort& notReady = s.notReady;

  notReady.release();
  TestPrinter printer(0, notReady.port);
  ASSERT_EQ(printer.port(), notReady.port);
  const std::string received = printer.receivedOnce("^FDPosted 2^FS", 1);
  ASSERT_TRUE(waitFor([&] { return fs::exists(in / "done" / "dropped.cmd.log"); }));
  for (const char* name : {"^FDPosted 1^FS", "^FDDropped^FS", "^FDPosted 2^FS"}) {
    EXPECT_EQ(count(received, name), 1) << name;
  }
  EXPECT_LT(received.find("^FDPosted 1^FS"), received.find("^FDDropped^FS"));
  EXPECT_LT(received.find("^FDDropped^FS"), received.find("^FDPosted 2^FS"));
  const std::vector<std::string> printed = cartons(received);
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_NE(printed[0], printed[1]);
  EXPECT_NE(printed[1], printed[2]);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// SIGTERM while a dropped file waits behind a job in hand: the program ends with 0, the
// file is back in the folder with no log, and the next start prints it once, after
// the job that was in hand.
TEST(ServeWatch, AFileNotStartedAtSigtermIsTakenAgainAtTheNextStart) {
  NotReadySet s("term");
  const fs::path& in = s.in;
  const LabelSet& set = s.set;
  ClosedPort& notReady = s.notReady;
  {
    ServerRun server(set.path, {"/WATCH", in.string(), "/PCPORT"});
    ASSERT_NE(server.port(), 0) << server.messages();
    auto c = server.client();
    ASSERT_TRUE(postThenDrop(*c, in, "Posted", "late.cmd", "Late"));
    EXPECT_EQ(server.stop(SIGTERM), 0);
  }
  EXPECT_TRUE(fs::exists(in / "late.cmd"));
  EXPECT_TRUE(fs::is_empty(in / "processing"));

  notReady.release();
  TestPrinter printer(0, notReady.port);
  ServerRun again(set.path, {"/WATCH", in.string(), "/PCPORT"});
  ASSERT_NE(again.port(), 0) << again.messages();
  ASSERT_TRUE(waitFor([&] { return fs::exists(in / "done" / "late.cmd.log"); }))
      << again.messages();
  const std::string received = printer.receivedOnce("^FDLate^FS", 1);
  EXPECT_EQ(count(received, "^FDPosted^FS"), 1);
  EXPECT_EQ(count(received, "^FDLate^FS"), 1);
  EXPECT_LT(received.find("^FDPosted^FS"), received.find("^FDLate^FS"));
  auto c = again.client();
  EXPECT_EQ(get(*c, "/jobs?state=cancelled").second["jobs"].size(), 1u);
  EXPECT_EQ(again.stop(SIGTERM), 0);
}

// A server killed while a dropped file prints: at the next start the file goes to
// failed/ as interrupted, as the service leaves such a file, and so does its job.
TEST(ServeWatch, AFileInHandWhenTheServerIsKilledIsInterrupted) {
  LabelSet set("kill");
  const fs::path in = watchedFolder(set);
  TestPrinter slow(20);
  set.settings("Port COM1 = " + slow.target() + "\r\n");
  std::string big = oneLabelJob("Slow");
  big.replace(big.find("LABELQUANTITY = 1"), 17, "LABELQUANTITY = 100");
  {
    ServerRun server(set.path, {"/PCPORT", "/WATCH", in.string()});
    ASSERT_NE(server.port(), 0) << server.messages();
    auto c = server.client();
    put(in / "slow.cmd", big);
    ASSERT_TRUE(
        waitFor([&] { return jobOfFile(*c, in, "slow.cmd").value("state", "") == "printing"; }));
    EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
  }
  EXPECT_TRUE(fs::exists(in / "processing" / "slow.cmd"));
  ServerRun again(set.path, {"/PCPORT", "/WATCH", in.string()});
  ASSERT_NE(again.port(), 0) << again.messages();
  ASSERT_TRUE(waitFor([&] { return fs::exists(in / "failed" / "slow.cmd.log"); }));
  const std::string log = slurp(in / "failed" / "slow.cmd.log");
  EXPECT_NE(log.find(": failed, interrupted: the service ended before this file was finished"),
            std::string::npos)
      << log;
  EXPECT_NE(again.messages().find("interrupted slow.cmd\n"), std::string::npos);
  auto c = again.client();
  EXPECT_EQ(jobOfFile(*c, in, "slow.cmd").value("state", ""), "interrupted");
  EXPECT_EQ(again.stop(SIGTERM), 0);
}

// A file whose printer never answers within the retry time fails, its log and status
// line naming the printer, as a file whose printer gave up does under the service.
TEST(ServeWatch, AFileWhosePrinterNeverAnswersFails) {
  NotReadySet s("never");
  s.set.settings("Port COM1 = socket://127.0.0.1:" + std::to_string(s.notReady.port) +
                 "\r\nPort Retry Time = 1\r\n");
  ServerRun server(s.set.path, {"/PCPORT", "/WATCH", s.in.string()});
  ASSERT_NE(server.port(), 0) << server.messages();
  put(s.in / "never.cmd", oneLabelJob("Never"));
  ASSERT_TRUE(waitFor([&] { return fs::exists(s.in / "failed" / "never.cmd.log"); }));
  const std::string cause = "a job failed: socket://127.0.0.1:" + std::to_string(s.notReady.port) +
                            " did not answer for 1 s";
  EXPECT_NE(slurp(s.in / "failed" / "never.cmd.log").find(": failed (" + cause + "), 0 labels"),
            std::string::npos);
  EXPECT_NE(server.messages().find("failed never.cmd 0 labels "), std::string::npos);
  EXPECT_NE(server.messages().find(" s: " + cause + "\n"), std::string::npos) << server.messages();
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// SIGHUP reads quillbox.ini again for the watch as well: a name left alone before is
// taken once "Watch Files" names it.
TEST(ServeWatch, SighupReadsTheWatchedPatternsAgain) {
  LabelSet set("hup");
  const fs::path in = watchedFolder(set);
  ServerRun server(set.path, {"/WATCH", in.string()});
  ASSERT_NE(server.port(), 0) << server.messages();
  ASSERT_TRUE(watching(server)) << server.messages();
  put(in / "first.txt", oneLabelJob("First"));
  ASSERT_TRUE(waitFor([&] {
    return server.messages().find("first.txt left alone: not a command file") != std::string::npos;
  }));
  set.settings("Watch Files = *.txt\r\n");
  ::kill(server.pid(), SIGHUP);
  ASSERT_TRUE(waitFor([&] { return server.messages().find("read again") != std::string::npos; }));
  put(in / "second.txt", oneLabelJob("Second"));
  ASSERT_TRUE(waitFor([&] { return fs::exists(in / "done" / "second.txt.log"); }))
      << server.messages();
  EXPECT_TRUE(fs::exists(in / "first.txt"));
  EXPECT_EQ(count(slurp(set.path / "quillbox.job"), "^FDSecond^FS"), 1);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(ServeWatch, AFolderAnotherServiceHoldsIsRefused) {
  LabelSet set("held");
  const fs::path in = watchedFolder(set);
  ServerRun first(set.path, {"/WATCH", in.string()});
  ASSERT_NE(first.port(), 0) << first.messages();
  ServerRun second(set.path, {"/WATCH", in.string()});
  EXPECT_EQ(second.port(), 0);
  EXPECT_EQ(second.wait(), 6);
  EXPECT_NE(second.messages().find("/WATCH: refused: another print service watches"),
            std::string::npos)
      << second.messages();
  EXPECT_EQ(first.stop(SIGTERM), 0);
}

}  // namespace

// The print server end to end: the real program serving a copy of the shipping
// example on a free port, requests over real sockets, network printers played by
// loopback listeners.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/server_run.h"

namespace {

using namespace servertest;

// Prints the same command file through the server and through cmdJobFile and expects identical job
// files. A waited job answers 200 with its final record, whereas the tests that do not wait get
// 201.
TEST(PrintServer, AWaitedJobPrintsWhatCmdPrintsAndReportsItsSerialNumbers) {
  LabelSet set("same");
  const std::string ship = slurp(set.path / "ship.cmd");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  EXPECT_EQ(server.firstLine(),
            "listening on http://127.0.0.1:" + std::to_string(server.port()) + "/");
  auto c = server.client();
  auto res = c->Post("/jobs?wait=30", ship, "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Location"), "/jobs/1");
  const json job = json::parse(res->body);
  EXPECT_EQ(job["state"], "done");
  EXPECT_EQ(job["labels"], 3);
  EXPECT_EQ(job["printer"], "job file");
  // first and last are both inclusive: 000100 to 000102 are three numbers for the three labels.
  ASSERT_EQ(job["serials"].size(), 1u);
  EXPECT_EQ(job["serials"][0]["file"], "shipser");
  EXPECT_EQ(job["serials"][0]["first"], "000100");
  EXPECT_EQ(job["serials"][0]["last"], "000102");
  // Compared before the second post below, because jobs without a network printer share this one
  // job file and a further job would add to it.
  EXPECT_EQ(slurp(set.path / "quillbox.job"), cmdJobFile(ship));
  // curl's default content type, a form, still carries the command file.
  const auto [formStatus, form] =
      post(*c, "/jobs?wait=30", ship, "application/x-www-form-urlencoded");
  EXPECT_EQ(form["state"], "done");
  EXPECT_EQ(form["labels"], 3);
  // The log, as the print service writes one.
  auto log = c->Get("/jobs/1/log");
  ASSERT_TRUE(log);
  // rfind with position 0 looks at the start of the text and nowhere else, so this is a test for a
  // prefix.
  EXPECT_EQ(log->body.rfind("started ", 0), 0u) << log->body;
  EXPECT_NE(log->body.find(": done, 3 labels, "), std::string::npos) << log->body;
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(PrintServer, ABadCommandFileAndAMissingLabelFailWithTheirMessages) {
  LabelSet set("bad");
  // A label beside the label set, which a request must not reach.
  const fs::path outside = set.path.parent_path() / "outside";
  // The folder outside gets a complete label, so the refusal in the third case must come from its
  // path. Without these files a missing label could fail the job just as well and hide a path that
  // was let through.
  fs::create_directories(outside);
  for (const char* f : {"ship.hdr", "ship.tpt", "shipser.srl"})
    fs::copy_file(set.path / f, outside / f);
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {"LABELNAME = ship\r\nZIP = 1234\r\n", "1095: Line 2:  Invalid field name:  'ZIP'"},
      {"LABELNAME = nosuch\r\n", "1090: "},
      // A request names only files inside the label set.
      {"LABELNAME = ../outside/ship\r\n", "Refused: "},
  };
  // The HTTP status is 200 even for a failed job, since it tells that the request was handled; the
  // job's state and its first message tell how the printing went. Messages are compared by their
  // beginning.
  for (const auto& k : cases) {
    const auto [status, job] = post(*c, "/jobs?wait=30", k.file);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(job["state"], "failed");
    EXPECT_EQ(job["labels"], 0);
    ASSERT_FALSE(job["messages"].empty()) << job.dump();
    EXPECT_EQ(job["messages"][0].get<std::string>().rfind(k.message, 0), 0u) << job.dump();
  }
  // Nothing was printed, and the server goes on.
  EXPECT_EQ(get(*c, "/health").first, 200);
  const auto [status, list] = get(*c, "/jobs?state=failed");
  EXPECT_EQ(status, 200);
  ASSERT_EQ(list["jobs"].size(), 3u);
  EXPECT_EQ(list["jobs"][0]["id"], 3);  // newest first
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Shows that printers do not hold each other up: the 200 label job is posted without waiting,
// three jobs for the other printer are waited for, and the large one must still be printing after
// them.
TEST(PrintServer, TheFastPrintersJobsFinishWhileTheSlowOnePrints) {
  LabelSet set("two");
  TestPrinter slow(10);
  TestPrinter fast;
  set.settings("Printer slow = " + slow.target() + "\r\nPrinter fast = " + fast.target() + "\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  std::string big = oneLabelJob("Slow");
  // 17 is the length of the text LABELQUANTITY = 1. The text must occur in the command file,
  // because replace throws when find returned npos.
  big.replace(big.find("LABELQUANTITY = 1"), 17, "LABELQUANTITY = 200");
  const auto [slowStatus, slowJob] = post(*c, "/jobs?printer=slow", big);
  ASSERT_EQ(slowStatus, 201);
  for (int i = 0; i < 3; ++i) {
    const auto [status, job] = post(*c, "/jobs?printer=fast&wait=30", oneLabelJob("Fast"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(job["state"], "done");
    EXPECT_EQ(job["printer"], fast.target());
  }
  const auto [status, now] = get(*c, "/jobs/" + std::to_string(slowJob["id"].get<int>()));
  EXPECT_EQ(now["state"], "printing");
  const auto [printersStatus, printers] = get(*c, "/printers");
  // Without this flag a printer list that lacks slow would pass, since the check inside the loop
  // would never run.
  bool seen = false;
  for (const json& p : printers["printers"]) {
    if (p["name"] == "slow") {
      EXPECT_EQ(p["state"], "printing");
      seen = true;
    }
  }
  EXPECT_TRUE(seen) << printers.dump();
  EXPECT_EQ(count(fast.receivedOnce("^FDFast^FS", 3), "^FDFast^FS"), 3);
  // Queued behind the large job on the same printer, so its end means that the large job has ended
  // too and its 200 labels can be counted.
  const auto [waited, done] = post(*c, "/jobs?printer=slow&wait=60", oneLabelJob("After"));
  EXPECT_EQ(done["state"], "done");
  EXPECT_EQ(count(slow.receivedOnce("^FDSlow^FS", 200), "^FDSlow^FS"), 200);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(PrintServer, TwoHundredConcurrentPostsPrintEachSerialNumberOnce) {
  LabelSet set("many");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  constexpr int kJobs = 200;
  // Sized before the threads start: each thread writes its own element and the vector never grows,
  // so no lock is needed. The elements are read after the joins.
  std::vector<json> answers(kJobs);
  std::vector<std::thread> clients;
  for (int i = 0; i < kJobs; ++i) {
    clients.emplace_back([&, i] {
      auto c = server.client();
      answers[static_cast<std::size_t>(i)] =
          post(*c, "/jobs?wait=60", oneLabelJob("Client " + std::to_string(i))).second;
    });
  }
  for (std::thread& t : clients) t.join();
  // Sets drop duplicates, so a size of 200 at the end means that 200 different ids and 200
  // different first serial numbers were handed out.
  std::set<int> ids;
  std::set<std::string> firsts;
  for (const json& a : answers) {
    ASSERT_TRUE(a.contains("state")) << a.dump();
    EXPECT_EQ(a["state"], "done") << a.dump();
    ids.insert(a["id"].get<int>());
    ASSERT_EQ(a["serials"].size(), 1u) << a.dump();
    firsts.insert(a["serials"][0]["first"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(firsts.size(), static_cast<std::size_t>(kJobs));
  const std::vector<std::string> printed = cartons(slurp(set.path / "quillbox.job"));
  EXPECT_EQ(printed.size(), static_cast<std::size_t>(kJobs));
  // Serial numbers are compared once more as printed, not just as reported: the set is as large as
  // the list only when no number occurs twice.
  EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()).size(), printed.size());
  for (int i = 0; i < kJobs; ++i) {
    // The closing ^FS belongs to the search text: without it Client 1 would also match Client 10
    // to 19 and Client 100 to 199.
    EXPECT_EQ(count(slurp(set.path / "quillbox.job"), "^FDClient " + std::to_string(i) + "^FS"), 1);
  }
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(PrintServer, AfterAKillTheQueuedJobsPrintAndTheOneInHandIsInterrupted) {
  LabelSet set("kill");
  // Keeps a port number on which nobody answers yet. The settings name it from the start, and a
  // real listener takes it over after release(), so the server needs no new settings.
  ClosedPort notReady;
  set.settings("Port COM1 = socket://127.0.0.1:" + std::to_string(notReady.port) + "\r\n");
  {
    ServerRun server(set.path, {"/PCPORT"});
    ASSERT_NE(server.port(), 0) << server.messages();
    auto c = server.client();
    // 21 jobs: job 1 is in hand, 20 wait in the queue. Cancelling job 21 leaves jobs 2 to 20,
    // which are the 19 that must print after the restart.
    for (int i = 1; i <= 21; ++i) {
      EXPECT_EQ(post(*c, "/jobs", oneLabelJob("Job " + std::to_string(i))).first, 201);
    }
    // The first is in hand, waiting for the printer; the others wait in its queue.
    for (int i = 0; i < 100 && get(*c, "/jobs/1").second["state"] != "waiting for printer"; ++i) {
      // Polls for at most 100 * 50 ms = 5 s. A loop that runs out is reported by the check after
      // it, which asks for the state again.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(get(*c, "/jobs/1").second["state"], "waiting for printer");
    const json printers = get(*c, "/printers").second;
    EXPECT_EQ(printers["printers"][0]["name"], "COM1");
    EXPECT_EQ(printers["printers"][0]["state"], "waiting for printer");
    EXPECT_EQ(printers["printers"][0]["queue"], 20);
    // A queued job can be cancelled, the one in hand cannot.
    EXPECT_EQ(c->Delete("/jobs/1")->status, 409);
    auto cancelled = c->Delete("/jobs/21");
    EXPECT_EQ(cancelled->status, 200);
    EXPECT_EQ(json::parse(cancelled->body)["state"], "cancelled");
    // 128 plus the signal number is the way a shell reports a process ended by a signal, here 137.
    // SIGKILL cannot be caught, so the server has no chance to tidy up.
    EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
  }
  // A body the killed server was still receiving.
  put(set.path / "spool" / "incoming-AbCdEf", "LABELNAME = ship\r\n");
  // Released first, as two sockets cannot hold the port at once. The ASSERT below makes sure that
  // the new printer really got the number that the settings name.
  notReady.release();
  TestPrinter printer(0, notReady.port);
  ASSERT_EQ(printer.port(), notReady.port);
  ServerRun server(set.path, {"/PCPORT"});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  // Job 1 was in hand at the kill, so it is marked interrupted instead of being printed again; the
  // count of 0 further down confirms that the printer never received it.
  EXPECT_NE(server.messages().find("interrupted job 1"), std::string::npos) << server.messages();
  EXPECT_FALSE(fs::exists(set.path / "spool" / "incoming-AbCdEf"));
  // One more job goes behind the ones left from before.
  const auto [status, last] = post(*c, "/jobs?wait=60", oneLabelJob("Job 22"));
  // The jobs of one printer run one after another, so the end of this last one means that the jobs
  // left from before have ended too.
  EXPECT_EQ(last["state"], "done");
  const json one = get(*c, "/jobs/1").second;
  EXPECT_EQ(one["state"], "interrupted");
  EXPECT_EQ(get(*c, "/jobs/21").second["state"], "cancelled");
  // The 19 queued before the kill, and the new one.
  EXPECT_EQ(get(*c, "/jobs?state=done").second["jobs"].size(), 20u);
  const std::string received = printer.receivedOnce("^FDJob 22^FS", 1);
  EXPECT_EQ(count(received, "^FDJob 1^FS"), 0);
  EXPECT_EQ(count(received, "^FDJob 21^FS"), 0);
  for (int i = 2; i <= 20; ++i) {
    EXPECT_EQ(count(received, "^FDJob " + std::to_string(i) + "^FS"), 1);
  }
  // Jobs of one printer print in the order they arrived.
  EXPECT_LT(received.find("^FDJob 2^FS"), received.find("^FDJob 20^FS"));
  EXPECT_LT(received.find("^FDJob 20^FS"), received.find("^FDJob 22^FS"));
  const std::vector<std::string> printed = cartons(received);
  EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()).size(), printed.size());
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A printer that takes one job slowly and is gone (refuses connections) from the
// moment that job's first bytes arrive; connections without a byte (a look whether it
// answers) do not count.
class PrinterThatGoesAway {
 public:
  // took gets the job it took, once it is destroyed.
  PrinterThatGoesAway(uint16_t at, std::string& took) : first_(took) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A small receive buffer, set before listen so that accepted connections inherit it. The
    // sender then soon has to wait for the slow reader instead of leaving the whole job with the
    // system at once.
    const int small = 4096;
    ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(at);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 8);
    // Started last, when the socket already listens and the members that serve uses are set.
    thread_ = std::thread([this] { serve(); });
  }
  // Waits until serve has returned, which is after the sender closed its connection, so destroying
  // the object before a job has arrived blocks. After the join listen_ can be read without a lock.
  ~PrinterThatGoesAway() {
    thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      char buffer[1024];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // A connection closed without a byte is merely a look whether the printer answers; the
      // printer stays reachable and takes the next connection.
      if (n <= 0) {
        ::close(fd);
        continue;
      }
      ::close(listen_);
      // The listener is closed while the first job is still being read, so later connections are
      // refused from here on. The -1 keeps the destructor from closing the same descriptor a
      // second time.
      listen_ = -1;
      // Starts with the bytes already received above. At most 1024 bytes every 2 ms are taken,
      // about 500 KB a second, which keeps the job in progress while the next ones try to connect.
      for (; n > 0; n = ::recv(fd, buffer, sizeof buffer, 0)) {
        first_.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ::close(fd);
      return;
    }
  }
  // Refers to the caller's string, which must outlive this object and may be read only after its
  // destruction, since the thread appends to it until then.
  std::string& first_;
  int listen_ = -1;
  std::thread thread_;
};

TEST(PrintServer, JobsInHandWhenThePrinterGoesAwayWaitForItAndPrintOnceInOrder) {
  LabelSet set("away");
  std::string big = oneLabelJob("Slow");
  // 400 labels, so that job 1 is still going out when the listener has closed and job 2 finds
  // nobody answering.
  big.replace(big.find("LABELQUANTITY = 1"), 17, "LABELQUANTITY = 400");
  ClosedPort notYet;
  const uint16_t port = notYet.port;
  set.settings("Port COM1 = socket://127.0.0.1:" + std::to_string(port) + "\r\n");
  ServerRun server(set.path, {"/PCPORT"});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  // The jobs wait behind the first until the printer answers; then the next ones are
  // in hand while the first prints.
  EXPECT_EQ(post(*c, "/jobs", big).first, 201);
  for (const char* name : {"Second", "Third", "Fourth"}) {
    EXPECT_EQ(post(*c, "/jobs", oneLabelJob(name)).first, 201);
  }
  notYet.release();
  // Declared before the printer that writes to it, so it is destroyed after it. The printer is
  // held by a pointer because the test has to end it midway.
  std::string first;
  auto gone = std::make_unique<PrinterThatGoesAway>(port, first);
  // The printer refuses the job after the slow one: it waits, nothing of it sent.
  std::string state;
  for (int i = 0; i < 200 && state != "waiting for printer"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    state = get(*c, "/jobs/2").second["state"];
  }
  EXPECT_EQ(state, "waiting for printer");
  // Job 2 alone waits for the printer; job 3 stays behind it as queued, which keeps the order for
  // the time when the printer is back.
  EXPECT_EQ(get(*c, "/jobs/3").second["state"], "queued");
  // Joins the printer's thread. After this the string first is complete and can be read, and the
  // new printer takes over the port.
  gone.reset();
  TestPrinter back(0, port);
  ASSERT_EQ(back.port(), port);
  const std::string received = back.receivedOnce("^FDFourth^FS", 1);
  EXPECT_EQ(get(*c, "/jobs/1").second["state"], "done");
  for (const char* name : {"Second", "Third", "Fourth"}) {
    EXPECT_EQ(count(received, std::string("^FD") + name + "^FS"), 1) << name;
  }
  EXPECT_LT(received.find("^FDSecond^FS"), received.find("^FDThird^FS"));
  EXPECT_LT(received.find("^FDThird^FS"), received.find("^FDFourth^FS"));
  // The slow job went completely to the first printer, 400 labels, and none of it is sent again to
  // the one that came back.
  EXPECT_EQ(count(received, "^FDSlow^FS"), 0);
  EXPECT_EQ(count(first, "^FDSlow^FS"), 400);
  const json second = get(*c, "/jobs/2").second;
  EXPECT_EQ(second["state"], "done") << second.dump();
  EXPECT_EQ(second["labels"], 1);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(PrintServer, AQueuedJobWhoseCommandFileWasLostPrintsFromTheStoreAtTheNextStart) {
  LabelSet set("lost");
  ClosedPort notReady;
  set.settings("Port COM1 = socket://127.0.0.1:" + std::to_string(notReady.port) + "\r\n");
  {
    ServerRun server(set.path, {"/PCPORT"});
    ASSERT_NE(server.port(), 0) << server.messages();
    auto c = server.client();
    // Held is job 1 and occupies the unreachable printer, so that Lost (job 2) and Cut (job 3) are
    // still queued when the server is killed.
    for (const char* name : {"Held", "Lost", "Cut"}) {
      EXPECT_EQ(post(*c, "/jobs", oneLabelJob(name)).first, 201);
    }
    EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
  }
  // What a power cut may leave of files that were never synced.
  fs::remove(set.path / "spool" / "2.cmd");
  // The start of a command file, cut off within the label name. A check for existence alone would
  // accept it, so the server has to notice that the content differs from what it stored.
  put(set.path / "spool" / "3.cmd", "LABELNAME = sh");
  notReady.release();
  TestPrinter printer(0, notReady.port);
  ServerRun server(set.path, {"/PCPORT"});
  ASSERT_NE(server.port(), 0) << server.messages();
  const std::string received = printer.receivedOnce("^FDCut^FS", 1);
  EXPECT_EQ(count(received, "^FDLost^FS"), 1);
  EXPECT_EQ(count(received, "^FDCut^FS"), 1);
  EXPECT_LT(received.find("^FDLost^FS"), received.find("^FDCut^FS"));
  // The missing file has also been written again with its old content, not merely replaced in
  // memory for printing.
  EXPECT_EQ(slurp(set.path / "spool" / "2.cmd"), oneLabelJob("Lost"));
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// The retry time ends the wait for a printer that stays unreachable: the job becomes failed
// instead of waiting on. The reason is looked for in its last message, since others may come
// before it.
TEST(PrintServer, APrinterThatNeverAnswersFailsTheJobAfterTheRetryTime) {
  LabelSet set("retry");
  ClosedPort never;
  set.settings("Printer gone = socket://127.0.0.1:" + std::to_string(never.port) +
               "\r\nPort Retry Time = 1\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  const auto [status, job] = post(*c, "/jobs?printer=gone&wait=30", oneLabelJob("Never"));
  EXPECT_EQ(job["state"], "failed");
  EXPECT_NE(job["messages"].back().get<std::string>().find("did not answer"), std::string::npos);
  // An unknown printer fails the job with its name.
  const auto [status2, unknown] = post(*c, "/jobs?printer=nowhere", oneLabelJob("X"));
  // This request has no wait, and its answer already says failed: an unknown printer is found out
  // while the job is taken in, before any printing.
  EXPECT_EQ(unknown["state"], "failed");
  EXPECT_NE(unknown["messages"][0].get<std::string>().find("nowhere"), std::string::npos);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(PrintServer, APrintRequestOfALabelSetsItsFieldsAsWindows1252) {
  LabelSet set("label");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  // The text is UTF-8 here, while the printer data below has one byte per letter: FC for the u and
  // F6 for the o with two dots.
  const json request = {
      {"quantity", 2},
      {"fields",
       {{"ShipTo", "Müller & Söhne \"Nord\""}, {"City", "Köln"}, {"EAN", "590123412345"}}}};
  const auto [status, job] =
      post(*c, "/labels/ship/print?wait=30", request.dump(), "application/json");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(job["state"], "done") << job.dump();
  EXPECT_EQ(job["labels"], 2);
  const std::string printed = slurp(set.path / "quillbox.job");
  // A hex escape in a string goes on as long as hex digits follow. It ends as intended here
  // because l and h are none; a letter from a to f behind it would become part of the number.
  EXPECT_EQ(count(printed, "^FDM\xFCller & S\xF6hne \"Nord\"^FS"), 2);
  EXPECT_EQ(count(printed, "^FDK\xF6ln^FS"), 2);
  // A character that Windows-1252 has no byte for fails the job, naming the field.
  const json outside = {{"fields", {{"City", "Łódź"}}}};
  const auto [status2, failed] = post(*c, "/labels/ship/print", outside.dump(), "application/json");
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_NE(failed["messages"][0].get<std::string>().find("City"), std::string::npos);
  // The labels with their fields.
  const auto [labelsStatus, labels] = get(*c, "/labels");
  ASSERT_EQ(labels["labels"].size(), 1u);
  EXPECT_EQ(labels["labels"][0]["name"], "ship");
  EXPECT_EQ(labels["labels"][0]["quantity"]["source"], "prompt");
  EXPECT_EQ(labels["labels"][0]["fields"][0]["name"], "ShipTo");
  EXPECT_EQ(labels["labels"][0]["fields"][0]["prompt"], "Ship to:");
  EXPECT_EQ(labels["labels"][0]["fields"][0]["length"], 30);
  EXPECT_EQ(get(*c, "/labels/nosuch").first, 404);
  // A body that cannot be parsed is answered with an HTTP error, unlike the unsuitable field value
  // above, which makes a job that fails.
  EXPECT_EQ(post(*c, "/labels/ship/print", "{not json", "application/json").first, 400);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(PrintServer, AnXmlRequestPrintsAsItsCommandFile) {
  LabelSet set("xml");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<labels _FORMAT=\"ship\" _QUANTITY=\"2\"><label>"
      "<variable name=\"ShipTo\">Acme &amp; Co</variable>"
      "<variable name=\"City\">Rotterdam NL</variable>"
      "<variable name=\"EAN\">590123412345</variable></label></labels>\n";
  const auto [status, job] = post(*c, "/jobs?wait=30", xml, "application/xml");
  EXPECT_EQ(job["state"], "done") << job.dump();
  EXPECT_EQ(job["labels"], 2);
  EXPECT_EQ(job["label"], "ship");  // the format of its first <label>
  // The expected bytes come from the command file that says the same as the XML: &amp; has become
  // &, and _QUANTITY has become the LABELQUANTITY line.
  EXPECT_EQ(slurp(set.path / "quillbox.job"),
            cmdJobFile("LABELNAME = ship\r\nShipTo = \"Acme & Co\"\r\nCity = \"Rotterdam "
                       "NL\"\r\nEAN = 590123412345\r\nLABELQUANTITY = 2\r\n"));
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// An XML request's _JOBNAME is the job's name in its record, and its _PRINTERNAME
// chooses the printer when the query names none (an unknown one fails the job).
TEST(PrintServer, AnXmlRequestNamesItsJobAndItsPrinter) {
  LabelSet set("xml-printer");
  TestPrinter dock;
  set.settings("Printer dock3 = " + dock.target() + "\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  auto request = [](const std::string& printer) {
    return "<labels _FORMAT=\"ship\" _PRINTERNAME=\"" + printer +
           "\" _JOBNAME=\"LBL0042\"><label><variable name=\"ShipTo\">Dock Three</variable>"
           "</label></labels>";
  };
  // The request says DOCK3 and the settings dock3: letter case does not matter in a printer's
  // name.
  const auto [status, job] = post(*c, "/jobs?wait=30", request("DOCK3"), "application/xml");
  EXPECT_EQ(job["state"], "done") << job.dump();
  EXPECT_EQ(job["name"], "LBL0042");
  EXPECT_EQ(job["printer"], dock.target());
  EXPECT_EQ(count(dock.receivedOnce("^FDDock Three^FS", 1), "^FDDock Three^FS"), 1);
  // Asked for again by its id, so the name must have been kept in the job's record and not just
  // put into the first answer.
  const auto [again, stored] = get(*c, "/jobs/" + std::to_string(job["id"].get<int>()));
  EXPECT_EQ(stored["name"], "LBL0042");

  const auto [status2, unknown] = post(*c, "/jobs?wait=30", request("dock9"), "application/xml");
  EXPECT_EQ(unknown["state"], "failed");
  // The job's name is known even when its printer is not, so a failed request can still be told by
  // its own name.
  EXPECT_EQ(unknown["name"], "LBL0042");
  EXPECT_NE(unknown["messages"][0].get<std::string>().find("dock9"), std::string::npos);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(PrintServer, SighupReadsThePrintersAgain) {
  LabelSet set("hup");
  TestPrinter late;
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  // The control case: the printer is not in the settings yet, so the same name must fail before
  // the signal.
  EXPECT_EQ(post(*c, "/jobs?printer=late&wait=30", oneLabelJob("Early")).second["state"], "failed");
  set.settings("Printer late = " + late.target() + "\r\n");
  ::kill(server.pid(), SIGHUP);
  // The signal is handled some time after kill returns. Posting without waiting for this message,
  // at most 200 * 10 ms = 2 s, could still meet the old list of printers.
  for (int i = 0; i < 200 && server.messages().find("read again") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto [status, job] = post(*c, "/jobs?printer=late&wait=30", oneLabelJob("Late"));
  EXPECT_EQ(job["state"], "done") << job.dump() << server.messages();
  EXPECT_EQ(count(late.receivedOnce("^FDLate^FS", 1), "^FDLate^FS"), 1);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(PrintServer, TokensAreAskedForEveryRequestButHealth) {
  LabelSet set("tokens");
  // The file has a comment line, an empty line and a token with blanks around it. The requests
  // below show that the blanks do not belong to the token.
  put(set.path / "tokens", "# none\nsecret-one\n\n  secret-two  \n");
  ::chmod((set.path / "tokens").c_str(), 0600);
  // Needs the file mode set just above: a token file that others may read stops the server at its
  // start, as the test RefusedAtStart shows.
  set.settings("Server Token File = tokens\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto anonymous = server.client();
  auto res = anonymous->Get("/jobs");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
  EXPECT_EQ(json::parse(res->body).contains("error"), true);
  EXPECT_EQ(anonymous->Get("/health")->status, 200);
  // One letter short of a valid token, so a comparison of beginnings would not be enough.
  EXPECT_EQ(server.client("secret-on")->Get("/jobs")->status, 401);
  EXPECT_EQ(server.client("secret-one")->Get("/jobs")->status, 200);
  EXPECT_EQ(server.client("secret-two")->Get("/printers")->status, 200);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(PrintServer, RefusedAtStart) {
  LabelSet set("refused");
  put(set.path / "tokens", "secret\n");
  ::chmod((set.path / "tokens").c_str(), 0644);
  // Each case is a start that must fail: settings, listening address, a part of the expected
  // message, and further arguments of the program.
  const struct {
    std::string settings;
    std::string address;
    std::string why;
    std::vector<std::string> args;
  } cases[] = {
      {"Server Token File = tokens\r\n", "127.0.0.1:0", "others may read the token file", {}},
      {"", "0.0.0.0:0", "not a loopback address", {}},
      {"", "127.0.0.1:port", "is not [ADDRESS:]PORT", {}},
      {"Server Spool = open\r\n", "127.0.0.1:0", "any user may write to the spool folder", {}},
      // A watched folder is refused as the print service refuses it.
      {"", "127.0.0.1:0", "/WATCH: refused: any user may write to open", {"/WATCH", "open"}},
      {"", "127.0.0.1:0", "/SERVE: refused: spool is the spool folder", {"/WATCH", "spool"}},
      {"", "127.0.0.1:0", "/CMD and /SERVE cannot be given together", {"/CMD", "ship.cmd"}},
  };
  // Made before their modes are set by chmod, because the mode of a new folder depends on the
  // umask of whoever runs the test. open is writable by everybody and serves two cases, as spool
  // folder and as watched folder.
  fs::create_directory(set.path / "open");
  fs::create_directory(set.path / "spool");
  ::chmod((set.path / "spool").c_str(), 0750);
  ::chmod((set.path / "open").c_str(), 0777);
  for (const auto& k : cases) {
    set.settings(k.settings);
    ServerRun server(set.path, k.args, k.address);
    // Port 0 means that the server never came to listen; the exit code is 6 whatever the reason,
    // so the message has to tell the cases apart.
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.wait(), 6) << k.address;
    EXPECT_NE(server.messages().find(k.why), std::string::npos) << server.messages();
  }
}

TEST(PrintServer, LimitsGarbageAndSlowClientsLeaveTheServerServing) {
  LabelSet set("limits");
  set.settings("Server Max Request = 1000\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  // 5000 bytes against the limit of 1000 set above. The request is turned away before it becomes a
  // job, so the metrics at the end count one job.
  const auto [status, error] = post(*c, "/jobs", std::string(5000, ';'));
  EXPECT_EQ(status, 413);
  EXPECT_TRUE(error.contains("error"));
  EXPECT_EQ(get(*c, "/jobs/99").first, 404);
  EXPECT_EQ(c->Put("/jobs", "", "text/plain")->status, 405);
  // Garbage instead of HTTP, and clients that send their headers a byte at a time.
  auto connect = [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  };
  const int garbage = connect();
  const std::string noise = "\x16\x03\x01\x02\x00 not http at all\r\n\r\n";
  EXPECT_GT(::send(garbage, noise.data(), noise.size(), MSG_NOSIGNAL), 0);
  // Twenty connections with one byte of a request each stay open and unfinished while the requests
  // below are answered.
  std::vector<int> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(connect());
    ::send(slow.back(), "G", 1, MSG_NOSIGNAL);
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(get(*c, "/health").first, 200);
  const auto [posted, job] = post(*c, "/jobs?wait=30", oneLabelJob("Meanwhile"));
  EXPECT_EQ(job["state"], "done");
  // All of this has to be over within 10 s, so the unfinished connections must not use up what
  // serves the others.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // MSG_NOSIGNAL matters here: the server may have closed some of these connections by now, and a
  // SIGPIPE would end the test program.
  for (const int fd : slow) ::send(fd, "E", 1, MSG_NOSIGNAL);
  for (const int fd : slow) ::close(fd);
  ::close(garbage);
  // The metrics count the job.
  auto metrics = c->Get("/metrics");
  ASSERT_TRUE(metrics);
  // The line break belongs to the search text: without it a count of 10 or 12 would match as well.
  EXPECT_NE(metrics->body.find("quillbox_jobs{state=\"done\"} 1\n"), std::string::npos)
      << metrics->body;
  EXPECT_NE(metrics->body.find("quillbox_labels_printed_total 1\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("quillbox_job_duration_seconds_count 1\n"), std::string::npos);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Reads one answer of a keep-alive connection: its status line, or "" when none came.
std::string answerOf(int fd) {
  std::string got;
  char buffer[4096];
  // Bounds the whole wait to about 20 s: each poll returns after a second at the latest, so the
  // time is looked at regularly even when no byte comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // An answer is complete when the blank line after the head and the end of the JSON body have
  // both arrived; Content-Length is not looked at. Bytes of a following answer would be lost, so a
  // caller must read one answer before it asks again.
  while (got.find("\r\n\r\n") == std::string::npos || got.find("}\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 1000) < 0) break;
    if (p.revents == 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  // When the loop ended early without a line break, find returns npos and substr gives what came
  // so far, which is empty when nothing did.
  return got.substr(0, got.find("\r\n"));
}

TEST(PrintServer, TwoHundredFiftySixKeepAliveConnectionsAreServedAtOnce) {
  LabelSet set("connections");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  std::vector<int> connections;
  const std::string request = "GET /health HTTP/1.1\r\nHost: test\r\n\r\n";
  for (int i = 0; i < 256; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    connections.push_back(fd);
  }
  // Every connection asks twice, all of them open the whole time.
  for (int round = 0; round < 2; ++round) {
    // All 256 requests are sent before the first answer is read, so the connections are busy
    // together and not one after another. The second round shows that they were kept open after an
    // answer.
    for (const int fd : connections) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    int answered = 0;
    for (const int fd : connections) answered += answerOf(fd) == "HTTP/1.1 200 OK" ? 1 : 0;
    EXPECT_EQ(answered, 256) << "round " << round;
  }
  for (const int fd : connections) ::close(fd);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// The processes running in dir that lead a process group of their own: the job
// processes of a server there (the server and its launcher share the test's group).
std::vector<pid_t> jobProcessesIn(const fs::path& dir) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Folders of processes have names of digits only; the other entries of /proc are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    // The link cannot be read when the process has ended meanwhile or belongs to another user. The
    // error code turns that into a skipped entry instead of an exception.
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
    // canonical resolves symbolic links in dir, because the link in /proc shows the resolved path
    // and the two would differ otherwise.
    if (error || cwd != fs::canonical(dir)) continue;
    const pid_t pid = std::stoi(name);
    // For a process that has gone meanwhile getpgid gives -1, which equals no pid, so it is left
    // out.
    if (::getpgid(pid) == pid) found.push_back(pid);
  }
  return found;
}

TEST(PrintServer, AJobWhoseProcessDiesFailsAndTheNextPrints) {
  LabelSet set("crash");
  TestPrinter slow(20);
  set.settings("Printer slow = " + slow.target() + "\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  std::string big = oneLabelJob("Slow");
  big.replace(big.find("LABELQUANTITY = 1"), 17, "LABELQUANTITY = 100");
  EXPECT_EQ(post(*c, "/jobs?printer=slow", big).first, 201);
  std::vector<pid_t> jobs;
  for (int i = 0; i < 200 && jobs.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    jobs = jobProcessesIn(set.path);
  }
  // Exactly one process is expected for the one printer in use; with more, the kill below might
  // hit one that does not carry job 1.
  ASSERT_EQ(jobs.size(), 1u);
  ::kill(jobs[0], SIGKILL);
  // Goes to the same printer, so its end shows that the queue goes on after its process has been
  // killed.
  const auto [status, after] = post(*c, "/jobs?printer=slow&wait=60", oneLabelJob("After"));
  EXPECT_EQ(after["state"], "done") << after.dump();
  const json crashed = get(*c, "/jobs/1").second;
  EXPECT_EQ(crashed["state"], "failed");
  // The last message gives the reason; the killed process could not write one itself, so the
  // server has to add it.
  EXPECT_EQ(crashed["messages"].back(), "the job's process ended before the job did");
  EXPECT_EQ(get(*c, "/health").first, 200);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A server killed while a slow job prints and the jobs behind it wait in its queue's
// process: at the next start only the job that had started is interrupted, the ones
// handed over behind it sent nothing and print once each, in their order. After a
// reboot (another boot id) every job in hand is interrupted, none printed twice.
TEST(PrintServer, AfterAKillOnlyTheJobThatHadStartedIsInterrupted) {
  const struct {
    const char* name;
    bool killProcess;  // the queue's process is killed too
    bool reboot;
  } cases[] = {{"server", false, false}, {"process", true, false}, {"reboot", false, true}};
  constexpr int kLast = 8;  // jobs 3 to 8 wait behind job 2
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LabelSet set(std::string("started-") + k.name);
    TestPrinter slow(20);
    set.settings("Printer slow = " + slow.target() + "\r\n");
    std::string big = oneLabelJob("Slow");
    big.replace(big.find("LABELQUANTITY = 1"), 17, "LABELQUANTITY = 100");
    // The jobs that the server reported as printing just before the kill. Only after a reboot does
    // the set matter: those jobs then count as interrupted.
    std::set<int> handedOver;
    {
      ServerRun server(set.path, {});
      ASSERT_NE(server.port(), 0) << server.messages();
      auto c = server.client();
      // Job 1 prints while the others arrive; once it ends, job 2 starts and the ones
      // after it are handed to the queue's process at once.
      EXPECT_EQ(post(*c, "/jobs?printer=slow", big).first, 201);
      for (int i = 0; i < 200 && get(*c, "/jobs/1").second["state"] != "printing"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::string second = big;
      // Gives job 2 a text of its own, so that its labels and those of job 1 can be counted
      // separately.
      second.replace(second.find("Slow"), 4, "Second");
      EXPECT_EQ(post(*c, "/jobs?printer=slow", second).first, 201);
      for (int i = 3; i <= kLast; ++i) {
        EXPECT_EQ(post(*c, "/jobs?printer=slow", oneLabelJob("Job " + std::to_string(i))).first,
                  201);
      }
      const std::string last = "/jobs/" + std::to_string(kLast);
      // Waits up to 1000 * 10 ms = 10 s, as all 100 labels of job 1 must be out before the last
      // job can be handed over.
      for (int i = 0; i < 1000 && get(*c, last).second["state"] != "printing"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Must hold at this moment: the test needs job 2 started and unfinished, with jobs 3 to 8
      // handed over behind it, when the kill comes.
      ASSERT_EQ(get(*c, "/jobs/2").second["state"], "printing");
      for (int i = 2; i <= kLast; ++i) {
        if (get(*c, "/jobs/" + std::to_string(i)).second["state"] == "printing")
          handedOver.insert(i);
      }
      ASSERT_TRUE(handedOver.count(kLast)) << server.messages();
      // Collected while the server still runs, since the processes may end on their own once it is
      // gone.
      const std::vector<pid_t> processes = jobProcessesIn(set.path);
      EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
      if (k.killProcess) {
        ASSERT_FALSE(processes.empty());
        for (const pid_t pid : processes) ::kill(pid, SIGKILL);
      }
    }
    if (k.reboot) {
      // Written between the two servers, so that the next start finds another boot id than the one
      // the journal was written under.
      put(set.path / "spool" / "journal" / "boot", "00000000-0000-0000-0000-000000000000\n");
    }
    ServerRun again(set.path, {});
    ASSERT_NE(again.port(), 0) << again.messages();
    auto c = again.client();
    // Comes behind all jobs left over, so when it is done the states and the received bytes of the
    // others can be checked.
    const auto [status, after] = post(*c, "/jobs?printer=slow&wait=60", oneLabelJob("After"));
    EXPECT_EQ(after["state"], "done") << after.dump();
    EXPECT_EQ(get(*c, "/jobs/1").second["state"], "done");
    EXPECT_EQ(get(*c, "/jobs/2").second["state"], "interrupted");
    const std::string received = slow.receivedOnce("^FDAfter^FS", 1);
    // Position of the last label found so far. Every printed job must lie behind it, and the job
    // After behind them all.
    std::size_t before = 0;
    for (int i = 3; i <= kLast; ++i) {
      const std::string id = std::to_string(i);
      // After a reboot nothing tells whether a job handed over had begun, so it is given up
      // instead of perhaps printing twice. Jobs still queued in the server print even then.
      const bool lost = k.reboot && handedOver.count(i) != 0;
      EXPECT_EQ(get(*c, "/jobs/" + id).second["state"], lost ? "interrupted" : "done") << id;
      const std::string text = "^FDJob " + id + "^FS";
      EXPECT_EQ(count(received, text), lost ? 0 : 1) << id;
      if (lost) continue;
      // In the order they arrived.
      EXPECT_GT(received.find(text), before) << id;
      before = received.find(text);
    }
    EXPECT_GT(received.find("^FDAfter^FS"), before);
    EXPECT_EQ(count(received, "^FDSlow^FS"), 100);
    // At most 100: job 2 was interrupted somewhere in the middle, and more labels than that would
    // mean it was printed again.
    EXPECT_LE(count(received, "^FDSecond^FS"), 100);
    EXPECT_EQ(again.stop(SIGTERM), 0);
  }
}

TEST(PrintServer, SigtermFinishesTheJobInHandAndEndsWithZero) {
  LabelSet set("term");
  TestPrinter slow(20);
  set.settings("Printer slow = " + slow.target() + "\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  std::string big = oneLabelJob("Slow");
  big.replace(big.find("LABELQUANTITY = 1"), 17, "LABELQUANTITY = 100");
  EXPECT_EQ(post(*c, "/jobs?printer=slow", big).first, 201);
  EXPECT_EQ(post(*c, "/jobs?printer=slow", oneLabelJob("Queued")).first, 201);
  // The signal must not come before job 1 has started, or the job would stay in the queue like the
  // second and none of its labels would come out before the stop.
  for (int i = 0; i < 100 && get(*c, "/jobs/1").second["state"] != "printing"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(server.stop(SIGTERM), 0);
  const std::string received = slow.receivedOnce("^FDSlow^FS", 100);
  EXPECT_EQ(count(received, "^FDSlow^FS"), 100);
  // Stopping finishes the job in hand but starts no further one; the queued job stays in the store
  // for the next start.
  EXPECT_EQ(count(received, "^FDQueued^FS"), 0);
  // The queued job prints at the next start.
  ServerRun again(set.path, {});
  ASSERT_NE(again.port(), 0) << again.messages();
  auto c2 = again.client();
  for (int i = 0; i < 200 && get(*c2, "/jobs/2").second["state"] != "done"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(get(*c2, "/jobs/1").second["state"], "done");
  EXPECT_EQ(get(*c2, "/jobs/2").second["state"], "done");
  EXPECT_EQ(again.stop(SIGINT), 0);
}

}  // namespace

TEST(PrintServer, AClientWhoseHeadTricklesInIsCutOffAndKeptAliveClientsStay) {
  LabelSet set("trickle");
  set.settings("");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto connect = [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  };
  // Two bytes a second of a head that would take half a minute to send.
  std::atomic<double> cutAfter{-1};
  std::thread trickle([&] {
    const int fd = connect();
    // The head has 81 bytes; at half a second each it would take about 40 s, far beyond the 12 s
    // by which the server must have cut the connection.
    const std::string head =
        "GET /health HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(30, 'x') + "\r\n\r\n";
    const auto started = std::chrono::steady_clock::now();
    for (const char byte : head) {
      bool ended = ::send(fd, &byte, 1, MSG_NOSIGNAL) != 1;
      pollfd p{fd, POLLIN, 0};
      // The poll sets the pace and watches the connection at once: it waits half a second when
      // nothing happens and returns early when the server answers or closes. An answer alone does
      // not end the loop, the close behind it does.
      if (!ended && ::poll(&p, 1, 500) > 0) {
        char got[256];
        ended = ::recv(fd, got, sizeof got, 0) <= 0;
      }
      if (ended) {
        cutAfter =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        break;
      }
    }
    ::close(fd);
  });
  // Meanwhile a kept-alive connection that asks every 4 s is answered each time.
  const int kept = connect();
  const std::string ask = "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    // Two pauses of 4 s keep this connection open for about 8 s in all. The limit must therefore
    // apply to a head on its way and not to the idle time between two requests.
    if (i > 0) std::this_thread::sleep_for(std::chrono::seconds(4));
    ASSERT_EQ(::send(kept, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    EXPECT_EQ(answerOf(kept), "HTTP/1.1 200 OK") << "answer " << i;
  }
  ::close(kept);
  // Joined before cutAfter is read. If the connection was never cut, the value is still -1 and the
  // lower bound below fails.
  trickle.join();
  EXPECT_GE(cutAfter.load(), 6.0);
  EXPECT_LE(cutAfter.load(), 12.0);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

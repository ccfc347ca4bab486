// Print servers sharing one job store in a real PostgreSQL server of the test's own:
// the real program twice, each in its own copy of the shipping example with its own
// spool, one network printer played by a loopback listener that both drive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/server_run.h"
#include "support/postgres_server.h"

namespace {

using namespace servertest;

// Each test has a PostgreSQL server of its own (skipped when PostgreSQL is missing).
class SharedJobStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!pg.start(why)) GTEST_SKIP() << "no PostgreSQL server: " << why;
  }
  pgtest::PostgresServer pg;
};

// The settings of a server on the store: the printer "belt", a short lease, and the
// serial numbers in the same database, so that the two servers number as one.
std::string sharedSettings(const pgtest::PostgresServer& pg, uint16_t beltPort) {
  return "Printer belt = socket://127.0.0.1:" + std::to_string(beltPort) +
         "\r\nServer Store = " + pg.uri() + "\r\nServer Lease = 3\r\nSerial Store = " + pg.uri() +
         "\r\n";
}

// The job's state as the server tells it, once it is in one of states (or after
// seconds).
std::string stateOnce(httplib::Client& c, int id, const std::set<std::string>& states,
                      int seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string state;
  for (;;) {
    const json job = get(c, "/jobs/" + std::to_string(id)).second;
    state = job.is_object() && job.contains("state") ? job["state"].get<std::string>() : "";
    if (states.count(state) > 0 || std::chrono::steady_clock::now() >= until) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string mark(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d", i);
  return text;
}

TEST_F(SharedJobStore, TwoServersPrintTwoHundredJobsOnceEachInOrder) {
  TestPrinter belt;
  TestPrinter dock;
  LabelSet setA("shared-a");
  LabelSet setB("shared-b");
  setA.settings(sharedSettings(pg, belt.port()));
  // Only B drives the dock.
  setB.settings(sharedSettings(pg, belt.port()) + "Printer Dock = " + dock.target() + "\r\n");
  ServerRun a(setA.path, {});
  ServerRun b(setB.path, {});
  ASSERT_NE(a.port(), 0) << a.messages();
  ASSERT_NE(b.port(), 0) << b.messages();
  auto ca = a.client();
  auto cb = b.client();
  constexpr int kJobs = 200;
  for (int i = 1; i <= kJobs; ++i) {
    httplib::Client& c = i % 2 == 1 ? *ca : *cb;
    const auto [status, job] = post(c, "/jobs?printer=belt", oneLabelJob(mark(i)));
    ASSERT_EQ(status, 201) << job.dump();
    ASSERT_EQ(job["id"], i);
  }
  EXPECT_EQ(stateOnce(*cb, kJobs, {"done", "failed"}, 90), "done");
  const std::string received = belt.receivedOnce("^FD" + mark(kJobs) + "^FS", 1);
  std::size_t last = 0;
  for (int i = 1; i <= kJobs; ++i) {
    const std::string field = "^FD" + mark(i) + "^FS";
    ASSERT_EQ(count(received, field), 1) << field;
    // One printer's jobs in the order they were posted, whichever server printed them.
    EXPECT_GT(received.find(field), last) << field;
    last = received.find(field);
  }
  const std::vector<std::string> printed = cartons(received);
  EXPECT_EQ(printed.size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()).size(), printed.size());
  // Each server lists and shows every job, the other's too.
  for (httplib::Client* c : {ca.get(), cb.get()}) {
    EXPECT_EQ(get(*c, "/jobs?state=done&limit=1000").second["jobs"].size(),
              static_cast<std::size_t>(kJobs));
    const json first = get(*c, "/jobs/1").second;
    EXPECT_EQ(first["state"], "done");
    EXPECT_EQ(first["labels"], 1);
    EXPECT_EQ(first["printer name"], "belt");
    EXPECT_FALSE(first["server"].get<std::string>().empty());
  }
  // A job for a printer that only the other server drives is taken in and printed
  // there; one for a printer that no server drives fails at once.
  const auto [docked, dockJob] = post(*ca, "/jobs?printer=dock&wait=30", oneLabelJob("Dock job"));
  EXPECT_EQ(dockJob["state"], "done") << docked << dockJob.dump();
  EXPECT_EQ(count(dock.receivedOnce("^FDDock job^FS", 1), "^FDDock job^FS"), 1);
  const json nowhere = post(*ca, "/jobs?printer=nowhere", oneLabelJob("Lost")).second;
  EXPECT_EQ(nowhere["state"], "failed");
  EXPECT_EQ(nowhere["messages"][0], "Unknown printer: nowhere");
  const auto metrics = cb->Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("quillbox_jobs{state=\"done\"} 201"), std::string::npos);
  EXPECT_NE(metrics->body.find("quillbox_jobs{state=\"failed\"} 1"), std::string::npos);
  EXPECT_EQ(a.stop(SIGTERM), 0);
  EXPECT_EQ(b.stop(SIGTERM), 0);
}

TEST_F(SharedJobStore, AKilledServersJobIsInterruptedAfterItsLeaseAndTheOtherGoesOn) {
  ClosedPort notReady;
  LabelSet setA("lease-a");
  LabelSet setB("lease-b");
  setA.settings(sharedSettings(pg, notReady.port));
  setB.settings(sharedSettings(pg, notReady.port));
  ServerRun a(setA.path, {});
  ServerRun b(setB.path, {});
  ASSERT_NE(a.port(), 0) << a.messages();
  ASSERT_NE(b.port(), 0) << b.messages();
  auto ca = a.client();
  auto cb = b.client();
  EXPECT_EQ(post(*ca, "/jobs?printer=belt", oneLabelJob(mark(1))).first, 201);
  ASSERT_EQ(stateOnce(*cb, 1, {"waiting for printer"}), "waiting for printer");
  // The rest wait behind it, whichever server took them in.
  EXPECT_EQ(post(*cb, "/jobs?printer=belt", oneLabelJob(mark(2))).first, 201);
  EXPECT_EQ(post(*ca, "/jobs?printer=belt", oneLabelJob(mark(3))).first, 201);
  EXPECT_EQ(post(*cb, "/jobs?printer=belt", oneLabelJob(mark(4))).first, 201);
  EXPECT_EQ(get(*ca, "/printers").second["printers"].back()["queue"], 3);
  // A queued job is cancelled through either server; the one in hand is not.
  auto cancelled = ca->Delete("/jobs/4");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200);
  EXPECT_EQ(get(*cb, "/jobs/4").second["state"], "cancelled");
  EXPECT_EQ(cb->Delete("/jobs/1")->status, 409);

  // The server that has job 1 in hand dies.
  const std::string holder = get(*ca, "/jobs/1").second["server"];
  const bool aHolds = holder.find("/" + std::to_string(a.pid()) + "/") != std::string::npos;
  ServerRun& dead = aHolds ? a : b;
  ServerRun& alive = aHolds ? b : a;
  auto& c = aHolds ? cb : ca;
  EXPECT_EQ(dead.stop(SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(get(*c, "/jobs/1").second["state"], "waiting for printer");
  notReady.release();
  TestPrinter belt(0, notReady.port);
  ASSERT_EQ(belt.port(), notReady.port);
  EXPECT_EQ(stateOnce(*c, 1, {"interrupted"}, 20), "interrupted");
  const json one = get(*c, "/jobs/1").second;
  EXPECT_NE(one["messages"].back().get<std::string>().find("did not renew its lease"),
            std::string::npos);
  EXPECT_EQ(stateOnce(*c, 3, {"done", "failed"}), "done");
  EXPECT_EQ(get(*c, "/jobs/2").second["state"], "done");
  const std::string received = belt.receivedOnce("^FD" + mark(3) + "^FS", 1);
  EXPECT_EQ(count(received, "^FD" + mark(1) + "^FS"), 0);
  EXPECT_EQ(count(received, "^FD" + mark(2) + "^FS"), 1);
  EXPECT_EQ(count(received, "^FD" + mark(4) + "^FS"), 0);
  EXPECT_LT(received.find(mark(2)), received.find(mark(3)));
  EXPECT_NE(alive.messages().find("interrupted job 1"), std::string::npos) << alive.messages();
  EXPECT_EQ(alive.stop(SIGTERM), 0);
}

TEST_F(SharedJobStore, AStoreLostAndBackAnswers503MeanwhileAndThenPrints) {
  TestPrinter belt;
  LabelSet set("lost");
  set.settings(sharedSettings(pg, belt.port()));
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  EXPECT_EQ(post(*c, "/jobs?printer=belt&wait=30", oneLabelJob(mark(1))).second["state"], "done");
  pg.stop();
  for (const char* path : {"/jobs", "/jobs/1", "/health"}) {
    const auto [status, body] = get(*c, path);
    EXPECT_EQ(status, 503) << path;
    const std::string error = body.value("error", "");
    EXPECT_NE(error.find("the job store postgresql://quillbox@"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
  EXPECT_EQ(post(*c, "/jobs?printer=belt", oneLabelJob(mark(2))).first, 503);
  ASSERT_TRUE(pg.restart());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const auto [status, job] = post(*c, "/jobs?printer=belt&wait=30", oneLabelJob(mark(3)));
  EXPECT_EQ(job["state"], "done") << status << job.dump();
  const std::string received = belt.receivedOnce("^FD" + mark(3) + "^FS", 1);
  EXPECT_EQ(count(received, "^FD" + mark(1) + "^FS"), 1);
  EXPECT_EQ(count(received, "^FD" + mark(2) + "^FS"), 0);
  EXPECT_EQ(count(received, "^FD" + mark(3) + "^FS"), 1);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// The state of the job that a watched file stands for, as a server lists it ("" when
// it lists none).
std::string fileJobState(httplib::Client& c, const fs::path& file) {
  const json list = get(c, "/jobs").second;
  if (!list.contains("jobs")) return "";
  for (const json& job : list["jobs"]) {
    if (job.value("source", "") == "/WATCH " + file.string()) return job.value("state", "");
  }
  return "";
}

// Files dropped into the folder that server A watches and jobs posted to server B for
// the same printer print once each, in the order the store took them; the files leave
// done/ with their logs on A, and B lists their jobs.
TEST_F(SharedJobStore, WatchedFilesPrintOnTheWatchingServerInOrderWithPostedJobs) {
  TestPrinter belt;
  LabelSet setA("watch-a");
  LabelSet setB("watch-b");
  const std::string beltTarget = "socket://127.0.0.1:" + std::to_string(belt.port());
  setA.settings(sharedSettings(pg, belt.port()) + "Port COM1 = " + beltTarget + "\r\n");
  setB.settings(sharedSettings(pg, belt.port()));
  const fs::path in = setA.path.parent_path() / "in";
  fs::create_directory(in);
  ::chmod(in.c_str(), 0750);
  ServerRun a(setA.path, {"/PCPORT", "/WATCH", in.string()});
  ServerRun b(setB.path, {});
  ASSERT_NE(a.port(), 0) << a.messages();
  ASSERT_NE(b.port(), 0) << b.messages();
  ASSERT_TRUE(waitFor([&] { return a.messages().find("/WATCH: watching ") != std::string::npos; }))
      << a.messages();
  auto cb = b.client();
  constexpr int kMarks = 5;
  for (int i = 1; i <= kMarks; ++i) {
    if (i % 2 == 1) {
      ASSERT_EQ(post(*cb, "/jobs?printer=belt", oneLabelJob(mark(i))).first, 201);
      continue;
    }
    const fs::path file = in / ("file" + std::to_string(i) + ".cmd");
    put(file, oneLabelJob(mark(i)));
    // The next job is posted once the store has the file's job.
    ASSERT_TRUE(waitFor([&] { return !fileJobState(*cb, file).empty(); })) << a.messages();
  }
  const std::string received = belt.receivedOnce("^FD" + mark(kMarks) + "^FS", 1);
  std::size_t before = 0;
  for (int i = 1; i <= kMarks; ++i) {
    const std::string field = "^FD" + mark(i) + "^FS";
    EXPECT_EQ(count(received, field), 1) << field;
    EXPECT_GE(received.find(field), before) << field;
    before = received.find(field);
  }
  for (int i = 2; i <= kMarks; i += 2) {
    const std::string name = "file" + std::to_string(i) + ".cmd";
    ASSERT_TRUE(waitFor([&] { return fs::exists(in / "done" / (name + ".log")); })) << a.messages();
    EXPECT_TRUE(fs::exists(in / "done" / name));
    EXPECT_NE(slurp(in / "done" / (name + ".log")).find("job: 1 label"), std::string::npos);
    EXPECT_EQ(fileJobState(*cb, in / name), "done");
  }
  EXPECT_EQ(a.stop(SIGTERM), 0);
  EXPECT_EQ(b.stop(SIGTERM), 0);
}

// A store that cannot be used refuses the start (status 6), naming the store without
// its password and the cause.
TEST_F(SharedJobStore, AStoreThatCannotBeUsedIsRefusedAtStart) {
  int made = 0;
  pg.sql("CREATE ROLE reader LOGIN PASSWORD 'secret'", &made);
  ASSERT_EQ(made, 0);
  const struct {
    const char* name;
    std::string setting;
    const char* cause;
  } cases[] = {
      {"a wrong password", pg.uri("quillbox", "wrong"), "password authentication failed"},
      {"a role that may not make the tables", pg.uri("reader"),
       "permission denied for schema public"},
      {"no server at the socket", "host=/nonexistent-qb user=quillbox password=secret dbname=x",
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LabelSet set("refused");
    set.settings("Server Store = " + c.setting + "\r\n");
    ServerRun server(set.path, {});
    EXPECT_EQ(server.wait(), 6);
    const std::string text = server.messages();
    EXPECT_NE(text.find("the job store postgresql://"), std::string::npos) << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    EXPECT_EQ(text.find("wrong"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

}  // namespace

// The SQLite job store under writers of many threads at once: new jobs (waited for),
// starts stored while the caller goes on, and ends nobody waits for, with the store
// closed while the last of them are still on their way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server/job_store.h"

namespace {

namespace fs = std::filesystem;

class JobStoreWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    spool = fs::temp_directory_path() / ("qb-store-" + std::to_string(::getpid()));
    fs::remove_all(spool);
    fs::create_directories(spool);
  }
  void TearDown() override { fs::remove_all(spool); }
  fs::path spool;
};

// Adds a job whose body is text, as a request does: 1 with job filled.
int add(server::JobStore& store, const std::string& text, server::StoredJob& job) {
  std::string incoming;
  const int fd = server::createIncomingFile(store, incoming);
  if (fd < 0) return 0;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) return 0;
  job.state = server::kQueued;
  job.source = "POST /jobs";
  return server::addJob(store, incoming, job);
}

// Eight threads add jobs one after another; each job's start is handed over without
// waiting and its end right after. Every add returns its own id, every start and end
// is told once, and after the store closed (with ends still on their way) a store
// opened again holds every job ended, its command file beside it.
TEST_F(JobStoreWriters, EveryWriteOfManyThreadsIsCommittedAndToldOnceEvenAtTheClose) {
  constexpr int kThreads = 8;
  constexpr int kJobs = 40;
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  std::vector<std::vector<int64_t>> ids(kThreads);
  {
    server::JobStore store;
    std::string error;
    ASSERT_EQ(server::openJobStore(store, spool.string(), error), 1) << error;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < kJobs; ++i) {
          server::StoredJob job;
          const std::string body =
              "LABELNAME = tag\nName = \"" + std::to_string(t * 1000 + i) + "\"\n";
          if (!add(store, body, job)) return;
          ids[t].push_back(job.id);
          job.state = server::kPrinting;
          server::saveJobsSoon(store, {&job}, [&started] { ++started; });
          job.state = server::kDone;
          job.labels = 1;
          server::saveJobSoon(store, job, [&ended] { ++ended; });
        }
      });
    }
    for (std::thread& w : writers) w.join();
    server::closeJobStore(store);
  }
  EXPECT_EQ(started.load(), kThreads * kJobs);
  EXPECT_EQ(ended.load(), kThreads * kJobs);

  server::JobStore again;
  std::string error;
  ASSERT_EQ(server::openJobStore(again, spool.string(), error), 1) << error;
  std::vector<int64_t> all;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(ids[t].size(), static_cast<std::size_t>(kJobs)) << "thread " << t;
    for (std::size_t i = 0; i < ids[t].size(); ++i) {
      server::StoredJob job;
      ASSERT_EQ(server::loadJob(again, ids[t][i], job), 1) << ids[t][i];
      EXPECT_EQ(job.state, server::kDone) << ids[t][i];
      EXPECT_EQ(job.labels, 1);
      std::ifstream file(server::commandFilePath(again, job.id), std::ios::binary);
      const std::string body((std::istreambuf_iterator<char>(file)), {});
      EXPECT_EQ(body, "LABELNAME = tag\nName = \"" + std::to_string(t * 1000 + i) + "\"\n");
      all.push_back(job.id);
    }
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(server::jobsInState(again, server::kDone).size(), all.size());
  server::closeJobStore(again);
}

}  // namespace

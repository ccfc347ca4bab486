// The shared job store of a build configured without libpq: a server asked for it
// ("Server Store = ...") refuses to start, naming the package; it never falls back on
// a store of its own, which would print the shared queue's jobs a second time.
#include <string>
#include <string_view>

#include "server/job_store_pg.h"

namespace server {

int openSharedJobStore(JobStore& store, const std::string& spool, std::string_view setting,
                       int leaseSeconds, const std::string& serverId, std::string& error) {
  (void)store;
  (void)spool;
  (void)setting;  // it may hold a password
  (void)leaseSeconds;
  (void)serverId;
  error = "the shared job store (Server Store) is not built into this program (libpq-dev)";
  return 0;
}

void closeSharedJobStore(JobStore& store) {
  store.shared = nullptr;
}

std::string sharedStoreName(const JobStore&) {
  return std::string();
}

int sharedStoreReachable(JobStore&, std::string& why) {
  why = "the shared job store is not built into this program";
  return 0;
}

int waitForSharedNews(JobStore&, int) {
  return -1;
}

int claimJob(JobStore&, const std::string&, const std::vector<std::string>&, StoredJob&) {
  return -1;
}

int keepLeases(JobStore&, const std::vector<int64_t>&, const std::vector<std::string>&,
               const std::vector<std::string>&, const std::function<void(StoredJob&)>&,
               std::vector<int64_t>&) {
  return 0;
}

int sharedPrinterDriven(JobStore&, const std::string&) {
  return 0;
}

int endQueuedJob(JobStore&, const StoredJob&) {
  return -1;
}

std::vector<std::pair<std::pair<std::string, std::string>, int64_t>> queuedJobs(JobStore&) {
  return {};
}

int64_t openJobCount(JobStore&) {
  return 0;
}

void leaveSharedStore(JobStore&) {}

int sharedAddJob(JobStore&, const std::string&, StoredJob&) {
  return 0;
}

int sharedAddEndedJob(JobStore&, StoredJob&) {
  return 0;
}

int sharedSaveJob(JobStore&, const StoredJob&) {
  return 0;
}

int sharedLoadJob(JobStore&, int64_t, StoredJob&) {
  return 0;
}

std::vector<StoredJob> sharedListJobs(JobStore&, std::string_view, int) {
  return {};
}

std::vector<int64_t> sharedJobsInState(JobStore&, std::string_view) {
  return {};
}

std::vector<std::pair<std::string, int64_t>> sharedCountJobsByState(JobStore&) {
  return {};
}

int64_t sharedLabelsPrinted(JobStore&) {
  return 0;
}

}  // namespace server

// The print server's job store: every accepted request, its state and the messages
// of its run, in an SQLite database in the spool folder ("jobs.db"), with the
// request's command file beside it ("ID.cmd"). A job that is added is on the disk
// (synced) when addJob returns. Thread-safe: one connection behind one mutex.
// Every write goes to the store's committer thread, which takes all the writes
// waiting into one transaction (a group commit); a syncer thread syncs the log for
// all the transactions made since its last sync while the next ones are made. A
// write returns once the sync that covers it is done, or (saveJobSoon, saveJobsSoon)
// is told then.
// With "Server Store" the same calls use the PostgreSQL store that several servers
// share instead (job_store_pg.h); the spool then keeps the command files of the jobs
// that this server took and the printer output, as before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;

namespace server {
struct SharedJobStore;
}

namespace server {

// The states of a job.
inline constexpr const char* kQueued = "queued";
inline constexpr const char* kPrinting = "printing";
inline constexpr const char* kWaiting = "waiting for printer";
inline constexpr const char* kDone = "done";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kInterrupted = "interrupted";
inline constexpr const char* kCancelled = "cancelled";

// 1 when the state is one a job never leaves.
int isEndState(std::string_view state);

// The numbers a job printed from one serial-number file.
struct SerialRange {
  std::string file;
  std::string first;
  std::string last;
};

struct StoredJob {
  int64_t id = 0;
  std::string state;
  std::string printer;  // the printer the request named ("" when none)
  std::string name;     // the job's own name (an XML request's _JOBNAME; "" when none)
  std::string target;   // where it prints: a target text, or "job file"
  std::string source;   // "POST /jobs", "POST /labels/NAME/print"
  int64_t labels = 0;
  std::vector<std::string> messages;
  std::vector<SerialRange> serials;
  std::string log;  // the run's log, as the print service writes it
  std::string created;
  std::string started;
  std::string ended;
  double seconds = 0;  // the run's duration, once it ended
  std::string server;  // a shared store's server that took the job ("" when none)
  // Set on a watched file's job in a shared store: only the server that watches the
  // file's folder may take it (its file and log are there).
  bool pinned = false;
  // The size of the output kept for the web console when the job ended (-1: none
  // known). The kept output is not synced: a file of another size did not survive.
  int64_t outputBytes = -1;
};

struct StoreWrite;

struct JobStore {
  sqlite3* db = nullptr;
  SharedJobStore* shared = nullptr;  // set: the calls use the shared store
  std::string spool;
  std::mutex mutex;
  // A second connection for reading jobs: a read does not wait for a commit's sync.
  sqlite3* reader = nullptr;
  std::mutex readerMutex;
  // The writes waiting for the next group commit, in the order they came, and the
  // thread that commits them (arrived: a write came or the store closes; written: a
  // commit is done).
  std::mutex writesMutex;
  std::condition_variable arrived;
  std::condition_variable written;
  std::vector<StoreWrite*> writes;
  bool closing = false;
  std::thread committer;
  // The syncs of the write-ahead log, made by their own thread on walFd: the durable
  // writes committed since the last sync (syncWanted: one came, or the committer
  // ended: committed).
  std::condition_variable syncWanted;
  std::vector<StoreWrite*> unsynced;
  bool committed = false;
  std::thread syncer;
  int walFd = -1;
};

// Opens (creates when missing) the store of the spool folder. 1; 0 with the reason.
int openJobStore(JobStore& store, const std::string& spool, std::string& error);
void closeJobStore(JobStore& store);

// The path of a job's command file in the spool.
std::string commandFilePath(const JobStore& store, int64_t id);
// A new file for a request body being received ("incoming/incoming-XXXXXX" in the
// spool): its descriptor and path, or -1.
int createIncomingFile(const JobStore& store, std::string& path);

// Adds a queued job whose command file has been written to incomingPath: the file
// is synced, becomes the job's command file and the row is committed, all before it
// returns. 1 with job filled; 0 when it failed (the file is removed).
int addJob(JobStore& store, const std::string& incomingPath, StoredJob& job);
// Writes the command file of a queued job again from its row, when the row holds the
// body and the file is missing or differs (a power cut after the job was answered):
// 1 when the file holds the body; 0 when the row holds none or it cannot be written.
int restoreCommandFile(JobStore& store, int64_t id);
// Adds a job that ends at once (a request that cannot print), without a command file.
int addEndedJob(JobStore& store, StoredJob& job);

// Writes the job's state, figures, messages, serial numbers, log and times. Durable
// (synced before it returns) unless durable is 0: the end of a job that printed may be
// lost to a power cut, which then leaves it printing, and so interrupted at the next
// start, never printed again.
int saveJob(JobStore& store, const StoredJob& job, int durable = 1);
// saveJob of several jobs in one transaction, durable: 1 when every one was written.
int saveJobs(JobStore& store, const std::vector<const StoredJob*>& jobs);
// Writes the job with the next commit, without a sync of its own, and returns at once.
// then is called once the job is written, by the thread that wrote it (it must not
// write to the store and wait).
void saveJobSoon(JobStore& store, const StoredJob& job, std::function<void()> then);
// saveJobs that returns at once: then is called once the jobs are written and synced
// (as for saveJobSoon; whether it worked or not, as the caller of saveJobs does not ask).
void saveJobsSoon(JobStore& store, const std::vector<const StoredJob*>& jobs,
                  std::function<void()> then);
// Reads a job: 1, or 0 when there is none of that id.
int loadJob(JobStore& store, int64_t id, StoredJob& job);
// The jobs, newest first, of the state (all when empty), at most limit.
std::vector<StoredJob> listJobs(JobStore& store, std::string_view state, int limit);
// The ids of the jobs in a state, oldest first.
std::vector<int64_t> jobsInState(JobStore& store, std::string_view state);
// The number of jobs in each state.
std::vector<std::pair<std::string, int64_t>> countJobsByState(JobStore& store);
// Labels printed by every job of the store.
int64_t labelsPrinted(JobStore& store);

// "2027-01-03T13:45:02Z": the current time as ISO 8601 UTC.
std::string isoNow();

}  // namespace server

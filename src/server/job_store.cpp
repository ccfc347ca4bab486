#include "server/job_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/descriptor_io.h"
#include "server/job_store_pg.h"

namespace server {

namespace {

using json = nlohmann::json;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS jobs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " state TEXT NOT NULL,"
    " printer TEXT NOT NULL DEFAULT '',"
    " target TEXT NOT NULL DEFAULT '',"
    " source TEXT NOT NULL DEFAULT '',"
    " labels INTEGER NOT NULL DEFAULT 0,"
    " messages TEXT NOT NULL DEFAULT '[]',"
    " serials TEXT NOT NULL DEFAULT '[]',"
    " log TEXT NOT NULL DEFAULT '',"
    " created TEXT NOT NULL DEFAULT '',"
    " started TEXT NOT NULL DEFAULT '',"
    " ended TEXT NOT NULL DEFAULT '',"
    " seconds REAL NOT NULL DEFAULT 0,"
    " name TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS jobs_state ON jobs(state, id);";

// A store made before jobs had names gets the column; one that has it refuses the
// statement, which is harmless.
constexpr const char* kAddName = "ALTER TABLE jobs ADD COLUMN name TEXT NOT NULL DEFAULT ''";
// A small request's body is kept in its row as well (NULL: the command file alone
// holds it): that row's commit makes it durable, without a sync of its file and of
// the folder, and the file is written again from it at a start when it was lost.
constexpr const char* kAddBody = "ALTER TABLE jobs ADD COLUMN body BLOB";
constexpr const char* kAddOutputBytes =
    "ALTER TABLE jobs ADD COLUMN output_bytes INTEGER NOT NULL DEFAULT -1";

// The largest body kept in its row.
constexpr off_t kRowBodyLimit = 64 * 1024;

constexpr const char* kColumns =
    "id, state, printer, target, source, labels, messages, serials, log, created, started, "
    "ended, seconds, name, output_bytes";

// A prepared statement that is finalised when it goes out of scope.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  ~Statement() { sqlite3_finalize(s); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  void text(int at, std::string_view value) {
    sqlite3_bind_text(s, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
};

std::string column(sqlite3_stmt* s, int at) {
  const unsigned char* t = sqlite3_column_text(s, at);
  return t == nullptr ? std::string()
                      : std::string(reinterpret_cast<const char*>(t),
                                    static_cast<std::size_t>(sqlite3_column_bytes(s, at)));
}

json messagesJson(const StoredJob& job) {
  return json(job.messages);
}

json serialsJson(const StoredJob& job) {
  json list = json::array();
  for (const SerialRange& r : job.serials) {
    list.push_back({{"file", r.file}, {"first", r.first}, {"last", r.last}});
  }
  return list;
}

StoredJob rowJob(sqlite3_stmt* s) {
  StoredJob job;
  job.id = sqlite3_column_int64(s, 0);
  job.state = column(s, 1);
  job.printer = column(s, 2);
  job.target = column(s, 3);
  job.source = column(s, 4);
  job.labels = sqlite3_column_int64(s, 5);
  const json messages = json::parse(column(s, 6), nullptr, false);
  if (messages.is_array()) {
    for (const json& m : messages) {
      if (m.is_string()) job.messages.push_back(m.get<std::string>());
    }
  }
  const json serials = json::parse(column(s, 7), nullptr, false);
  if (serials.is_array()) {
    for (const json& r : serials) {
      if (!r.is_object()) continue;
      job.serials.push_back(
          SerialRange{r.value("file", ""), r.value("first", ""), r.value("last", "")});
    }
  }
  job.log = column(s, 8);
  job.created = column(s, 9);
  job.started = column(s, 10);
  job.ended = column(s, 11);
  job.seconds = sqlite3_column_double(s, 12);
  job.name = column(s, 13);
  job.outputBytes = sqlite3_column_int64(s, 14);
  return job;
}

// The folder of the request bodies being received.
std::string incomingFolder(const std::string& spool) {
  return spool + "/incoming";
}

void syncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int insertJob(JobStore& store, StoredJob& job, const std::string* body = nullptr) {
  Statement insert(store.db,
                   "INSERT INTO jobs (state, printer, target, source, labels, messages, "
                   "serials, log, created, started, ended, seconds, name, body) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (insert.s == nullptr) return 0;
  insert.text(1, job.state);
  insert.text(2, job.printer);
  insert.text(3, job.target);
  insert.text(4, job.source);
  sqlite3_bind_int64(insert.s, 5, job.labels);
  insert.text(6, messagesJson(job).dump());
  insert.text(7, serialsJson(job).dump());
  insert.text(8, job.log);
  insert.text(9, job.created);
  insert.text(10, job.started);
  insert.text(11, job.ended);
  sqlite3_bind_double(insert.s, 12, job.seconds);
  insert.text(13, job.name);
  if (body != nullptr) {
    sqlite3_bind_blob(insert.s, 14, body->data(), static_cast<int>(body->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(insert.s, 14);
  }
  if (sqlite3_step(insert.s) != SQLITE_DONE) return 0;
  job.id = sqlite3_last_insert_rowid(store.db);
  return 1;
}

int updateJob(JobStore& store, const StoredJob& job) {
  Statement update(store.db,
                   "UPDATE jobs SET state = ?, target = ?, labels = ?, messages = ?, "
                   "serials = ?, log = ?, started = ?, ended = ?, seconds = ?, "
                   "output_bytes = ? WHERE id = ?");
  if (update.s == nullptr) return 0;
  update.text(1, job.state);
  update.text(2, job.target);
  sqlite3_bind_int64(update.s, 3, job.labels);
  update.text(4, messagesJson(job).dump());
  update.text(5, serialsJson(job).dump());
  update.text(6, job.log);
  update.text(7, job.started);
  update.text(8, job.ended);
  sqlite3_bind_double(update.s, 9, job.seconds);
  sqlite3_bind_int64(update.s, 10, job.outputBytes);
  sqlite3_bind_int64(update.s, 11, job.id);
  return sqlite3_step(update.s) == SQLITE_DONE ? 1 : 0;
}

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

// One write of a group commit: a new job (with the file that becomes its command
// file) or the jobs to update.
struct StoreWrite {
  StoredJob* added = nullptr;
  std::string incoming;
  bool inRow = false;  // the body is small: it goes into the row
  std::string body;
  std::vector<const StoredJob*> updates;
  int result = 0;
  bool done = false;
  // A write nobody waits for (saveJobSoon, saveJobsSoon): it owns its jobs, and then
  // is told and deleted by the thread that finished it (the committer, or the syncer
  // for a durable one). One that is not durable is committed without a sync of its own.
  std::vector<StoredJob> owned;
  std::function<void()> then;
  bool durable = true;
};

namespace {

// Carries out the writes in one transaction: a small body goes into its row; the
// other new jobs' files are synced first; every new file is named after its job
// within the transaction (a committed row has its file), and after the commit the
// folder is synced once for the jobs whose row does not hold the body. A write that
// fails is rolled back alone (its file removed); a commit that fails fails all. The
// commit itself is not synced here: the syncer does that (syncLoop).
void commitWrites(JobStore& store, const std::vector<StoreWrite*>& writes) {
  bool renamed = false;
  // Every file's writing starts before the first sync waits: the first sync then
  // mostly covers the others too.
  std::vector<int> files(writes.size(), -1);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    StoreWrite& w = *writes[i];
    if (w.added == nullptr) continue;
    files[i] = ::open(w.incoming.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (files[i] >= 0 && ::fstat(files[i], &info) == 0 && info.st_size <= kRowBodyLimit) {
      w.body.resize(static_cast<std::size_t>(info.st_size));
      w.inRow = readAll(files[i], w.body.data(), w.body.size());
    }
    if (files[i] >= 0 && w.inRow) {
      ::close(files[i]);
      files[i] = -1;
      w.result = 1;
    } else if (files[i] >= 0) {
      ::sync_file_range(files[i], 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (writes[i]->added == nullptr || writes[i]->inRow) continue;
    writes[i]->result = files[i] >= 0 && ::fsync(files[i]) == 0 ? 1 : -1;
    if (files[i] >= 0) ::close(files[i]);
  }
  {
    std::lock_guard<std::mutex> hold(store.mutex);
    const bool begun = exec(store.db, "BEGIN IMMEDIATE");
    for (StoreWrite* w : writes) {
      if (!begun || w->result < 0) {
        w->result = 0;
        continue;
      }
      exec(store.db, "SAVEPOINT one");
      int ok = 1;
      if (w->added != nullptr) {
        ok = insertJob(store, *w->added, w->inRow ? &w->body : nullptr);
        // The command file takes its job's name within the transaction.
        if (ok && ::rename(w->incoming.c_str(), commandFilePath(store, w->added->id).c_str()) != 0)
          ok = 0;
        if (ok && !w->inRow) renamed = true;
      }
      for (const StoredJob* job : w->updates) {
        if (ok && !updateJob(store, *job)) ok = 0;
      }
      if (!ok) exec(store.db, "ROLLBACK TO one");
      exec(store.db, "RELEASE one");
      w->result = ok;
    }
    if (begun && !exec(store.db, "COMMIT")) {
      exec(store.db, "ROLLBACK");
      for (StoreWrite* w : writes) {
        if (w->added != nullptr && w->result)
          ::unlink(commandFilePath(store, w->added->id).c_str());
        w->result = 0;
      }
    }
  }
  for (StoreWrite* w : writes) {
    if (w->added != nullptr && !w->result) ::unlink(w->incoming.c_str());
  }
  // The new names reach the disk before any of the jobs is answered. (Lost to a
  // power cut before this, a job was never answered, and fails at the next start for
  // want of its file.) A job whose row holds its body has its file written again
  // from it at the next start when the file was lost.
  if (renamed) syncFolder(store.spool);
}

// One sync of the write-ahead log, on the descriptor kept for it from the first sync
// (the log stays the same file while the store's connections are open). With no log
// yet (everything is in the database itself) the database is synced. 1 when it
// reached the disk.
int syncLog(JobStore& store) {
  if (store.walFd < 0)
    store.walFd = ::open((store.spool + "/jobs.db-wal").c_str(), O_RDONLY | O_CLOEXEC);
  if (store.walFd < 0) {
    if (errno != ENOENT) return 0;
    const int fd = ::open((store.spool + "/jobs.db").c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return synced ? 1 : 0;
  }
  return ::fdatasync(store.walFd) == 0 ? 1 : 0;
}

// A job whose row was committed but never reached the disk: it was not added (its
// caller is told so), and does not print at the next start.
void forgetJob(JobStore& store, int64_t id) {
  {
    std::lock_guard<std::mutex> hold(store.mutex);
    Statement remove(store.db, "DELETE FROM jobs WHERE id = ?");
    if (remove.s != nullptr) {
      sqlite3_bind_int64(remove.s, 1, id);
      sqlite3_step(remove.s);
    }
  }
  ::unlink(commandFilePath(store, id).c_str());
}

// A write carried out to its end, with the writes' mutex held: one that is waited for
// is done (its waiter is woken by the caller); one whose caller goes on goes to told,
// to be told once the mutex is let go (tellWrites).
void settleWrite(StoreWrite* w, std::vector<StoreWrite*>& told) {
  if (w->then) {
    told.push_back(w);
  } else {
    w->done = true;
  }
}

// Tells the writes settled to told that they are done, without the writes' mutex.
void tellWrites(std::vector<StoreWrite*>& told) {
  for (StoreWrite* w : told) {
    w->then();
    delete w;
  }
  told.clear();
}

// The store's committer: takes every write waiting, in the order they came, into one
// transaction, again and again, until the store closes and nothing waits. A durable
// write that was committed goes to the syncer; the others are done at once.
void commitLoop(JobStore& store) {
  std::unique_lock<std::mutex> hold(store.writesMutex);
  for (;;) {
    store.arrived.wait(hold, [&store] { return store.closing || !store.writes.empty(); });
    if (store.writes.empty()) break;
    std::vector<StoreWrite*> group;
    group.swap(store.writes);
    hold.unlock();
    commitWrites(store, group);
    std::vector<StoreWrite*> told;
    hold.lock();
    bool toSync = false;
    for (StoreWrite* g : group) {
      if (g->durable && g->result) {
        store.unsynced.push_back(g);
        toSync = true;
      } else {
        settleWrite(g, told);
      }
    }
    store.written.notify_all();
    if (toSync) store.syncWanted.notify_one();
    hold.unlock();
    tellWrites(told);
    hold.lock();
  }
  store.committed = true;
  store.syncWanted.notify_one();
}

// The store's syncer: syncs the log for every commit made since the last sync, while
// the committer goes on with the next transactions; the writes it covers are then
// done (a new job whose sync failed is taken out of the store again). Ends once the
// committer has ended and nothing waits for a sync.
void syncLoop(JobStore& store) {
  std::unique_lock<std::mutex> hold(store.writesMutex);
  for (;;) {
    store.syncWanted.wait(hold, [&store] { return store.committed || !store.unsynced.empty(); });
    if (store.unsynced.empty()) return;
    std::vector<StoreWrite*> covered;
    covered.swap(store.unsynced);
    hold.unlock();
    if (!syncLog(store)) {
      for (StoreWrite* g : covered) {
        if (g->added != nullptr) forgetJob(store, g->added->id);
        g->result = 0;
      }
    }
    std::vector<StoreWrite*> told;
    hold.lock();
    for (StoreWrite* g : covered) settleWrite(g, told);
    store.written.notify_all();
    hold.unlock();
    tellWrites(told);
    hold.lock();
  }
}

// Hands a write to the committer.
void handOver(JobStore& store, StoreWrite* w) {
  {
    std::lock_guard<std::mutex> hold(store.writesMutex);
    store.writes.push_back(w);
  }
  store.arrived.notify_one();
}

// Hands the write to the committer and waits until it is committed (and synced).
int write(JobStore& store, StoreWrite& w) {
  handOver(store, &w);
  std::unique_lock<std::mutex> hold(store.writesMutex);
  store.written.wait(hold, [&w] { return w.done; });
  return w.result;
}

}  // namespace

int isEndState(std::string_view state) {
  return state == kDone || state == kFailed || state == kInterrupted || state == kCancelled;
}

std::string isoNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::gmtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
  return text;
}

int openJobStore(JobStore& store, const std::string& spool, std::string& error) {
  store.spool = spool;
  const std::string path = spool + "/jobs.db";
  if (sqlite3_open_v2(path.c_str(), &store.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error = path + ": " + (store.db != nullptr ? sqlite3_errmsg(store.db) : "cannot be opened");
    closeJobStore(store);
    return 0;
  }
  // Write-ahead logging: readers do not wait for the writer. The connection commits
  // without a sync of its own: a write that must survive a power cut is done once the
  // syncer's next sync of the log has covered it (syncLoop), so that the next
  // transactions do not wait for the disk.
  char* message = nullptr;
  const std::string setUp = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") +
                            "PRAGMA busy_timeout=10000;" + kSchema;
  if (sqlite3_exec(store.db, setUp.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = path + ": " + (message != nullptr ? message : "cannot be set up");
    sqlite3_free(message);
    closeJobStore(store);
    return 0;
  }
  sqlite3_exec(store.db, kAddName, nullptr, nullptr, nullptr);
  sqlite3_exec(store.db, kAddBody, nullptr, nullptr, nullptr);
  sqlite3_exec(store.db, kAddOutputBytes, nullptr, nullptr, nullptr);
  if (sqlite3_open_v2(path.c_str(), &store.reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK ||
      sqlite3_exec(store.reader, "PRAGMA busy_timeout=10000;", nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
    error =
        path + ": " + (store.reader != nullptr ? sqlite3_errmsg(store.reader) : "cannot be read");
    closeJobStore(store);
    return 0;
  }
  ::chmod(path.c_str(), 0640);
  // Bodies that a server was still receiving when it ended were never answered (in
  // the folder of their own, or beside the jobs, where earlier servers received them).
  for (const std::string& folder : {spool, incomingFolder(spool)}) {
    if (DIR* d = ::opendir(folder.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, "incoming-", 9) == 0) ::unlinkat(::dirfd(d), e->d_name, 0);
      }
      ::closedir(d);
    }
  }
  // Bodies arrive in a folder of their own: making their files there does not hold up
  // the jobs' own files in the spool.
  if (::mkdir(incomingFolder(spool).c_str(), 0750) != 0 && errno != EEXIST) {
    error = incomingFolder(spool) + ": " + std::strerror(errno);
    closeJobStore(store);
    return 0;
  }
  store.closing = false;
  store.committed = false;
  store.committer = std::thread([&store] { commitLoop(store); });
  store.syncer = std::thread([&store] { syncLoop(store); });
  return 1;
}

void closeJobStore(JobStore& store) {
  closeSharedJobStore(store);
  // The committer carries out what waits, the writes nobody waits for too, and ends.
  if (store.committer.joinable()) {
    {
      std::lock_guard<std::mutex> hold(store.writesMutex);
      store.closing = true;
    }
    store.arrived.notify_all();
    store.committer.join();
  }
  if (store.syncer.joinable()) store.syncer.join();
  if (store.walFd >= 0) ::close(store.walFd);
  store.walFd = -1;
  if (store.reader != nullptr) sqlite3_close(store.reader);
  store.reader = nullptr;
  if (store.db != nullptr) sqlite3_close(store.db);
  store.db = nullptr;
}

std::string commandFilePath(const JobStore& store, int64_t id) {
  return store.spool + "/" + std::to_string(id) + ".cmd";
}

int createIncomingFile(const JobStore& store, std::string& path) {
  std::string pattern = incomingFolder(store.spool) + "/incoming-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) path = pattern;
  return fd;
}

int addJob(JobStore& store, const std::string& incomingPath, StoredJob& job) {
  if (store.shared != nullptr) return sharedAddJob(store, incomingPath, job);
  StoreWrite w;
  w.added = &job;
  w.incoming = incomingPath;
  return write(store, w);
}

int restoreCommandFile(JobStore& store, int64_t id) {
  // A shared store's claim wrote the command file from its row.
  if (store.shared != nullptr) return 1;
  std::string body;
  {
    std::lock_guard<std::mutex> hold(store.mutex);
    Statement select(store.db, "SELECT body FROM jobs WHERE id = ? AND body IS NOT NULL");
    if (select.s == nullptr) return 0;
    sqlite3_bind_int64(select.s, 1, id);
    if (sqlite3_step(select.s) != SQLITE_ROW) return 0;
    const void* data = sqlite3_column_blob(select.s, 0);
    body.assign(static_cast<const char*>(data),
                static_cast<std::size_t>(sqlite3_column_bytes(select.s, 0)));
  }
  const std::string path = commandFilePath(store, id);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) == body.size()) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string held(body.size(), '\0');
    const bool same =
        f != nullptr && std::fread(held.data(), 1, held.size(), f) == held.size() && held == body;
    if (f != nullptr) std::fclose(f);
    if (same) return 1;
  }
  std::string incoming;
  const int fd = createIncomingFile(store, incoming);
  if (fd < 0) return 0;
  const bool written = writeAll(fd, body.data(), body.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(incoming.c_str(), path.c_str()) != 0) {
    ::unlink(incoming.c_str());
    return 0;
  }
  syncFolder(store.spool);
  return 1;
}

int addEndedJob(JobStore& store, StoredJob& job) {
  if (store.shared != nullptr) return sharedAddEndedJob(store, job);
  int added = 0;
  {
    std::lock_guard<std::mutex> hold(store.mutex);
    added = insertJob(store, job);
  }
  // Synced as a job that is added is: an empty write is enough to wait for the sync.
  if (added) {
    StoreWrite w;
    added = write(store, w);
  }
  return added;
}

int saveJob(JobStore& store, const StoredJob& job, int durable) {
  if (store.shared != nullptr) return sharedSaveJob(store, job);
  if (durable) return saveJobs(store, {&job});
  // Committed without a sync: the log reaches the disk with the next sync.
  std::lock_guard<std::mutex> hold(store.mutex);
  return updateJob(store, job);
}

void saveJobSoon(JobStore& store, const StoredJob& job, std::function<void()> then) {
  if (store.shared != nullptr) {
    sharedSaveJob(store, job);
    then();
    return;
  }
  auto* w = new StoreWrite;
  w->owned.push_back(job);
  w->updates.push_back(&w->owned.back());
  w->then = std::move(then);
  w->durable = false;
  handOver(store, w);
}

void saveJobsSoon(JobStore& store, const std::vector<const StoredJob*>& jobs,
                  std::function<void()> then) {
  if (store.shared != nullptr) {
    saveJobs(store, jobs);
    then();
    return;
  }
  auto* w = new StoreWrite;
  w->owned.reserve(jobs.size());
  for (const StoredJob* job : jobs) w->owned.push_back(*job);
  for (const StoredJob& job : w->owned) w->updates.push_back(&job);
  w->then = std::move(then);
  handOver(store, w);
}

int saveJobs(JobStore& store, const std::vector<const StoredJob*>& jobs) {
  if (store.shared != nullptr) {
    int saved = 1;
    for (const StoredJob* job : jobs) saved = sharedSaveJob(store, *job) && saved;
    return saved;
  }
  StoreWrite w;
  w.updates = jobs;
  return write(store, w);
}

int loadJob(JobStore& store, int64_t id, StoredJob& job) {
  if (store.shared != nullptr) return sharedLoadJob(store, id, job);
  std::lock_guard<std::mutex> hold(store.readerMutex);
  const std::string sql = std::string("SELECT ") + kColumns + " FROM jobs WHERE id = ?";
  Statement select(store.reader, sql.c_str());
  if (select.s == nullptr) return 0;
  sqlite3_bind_int64(select.s, 1, id);
  if (sqlite3_step(select.s) != SQLITE_ROW) return 0;
  job = rowJob(select.s);
  return 1;
}

std::vector<StoredJob> listJobs(JobStore& store, std::string_view state, int limit) {
  if (store.shared != nullptr) return sharedListJobs(store, state, limit);
  std::lock_guard<std::mutex> hold(store.readerMutex);
  const std::string sql = std::string("SELECT ") + kColumns + " FROM jobs" +
                          (state.empty() ? "" : " WHERE state = ?") + " ORDER BY id DESC LIMIT ?";
  Statement select(store.reader, sql.c_str());
  std::vector<StoredJob> jobs;
  if (select.s == nullptr) return jobs;
  int at = 1;
  if (!state.empty()) select.text(at++, state);
  sqlite3_bind_int(select.s, at, limit);
  while (sqlite3_step(select.s) == SQLITE_ROW) jobs.push_back(rowJob(select.s));
  return jobs;
}

std::vector<int64_t> jobsInState(JobStore& store, std::string_view state) {
  if (store.shared != nullptr) return sharedJobsInState(store, state);
  std::lock_guard<std::mutex> hold(store.mutex);
  Statement select(store.db, "SELECT id FROM jobs WHERE state = ? ORDER BY id");
  std::vector<int64_t> ids;
  if (select.s == nullptr) return ids;
  select.text(1, state);
  while (sqlite3_step(select.s) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(select.s, 0));
  return ids;
}

std::vector<std::pair<std::string, int64_t>> countJobsByState(JobStore& store) {
  if (store.shared != nullptr) return sharedCountJobsByState(store);
  std::lock_guard<std::mutex> hold(store.mutex);
  Statement select(store.db, "SELECT state, COUNT(*) FROM jobs GROUP BY state");
  std::vector<std::pair<std::string, int64_t>> counts;
  if (select.s == nullptr) return counts;
  while (sqlite3_step(select.s) == SQLITE_ROW) {
    counts.emplace_back(column(select.s, 0), sqlite3_column_int64(select.s, 1));
  }
  return counts;
}

int64_t labelsPrinted(JobStore& store) {
  if (store.shared != nullptr) return sharedLabelsPrinted(store);
  std::lock_guard<std::mutex> hold(store.mutex);
  Statement select(store.db, "SELECT COALESCE(SUM(labels), 0) FROM jobs");
  if (select.s == nullptr || sqlite3_step(select.s) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(select.s, 0);
}

}  // namespace server

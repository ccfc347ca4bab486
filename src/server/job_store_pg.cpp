/*
 * Keeps print jobs and their command files in PostgreSQL tables that several servers use at once.
 * A job is inserted as queued with its body, claimed by one server under advisory locks, kept in
 * hand by a lease that keepLeases renews, and ended by a save or, once its lease has run out, by
 * whichever server finds it. The calls on the main connection share it under the store's mutex and
 * first go through connect, which also makes the tables. Opening must come first and closing last,
 * and neither takes the mutex. A second connection only listens for notifications, so waiting
 * there holds up no other call.
 */
#include "server/job_store_pg.h"

#include <dirent.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "server/descriptor_io.h"
#include "sources/serial_store.h"

namespace server {

// The state behind JobStore::shared. The main connection and its failure text are used under
// JobStore::mutex; the listener is not, so a long wait does not block the job calls.
struct SharedJobStore {
  PGconn* connection = nullptr;
  std::string setting;  // the connection setting (it may hold a password)
  std::string shown;    // the store as messages name it
  std::string serverId;
  int leaseSeconds = kDefaultLeaseSeconds;
  // Cleared whenever the connection is closed, so a new connection checks the tables again before
  // its first use.
  int tablesReady = 0;  // the tables are known to exist on this connection
  std::string failure;  // why the last operation failed
  // Zero until the first try, which is therefore never held back by the once-a-second limit in
  // connect.
  std::chrono::steady_clock::time_point lastTry{};
  // The connection that listens for news of the table (only waitForSharedNews uses it).
  PGconn* listener = nullptr;
  // Limits the listener's tries separately, so a failed listener does not delay the main
  // connection.
  std::chrono::steady_clock::time_point listenerTry{};
};

namespace {

using json = nlohmann::json;

// Command files go to and come from the table in pieces of this size, so that a large
// one never sits in memory whole.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Several statements in one string, which PQexec accepts and PQexecParams does not. Messages and
// log are bytea because their bytes need not be valid in the database's text encoding. The command
// column starts empty and not null, as appending to null would give null and lose the body.
constexpr const char* kTablesSql =
    "CREATE TABLE IF NOT EXISTS quillbox_jobs ("
    " id bigserial PRIMARY KEY,"
    " state text NOT NULL,"
    " printer text NOT NULL DEFAULT '',"
    " target text NOT NULL DEFAULT '',"
    " source text NOT NULL DEFAULT '',"
    " name text NOT NULL DEFAULT '',"
    " labels bigint NOT NULL DEFAULT 0,"
    " messages bytea NOT NULL DEFAULT '',"
    " serials text NOT NULL DEFAULT '[]',"
    " log bytea NOT NULL DEFAULT '',"
    " created text NOT NULL DEFAULT '',"
    " started text NOT NULL DEFAULT '',"
    " ended text NOT NULL DEFAULT '',"
    " seconds double precision NOT NULL DEFAULT 0,"
    " command bytea NOT NULL DEFAULT '',"
    " server text NOT NULL DEFAULT '',"
    " lease_until timestamptz);"
    "CREATE INDEX IF NOT EXISTS quillbox_jobs_state ON quillbox_jobs (state, id);"
    "CREATE TABLE IF NOT EXISTS quillbox_servers ("
    " id text PRIMARY KEY,"
    " printers text[] NOT NULL,"
    " targets text[] NOT NULL,"
    " seen timestamptz NOT NULL DEFAULT now())";

// rowJob reads these by position, so a change of order or a new column must be made there too. The
// command column is left out, so listing jobs does not carry their bodies.
constexpr const char* kColumns =
    "id, state, printer, target, source, labels, messages, serials, log, created, started, "
    "ended, seconds, name, server";

// The states in which a job occupies its printer and holds a lease. It is spliced into SQL text as
// a list, not passed as a parameter.
constexpr const char* kInHand = "('printing', 'waiting for printer')";

// Told to the listening servers, at its commit, whenever a job may be taken: one was
// added, put back in the queue, or a job in hand ended by its lease.
constexpr const char* kNotify = "SELECT pg_notify('quillbox_jobs', '')";

// A statement's result that is checked and freed in one place.
struct Result {
  // Owned by this object, or null when no statement was run.
  PGresult* result = nullptr;
  Result() = default;
  explicit Result(PGresult* r) : result(r) {}
  // The source gives up its pointer, otherwise both destructors would clear the same result.
  Result(Result&& other) noexcept : result(other.result) { other.result = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      // The old result is freed first; runAlone relies on this when the second try replaces the
      // failed one.
      if (result != nullptr) PQclear(result);
      result = other.result;
      other.result = nullptr;
    }
    return *this;
  }
  ~Result() {
    if (result != nullptr) PQclear(result);
  }
  bool ok() const {
    // PQresultStatus takes a null result and reports a fatal error for it, so this is valid before
    // the null check.
    const ExecStatusType status = PQresultStatus(result);
    return result != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
  }
  int rows() const { return result != nullptr ? PQntuples(result) : 0; }
  std::string text(int row, int column) const {
    // The length comes from the result, not from a search for a zero byte. An SQL null reads as an
    // empty string.
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
  }
  // A bytea column of a text-format result.
  std::string bytes(int row, int column) const {
    // The length is needed because the decoded bytes may hold zeros, as the messages column does.
    // The decoded copy belongs to libpq's allocator and so goes back through PQfreemem.
    std::size_t length = 0;
    unsigned char* raw = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column)), &length);
    if (raw == nullptr) return std::string();
    std::string out(reinterpret_cast<const char*>(raw), length);
    PQfreemem(raw);
    return out;
  }
  int64_t number(int row, int column) const {
    // An SQL null arrives as empty text and so gives 0.
    return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
  }
};

// A parameter: text, or bytes sent as they are (bytea).
struct Param {
  // Holds the bytes themselves, since run passes pointers into it to libpq.
  std::string value;
  bool binary = false;
};

// libpq reads a text parameter up to its first zero byte and ignores its length. Values that may
// contain zeros must go through here to arrive whole.
Param bytes(std::string value) {
  return Param{std::move(value), true};
}

// An array of texts as PostgreSQL reads it ('{"a","b"}').
std::string arrayText(const std::vector<std::string>& items) {
  // Each item is quoted, so commas, braces, empty items and the word NULL stay plain text. The
  // items a"b and c give {"a\"b","c"}. No items give {}, which = ANY matches with nothing.
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (const char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// Changes only A to Z and leaves other bytes alone, whatever the process locale is. Printer names
// are lowered here before they are stored in quillbox_servers or compared with lower(printer).
std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void closeConnection(SharedJobStore& s) {
  if (s.connection != nullptr) PQfinish(s.connection);
  s.connection = nullptr;
  // The next connection may reach a database where the tables do not exist yet.
  s.tablesReady = 0;
}

// Runs a statement. A failure is noted; a connection found lost is closed, to be made
// again by the next call.
Result run(SharedJobStore& s, const char* sql, const std::vector<Param>& params = {},
           int binaryResult = 0) {
  // After a loss, the remaining statements of a sequence end here as failures, without touching
  // libpq and without replacing the noted reason.
  if (s.connection == nullptr) return Result();
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const Param& p : params) {
    // The pointers stay valid because params outlives the call below. For text, std::string
    // supplies the ending zero that libpq looks for.
    values.push_back(p.value.data());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.binary ? 1 : 0);
  }
  // No parameter types are given, so the server infers them from the SQL. That is why some
  // statements cast, as in $2::int, where the context alone would not settle the type.
  Result r(PQexecParams(s.connection, sql, static_cast<int>(params.size()), nullptr, values.data(),
                        lengths.data(), formats.data(), binaryResult));
  if (!r.ok()) {
    const char* message = r.result != nullptr ? PQresultErrorMessage(r.result) : nullptr;
    // When there is no result, or it has no text, the reason is on the connection.
    if (message == nullptr || *message == '\0') message = PQerrorMessage(s.connection);
    s.failure = sources::storeFailureText(message);
    // An SQL error leaves the connection open, possibly inside a failed transaction that the
    // caller must roll back. A null connection after run therefore means that it was lost, which
    // runAlone tests.
    if (PQstatus(s.connection) != CONNECTION_OK) closeConnection(s);
  }
  return r;
}

// Declared early because runAlone calls connect and connect itself calls run.
bool connect(SharedJobStore& s);

// A statement that stands alone (no transaction open): one found to have lost its
// connection (the server restarted since the last call) is run again on a new one.
Result runAlone(SharedJobStore& s, const char* sql, const std::vector<Param>& params = {}) {
  Result r = run(s, sql, params);
  // Within a transaction this would be wrong: the new connection would lack the statements that
  // came before. The second try is also subject to connect's limit, so there is none if a
  // connection was opened less than a second ago.
  if (!r.ok() && s.connection == nullptr && connect(s)) r = run(s, sql, params);
  return r;
}

void rollback(SharedJobStore& s) {
  // An idle connection has nothing to undo. If the connection is gone there is nothing to send
  // either, as the server drops an open transaction when its client disappears.
  if (s.connection != nullptr && PQtransactionStatus(s.connection) != PQTRANS_IDLE) {
    run(s, "ROLLBACK");
  }
}

// The connection, made when there is none (at most once a second), with the tables
// made when missing. False with the failure noted.
bool connect(SharedJobStore& s) {
  if (s.connection != nullptr && PQstatus(s.connection) != CONNECTION_OK) closeConnection(s);
  if (s.connection == nullptr) {
    const auto now = std::chrono::steady_clock::now();
    // The limit counts from the last try, whether it succeeded or not. Returning here keeps the
    // earlier text in failure, so callers still have a reason to show.
    if (s.lastTry != std::chrono::steady_clock::time_point{} &&
        now - s.lastTry < std::chrono::seconds(1)) {
      return false;
    }
    s.lastTry = now;
    s.connection = sources::openStoreConnection(s.setting, s.failure);
    if (s.connection == nullptr) return false;
  }
  // The usual way out: the table check below runs once per connection.
  if (s.tablesReady) return true;
  // Servers that start together would race to make the tables: one at a time, under a
  // lock that the transaction holds.
  bool made = run(s, "BEGIN").ok() && run(s, "SELECT pg_advisory_xact_lock(7369257313)").ok();
  if (made) {
    // Sent with PQexec because of the several statements, so the failure has to be noted here and
    // not by run.
    const Result tables(PQexec(s.connection, kTablesSql));
    if (!tables.ok()) {
      const char* message = tables.result != nullptr ? PQresultErrorMessage(tables.result) : "";
      s.failure =
          sources::storeFailureText(*message != '\0' ? message : PQerrorMessage(s.connection));
      made = false;
    }
  }
  // The commit also releases the advisory lock. On failure tablesReady stays 0, and the next call
  // tries the tables again.
  if (!made || !run(s, "COMMIT").ok()) {
    rollback(s);
    return false;
  }
  s.tablesReady = 1;
  return true;
}

std::string messagesBytes(const StoredJob& job) {
  // Messages keep their bytes (Windows-1252 values among them): one after another,
  // each ended by a zero byte.
  std::string out;
  // The messages "a" and "bc" become five bytes: a, 0, b, c, 0. rowJob splits them again.
  for (const std::string& m : job.messages) {
    out += m;
    out.push_back('\0');
  }
  return out;
}

std::string serialsText(const StoredJob& job) {
  json list = json::array();
  for (const SerialRange& r : job.serials) {
    list.push_back({{"file", r.file}, {"first", r.first}, {"last", r.last}});
  }
  // Bytes that are not valid UTF-8 are replaced; the default handling would throw from dump.
  return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Column numbers follow kColumns. Members of StoredJob that have no column there keep their
// default values.
StoredJob rowJob(const Result& r, int row) {
  StoredJob job;
  job.id = r.number(row, 0);
  job.state = r.text(row, 1);
  job.printer = r.text(row, 2);
  job.target = r.text(row, 3);
  job.source = r.text(row, 4);
  job.labels = r.number(row, 5);
  const std::string messages = r.bytes(row, 6);
  std::size_t at = 0;
  // With the bytes a, 0, b, c, 0 the first round takes "a" and moves to 2, the second takes "bc"
  // and moves to 5, where the loop ends. An empty message survives as an empty item, and a last
  // one without its zero is taken up to the end.
  while (at < messages.size()) {
    std::size_t end = messages.find('\0', at);
    if (end == std::string::npos) end = messages.size();
    job.messages.push_back(messages.substr(at, end - at));
    at = end + 1;
  }
  // Parsing without exceptions: unreadable text gives a discarded value, which is not an array, so
  // the job simply has no serials.
  const json serials = json::parse(r.text(row, 7), nullptr, false);
  if (serials.is_array()) {
    for (const json& s : serials) {
      // value() throws on anything but an object, so other items are passed over.
      if (!s.is_object()) continue;
      job.serials.push_back(
          SerialRange{s.value("file", ""), s.value("first", ""), s.value("last", "")});
    }
  }
  job.log = r.bytes(row, 8);
  job.created = r.text(row, 9);
  job.started = r.text(row, 10);
  job.ended = r.text(row, 11);
  job.seconds = std::strtod(PQgetvalue(r.result, row, 12), nullptr);
  job.name = r.text(row, 13);
  job.server = r.text(row, 14);
  return job;
}

std::string secondsText(double seconds) {
  char text[32];
  // Six decimals, so 2.5 is sent as 2.500000.
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// Inserts the job's row (without its command file) in the open transaction.
bool insertRow(SharedJobStore& s, StoredJob& job) {
  // The server column is not set and stays empty, which marks the job as held by no one. Called
  // without an open transaction, the insert commits by itself.
  const Result r =
      run(s,
          "INSERT INTO quillbox_jobs (state, printer, target, source, labels, messages, serials, "
          "log, created, started, ended, seconds, name) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
          "$9, $10, $11, $12, $13) RETURNING id",
          {{job.state},
           {job.printer},
           {job.target},
           {job.source},
           {std::to_string(job.labels)},
           bytes(messagesBytes(job)),
           {serialsText(job)},
           bytes(job.log),
           {job.created},
           {job.started},
           {job.ended},
           {secondsText(job.seconds)},
           {job.name}});
  if (!r.ok() || r.rows() != 1) return false;
  // The id comes from the table's sequence and is unique across the servers that share it.
  job.id = r.number(0, 0);
  return true;
}

// Writes the job's command file from its row into the spool (ID.cmd, through a new
// file renamed into place).
bool fetchCommandFile(JobStore& store, int64_t id) {
  SharedJobStore& s = *store.shared;
  const std::string path = commandFilePath(store, id);
  // The body is collected under another name, so a reader of ID.cmd never finds half a file.
  const std::string part = path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd < 0) return false;
  bool ok = true;
  // SQL counts bytes from 1. A body of 2.5 MiB is read from 1, 1048577 and 2097153; the third
  // piece is short and ends the loop. A body that is an exact multiple of the piece size takes one
  // more read, which returns nothing.
  for (std::size_t from = 1;; from += kPieceBytes) {
    const Result r =
        run(s, "SELECT substring(command FROM $2 FOR $3) FROM quillbox_jobs WHERE id = $1",
            {{std::to_string(id)}, {std::to_string(from)}, {std::to_string(kPieceBytes)}}, 1);
    // No row means that the job is not in the table; the part file is then removed below.
    if (!r.ok() || r.rows() != 1) {
      ok = false;
      break;
    }
    // The statement asked for a binary result, so these are the raw bytes and need no unescaping.
    const auto length = static_cast<std::size_t>(PQgetlength(r.result, 0, 0));
    if (length > 0 && !writeAll(fd, PQgetvalue(r.result, 0, 0), length)) {
      ok = false;
      break;
    }
    if (length < kPieceBytes) break;
  }
  // close comes first in the chain so that the descriptor is closed on failure too, and its own
  // error counts. The rename happens only when every piece was written.
  ok = ::close(fd) == 0 && ok && ::rename(part.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(part.c_str());
  return ok;
}

}  // namespace

int openSharedJobStore(JobStore& store, const std::string& spool, std::string_view setting,
                       int leaseSeconds, const std::string& serverId, std::string& error) {
  store.spool = spool;
  auto* s = new SharedJobStore;
  s->setting = std::string(setting);
  s->shown = sources::serialStoreDisplayName(setting);
  s->serverId = serverId;
  // Zero or a negative value selects the default lease.
  s->leaseSeconds = leaseSeconds > 0 ? leaseSeconds : kDefaultLeaseSeconds;
  // Set before connecting, so that closeSharedJobStore can free everything on the failure paths.
  store.shared = s;
  // Opening needs the database to be reachable now; a connection lost later is made again by the
  // calls themselves.
  if (!connect(*s)) {
    error = "the job store " + s->shown + " cannot be used: " + s->failure;
    closeSharedJobStore(store);
    return 0;
  }
  // Bodies that this server was still receiving when it ended were never answered;
  // they arrive in a folder of their own.
  const std::string incoming = spool + "/incoming";
  // Both folders are swept, and one that does not exist is skipped. The name must start with
  // "incoming-", so the folder "incoming" itself is not touched.
  for (const std::string& folder : {spool, incoming}) {
    if (DIR* d = ::opendir(folder.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, "incoming-", 9) == 0) ::unlinkat(::dirfd(d), e->d_name, 0);
      }
      ::closedir(d);
    }
  }
  // A folder left from an earlier run is fine.
  if (::mkdir(incoming.c_str(), 0750) != 0 && errno != EEXIST) {
    error = incoming + ": " + std::strerror(errno);
    closeSharedJobStore(store);
    return 0;
  }
  return 1;
}

// Takes no lock and frees the state that the other calls use, so none of them may be running. A
// second call does nothing.
void closeSharedJobStore(JobStore& store) {
  if (store.shared == nullptr) return;
  closeConnection(*store.shared);
  if (store.shared->listener != nullptr) PQfinish(store.shared->listener);
  delete store.shared;
  store.shared = nullptr;
}

std::string sharedStoreName(const JobStore& store) {
  // Gives the display form, not the setting, which may hold a password.
  return store.shared != nullptr ? store.shared->shown : std::string();
}

int sharedStoreReachable(JobStore& store, std::string& why) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  // A connection that the server ended says so on its socket (its last message, then
  // the end): read what is there before the connection is used.
  for (int look = 0; look < 3 && s.connection != nullptr; ++look) {
    pollfd p{PQsocket(s.connection), POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) break;
    if (!PQconsumeInput(s.connection) || PQstatus(s.connection) != CONNECTION_OK) {
      s.failure = sources::storeFailureText(PQerrorMessage(s.connection));
      closeConnection(s);
    }
  }
  // Makes a new connection if the old one was closed above. Within a second of the last try this
  // fails with the reason noted before.
  if (connect(s)) return 1;
  why = "the job store " + s.shown + " cannot be reached: " + s.failure;
  return 0;
}

// Returns 1 when there may be something to take, 0 when nothing came in time and -1 when it cannot
// listen. It takes no lock on the listener, so only one thread may call it.
int waitForSharedNews(JobStore& store, int timeoutMs) {
  SharedJobStore& s = *store.shared;
  if (s.listener != nullptr && PQstatus(s.listener) != CONNECTION_OK) {
    PQfinish(s.listener);
    s.listener = nullptr;
  }
  if (s.listener == nullptr) {
    const auto now = std::chrono::steady_clock::now();
    if (now - s.listenerTry < std::chrono::seconds(1)) {
      ::poll(nullptr, 0, timeoutMs);
      // The wait above stands in for listening, so a caller that loops does not spin while the
      // database is away.
      return -1;
    }
    s.listenerTry = now;
    std::string why;
    s.listener = sources::openStoreConnection(s.setting, why);
    if (s.listener == nullptr) return -1;
    // Runs outside a transaction, so listening is in force once the statement succeeds.
    if (!Result(PQexec(s.listener, "LISTEN quillbox_jobs")).ok()) {
      PQfinish(s.listener);
      s.listener = nullptr;
      return -1;
    }
    // What was told while nobody listened is not known: look.
    return 1;
  }
  pollfd p{PQsocket(s.listener), POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return 0;
  if (!PQconsumeInput(s.listener)) {
    PQfinish(s.listener);
    s.listener = nullptr;
    return -1;
  }
  int news = 0;
  // Takes everything that has arrived, so a burst of notifications gives one wake-up and not one
  // per job.
  while (PGnotify* told = PQnotifies(s.listener)) {
    news = 1;
    PQfreemem(told);
  }
  return news;
}

// Returns 1 with a job, 0 when there is none to take or the printer is busy, and -1 when the store
// failed. After -1 job may already be overwritten, because it is filled before the commit.
int claimJob(JobStore& store, const std::string& target, const std::vector<std::string>& names,
             StoredJob& job) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  if (!connect(s)) return -1;
  std::vector<std::string> lowered;
  // The prefixes keep a target and a printer name with the same text from sharing a lock. Target
  // "x" with the name "Lab1" gives the keys "t:x" and "n:lab1".
  std::vector<std::string> keys{"t:" + target};
  for (const std::string& n : names) {
    lowered.push_back(lowerAscii(n));
    keys.push_back("n:" + lowered.back());
  }
  if (!run(s, "BEGIN").ok()) return -1;
  // One claim of a printer at a time, on any server: the lock makes the next
  // statement see every claim committed before it, and so the job in hand.
  const Result locked = run(s,
                            "SELECT bool_and(pg_try_advisory_xact_lock(hashtextextended("
                            "'quillbox printer ' || k, 0))) FROM unnest($1::text[]) AS k",
                            {{arrayText(keys)}});
  // The locks are tried, not waited for. If another claim holds even one of the keys the answer is
  // not "t", and the rollback gives back those that were won.
  if (!locked.ok() || locked.rows() != 1 || locked.text(0, 0) != "t") {
    const bool failedNow = !locked.ok();
    rollback(s);
    return failedNow ? -1 : 0;
  }
  // The inner select picks the lowest queued id that names one of the printer's names, or names
  // none and has this target. NOT EXISTS refuses it while the printer has a job in hand: with 7
  // and 9 queued the first claim takes 7, and the next gets no row until 7 leaves its in-hand
  // state. The lease uses the database's clock, so servers' clocks need not agree about it.
  const std::string sql =
      std::string(
          "UPDATE quillbox_jobs SET state = 'printing', server = $1, lease_until = now() + "
          "make_interval(secs => $2::int), started = $3, target = $4 WHERE id = (SELECT id "
          "FROM quillbox_jobs WHERE state = 'queued' AND ((printer = '' AND target = $4) OR "
          "lower(printer) = ANY($5::text[])) ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) "
          "AND NOT EXISTS (SELECT 1 FROM quillbox_jobs WHERE state IN ") +
      kInHand + " AND (target = $4 OR lower(printer) = ANY($5::text[]))) RETURNING " + kColumns;
  const Result claimed = run(
      s, sql.c_str(),
      {{s.serverId}, {std::to_string(s.leaseSeconds)}, {isoNow()}, {target}, {arrayText(lowered)}});
  if (!claimed.ok()) {
    rollback(s);
    return -1;
  }
  if (claimed.rows() == 0) {
    // Ends the transaction and with it the printer's locks.
    rollback(s);
    return 0;
  }
  job = rowJob(claimed, 0);
  if (!run(s, "COMMIT").ok()) {
    // Not known to be taken: if the commit did land, the lease runs out and the job
    // becomes interrupted, never printed twice.
    rollback(s);
    return -1;
  }
  // A command file that cannot be written fails the job, which then cannot open it.
  fetchCommandFile(store, job.id);
  return 1;
}

// Renews this server's leases, reports its printers, drops stale servers and then ends jobs whose
// lease ran out. Renewal comes first, so the last step does not find jobs that this server still
// has in hand. It must be called more often than the lease lasts, or other servers will interrupt
// the jobs.
int keepLeases(JobStore& store, const std::vector<int64_t>& inHand,
               const std::vector<std::string>& names, const std::vector<std::string>& targets,
               const std::function<void(StoredJob&)>& interrupt,
               std::vector<int64_t>& interrupted) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  if (!connect(s)) return 0;
  const std::string lease = std::to_string(s.leaseSeconds);
  std::vector<std::string> lowered;
  for (const std::string& n : names) lowered.push_back(lowerAscii(n));
  const std::string renew =
      std::string(
          "UPDATE quillbox_jobs SET lease_until = now() + make_interval(secs => $2::int) WHERE "
          "server = $1 AND id = ANY($3::bigint[]) AND state IN ") +
      kInHand;
  std::vector<std::string> ids;
  for (const int64_t id : inHand) ids.push_back(std::to_string(id));
  // With no job in hand the array is {} and no row changes.
  if (!run(s, renew.c_str(), {{s.serverId}, {lease}, {arrayText(ids)}}).ok()) return 0;
  // Inserts the server's row or refreshes it. sharedPrinterDriven trusts the row only while seen
  // is younger than a lease.
  if (!run(s,
           "INSERT INTO quillbox_servers (id, printers, targets, seen) VALUES ($1, $2, $3, now()) "
           "ON CONFLICT (id) DO UPDATE SET printers = EXCLUDED.printers, targets = "
           "EXCLUDED.targets, seen = now()",
           {{s.serverId}, {arrayText(lowered)}, {arrayText(targets)}})
           .ok()) {
    return 0;
  }
  // Rows of servers gone for long are of no use to anyone.
  run(s, "DELETE FROM quillbox_servers WHERE seen < now() - make_interval(secs => 10 * $1::int)",
      {{lease}});
  // The deletion above is not checked; had it lost the connection, this statement fails and the
  // call ends here.
  if (!run(s, "BEGIN").ok()) return 0;
  // Locks the rows, so that two servers do not end the same job. Rows that another transaction
  // holds are passed over and left for a later call.
  const std::string expired = std::string("SELECT ") + kColumns +
                              " FROM quillbox_jobs WHERE state IN " + kInHand +
                              " AND lease_until < now() ORDER BY id FOR UPDATE SKIP LOCKED";
  const Result found = run(s, expired.c_str());
  if (!found.ok()) {
    rollback(s);
    return 0;
  }
  std::vector<int64_t> ended;
  for (int row = 0; row < found.rows(); ++row) {
    StoredJob job = rowJob(found, row);
    // Runs with the mutex held and the transaction open, so it must not call the store, which
    // would lock the same mutex again. Of its changes only state, end time, messages and log are
    // written.
    interrupt(job);
    if (!run(s,
             "UPDATE quillbox_jobs SET state = $2, ended = $3, messages = $4, log = $5, "
             "lease_until = NULL WHERE id = $1",
             {{std::to_string(job.id)},
              {job.state},
              {job.ended},
              bytes(messagesBytes(job)),
              bytes(job.log)})
             .ok()) {
      rollback(s);
      return 0;
    }
    ended.push_back(job.id);
  }
  // Ending a job frees its printer, so listeners are told, but only if something ended. The
  // notification goes out with the commit.
  if ((!ended.empty() && !run(s, kNotify).ok()) || !run(s, "COMMIT").ok()) {
    rollback(s);
    return 0;
  }
  // Reported only after the commit, so a failed call leaves the caller's list as it was.
  interrupted.insert(interrupted.end(), ended.begin(), ended.end());
  return 1;
}

// Tells whether some server reported this printer within the last lease period. 0 is also the
// answer when the store cannot be asked.
int sharedPrinterDriven(JobStore& store, const std::string& name) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  if (!connect(s)) return 0;
  const Result r =
      runAlone(s,
               "SELECT 1 FROM quillbox_servers WHERE $1 = ANY(printers) AND seen > now() - "
               "make_interval(secs => $2::int) LIMIT 1",
               {{lowerAscii(name)}, {std::to_string(s.leaseSeconds)}});
  return r.ok() && r.rows() == 1 ? 1 : 0;
}

// The test for 'queued' is part of the update, so a claim and this call cannot both have the job.
// Returns 1 when it was ended, 0 when it was no longer queued and -1 when the store failed.
int endQueuedJob(JobStore& store, const StoredJob& job) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  if (!connect(s)) return -1;
  const Result r =
      runAlone(s,
               "UPDATE quillbox_jobs SET state = $2, ended = $3, messages = $4, log = $5 "
               "WHERE id = $1 AND state = 'queued'",
               {{std::to_string(job.id)},
                {job.state},
                {job.ended},
                bytes(messagesBytes(job)),
                bytes(job.log)});
  if (!r.ok()) return -1;
  // PQcmdTuples gives the number of changed rows as text; the id is the key, so it is "0" or "1".
  return std::strcmp(PQcmdTuples(r.result), "1") == 0 ? 1 : 0;
}

// Counts queued jobs by lowered printer name and target, the two things claimJob matches on. An
// empty list can also mean that the store failed.
std::vector<std::pair<std::pair<std::string, std::string>, int64_t>> queuedJobs(JobStore& store) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  std::vector<std::pair<std::pair<std::string, std::string>, int64_t>> out;
  if (!connect(s)) return out;
  const Result r =
      runAlone(s,
               "SELECT lower(printer), target, count(*) FROM quillbox_jobs WHERE state = "
               "'queued' GROUP BY 1, 2");
  for (int row = 0; r.ok() && row < r.rows(); ++row) {
    out.push_back({{r.text(row, 0), r.text(row, 1)}, r.number(row, 2)});
  }
  return out;
}

// Counts queued jobs and those in hand on any server; a failure gives 0 as well.
int64_t openJobCount(JobStore& store) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  if (!connect(s)) return 0;
  const std::string sql =
      std::string("SELECT count(*) FROM quillbox_jobs WHERE state = 'queued' OR state IN ") +
      kInHand;
  const Result r = runAlone(s, sql.c_str());
  return r.ok() && r.rows() == 1 ? r.number(0, 0) : 0;
}

void leaveSharedStore(JobStore& store) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  // Only an existing connection is used. Removing the row makes sharedPrinterDriven stop counting
  // this server at once; otherwise the row would count until a lease period had passed.
  if (s.connection != nullptr) {
    run(s, "DELETE FROM quillbox_servers WHERE id = $1", {{s.serverId}});
  }
}

int sharedAddJob(JobStore& store, const std::string& incomingPath, StoredJob& job) {
  {
    std::lock_guard<std::mutex> hold(store.mutex);
    SharedJobStore& s = *store.shared;
    const int fd = ::open(incomingPath.c_str(), O_RDONLY | O_CLOEXEC);
    // Row and body are written in one transaction, so no other server can claim the job before its
    // body is complete.
    bool ok = fd >= 0 && connect(s) && run(s, "BEGIN").ok() && insertRow(s, job);
    // The command file goes in pieces, so that another server can print it.
    std::string piece(kPieceBytes, '\0');
    while (ok) {
      // 0 is the end of the file and leaves ok set; a read error clears it, and the row is rolled
      // back.
      const ssize_t n = ::read(fd, piece.data(), piece.size());
      if (n < 0) ok = false;
      if (n <= 0) break;
      ok = run(s, "UPDATE quillbox_jobs SET command = command || $2 WHERE id = $1",
               {{std::to_string(job.id)}, bytes(piece.substr(0, static_cast<std::size_t>(n)))})
               .ok();
    }
    if (fd >= 0) ::close(fd);
    // Listeners hear of the job only when this commit lands, so they find it when they look.
    ok = ok && run(s, kNotify).ok() && run(s, "COMMIT").ok();
    if (!ok) {
      rollback(s);
      ::unlink(incomingPath.c_str());
      return 0;
    }
  }
  // This server keeps its copy too (the console reads the label it names).
  if (::rename(incomingPath.c_str(), commandFilePath(store, job.id).c_str()) != 0) {
    ::unlink(incomingPath.c_str());
  }
  // Still a success if the file could not be moved, because the whole body is in the table.
  return 1;
}

// A single insert that commits by itself. No one is notified, as the job is not there to be taken.
// It goes through run and not runAlone, so a lost connection cannot lead to the row being inserted
// twice.
int sharedAddEndedJob(JobStore& store, StoredJob& job) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  return connect(s) && insertRow(s, job) ? 1 : 0;
}

int sharedSaveJob(JobStore& store, const StoredJob& job) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  if (!connect(s)) return 0;
  // Only a job that this server holds, or that no server holds, is written: a server
  // whose lease ran out never overwrites what another server does with the job. A job
  // put back in the queue is held by no one; one that ended keeps who printed it.
  const std::string sql =
      std::string(
          "UPDATE quillbox_jobs SET state = $1::text, target = $2, labels = $3, messages = $4, "
          "serials = $5, log = $6, started = $7, ended = $8, seconds = $9, server = CASE WHEN "
          "$1::text = 'queued' THEN '' ELSE server END, lease_until = CASE WHEN $1::text IN ") +
      kInHand + " THEN lease_until END WHERE id = $10 AND server IN ($11, '')";
  // Saving as queued clears server and lease, an in-hand state keeps both, and an end state keeps
  // the server but clears the lease.
  const Result r = runAlone(s, sql.c_str(),
                            {{job.state},
                             {job.target},
                             {std::to_string(job.labels)},
                             bytes(messagesBytes(job)),
                             {serialsText(job)},
                             bytes(job.log),
                             {job.started},
                             {job.ended},
                             {secondsText(job.seconds)},
                             {std::to_string(job.id)},
                             {s.serverId}});
  // Sent after the update has committed, and its result is not checked because the job is already
  // saved.
  if (r.ok() && job.state == kQueued) run(s, kNotify);
  // 1 means that the statement ran, not that a row matched: a job held by another server is left
  // unchanged and still gives 1.
  return r.ok() ? 1 : 0;
}

int sharedLoadJob(JobStore& store, int64_t id, StoredJob& job) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  if (!connect(s)) return 0;
  const std::string sql = std::string("SELECT ") + kColumns + " FROM quillbox_jobs WHERE id = $1";
  const Result r = runAlone(s, sql.c_str(), {{std::to_string(id)}});
  // No such job and a failed store both give 0, with job left as it was.
  if (!r.ok() || r.rows() != 1) return 0;
  job = rowJob(r, 0);
  return 1;
}

std::vector<StoredJob> sharedListJobs(JobStore& store, std::string_view state, int limit) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  std::vector<StoredJob> jobs;
  if (!connect(s)) return jobs;
  // Both conditions use $1, so the parameter list is the same either way. Without a state the
  // condition compares the empty parameter with an empty text, which holds for every row.
  const std::string sql = std::string("SELECT ") + kColumns + " FROM quillbox_jobs" +
                          (state.empty() ? " WHERE $1 = ''" : " WHERE state = $1") +
                          " ORDER BY id DESC LIMIT $2";
  const Result r = runAlone(s, sql.c_str(), {{std::string(state)}, {std::to_string(limit)}});
  for (int row = 0; r.ok() && row < r.rows(); ++row) jobs.push_back(rowJob(r, row));
  return jobs;
}

std::vector<int64_t> sharedJobsInState(JobStore& store, std::string_view state) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  std::vector<int64_t> ids;
  if (!connect(s)) return ids;
  // Ids grow with each insert, so ascending order is oldest first.
  const Result r = runAlone(s, "SELECT id FROM quillbox_jobs WHERE state = $1 ORDER BY id",
                            {{std::string(state)}});
  for (int row = 0; r.ok() && row < r.rows(); ++row) ids.push_back(r.number(row, 0));
  return ids;
}

std::vector<std::pair<std::string, int64_t>> sharedCountJobsByState(JobStore& store) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  std::vector<std::pair<std::string, int64_t>> counts;
  if (!connect(s)) return counts;
  // A state that no job is in has no entry, not a zero.
  const Result r = runAlone(s, "SELECT state, count(*) FROM quillbox_jobs GROUP BY state");
  for (int row = 0; r.ok() && row < r.rows(); ++row) {
    counts.emplace_back(r.text(row, 0), r.number(row, 1));
  }
  return counts;
}

int64_t sharedLabelsPrinted(JobStore& store) {
  std::lock_guard<std::mutex> hold(store.mutex);
  SharedJobStore& s = *store.shared;
  if (!connect(s)) return 0;
  // The sum over an empty table is null, which COALESCE turns into 0. It covers the jobs of all
  // servers that share the table.
  const Result r = runAlone(s, "SELECT COALESCE(sum(labels), 0) FROM quillbox_jobs");
  return r.ok() && r.rows() == 1 ? r.number(0, 0) : 0;
}

}  // namespace server

#include "sources/serial_store.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "console/file_utils.h"

namespace sources {

namespace {

using Value = FixedText<label::kValueCapacity>;

// Only this many bytes of a serial-number file count.
constexpr std::size_t kFileValueBytes = 30;

// The server's notices ("relation ... already exists, skipping") are not for the
// user: the display and standard error belong to the program.
void ignoreNotice(void*, const char*) {}

void closeConnection(SerialStoreSession& session) {
  if (session.connection != nullptr) PQfinish(session.connection);
  session.connection = nullptr;
  session.tableReady = 0;
}

// A statement's result that is checked and freed in one place.
struct Result {
  PGresult* result = nullptr;
  explicit Result(PGresult* r) : result(r) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() {
    if (result != nullptr) PQclear(result);
  }
  bool ok() const {
    const ExecStatusType status = PQresultStatus(result);
    return result != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
  }
};

// Notes the failure of a statement; false.
bool failed(SerialStoreSession& session, const Result& r) {
  const char* message = r.result != nullptr ? PQresultErrorMessage(r.result) : nullptr;
  if (message == nullptr || *message == '\0') message = PQerrorMessage(session.connection);
  session.failure = storeFailureText(message);
  return false;
}

bool run(SerialStoreSession& session, const char* sql) {
  const Result r(PQexec(session.connection, sql));
  return r.ok() || failed(session, r);
}

// The connection in use, made when there is none (or the setting changed). False
// after noting why it could not be made.
bool connect(SerialStoreSession& session, std::string_view setting) {
  const std::string conninfo(setting);
  if (session.connection != nullptr && session.conninfo != conninfo) closeConnection(session);
  if (session.connection == nullptr) {
    session.connection = openStoreConnection(conninfo, session.failure);
    session.conninfo = conninfo;
    if (session.connection == nullptr) return false;
  }
  if (session.tableReady) return true;
  {
    const Result exists(
        PQexec(session.connection, "SELECT to_regclass('quillbox_serials') IS NOT NULL"));
    if (!exists.ok()) return failed(session, exists);
    if (PQntuples(exists.result) == 1 && PQgetvalue(exists.result, 0, 0)[0] == 't') {
      session.tableReady = 1;
      return true;
    }
  }
  // Programs that start together would race to create it: one at a time, under a lock
  // that the transaction holds.
  if (!run(session, "BEGIN")) return false;
  const bool made = run(session, "SELECT pg_advisory_xact_lock(7369257312)") &&
                    run(session, kSerialStoreTableSql) && run(session, "COMMIT");
  if (!made) {
    run(session, "ROLLBACK");
    return false;
  }
  session.tableReady = 1;
  return true;
}

// The value of the label set's file of the name, read as serial-number files are
// read, under the run's policy of names. 0; ENOENT when there is no such file;
// EXDEV when a confined run may not read it (it lies outside the label set).
int readSeedFile(std::string_view baseName, Value& out) {
  std::string name(baseName);
  name += ".srl";
  const std::string path = console::hostFileName(name);
  const int fd = console::openHostFile(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == EXDEV ? EXDEV : ENOENT;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return ENOENT;
  }
  char bytes[kFileValueBytes];
  ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
  ::close(fd);
  if (n < 0) n = 0;
  std::size_t length = 0;
  while (length < static_cast<std::size_t>(n)) {
    const auto c = static_cast<unsigned char>(bytes[length]);
    if (c < 32 || c > 127) break;
    ++length;
  }
  out.assign(std::string_view(bytes, length));
  return 0;
}

// The locked row's value: 1 found, 0 no row, -1 failed.
int selectForUpdate(SerialStoreSession& session, const std::string& key, Value& out) {
  const char* params[] = {key.c_str()};
  const Result r(PQexecParams(session.connection,
                              "SELECT value FROM quillbox_serials WHERE name = $1 FOR UPDATE", 1,
                              nullptr, params, nullptr, nullptr, 0));
  if (!r.ok()) {
    failed(session, r);
    return -1;
  }
  if (PQntuples(r.result) == 0) return 0;
  out.assign(std::string_view(PQgetvalue(r.result, 0, 0),
                              static_cast<std::size_t>(PQgetlength(r.result, 0, 0))));
  return 1;
}

bool execute(SerialStoreSession& session, const char* sql, const std::string& key,
             std::string_view value) {
  const std::string text(value);
  const char* params[] = {key.c_str(), text.c_str()};
  const Result r(PQexecParams(session.connection, sql, 2, nullptr, params, nullptr, nullptr, 0));
  return r.ok() || failed(session, r);
}

// One attempt of updateStoredSerial on a connection that is up.
int attempt(SerialStoreSession& session, std::string_view baseName, const SerialDecision& decide) {
  const std::string key = serialStoreKey(baseName);
  if (!run(session, "BEGIN")) return kSerialStoreFailed;
  Value stored;
  int found = selectForUpdate(session, key, stored);
  if (found == 0) {
    // The first use of the name: the label set's file gives its value.
    if (const int cause = readSeedFile(baseName, stored)) {
      run(session, "ROLLBACK");
      return cause;
    }
    found = execute(session,
                    "INSERT INTO quillbox_serials (name, value) VALUES ($1, $2) "
                    "ON CONFLICT (name) DO NOTHING",
                    key, stored.view())
                ? selectForUpdate(session, key, stored)
                : -1;
    if (found == 0) {
      session.failure = "the row of " + key + " could not be made";
      found = -1;
    }
  }
  if (found < 0) {
    run(session, "ROLLBACK");
    return kSerialStoreFailed;
  }
  Value next;
  bool write = false;
  if (const int cause = decide(stored, next, write)) {
    run(session, "ROLLBACK");
    return cause;
  }
  if (write &&
      !execute(session, "UPDATE quillbox_serials SET value = $2, updated = now() WHERE name = $1",
               key, next.view())) {
    run(session, "ROLLBACK");
    return kSerialStoreFailed;
  }
  if (!run(session, "COMMIT")) return kSerialStoreFailed;
  return 0;
}

}  // namespace

SerialStoreSession::~SerialStoreSession() {
  closeConnection(*this);
}

pg_conn* openStoreConnection(std::string_view setting, std::string& failure) {
  const std::string conninfo(setting);
  // A server that does not answer is given up: within 10 seconds when connecting,
  // within about 30 once connected over TCP (keepalives, unacknowledged data). The
  // setting comes after these and may override them.
  const char* keywords[] = {"connect_timeout",
                            "keepalives_idle",
                            "keepalives_interval",
                            "keepalives_count",
                            "tcp_user_timeout",
                            "application_name",
                            "dbname",
                            nullptr};
  const char* values[] = {"10", "10", "5", "3", "30000", "quillbox", conninfo.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
    failure =
        storeFailureText(connection != nullptr ? PQerrorMessage(connection) : "out of memory");
    if (connection != nullptr) PQfinish(connection);
    return nullptr;
  }
  PQsetNoticeProcessor(connection, ignoreNotice, nullptr);
  return connection;
}

std::string storeFailureText(const char* message) {
  std::string text = message != nullptr ? message : "";
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.erase(end);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text.empty() ? std::string("the connection failed") : text;
}

SerialStoreSession::SerialStoreSession(SerialStoreSession&& other) noexcept
    : connection(other.connection),
      conninfo(std::move(other.conninfo)),
      tableReady(other.tableReady),
      failure(std::move(other.failure)) {
  other.connection = nullptr;
  other.tableReady = 0;
}

SerialStoreSession& SerialStoreSession::operator=(SerialStoreSession&& other) noexcept {
  if (this != &other) {
    closeConnection(*this);
    connection = other.connection;
    conninfo = std::move(other.conninfo);
    tableReady = other.tableReady;
    failure = std::move(other.failure);
    other.connection = nullptr;
    other.tableReady = 0;
  }
  return *this;
}

int serialStoreInUse(const console::AppSettings& settings) {
  return settings.desktopMode != 0 && !settings.serialStore.empty() ? 1 : 0;
}

std::string serialStoreDisplayName(std::string_view setting) {
  std::string conninfo(setting);
  // A setting that is neither a URI nor key=value pairs is a database name, as libpq
  // takes it.
  if (conninfo.find('=') == std::string::npos && conninfo.find("://") == std::string::npos) {
    std::string quoted = "dbname='";
    for (const char c : conninfo) {
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    conninfo = quoted + "'";
  }
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error != nullptr) PQfreemem(error);
  if (options == nullptr) return "(an unreadable connection setting)";
  std::string user;
  std::string host;
  std::string port;
  std::string dbname;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    const std::string_view keyword(o->keyword);
    if (keyword == "user") user = o->val;
    if (keyword == "host") host = o->val;
    if (keyword == "port") port = o->val;
    if (keyword == "dbname") dbname = o->val;
  }
  PQconninfoFree(options);
  // A socket folder is no host name: it goes into the query part, as in a URI.
  const bool socket = !host.empty() && host[0] == '/';
  std::string shown = "postgresql://";
  if (!user.empty()) shown += user + "@";
  if (socket) {
    if (!port.empty()) shown += ":" + port;
  } else {
    // Several hosts (with a port each, or one for all) as a URI lists them.
    std::size_t h = 0;
    std::size_t p = 0;
    const bool onePort = port.find(',') == std::string::npos;
    while (h <= host.size()) {
      const std::size_t hostEnd = std::min(host.find(',', h), host.size());
      const std::size_t portEnd = std::min(port.find(',', p), port.size());
      if (h > 0) shown += ",";
      shown += host.substr(h, hostEnd - h);
      const std::string thisPort = onePort ? port : port.substr(p, portEnd - p);
      if (!thisPort.empty()) shown += ":" + thisPort;
      h = hostEnd + 1;
      p = std::min(portEnd + 1, port.size());
    }
  }
  shown += "/" + dbname;
  if (socket) shown += "?host=" + host;
  return shown;
}

std::string serialStoreKey(std::string_view baseName) {
  return text::lowerCase(baseName);
}

int updateStoredSerial(SerialStoreSession& session, std::string_view setting,
                       std::string_view baseName, const SerialDecision& decide) {
  if (!connect(session, setting)) return kSerialStoreFailed;
  const int cause = attempt(session, baseName, decide);
  if (cause != kSerialStoreFailed || PQstatus(session.connection) == CONNECTION_OK) {
    return cause;
  }
  // The connection was lost (the server restarted, the session was ended): once more
  // on a new one.
  closeConnection(session);
  if (!connect(session, setting)) return kSerialStoreFailed;
  return attempt(session, baseName, decide);
}

}  // namespace sources

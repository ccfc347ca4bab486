// A PostgreSQL server of the test's own: a fresh cluster (initdb) in a temporary
// folder, started with pg_ctl and listening only on a Unix socket in that folder, so
// that tests running at the same time never meet. When the test runs as root (as CI
// does), the server runs as the "postgres" user, which PostgreSQL requires. It holds
// a role "quillbox" (password "secret", which only it may use to log in) owning the
// database "serials". Stopped and removed when the object ends.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pgtest {

// The folder of initdb, pg_ctl and psql, or "" when PostgreSQL is not installed.
inline std::string postgresBinaries() {
  for (const char* version : {"15", "16", "17", "14", "13"}) {
    const std::string dir = std::string("/usr/lib/postgresql/") + version + "/bin";
    if (::access((dir + "/initdb").c_str(), X_OK) == 0 &&
        ::access((dir + "/pg_ctl").c_str(), X_OK) == 0 &&
        ::access((dir + "/psql").c_str(), X_OK) == 0) {
      return dir;
    }
  }
  return "";
}

// Runs a shell command; its standard output (standard error too when `both`), and
// its exit status in *status.
inline std::string runCommand(const std::string& command, int* status = nullptr,
                              bool both = false) {
  std::string output;
  std::FILE* pipe = ::popen((command + (both ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return output;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int raw = ::pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

class PostgresServer {
 public:
  PostgresServer() = default;
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;
  ~PostgresServer() {
    stop();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Makes the cluster and starts it; false, with the reason in `why`, when it cannot
  // (PostgreSQL not installed, no "postgres" user to run it as root).
  bool start(std::string& why) {
    bin_ = postgresBinaries();
    if (bin_.empty()) {
      why = "PostgreSQL's initdb and pg_ctl are not installed";
      return false;
    }
    if (::geteuid() == 0) {
      const passwd* user = ::getpwnam("postgres");
      if (user == nullptr) {
        why = "running as root and there is no postgres user to run the server";
        return false;
      }
      asUser_ = "runuser -u postgres -- ";
      uid_ = user->pw_uid;
      gid_ = user->pw_gid;
    }
    char pattern[] = "/tmp/qb-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      why = "no temporary folder";
      return false;
    }
    folder_ = pattern;
    if (!asUser_.empty() && ::chown(folder_.c_str(), uid_, gid_) != 0) {
      why = "the folder cannot be given to the postgres user";
      return false;
    }
    int status = 0;
    const std::string log = runCommand(
        asUser_ + bin_ + "/initdb -D " + folder_ + "/data -U postgres -A trust --no-sync -E UTF8",
        &status, true);
    if (status != 0) {
      why = "initdb failed: " + log;
      return false;
    }
    // The superuser logs in without a password; everyone else with theirs.
    std::ofstream(folder_ + "/data/pg_hba.conf")
        << "local all postgres trust\nlocal all all scram-sha-256\n";
    if (!startServer(why)) return false;
    startWatchdog();
    sql("CREATE ROLE quillbox LOGIN PASSWORD 'secret'", &status);
    if (status == 0) sql("CREATE DATABASE serials OWNER quillbox", &status);
    if (status != 0) {
      why = "the role and database could not be made";
      return false;
    }
    return true;
  }

  // Stops the server (fast: sessions are ended); it can be started again.
  void stop() {
    if (!running_) return;
    runCommand(asUser_ + bin_ + "/pg_ctl -D " + folder_ + "/data -w -m fast stop");
    running_ = false;
  }

  bool restart() {
    std::string why;
    return startServer(why);
  }

  // A statement run by the superuser in the database (default "serials"): psql's
  // unaligned tuples, the status in *status.
  std::string sql(const std::string& statement, int* status = nullptr,
                  const std::string& database = "serials") {
    std::string quoted;
    for (const char c : statement) {
      if (c == '\'') {
        quoted += "'\\''";
      } else {
        quoted += c;
      }
    }
    return runCommand(bin_ + "/psql -X -q -tA -v ON_ERROR_STOP=1 -h " + socketFolder() + " -p " +
                          std::to_string(kPort) + " -U postgres -d " +
                          (database == "serials" && !databaseMade() ? "postgres" : database) +
                          " -c '" + quoted + "'",
                      status);
  }

  // The connection URI of a user of the database over the socket.
  std::string uri(const std::string& user = "quillbox", const std::string& password = "secret",
                  const std::string& database = "serials") const {
    return "postgresql://" + user + (password.empty() ? "" : ":" + password) +
           "@:" + std::to_string(kPort) + "/" + database + "?host=" + socketFolder();
  }

  std::string socketFolder() const { return folder_; }
  static constexpr int kPort = 5432;  // only names the socket file in the folder

 private:
  // A test process that dies without its destructor (a crash, a closed pipe, a
  // time-out) must not leave its server running: a shell in the background waits for
  // the process to end, then stops the server and removes the folder.
  void startWatchdog() {
    const std::string stop =
        asUser_ + bin_ + "/pg_ctl -D " + folder_ + "/data -w -m immediate stop";
    const std::string line = "nohup sh -c 'while kill -0 " + std::to_string(::getpid()) +
                             " 2>/dev/null; do sleep 1; done; " + stop + "; rm -rf " + folder_ +
                             "' >/dev/null 2>&1 </dev/null &";
    if (std::system(line.c_str()) != 0) return;
  }

  bool startServer(std::string& why) {
    int status = 0;
    const std::string options = "-c listen_addresses= -c unix_socket_directories=" + folder_ +
                                " -c port=" + std::to_string(kPort) + " -c fsync=off";
    const std::string log = runCommand(asUser_ + bin_ + "/pg_ctl -D " + folder_ + "/data -l " +
                                           folder_ + "/server.log -w -o '" + options + "' start",
                                       &status, true);
    if (status != 0) {
      why = "pg_ctl start failed: " + log;
      return false;
    }
    running_ = true;
    return true;
  }

  bool databaseMade() {
    if (!made_) {
      int status = 0;
      const std::string out = runCommand(bin_ + "/psql -X -q -tA -h " + socketFolder() + " -p " +
                                             std::to_string(kPort) +
                                             " -U postgres -d postgres -c "
                                             "\"SELECT 1 FROM pg_database WHERE datname = "
                                             "'serials'\"",
                                         &status);
      made_ = out.rfind("1", 0) == 0;
    }
    return made_;
  }

  std::string bin_;
  std::string asUser_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string folder_;
  bool running_ = false;
  bool made_ = false;
};

}  // namespace pgtest

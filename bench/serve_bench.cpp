// The print server against CUPS and the print service: N one-label jobs (1,000 by
// default) for one network printer (a listener of this program that takes every
// connection), given
//   - to "quillbox /PCPORT /SERVE" by 8 clients at once, each on its own keep-alive
//     connection: first each posting "POST /jobs?wait=60" and waiting for the answer
//     (the p99 time from post to done, and the jobs per second this way); then each
//     posting "POST /jobs", answered once the job is stored, until the listener has
//     every job (the jobs per second, timed as CUPS is timed);
//   - to CUPS, "lp -o raw" of each job's bytes on a raw queue whose device is the same
//     listener, from 8 shells at once (until the listener has every job);
//   - to "quillbox /PCPORT /WATCH", every command file dropped into its folder at once.
// Prints the figures and the ratios; exits with 1 when the server is not at least 10
// times as fast as CUPS or its p99 is 20 ms or more. CUPS is skipped (and the ratio
// not judged) when lpadmin is missing: bench/serve_bench_setup.sh installs and starts
// it.
//
//   build-bench/bench_serve_bench [path/to/quillbox] [jobs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 8;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The printer: counts the connections that ended, and keeps the first one's bytes.
class Printer {
 public:
  Printer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, SOMAXCONN);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Printer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  long jobs() const { return jobs_; }
  void reset() { jobs_ = 0; }
  std::string first() {
    std::lock_guard<std::mutex> hold(mutex_);
    return first_;
  }

 private:
  // Connections are taken one at a time, as a printer does; each carries one job.
  void serve() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string got;
      for (;;) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(c);
      // The server's look whether the printer answers brings no bytes.
      if (got.empty()) continue;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (first_.empty()) first_ = got;
      }
      ++jobs_;
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> jobs_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::string first_;
};

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

fs::path labelSet(const fs::path& work, const std::string& name, int printerPort) {
  const fs::path d = work / name;
  fs::create_directories(d);
  for (const char* f : {"tag.hdr", "tag.tpt"}) {
    fs::copy_file(fs::path(QUILLBOX_SOURCE_DIR) / "tests/fixtures/batch" / f, d / f);
  }
  write(d / "quillbox.ini", "COM1:9600:8:0:1:0:0\r\nPort COM1 = socket://127.0.0.1:" +
                                std::to_string(printerPort) + "\r\n");
  return d;
}

std::string job(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "ship-%05d", i);
  return std::string("LABELNAME = tag\nName = \"") + name + "\"\nLABELQUANTITY = 1\n";
}

// Starts the program in dir with the arguments; its standard error goes to err.
pid_t start(const fs::path& dir, const std::string& binary, const std::vector<std::string>& args,
            const fs::path& err) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::freopen(err.c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    std::vector<std::string> all{binary};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void waitForJobs(Printer& printer, long n, double limitSeconds) {
  const auto started = Clock::now();
  while (printer.jobs() < n && secondsSince(started) < limitSeconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The jobs 0 to jobs - 1 posted by kClients clients at once, each on its own keep-alive
// connection to the server on port, taking the next job number as it goes; returns
// once every job was posted.
void postJobs(int port, int jobs, const std::function<void(httplib::Client&, int)>& post) {
  std::atomic<int> next{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(90, 0);
      for (int i = next++; i < jobs; i = next++) post(client, i);
    });
  }
  for (std::thread& t : clients) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string binary = argc > 1 ? fs::absolute(argv[1]).string() : QUILLBOX_BINARY;
  const int jobs = argc > 2 ? std::atoi(argv[2]) : 1000;
  const fs::path work =
      fs::temp_directory_path() / ("qb-serve-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  Printer printer;

  // The server.
  const fs::path serverSet = labelSet(work, "server", printer.port());
  const pid_t server =
      start(serverSet, binary, {"/PCPORT", "/SERVE", "127.0.0.1:0"}, work / "server.err");
  int port = 0;
  for (int i = 0; i < 3000 && port == 0; ++i) {
    const std::string err = slurp(work / "server.err");
    const std::size_t at = err.find("listening on http://127.0.0.1:");
    if (at != std::string::npos && err.find("/\n", at) != std::string::npos) {
      port = std::atoi(err.c_str() + at + std::strlen("listening on http://127.0.0.1:"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (port == 0) {
    std::fprintf(stderr, "the server did not start: %s\n", slurp(work / "server.err").c_str());
    return 2;
  }
  std::vector<double> latencies(static_cast<std::size_t>(jobs));
  std::atomic<int> failed{0};
  auto started = Clock::now();
  postJobs(port, jobs, [&](httplib::Client& client, int i) {
    const auto posted = Clock::now();
    auto res = client.Post("/jobs?wait=60", job(i), "text/plain");
    latencies[static_cast<std::size_t>(i)] = secondsSince(posted);
    if (!res || res->status != 200 || res->body.find("\"state\":\"done\"") == std::string::npos) {
      ++failed;
    }
  });
  const double waitedSeconds = secondsSince(started);
  waitForJobs(printer, jobs, 30);
  const long waitedPrinted = printer.jobs();
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies[static_cast<std::size_t>(static_cast<double>(jobs - 1) * 0.99)];
  const double waitedRate = jobs / waitedSeconds;
  std::printf(
      "/SERVE ?wait: %d jobs in %.3f s, %.0f jobs/s, p99 post to done %.1f ms, median %.1f ms, "
      "%d failed, %ld at the printer\n",
      jobs, waitedSeconds, waitedRate, p99 * 1000, latencies[latencies.size() / 2] * 1000,
      failed.load(), waitedPrinted);
  const std::string bytes = printer.first();

  // The same jobs again, each post answered once its job is stored: timed until the
  // listener has every job, as CUPS is.
  printer.reset();
  started = Clock::now();
  postJobs(port, jobs, [&](httplib::Client& client, int i) {
    auto res = client.Post("/jobs", job(i), "text/plain");
    if (!res || res->status != 201) ++failed;
  });
  waitForJobs(printer, jobs, 60);
  const double serverSeconds = secondsSince(started);
  stop(server);
  const long serverPrinted = printer.jobs();
  const double serverRate = static_cast<double>(serverPrinted) / serverSeconds;
  std::printf("/SERVE:       %d jobs in %.3f s, %.0f jobs/s, %ld at the printer\n", jobs,
              serverSeconds, serverRate, serverPrinted);

  // CUPS: a raw queue on the same listener, each job's bytes given to lp.
  double cupsRate = 0;
  if (std::system("command -v lpadmin >/dev/null 2>&1") == 0) {
    write(work / "job.zpl", bytes);
    const std::string queue = "quillbox-bench-" + std::to_string(::getpid());
    const std::string add = "lpadmin -p " + queue +
                            " -E -v socket://127.0.0.1:" + std::to_string(printer.port()) +
                            " >/dev/null 2>&1";
    if (std::system(add.c_str()) == 0) {
      printer.reset();
      started = Clock::now();
      std::vector<std::thread> shells;
      for (int c = 0; c < kClients; ++c) {
        const int share = jobs / kClients + (c < jobs % kClients ? 1 : 0);
        shells.emplace_back([&, share] {
          const std::string loop = "i=0; while [ $i -lt " + std::to_string(share) +
                                   " ]; do lp -d " + queue + " -o raw '" +
                                   (work / "job.zpl").string() +
                                   "' >/dev/null || exit 1; i=$((i+1)); done";
          if (std::system(loop.c_str()) != 0) ++failed;
        });
      }
      for (std::thread& t : shells) t.join();
      waitForJobs(printer, jobs, 600);
      const double cupsSeconds = secondsSince(started);
      cupsRate = static_cast<double>(printer.jobs()) / cupsSeconds;
      std::printf("CUPS:   %d jobs in %.3f s, %.0f jobs/s, %ld at the printer\n", jobs, cupsSeconds,
                  cupsRate, printer.jobs());
      std::system(("lpadmin -x " + queue + " >/dev/null 2>&1").c_str());
    } else {
      std::printf("CUPS:   lpadmin could not add a queue (is cupsd running?): skipped\n");
    }
  } else {
    std::printf("CUPS:   not installed (bench/serve_bench_setup.sh): skipped\n");
  }

  // The print service, every file dropped at once.
  printer.reset();
  const fs::path watchSet = labelSet(work, "watch", printer.port());
  fs::create_directories(work / "files");
  fs::create_directory(work / "in");
  fs::permissions(work / "in",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  for (int i = 0; i < jobs; ++i)
    write(work / "files" / (std::to_string(100000 + i) + ".cmd"), job(i));
  const pid_t watch =
      start(watchSet, binary, {"/PCPORT", "/WATCH", (work / "in").string()}, work / "watch.err");
  while (slurp(work / "watch.err").find("/WATCH: watching") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  started = Clock::now();
  for (int i = 0; i < jobs; ++i) {
    const std::string name = std::to_string(100000 + i) + ".cmd";
    fs::rename(work / "files" / name, work / "in" / name);
  }
  waitForJobs(printer, jobs, 600);
  const double watchSeconds = secondsSince(started);
  stop(watch);
  const double watchRate = static_cast<double>(printer.jobs()) / watchSeconds;
  std::printf("/WATCH: %d jobs in %.3f s, %.0f jobs/s, %ld at the printer\n", jobs, watchSeconds,
              watchRate, printer.jobs());

  if (cupsRate > 0)
    std::printf("ratio /SERVE to CUPS: %.1f (goal: at least 10)\n", serverRate / cupsRate);
  std::printf("ratio /SERVE to /WATCH: %.1f\n", serverRate / watchRate);
  std::printf("p99 post to done: %.1f ms (goal: under 20 ms)\n", p99 * 1000);
  fs::remove_all(work);
  const bool good = failed == 0 && waitedPrinted == jobs && serverPrinted == jobs && p99 < 0.020 &&
                    (cupsRate == 0 || serverRate >= 10 * cupsRate);
  return good ? 0 : 1;
}

// The jobs of the print server, carried out in child processes: a child prints a
// spooled command file as "/CMD" would, to the job's target, and reports the run's
// teletype text, the labels it delivered, the serial numbers it printed and how the
// run ended back to the server. Each queue has a child of its own that prints its jobs
// one after another, as the print service prints the files of its folder. The server's
// own state (its store, its queues, the label set's settings as read at start) stays
// untouched by the jobs, so jobs of different printers run at once and a job that
// crashes ends only its queue's child.
//
// The children are made by the launcher: a process forked from the server before it
// starts any thread, which forks one child per request it is sent. A fork of the small,
// single-threaded launcher is quick and safe, where a fork of the server with its
// hundreds of threads would copy their mappings and whatever locks they held. Owns the
// launcher's socket.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/job_store.h"

namespace server {

// 1 when a teletype text is an error report of a run (number: its message number).
using ErrorReportTest = int (*)(std::string_view text, int& number);

// The line that a job's process writes into the log of a run after each job of it
// ("job: 3 labels of ship delivered; ..."): labels is what the job delivered, failed
// whether it failed. Called in the job's process, where the serial numbers it printed
// are known.
using JobLineFormat = std::string (*)(std::string_view labelName, int64_t labels, bool failed);

// Told of a run as it goes, on the thread that runs the job: each piece of its teletype
// text as the job's process sent it, and the line of each of its jobs.
struct JobSink {
  std::function<void(std::string_view raw)> text;
  std::function<void(std::string_view line)> jobLine;
};

struct JobRequest {
  int64_t id = 0;               // the job's id in the store (its line in the journal)
  std::string commandFile;      // path of the spooled command file
  std::string name;             // the name the messages give
  std::string target;           // a named printer's target ("" for the label's port)
  bool jobFileCreated = false;  // an earlier job created the job file: add to it
  // The file that gets a copy of the bytes the job sends ("": none).
  std::string outputCopy;
  // The command file holds printer output to send again as it stands (a reprint).
  bool sendAsIs = false;
  // Where a reprint goes when it is not the job file: its job's target.
  std::string reprintTarget;
  // The first job sent after one the printer did not take (see readQueuedJob).
  bool resume = false;
  // A job that its printer does not take, nothing of it sent, comes back unanswered
  // (JobOutcome) instead of failing: a network printer, which the server waits for.
  bool mayComeBack = false;
  // A file of a watched folder: values cut to their field are named, as the print
  // service names them.
  bool watchedFile = false;
  // The journal folder of the spool: a queue's process started for the job writes
  // each job's id to a journal file of its own there before the job's first byte goes
  // out ("": no journal).
  std::string journal;
  // Every job that the queue's process was sent before this one is settled in the
  // store: its journal starts again with this job.
  bool freshJournal = false;
  const JobSink* sink = nullptr;  // told of the run as it goes (null: nobody)
};

struct JobOutcome {
  bool failed = false;
  int64_t labels = 0;
  std::vector<std::string> messages;  // the run's messages, one each, trimmed
  std::string text;                   // the run's teletype text as the log holds it
  std::string firstError;             // the first error report, on one line
  std::vector<SerialRange> serials;
  bool jobFileCreated = false;  // the job created the job file that later jobs add to
  // The printer did not take the connection and nothing of the job was sent: the job
  // may go again once the printer answers.
  bool unanswered = false;
  // Not run (nothing of it done): it was sent after a job the printer did not take,
  // or the server stops.
  bool skipped = false;
  // How the run ended, as its process told (when it reached its end): the batch run's
  // result, the jobs of it that failed, and whether it ran out of keys.
  int result = 0;
  int64_t failedJobs = 0;
  bool outOfKeys = false;
};

// The format of the job lines of the runs' logs (null: none); set before the launcher
// is forked.
void setJobLineFormat(JobLineFormat format);

// Forks the launcher; call before the server starts any thread. reloadSettings is
// what the launcher calls when it is asked to read the settings again;
// describeLabel what a label description's child runs. 1; 0 when it cannot be
// started (the jobs are then forked from the server itself).
int startJobLauncher(int (*reloadSettings)(), std::string (*describeLabel)(std::string_view name));
// The launcher reads the settings again (SIGHUP); the jobs after it have the new ones.
void reloadJobLauncher();
// Ends the launcher (its jobs in hand run on to their end).
void stopJobLauncher();
// The server stops: a job handed to a queue's process that has not started there
// does not start (it comes back skipped).
void stopJobsNotStarted();

// The text describeLabel gives for name, run in a child process (so that the server
// never holds a loaded label). "" when it failed.
std::string describeLabelInChild(std::string_view name);

// Runs the job in the process of its queue (queueFd, -1 when it has none yet: one is
// started and queueFd set), which prints one job after another as the print service
// does, so that the job file and the serial-number files carry on as in one batch run
// of them. A process that ends with its job (a crash) is replaced for the next one;
// the server closes queueFd to end it. Returns 1 when the job ran to its end; 0 when
// it could not be started or its process ended first (outcome then says why, failed).
int runQueuedJob(const JobRequest& request, ErrorReportTest isErrorReport, JobOutcome& outcome,
                 int& queueFd);
// runQueuedJob in two steps, so that the next job can wait in its process while the
// one before it prints: the process prints the jobs it is sent one after another, in
// the order they were sent, and reads a job only once it has reported the end of the
// one before. sendQueuedJob: 1 when the job was handed over; 0 when it was not (with
// mayStart, a process is started or replaced as runQueuedJob does, and outcome says
// why it failed; without, only the running process is tried: jobs are in hand
// there). readQueuedJob reads the outcome of the oldest job handed over and not read
// yet (sink: that job's, told of its run as it goes); returns as runQueuedJob (on 0 the process has
// ended: queueFd is closed and -1, and the jobs handed over after this one never started). After a
// job that comes back unanswered, the process skips the jobs handed over after it (they come back
// skipped, nothing of them done) until one that resumes.
int sendQueuedJob(const JobRequest& request, JobOutcome& outcome, int& queueFd, bool mayStart);
int readQueuedJob(ErrorReportTest isErrorReport, JobOutcome& outcome, int& queueFd,
                  const JobSink* sink = nullptr);

}  // namespace server

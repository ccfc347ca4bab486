// The job store that several print servers share: "Server Store = <libpq connection
// URI or key=value string>" keeps the jobs as rows of the PostgreSQL table
// quillbox_jobs, command files included, so that a job posted to any server is
// listed and shown by all and printed by one that drives its printer. The calls of
// job_store.h use it when the store's `shared` is set; the calls here are the ones
// that only a shared store has: claiming a job with a lease, renewing the leases,
// turning jobs whose lease ran out into interrupted ones, and cancelling a queued job
// that another server may be about to claim.
//
// Which jobs a server takes: a job that names a printer, when one of the server's
// "Printer" lines has that name (letter case ignored); a job without a printer name,
// when its target (the text that the server which took the request resolved from the
// label's port, or "job file") is one the server resolves too. One job of a printer
// is in hand at a time across all servers, the oldest queued one first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/job_store.h"

namespace server {

// The tables, made when missing.
inline constexpr const char* kSharedJobsTable = "quillbox_jobs";
inline constexpr const char* kSharedServersTable = "quillbox_servers";
// The seconds of a lease when "Server Lease" is absent.
inline constexpr int kDefaultLeaseSeconds = 30;

// Connects to the shared store of the setting and makes its tables when missing;
// the spool keeps command files and printer output. serverId names this server in
// the rows it holds. 1; 0 with the reason (the store named without its password, and
// the cause).
int openSharedJobStore(JobStore& store, const std::string& spool, std::string_view setting,
                       int leaseSeconds, const std::string& serverId, std::string& error);
void closeSharedJobStore(JobStore& store);

// The store as messages name it, without its password.
std::string sharedStoreName(const JobStore& store);

// 1 when the store answers now (a lost connection is made again, at most once a
// second); 0 with why.
int sharedStoreReachable(JobStore& store, std::string& why);

// Takes the oldest queued job for target (jobs without a printer name whose target is
// this text) or for one of names (the server's printer names whose target this is),
// when no job of that printer is in hand on any server: the row becomes printing,
// held by this server with a lease, committed before it returns, and its command
// file is written to the spool. 1 with job; 0 when there is none to take; -1 when
// the store failed.
int claimJob(JobStore& store, const std::string& target, const std::vector<std::string>& names,
             StoredJob& job);

// Waits up to timeoutMs for news of the table on a connection of its own that
// listens (LISTEN quillbox_jobs): 1 when a job may have become there to take (one was
// added, put back, or a job in hand was ended by its lease; also right after the
// listening connection was made); 0 when nothing came; -1 when it cannot listen (it
// tries again at most once a second). For one thread only.
int waitForSharedNews(JobStore& store, int timeoutMs);

// Renews the leases of this server's jobs in hand (inHand: their ids; a job whose
// claim was committed unbeknown to the server is not among them, and so runs out),
// tells the store which printers (names and targets) this server drives, and turns
// every job in hand whose lease ran
// out into an interrupted one, which interrupt describes (state, end, message, log);
// their ids are added to interrupted. 1; 0 when the store failed.
int keepLeases(JobStore& store, const std::vector<int64_t>& inHand,
               const std::vector<std::string>& names, const std::vector<std::string>& targets,
               const std::function<void(StoredJob&)>& interrupt, std::vector<int64_t>& interrupted);

// 1 when a server of the store that is alive drives the printer of that name.
int sharedPrinterDriven(JobStore& store, const std::string& name);

// Stores the job (its end) only while it is still queued: 1; 0 when it is not
// (another server took it); -1 when the store failed.
int endQueuedJob(JobStore& store, const StoredJob& job);

// The queued jobs by printer name (lower case; "" for none) and target.
std::vector<std::pair<std::pair<std::string, std::string>, int64_t>> queuedJobs(JobStore& store);
// Jobs queued or in hand on any server.
int64_t openJobCount(JobStore& store);

// This server's row goes (a stop in order).
void leaveSharedStore(JobStore& store);

// The calls of job_store.h on a shared store.
int sharedAddJob(JobStore& store, const std::string& incomingPath, StoredJob& job);
int sharedAddEndedJob(JobStore& store, StoredJob& job);
int sharedSaveJob(JobStore& store, const StoredJob& job);
int sharedLoadJob(JobStore& store, int64_t id, StoredJob& job);
std::vector<StoredJob> sharedListJobs(JobStore& store, std::string_view state, int limit);
std::vector<int64_t> sharedJobsInState(JobStore& store, std::string_view state);
std::vector<std::pair<std::string, int64_t>> sharedCountJobsByState(JobStore& store);
int64_t sharedLabelsPrinted(JobStore& store);

}  // namespace server

// The journal of the jobs that started printing: a queue's process appends a job's id
// to its queue's journal file (one write, not synced) before the first byte of the
// job goes out. The kernel keeps what it took when the server or the process is
// killed, so at the next start a job that was handed over but has no line in the
// journal never sent a byte and may print again; one with a line was printing. After
// a reboot (another boot id than the one written when the journals were begun) the
// unsynced journal may have lost lines and tells nothing. The files live in
// "journal/" in the spool: "boot" (the boot id, synced) and "queue-N" (one a
// queue's process). Stateless.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace server {

// The journal folder of a spool.
std::string journalFolder(const std::string& spool);
// Makes the journal folder (when missing). 1; 0 with the reason.
int prepareJournal(const std::string& spool, std::string& why);
// 1 when the journals of the spool were begun in this boot of the machine (so that
// every line written to them is there).
int journalSurvived(const std::string& spool);
// The jobs of among that have a line in a journal of the spool.
std::set<int64_t> startedJobs(const std::string& spool, const std::set<int64_t>& among);
// Removes the queues' journals (their jobs are settled in the store) and writes this
// boot's id, synced, so that the journals begun after it are known to be whole.
void beginJournals(const std::string& spool);

// In a queue's process: opens its journal file (-1 when it cannot), and appends a
// job's line, 1 when it was written (fresh: the lines before it are settled and go
// first).
int openJournal(const std::string& path);
int journalStart(int fd, int64_t id, bool fresh);

}  // namespace server

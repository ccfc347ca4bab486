// What the print server keeps of a job's run for its web console: the bytes the job
// sent to its printer ("ID.prn" in the spool) and, for a ZPL job, the pictures of
// its labels ("ID.labels/label-0001.png", ...), for the latest jobs only ("Server
// Keep Jobs", 1,000 when absent; the oldest are removed first). A reprint sends a
// kept output again as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/job_store.h"

namespace server {

inline constexpr int32_t kDefaultKeepJobs = 1000;

// The file that holds what job id sent to its printer.
std::string keptOutputPath(const JobStore& store, int64_t id);
// The picture of label number (1, 2, ...) of job id, "" when there is none.
std::string keptPicturePath(const JobStore& store, int64_t id, int number);
// The pictures kept of job id.
int keptPictureCount(const JobStore& store, int64_t id);

// Makes the (empty) file of a queued job's kept output ahead of its run, so that its
// queue's process need not.
void prepareOutputCopy(const std::string& path);
// In a job's child process: every byte the job delivers from now on is copied to
// path (in job-file mode, the bytes this job adds to the job file, taken when the
// copy ends). 1; 0 when the file cannot be made.
int startOutputCopy(const std::string& path);
// Ends the copy of path: the file holds the job's bytes (not synced: the job's
// outputBytes tells whether it survived whole); for a ZPL job, the pictures of its
// labels are drawn beside it. (In the child, so that the server's own process never
// runs the drawing's threads while it starts jobs.)
void finishOutputCopy(const std::string& path);
// The bytes delivered to the printer since the copy started; -1 when unknown (no
// copy, or job-file mode). Call before finishOutputCopy.
int64_t outputCopyBytes();
// In a job's process: sends the bytes of path to the printer as they stand, the way
// a job's own bytes go: to target (every port's, for this job), or with target ""
// where the process prints (the job file, or its own target). 1 when all were
// delivered; 0 after saying why.
int sendOutputAsIs(const std::string& path, const std::string& target);

// After job id ended: removes the outputs and pictures of all but the latest keep jobs.
// With trashed, they are moved into the spool's trash folder instead (gone from
// their names at once), and their paths there added to it, for the caller to remove
// later, away from its queue's line.
void keepJobOutput(const JobStore& store, int64_t id, int32_t keep,
                   std::vector<std::string>* trashed = nullptr);
// The folder of the spool where kept outputs wait to be removed.
std::string trashFolder(const JobStore& store);
// The outputs in the trash kept for the next jobs to reuse, which are then no longer
// kept: the server stops, and they are to be removed.
std::vector<std::string> takeReusableOutputs();

}  // namespace server

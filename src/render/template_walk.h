// The print job: walks the loaded label's printer template once per pass and sends
// the result to the printer output.
#pragma once

#include <string_view>

#include "console/messages.h"

namespace render {

struct PrintJob;

// Walks the loaded label's template once per pass and sends the result to the
// printer output. Returns 1 when the job was carried out or there was nothing to
// print, 0 when it failed; the end-of-job steps run in both cases.
int printJob(std::string_view labelName, int labelAlreadySent);
// The same with the job's messages (those of the walk, the evaluations, the graphics,
// barcode preparation and the label's look-ups) reported to messages instead of the
// display.
int printJob(std::string_view labelName, int labelAlreadySent, console::MessageSink& messages);
// The same for the job it is handed: its label, settings, job state and sink.
int printJob(PrintJob& job, std::string_view labelName, int labelAlreadySent);

// Says whether another job of the same label follows the next one at once, with no
// label loaded in between (the records of a data file): the template read for the
// one serves the next, and the job file stays open and gathers whole jobs into large
// writes. The caller ends such a run with setJobsFollow(0) for its last job, or,
// when it stops early, with output::finishJobFile of the job's output. The first
// form is for the run's jobs (jobState() and runOutput()), the second for a job with
// a job state and output of its own.
void setJobsFollow(int follow);
void setJobsFollow(PrintJob& job, int follow);

}  // namespace render

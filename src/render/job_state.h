// Job state that lives across print jobs, owned by the walk: the restart mark of the
// template, the labels sent before the current pass, the total of the current job
// and the template's coordinate offset. The walk hands the counters to the evaluator
// and the offset to the graphic writers.
#pragma once

#include <cstdint>
#include <string>

#include "console/text.h"
#include "output/printer_output.h"
#include "render/template_file.h"

namespace render {

struct RestartMark {
  int64_t position = 0;   // file offset just after the byte 21
  int valid = 0;          // the mark may be used
  int sectionIndex = -1;  // index of the template section it was found in
};

// Where the quantity of the next job was set, for the message that refuses a job over
// "Max Labels": "<place> <number>: <keyword> = <digits>" ("order.cmd line 4:
// LABELQUANTITY = 20"). A data file sets it for every record, the message is rare:
// the parts are kept and put together only for the message. An empty place: the
// label itself gives the quantity.
struct QuantityOrigin {
  FixedText<200> place;  // "order.cmd line", "items.csv record"
  int64_t number = 0;    // the line or record number
  FixedText<13> keyword;
  FixedText<20> digits;  // the first 20 characters of the quantity as written
};

// The text of an origin, cut at 200 characters; "" when its place is empty.
FixedText<200> quantityOriginText(const QuantityOrigin& origin);

// The job file that the last check found to be none of the kept template's label's
// inputs. The jobs that follow with the template kept have the same inputs: their
// check is not repeated while the job file stays the same.
struct InputsChecked {
  int valid = 0;
  int jobFileMode = 0;
  std::string jobFileName;
  std::string labelName;
};

struct JobState {
  RestartMark restartMark;
  int32_t passSequence = 0;   // labels sent before the current pass
  int32_t jobLabelCount = 0;  // quantity x Repeat of the current job
  double coordinateOffset = 0.0;
  QuantityOrigin quantityOrigin;
  int64_t labelsSent = 0;  // labels whose passes reached the printer, over all jobs
  // Another job of the same label follows the next one at once (the records of a
  // data file); templateKept: the last job said so, and its template serves this one.
  int jobsFollow = 0;
  int templateKept = 0;
  // The template of the job in hand; kept from one job to the next while jobs follow.
  TemplateFile keptTemplate;
  InputsChecked inputsChecked;
};

// The module-wide job state.
JobState& jobState();
void resetJobState();
// The printer output of the run of the interactive program, batch, the print service
// and a print server's job process: one connection and job file kept open from one
// job (or data record) to the next. A job that runs beside others has an output of
// its own instead (PrintJob::output).
output::OutputState& runOutput();
// Clears the restart mark's validity: the next job sends its sections whole. Called
// when a label is loaded.
void forgetRestartMark();

// Print jobs of this run that failed (printJob returned 0, or their print could not
// start). The program's exit status tells a calling program about them.
int failedJobs();
void noteJobFailed();

}  // namespace render

// One print job: everything the walk and the template commands work on, handed to
// them as one value. The caller that loaded the label builds it; the walk writes the
// label only where a job leaves its marks on it (the quantity text at the end, what
// the evaluations found), and the commands take the parts they need.
#pragma once

#include "console/messages.h"
#include "console/settings.h"
#include "console/text.h"
#include "formula/evaluate.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace render {

struct PrintJob {
  label::LabelDefinition& label;
  const console::AppSettings& settings;  // taken once from quillbox.ini and the switches
  JobState& state;                       // counters, coordinate offset, restart mark
  console::MessageSink& messages;        // the display, or a job's collected messages
  output::OutputState& output;           // the printer connection the job writes to
  sources::SerialSession& serials;       // the reservations the job takes its numbers from
  sources::DatabaseState& database;      // the table the job's database fields read
  // The quantity of the pass in hand, as the quantity command sends it: the whole
  // job's quantity, its count of rows, or "1" for a job rendered label by label.
  FixedText<9> quantityText;

  formula::JobCounters counters() const {
    return {state.passSequence, state.jobLabelCount, &serials};
  }
};

// A job of the loaded label with the run's settings, job state, output, serial-number
// session and database state, reporting to messages.
inline PrintJob loadedLabelJob(console::MessageSink& messages) {
  label::LabelDefinition& def = label::current();
  return PrintJob{def,         console::settings(),         jobState(),          messages,
                  runOutput(), sources::runSerialSession(), sources::database(), def.quantityText};
}

}  // namespace render

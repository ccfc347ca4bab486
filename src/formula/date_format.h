// Dates and times of date and time fields: today's date by a field's date format
// (with its offset, itself a formula, and the fiscal calendar) and the current time
// by its time format. Part of the evaluator because a date's offset is a formula
// that may reach other fields. Reads the label it is given and the calendar clock.
#pragma once

#include <string_view>

#include "formula/evaluate.h"
#include "label/label_model.h"
#include "label/value_text.h"

namespace formula {

using label::FormatText;

// Gives every date field of def its current date (by `dateFormat`, `Offset`, `Name`,
// `OffsetUnits`) and every time field its current time (by `timeFormat` and the field)
// in `Value`. Offsets are evaluated with the job's counters; returns what their
// evaluations found out about the label (their messages go to messages).
Findings formatAllDatesAndTimes(label::LabelDefinition& def, const JobCounters& job,
                                console::MessageSink& messages);

// Writes the current date by date format code 0 to 19 into out; any other code
// leaves out as it was. A non-empty offsetFormula is evaluated (as a nested
// formula of the field fieldName, on evaluator) to a whole number of offsetUnits
// (0 days, 1 weeks, 2 months, 3 years, 4 hours, 5 minutes) added to today.
void formatDate(Evaluator& evaluator, FormatText& out, int code, std::string_view offsetFormula,
                std::string_view fieldName, int offsetUnits);

// Writes the current time by time format code 0 to 4 into out (an empty text for
// any other code). With a field, its `Offset` is added: minutes when its
// `OffsetUnits` is not 0, hours otherwise.
void formatTime(Evaluator& evaluator, FormatText& out, int code, const label::LabelField* field);

}  // namespace formula

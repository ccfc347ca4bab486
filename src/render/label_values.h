// Values that lower layers compose from formulas the job evaluates: the parts of an
// HIBC barcode and the key of the label's database look-up. The evaluation happens
// here, with the job's counters; barcode preparation and the table look-up receive
// the values.
#pragma once

#include <cstdint>

#include "formula/evaluate.h"
#include "label/label_model.h"
#include "render/print_job.h"

namespace render {

// Records on the label what an evaluation found out about it (that each of its
// labels must be rendered on its own).
void noteFindings(label::LabelDefinition& def, const formula::Findings& findings);

// Composes the HIBC or UPN value of field (a copy the caller owns) for the label of
// the given sequence number: the parts of a formula field are evaluated whole first,
// and so are those of the label's primary field that gives the link character.
void composeHibcField(const PrintJob& job, label::LabelField& field, int32_t sequence);

// Resolves the job's label's database fields (sources::resolveDatabaseFields) with
// the key evaluated when the key field is a formula field. Returns its result.
int resolveLabelDatabaseFields(const PrintJob& job);

}  // namespace render

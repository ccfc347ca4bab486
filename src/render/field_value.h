// The value of a field for one particular label of a job, as the template's
// commands send it: the raw value (formula, serial number, wildcard record or the
// stored value), its serial increment, the output mask and the adjustments that
// barcodes, printer families and fonts need. No state of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "label/label_model.h"
#include "render/print_job.h"
#include "render/template_codes.h"

namespace render {

// The label's sequence number: the labels of the job before it (held to 32 bits).
inline int32_t labelSequence(int32_t printed, long copy) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(static_cast<int64_t>(printed) + copy - 1, INT32_MIN, INT32_MAX));
}

// (sequence / label-wide Repeat) x the field's Increment.
int32_t serialAmount(const PrintJob& job, const label::LabelField& field, int32_t sequence);

namespace detail {
// rawFieldValue for the sources that compute or look up their value.
WorkValue computedFieldValue(const PrintJob& job, const label::LabelField& field, int32_t sequence);
// applySerialIncrement for a field that has an Increment and no formula.
void incrementFieldValue(const PrintJob& job, const label::LabelField& field, int32_t sequence,
                         WorkValue& value);
}  // namespace detail

// The field's value for the label of that sequence number: its formula evaluated,
// its serial file's current value, the record of a wildcard job (match number
// sequence / `Repeat` of the table the look-up searched), or its `Value`. Inline
// for the fields that hold their value, which is copied straight into the caller's.
inline WorkValue rawFieldValue(const PrintJob& job, const label::LabelField& field,
                               int32_t sequence) {
  if (field.SourceType != label::SourceFormula && field.SourceType != label::SourceSerialFile &&
      field.SourceType != label::SourceDatabase) {
    return WorkValue(field.Value.view());
  }
  return detail::computedFieldValue(job, field, sequence);
}

// Advances value by the label's serial amount when the field has an `Increment`
// and is not a formula field (a formula makes its own series), nor a database field
// of a wildcard job (each distinct label has a record of its own there).
inline void applySerialIncrement(const PrintJob& job, const label::LabelField& field,
                                 int32_t sequence, WorkValue& value) {
  if (field.Increment == 0 || field.SourceType == label::SourceFormula) return;
  detail::incrementFieldValue(job, field, sequence, value);
}

// The value rebuilt through the mask: each "*" takes the next character of the
// value (a blank once it is used up), other mask characters are copied. Works on
// the first 179 characters of the value.
WorkValue applyOutputMask(std::string_view mask, std::string_view value);

// The field's value as the field value command sends it, before the send: the
// value taken by the command (steps up to the serial increment done by the
// caller) then the barcode adjustments, FNC1 and Code 128 subsets (by the flags),
// the printer's Code 128 sequences and family escaping, and the code page of the
// font. Changes value.
void prepareForPrinter(const PrintJob& job, const label::LabelField& field, long code128Flag,
                       long fnc1Flag, WorkValue& value);

}  // namespace render

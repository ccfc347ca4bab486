// Composition of health-industry (HIBC) and UPN barcode data from a barcode field
// and its companion fields (the field's name followed by "2" and "3"), with the
// check and link characters. Reads the loaded label, the "HIBC Date Format"
// setting and, for formula fields, the formula evaluator.
#pragma once

#include <cstdint>

#include "label/label_model.h"

namespace barcode {

// Rewrites field.Value (field is a copy the caller owns) with the composed HIBC or
// UPN data including its trailing check or link characters; fills field.hibcPart
// with the three parts (at most 14 characters each). sequence is the label's
// sequence number, passed to the evaluator for formula fields. A field whose
// `HIBCType` is not 1 to 4 gets an empty value.
void composeHIBC(label::LabelField& field, int32_t sequence);

}  // namespace barcode

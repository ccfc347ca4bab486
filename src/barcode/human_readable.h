// The printed forms of barcode data: the interpretation line under a barcode, the
// value without its marker bytes, and the characters that data entry accepts for a
// symbology. Reads the given label's `hasHibc` flag and printer family.
#pragma once

#include <string_view>

#include "barcode/barcode_text.h"
#include "label/label_model.h"

namespace barcode {

// Copies input into out without its bytes 128 to 255. input may be out's text.
void stripMarkerBytes(std::string_view input, BarcodeText& out);

// Fills out with the interpretation line of the field: its value without marker
// bytes, laid out by `BarcodeType` with its check character, and the HIBC forms
// when `HIBCType` is set and the label has HIBC fields. A value shorter than the
// layout's fixed positions ends the text at the first missing character.
// Returns 1.
int humanReadableText(const label::LabelDefinition& def, BarcodeText& out,
                      const label::LabelField& field);

// Fills out with the characters that data entry accepts for barcodeType (the
// Code 128 types end with the printer's marker bytes). Returns 1; returns 0 and
// leaves out unchanged for the types that have no set (29 to 31, 33 and above,
// and negative codes).
int barcodeCharacterSet(const label::LabelDefinition& def, int barcodeType, BarcodeText& out);

}  // namespace barcode

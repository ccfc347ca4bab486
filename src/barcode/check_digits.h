// Check characters of barcode data: the modulo-43, modulo-10 and parcel-number
// routines that the formula check-digit functions share, UPC-E expansion, and the
// check character of a barcode field by its `BarcodeType`. No state.
#pragma once

#include <cstddef>
#include <string_view>

#include "barcode/barcode_text.h"
#include "label/label_model.h"

namespace barcode {

// Code 39 modulo-43 check character of the text (upper-cased first): the character
// of "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%" at (sum of values) modulo 43.
// Characters outside that set add nothing. Fills out and returns it.
const CheckText& mod43Check(std::string_view text, CheckText& out);

// Modulo-10 check digit over the first length characters (never past the text):
// weights 3, 1, 3... from the left, (10 - sum modulo 10) modulo 10. For an odd
// number of digits this is the GS1 check digit. Fills out and returns it.
const CheckText& mod10Check(std::string_view text, std::size_t length, CheckText& out);

// Check digit of a parcel tracking number over the first length characters: a
// leading "1Z" (either case) and blanks are skipped, letters count (code - 63)
// modulo 10, weights 1, 2, 1... Fills out and returns it.
const CheckText& upsCheck(std::string_view text, std::size_t length, CheckText& out);

// Writes into out the 11-digit UPC-A form of the six-digit UPC-E number at the
// start of input. Returns 1; returns 0 and leaves out unchanged when input has
// fewer than six characters or its sixth is not a digit. input may be out's text.
// barcodeType is not used (kept for the callers that pass it).
int expandUPCE(std::string_view input, BarcodeText& out, int barcodeType = 0);

// The check character(s) of field.Value for field.BarcodeType, or "" when the
// symbology has none here or the value is shorter than the digits it is taken
// over. Fills out and returns it. Reads the printer family (UPC-E under PZ).
const CheckText& computeCheckCharacter(const label::LabelDefinition& def,
                                       const label::LabelField& field, CheckText& out);

}  // namespace barcode

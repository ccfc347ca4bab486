// Code 128 data preparation: automatic subset selection with start and switch
// markers, the FNC1 prefix, and the replacement of marker bytes by the printer's
// own command strings from the label's printer 1 settings. Outputs hold at most
// 99 bytes (kCode128Capacity).
#pragma once

#include <string_view>

#include "barcode/barcode_text.h"
#include "console/messages.h"
#include "label/label_model.h"

namespace barcode {

// Writes input into out with a start marker and subset switch markers chosen
// character by character (digits stay single characters; the printer pairs them in
// subset C). Output past 99 bytes is cut before the character that does not fit,
// keeping the pairs of subset C whole. input may be out's text.
void encodeCode128Subsets(std::string_view input, BarcodeText& out);

// Writes input into out with each byte 129, 250 to 255 replaced by the printer's
// "C128Fnc1", "C128StartA"... string (a byte whose string is empty is kept).
// Without a printer 1 section, message 2002 is shown for each such byte and the
// bytes are kept. Stops before a piece that would pass 99 bytes. input may be
// out's text.
void substituteCode128Markers(const label::LabelDefinition& def, std::string_view input,
                              BarcodeText& out, console::MessageSink& messages);

// Writes into out what encodeCode128Subsets followed by substituteCode128Markers
// give for input: the data with its subsets chosen and their markers already
// replaced by the printer's strings. input may be out's text.
void encodeCode128ForPrinter(const label::LabelDefinition& def, std::string_view input,
                             BarcodeText& out, console::MessageSink& messages);

// Writes the FNC1 marker (129) followed by input into out, at most 99 bytes.
// input may be out's text.
void prefixFNC1(std::string_view input, BarcodeText& out);

}  // namespace barcode

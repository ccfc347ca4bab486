// The barcodes of a ZPL label, encoded by zint and drawn bar by bar at the field's
// module width (^BY) and height: ^BC (Code 128 with its subset and FNC1 invocation
// sequences), ^BE (EAN-13), ^B8 (EAN-8), ^BU (UPC-A), ^B9 (UPC-E), ^B3 (Code 39),
// ^B2 (Interleaved 2 of 5) and ^BQ (QR Code).
#pragma once

#include <string>
#include <vector>

#include "preview/fonts.h"
#include "preview/raster.h"

namespace preview {

// A barcode field: its command, the command's parameters and the ^BY settings in
// force, and the field data (hexadecimal escapes already replaced).
struct BarcodeField {
  std::string command;  // "BC", "BE", "B8", "BU", "B9", "B3", "B2", "BQ"
  std::vector<std::string> parameters;
  int moduleWidth = 2;
  double ratio = 3.0;
  int defaultHeight = 10;
  std::string data;
};

// Where a field goes: its origin on the label, and whether the origin is the
// typeset point (^FT, the bottom left of the bars) or the top left (^FO).
struct FieldOrigin {
  int x = 0;
  int y = 0;
  bool typeset = false;
};

// The symbology and data that zint is given for a field; exposed for the tests.
struct ZintInput {
  int symbology = 0;
  int inputMode = 0;
  int option1 = -1;
  int option2 = 0;
  std::string data;
  std::string note;  // what could not be encoded as sent, or empty
};

// Turns a field into zint's input. Returns 1, or 0 with the reason in note when
// the field cannot be drawn.
int zintInput(const BarcodeField& field, ZintInput& input);

// Code 128 field data with the printer's invocation sequences (>9 >: >; start
// A, B or C, >5 >6 >7 switch, >8 FNC1, >< >0 >= for ^ > ~) read as the characters
// they encode. fnc1 receives the positions in the result before which an FNC1
// stands.
std::string readCode128Data(const std::string& data, std::vector<std::size_t>& fnc1);

// The six UPC-E digits of a UPC-A number of number system 0 given as its ten digits
// after the number system; empty when it cannot be written as UPC-E.
std::string compressUpcE(const std::string& tenDigits);

// Draws the field. Returns 1, or 0 with the reason in note (nothing drawn).
int drawBarcode(const BarcodeField& field, char orientation, const FieldOrigin& origin, Ink ink,
                int dpi, Raster& raster, FontEngine& fonts, std::string& note);

}  // namespace preview

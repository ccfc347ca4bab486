// The label definition: label-wide settings and its field, font and printer tables.
// The program's loaded label is `label::current()`; loading a header replaces it.
// Only the layers that load and print it (app, batch, render) reach it there: every
// operation of the layers below takes the definition it works on as an argument.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "console/messages.h"
#include "console/text.h"

namespace label {

// Internal data-source codes (`SourceType`); the header's `Type` maps onto them.
enum SourceTypeCode : int16_t {
  SourceFixed = 0,
  SourceKeyboard = 1,
  SourceFormula = 2,
  SourceDatabase = 3,
  SourceDate = 4,
  SourceTime = 5,
  SourceSerialFile = 6,
  SourceCommWatch = 8,
};

// `FieldKind` values.
enum FieldKindCode : int16_t {
  FieldText = 0,  // text, paragraph or data-only variable
  FieldBarcode = 3,
  FieldGraphic = 4,
};

// Rotation codes; their order is also the index order of `cornerRotation`.
enum RotationCode : int16_t {
  Rotate0 = 0,
  Rotate90 = 1,
  Rotate270 = 2,
  Rotate180 = 3,
};

// Alignment codes of a paragraph.
enum AlignmentCode : int16_t {
  AlignLeft = 1,
  AlignCentre = 2,
  AlignRight = 3,
};

// Capacities of the text members (characters, without the terminating zero).
inline constexpr std::size_t kValueCapacity = 179;

// One entry of the field table. A value-initialised entry is zero-filled, as the
// header reader creates it; the reader then applies the defaults of absent keys.
struct LabelField {
  int16_t FieldKind = 0;
  int16_t BarcodeType = 0;
  int16_t SourceType = 0;
  FixedText<20> Name;
  FixedText<32> Table;
  FixedText<32> OutputField;
  FixedText<21> SearchValue1;
  int16_t Increment = 0;
  int16_t Repeat = 0;
  int16_t updateAfterPrint = 0;
  int16_t MaxLength = 0;
  FixedText<kValueCapacity> Value;
  FixedText<20> Prompt;
  int16_t dateFormat = 0;
  int16_t timeFormat = 0;
  FixedText<60> Offset;
  int16_t OffsetUnits = 0;
  int16_t HIBCType = 0;
  FixedText<14> hibcPart[3];
  FixedText<8> SerialFile;
  FixedText<12> ComWatchFile;
  int16_t RepeatPrompts = 0;
  int32_t lookupPosition = 0;
  int16_t MaxLines = 0;
  int16_t Font = 0;
  int16_t WordWrap = 0;
  int16_t LineWidth = 0;
  FixedText<74> OutputFormat;
  int16_t xOrigin = 0;
  int16_t yOrigin = 0;
  int16_t xEnd = 0;
  int16_t yEnd = 0;
  int16_t Rotation = 0;
  int16_t Stretch = 0;
  int16_t Alignment = 0;
  int16_t MinLength = 0;
};

struct FontMetrics {
  int16_t printerNumber = 0;
  int16_t fontNumber = 0;
  int16_t CharSet = 0;
  uint8_t proportional = 0;
  int16_t charWidths[224] = {};  // dots, element 0 is code 32
};

struct PrinterSettings {
  int16_t printerNumber = 0;
  double DPI = 0.0;
  int16_t xyUnits = 0;
  int16_t xDirection = 0;
  int16_t yDirection = 0;
  int16_t xyZeroPadded = 0;
  int16_t xyFormatType = 0;
  int16_t xyDecimalPlaces = 0;
  int16_t cornerRotation[4] = {};
  FixedText<4> C128Fnc1;
  FixedText<4> C128StartA;
  FixedText<4> C128StartB;
  FixedText<4> C128StartC;
  FixedText<4> C128SwitchA;
  FixedText<4> C128SwitchB;
  FixedText<4> C128SwitchC;
};

struct LabelDefinition {
  int16_t Unit = 0;
  int16_t LabelWidth = 0;
  int16_t LabelHeight = 0;
  int16_t HorzNumber = 1;
  int16_t HorzGap = 0;
  int16_t Repeat = 1;
  int16_t quantitySource = 0;
  FixedText<99> QuantityDetail;
  int32_t quantityDetailLine = 0;  // the header line that gave QuantityDetail
  int16_t PrinterType = -2;
  FixedText<19> PrinterDriver;
  int16_t IncrementMethod = 0;
  int16_t portIndex = 0;
  FixedText<25> Speed{"0"};
  FixedText<19> Temperature{"10"};
  int32_t fiscalStart = 0;
  int16_t hasGraphics = 0;
  int16_t hasHibc = 0;
  int16_t renderEachLabel = 0;
  int16_t repeatPromptMode = 0;
  FixedText<99> labelName;
  FixedText<9> quantityText{"1"};
  double currentDpi = 0.0;
  // The tables; the header reader gives each at least one zero-filled entry,
  // the counts say how many are in use.
  std::vector<LabelField> fields;
  int fieldCount = 0;
  std::vector<FontMetrics> fonts;
  int fontCount = 0;
  std::vector<PrinterSettings> printers;
  int printerCount = 0;
};

namespace detail {
// The loaded label, set up before the program runs (no first-use check on every
// access); current() is the way to it.
extern constinit LabelDefinition loadedLabel;
}  // namespace detail

// The loaded label.
inline LabelDefinition& current() {
  return detail::loadedLabel;
}
// Back to the program-start values (no tables); for start-up and tests.
void resetLabel();

// Index of the first field whose `Name` equals name ignoring letter case; -1 when none.
int findField(const LabelDefinition& def, std::string_view name);
// The names of the first entries of the field table as they were when marked.
// findField's answer for a name it found at an index below `count` depends on
// nothing but these names and on those entries being in use; so a caller that keeps
// such answers can use them for as long as `fieldNamesUnchanged` holds, instead of
// searching the table again.
struct FieldNameMark {
  static constexpr int kMaxEntries = 64;
  int count = 0;  // the entries marked; none: nothing to check
  decltype(LabelField::Name) names[kMaxEntries];
};
// Marks the names of the first count entries of def; false (and marks none) when
// count is above kMaxEntries or the entries in use.
bool markFieldNames(const LabelDefinition& def, FieldNameMark& mark, int count);
// Whether the entries marked are still in use and carry the very bytes they had.
bool fieldNamesUnchanged(const LabelDefinition& def, const FieldNameMark& mark);
// Copies printer 1's settings into dest and sets `currentDpi` from its DPI; 1.
// Without a Printer1 section: message 2002 and 0.
int getPrinter1Settings(LabelDefinition& def, PrinterSettings& dest,
                        console::MessageSink& messages);
// Copies the font of printer 1 with that number into dest; 1. Missing: message 2001, 0.
int getFont(const LabelDefinition& def, int fontNumber, FontMetrics& dest,
            console::MessageSink& messages);
// `CharSet` of printer 1's font of that number; 0 when there is none (no message).
int fontCharSet(const LabelDefinition& def, int fontNumber);
// Width in dots of the text in that font; 0 when the font is missing (after message 2001).
long textWidth(const LabelDefinition& def, int fontNumber, std::string_view text,
               console::MessageSink& messages);

// The coded forms of header values.
// Internal `SourceType` of a header `Type` (also maps `QuantityDatasource`).
int16_t sourceTypeCode(int headerType);
// Internal `BarcodeType` of a symbology code (a character code, -1 when none was
// given), the check flag and the options number.
int16_t barcodeTypeCode(int symbology, int check, int options);
// Rotation code of a rotation in tenths of a degree (900 1, 2700 2, 1800 3, else 0).
int16_t rotationCode(int tenthsOfDegree);
// Alignment code of a header alignment (2 centred, 4 right, else left).
int16_t alignmentCode(int headerAlignment);

// The four length conversions (double precision, + 0.5, truncated to 16 bits; a
// result beyond 16 bits is held at the limit). While no DPI is known (`currentDpi`
// 0) every length in dots is 0, and dots give 0 model units.
int16_t headerToModel(const LabelDefinition& def, int16_t v);
int16_t headerToDots(const LabelDefinition& def, int16_t v);
int16_t dotsToModel(const LabelDefinition& def, int16_t d);
int16_t modelToDots(const LabelDefinition& def, int16_t v);
// The header conversions for a length read as a wider number (a width-table entry
// of four hex digits reaches 65535). Results beyond 16 bits are held at the limit.
int16_t headerLengthToModel(const LabelDefinition& def, long v);
int16_t headerLengthToDots(const LabelDefinition& def, long v);

}  // namespace label

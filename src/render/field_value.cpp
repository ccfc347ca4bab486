#include "render/field_value.h"

#include <algorithm>
#include <string>

#include "barcode/check_digits.h"
#include "barcode/code128.h"
#include "formula/evaluate.h"
#include "label/printer_family.h"
#include "label/value_text.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace render {

namespace {

int32_t clampInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Printer models that take UPC-E data in its expanded UPC-A form.
bool expandsUpcE(int printerType) {
  switch (printerType) {
    case 343:
    case 344:
    case 345:
    case 436:
    case 484:
    case 485:
    case 486:
    case 487:
    case 488:
    case 489:
      return true;
    default:
      return false;
  }
}

void barcodeAdjustments(const label::LabelField& field, WorkValue& value) {
  const int type = field.BarcodeType;
  std::size_t n = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value.byte(i) < 128) ++n;
  }
  // Interleaved 2 of 5 and Code 128 subset C take digits in pairs: a number of data
  // characters that the check digit would leave odd gets a leading zero.
  const bool oddFill = (type == 9 || type == 6) && n % 2 == 1;
  const bool evenFill = (type == 10 || type == 12 || type == 34 || type == 23) && n % 2 == 0;
  if ((oddFill || evenFill) && value.size() < n + 1) {
    value = std::string(n + 1 - value.size(), '0') + value.str();
  }
  if (type == 1 || type == 2 || type == 3 || type == 4 || type == 6) {
    value = text::upperCase(value.view());
  }
  if (type != 14) return;
  const bool familyExpands = label::isFamilyPZ() || label::isFamilyPIX();
  if (familyExpands || expandsUpcE(label::current().PrinterType)) {
    barcode::BarcodeText expanded = value.view();
    barcode::expandUPCE(value.view(), expanded, type);
    value = expanded.view();
    if (familyExpands && !value.empty()) value = value.view().substr(1);
  }
}

bool usesCode128Sequences(int type) {
  switch (type) {
    case 4:
    case 5:
    case 6:
    case 23:
    case 24:
    case 25:
    case 26:
    case 32:
      return true;
    default:
      return false;
  }
}

// SATO printers take control bytes, bytes above 127 and the lower-case range of
// Code 128 data as ">" and a printable byte.
void escapeForSato(WorkValue& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char b = value.byte(i);
    if (b < 32 || b >= 128) {
      out.push_back('>');
      out.push_back(static_cast<char>(static_cast<unsigned char>(b + 32)));
    } else if (b >= 96) {
      out.push_back('>');
      out.push_back(static_cast<char>(b - 64));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  value = out;
}

void escapeForPE(WorkValue& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  value = out;
}

}  // namespace

int32_t labelSequence(int32_t printed, long copy) {
  return clampInt32(static_cast<int64_t>(printed) + copy - 1);
}

int32_t serialAmount(const label::LabelField& field, int32_t sequence) {
  const int32_t repeat = std::max<int32_t>(label::current().Repeat, 1);
  return clampInt32(static_cast<int64_t>(sequence / repeat) * field.Increment);
}

WorkValue rawFieldValue(const label::LabelField& field, int32_t sequence) {
  if (field.SourceType == label::SourceFormula) {
    formula::Value out;
    formula::evaluateFormula(out, field.Value.view(), field.FieldKind, sequence,
                             field.OutputFormat.view(), field.Name.view(), jobCounters());
    return WorkValue(out.view());
  }
  if (field.SourceType == label::SourceSerialFile) {
    sources::SerialValue out;
    sources::getSerialValue(field.SerialFile.view(), out);
    return WorkValue(out.view());
  }
  if (field.SourceType == label::SourceDatabase && sources::database().wildcardJob) {
    // The matches lie in the table the look-up searched, and the copies of one
    // distinct label (`Repeat`) share its record: counting by the sequence itself
    // would run past the matches into records the key does not match.
    const sources::DatabaseState& db = sources::database();
    const std::string_view table =
        db.firstTableName.empty() ? field.Table.view() : db.firstTableName.view();
    const int32_t repeat = std::max<int32_t>(label::current().Repeat, 1);
    sources::DatabaseValue out = field.Value.view();
    sources::readOffsetRecordColumn(table, field.OutputField.view(), out, sequence / repeat);
    return WorkValue(out.view());
  }
  return WorkValue(field.Value.view());
}

void applySerialIncrement(const label::LabelField& field, int32_t sequence, WorkValue& value) {
  if (field.Increment == 0 || field.SourceType == label::SourceFormula) return;
  // A wildcard job's label k reads match k: counting on from the first match would
  // give match k a value that was never in its record.
  if (field.SourceType == label::SourceDatabase && sources::database().wildcardJob) return;
  value = label::textIncrement(value.view(), serialAmount(field, sequence)).view();
}

WorkValue applyOutputMask(std::string_view mask, std::string_view value) {
  value = value.substr(0, std::min(value.size(), label::kValueCapacity));
  std::string out;
  std::size_t next = 0;
  for (const char m : mask) {
    if (m == '*') {
      out.push_back(next < value.size() ? value[next] : ' ');
      ++next;
    } else {
      out.push_back(m);
    }
  }
  return WorkValue(out);
}

void prepareForPrinter(const label::LabelField& field, long code128Flag, long fnc1Flag,
                       WorkValue& value) {
  if (field.FieldKind == label::FieldBarcode) barcodeAdjustments(field, value);
  if (fnc1Flag != 0) barcode::prefixFNC1(value.view(), value);
  if (code128Flag != 0) barcode::encodeCode128Subsets(value.view(), value);
  if (usesCode128Sequences(field.BarcodeType)) {
    barcode::substituteCode128Markers(value.view(), value);
    if (label::isFamilyPS()) escapeForSato(value);
  }
  if (label::isFamilyPE()) escapeForPE(value);
  if (field.FieldKind == label::FieldText) {
    if (label::fontCharSet(field.Font) == 255) label::codePageConvert(value);
    if (value.empty()) value = " ";
  }
}

}  // namespace render

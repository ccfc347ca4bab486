#include "render/field_value.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "barcode/check_digits.h"
#include "barcode/code128.h"
#include "formula/evaluate.h"
#include "label/printer_family.h"
#include "label/value_text.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "render/label_values.h"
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

// Whether some byte of value is 128 or above: a word of eight bytes at a time, the
// last word overlapping the one before it (a short value in two halves or bytes).
bool hasByteAbove127(std::string_view value) {
  const char* p = value.data();
  const std::size_t n = value.size();
  if (n >= 8) {
    uint64_t bits = 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      bits |= w;
    }
    uint64_t last;
    std::memcpy(&last, p + n - 8, 8);
    return ((bits | last) & 0x8080808080808080ull) != 0;
  }
  if (n >= 4) {
    uint32_t first;
    uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return ((first | last) & 0x80808080u) != 0;
  }
  unsigned char bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
  return (bits & 0x80) != 0;
}

// Upper-cases the letters a-z of value in place.
void upperCaseInPlace(WorkValue& value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = value.byte(i);
    if (c >= 'a' && c <= 'z') value.set(i, static_cast<char>(c - 32));
  }
}

// Interleaved 2 of 5 and Code 128 subset C take digits in pairs: a number of data
// characters (the bytes below 128) that the check digit would leave odd gets a
// leading zero. Only a value of data characters alone can get one.
void fillDigitPairs(int type, WorkValue& value) {
  const bool oddFill = type == 9 || type == 6;
  const bool evenFill = type == 10 || type == 12 || type == 34 || type == 23;
  if (!oddFill && !evenFill) return;
  if (hasByteAbove127(value.view())) return;
  const std::size_t n = value.size();
  if ((oddFill && n % 2 == 1) || (evenFill && n % 2 == 0)) {
    WorkValue filled("0");
    filled.append(value.view());
    value = filled;
  }
}

// The barcode types whose data is sent in capitals.
bool upperCaseType(int type) {
  return type == 1 || type == 2 || type == 3 || type == 4 || type == 6;
}

// The types that barcodeAdjustments changes a value of.
bool needsAdjustment(int type) {
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 9:
    case 10:
    case 12:
    case 14:
    case 23:
    case 34:
      return true;
    default:
      return false;
  }
}

[[gnu::noinline]] void barcodeAdjustments(const label::LabelDefinition& def,
                                          const label::LabelField& field, WorkValue& value) {
  const int type = field.BarcodeType;
  fillDigitPairs(type, value);
  if (upperCaseType(type)) upperCaseInPlace(value);
  if (type != 14) return;
  const bool familyExpands = label::isFamilyPZ(def) || label::isFamilyPIX(def);
  if (familyExpands || expandsUpcE(def.PrinterType)) {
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
[[gnu::noinline]] void escapeForSato(WorkValue& value) {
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

[[gnu::noinline]] void escapeForPE(WorkValue& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  value = out;
}

// The barcode adjustments, FNC1 and Code 128 subsets by the flags, and the
// printer's Code 128 sequences (sequences: the type takes them) with the escaping
// that SATO printers need for them.
[[gnu::noinline]] void prepareBarcodeData(const PrintJob& job, const label::LabelField& field,
                                          long code128Flag, long fnc1Flag, bool sequences,
                                          WorkValue& value) {
  if (field.FieldKind == label::FieldBarcode && needsAdjustment(field.BarcodeType)) {
    barcodeAdjustments(job.label, field, value);
  }
  if (fnc1Flag != 0) barcode::prefixFNC1(value.view(), value);
  if (code128Flag != 0 && sequences) {
    barcode::encodeCode128ForPrinter(job.label, value.view(), value, job.messages);
  } else if (code128Flag != 0) {
    barcode::encodeCode128Subsets(value.view(), value);
  } else if (sequences) {
    barcode::substituteCode128Markers(job.label, value.view(), value, job.messages);
  }
  if (sequences && label::isFamilyPS(job.label)) escapeForSato(value);
}

}  // namespace

int32_t serialAmount(const PrintJob& job, const label::LabelField& field, int32_t sequence) {
  const int32_t repeat = std::max<int32_t>(job.label.Repeat, 1);
  return clampInt32(static_cast<int64_t>(sequence / repeat) * field.Increment);
}

namespace detail {

WorkValue computedFieldValue(const PrintJob& job, const label::LabelField& field,
                             int32_t sequence) {
  if (field.SourceType == label::SourceFormula) {
    formula::Value out;
    noteFindings(job.label,
                 formula::evaluateFormula(out, field.Value.view(), field.FieldKind, sequence,
                                          field.OutputFormat.view(), field.Name.view(),
                                          job.counters(), job.label, job.messages));
    return WorkValue(out.view());
  }
  if (field.SourceType == label::SourceSerialFile) {
    sources::SerialValue out;
    sources::getSerialValue(job.serials, field.SerialFile.view(), out, job.messages);
    return WorkValue(out.view());
  }
  if (field.SourceType == label::SourceDatabase && job.database.wildcardJob) {
    // The matches lie in the table the look-up searched, and the copies of one
    // distinct label (`Repeat`) share its record: counting by the sequence itself
    // would run past the matches into records the key does not match.
    sources::DatabaseState& db = job.database;
    const std::string_view table =
        db.firstTableName.empty() ? field.Table.view() : db.firstTableName.view();
    const int32_t repeat = std::max<int32_t>(job.label.Repeat, 1);
    sources::DatabaseValue out = field.Value.view();
    sources::readOffsetRecordColumn(db, table, field.OutputField.view(), out, sequence / repeat,
                                    job.messages);
    return WorkValue(out.view());
  }
  return WorkValue(field.Value.view());
}

void incrementFieldValue(const PrintJob& job, const label::LabelField& field, int32_t sequence,
                         WorkValue& value) {
  // A wildcard job's label k reads match k: counting on from the first match would
  // give match k a value that was never in its record.
  if (field.SourceType == label::SourceDatabase && job.database.wildcardJob) return;
  const int32_t amount = serialAmount(job, field, sequence);
  if (amount == 0) {
    // Nothing to add: the value as the increment gives it back, at most 179 characters.
    value.truncate(label::kValueCapacity);
    return;
  }
  value = label::textIncrement(value.view(), amount, job.label.IncrementMethod).view();
}

}  // namespace detail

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

void prepareForPrinter(const PrintJob& job, const label::LabelField& field, long code128Flag,
                       long fnc1Flag, WorkValue& value) {
  const bool sequences = usesCode128Sequences(field.BarcodeType);
  if (field.FieldKind == label::FieldBarcode || fnc1Flag != 0 || code128Flag != 0 || sequences) {
    prepareBarcodeData(job, field, code128Flag, fnc1Flag, sequences, value);
  }
  if (label::isFamilyPE(job.label)) escapeForPE(value);
  if (field.FieldKind == label::FieldText) {
    // Only bytes from 128 on change in the font's code page.
    if (hasByteAbove127(value.view()) && label::fontCharSet(job.label, field.Font) == 255) {
      label::codePageConvert(value);
    }
    if (value.empty()) value = " ";
  }
}

}  // namespace render

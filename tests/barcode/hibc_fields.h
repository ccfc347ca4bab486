// Fields put straight into the loaded label for the HIBC tests: a keyboard field of
// five characters, and a barcode field with its HIBC type.
#pragma once

#include <string_view>

#include "label/label_model.h"

namespace hibctest {

inline label::LabelField& addField(const char* name, int kind, std::string_view value) {
  label::LabelDefinition& def = label::current();
  def.fields.emplace_back();
  def.fieldCount = static_cast<int>(def.fields.size());
  label::LabelField& f = def.fields.back();
  f.Name = name;
  f.FieldKind = static_cast<int16_t>(kind);
  f.SourceType = label::SourceKeyboard;
  f.Value = value;
  f.MaxLength = 5;
  return f;
}

inline label::LabelField& addBarcode(const char* name, int barcodeType, int hibcType,
                                     std::string_view value) {
  label::LabelField& f = addField(name, label::FieldBarcode, value);
  f.BarcodeType = static_cast<int16_t>(barcodeType);
  f.HIBCType = static_cast<int16_t>(hibcType);
  label::current().hasHibc = 1;
  return f;
}

}  // namespace hibctest

#include "barcode/hibc.h"

#include <string>

#include "barcode/barcode_text.h"
#include "barcode/check_digits.h"

namespace barcode {
namespace {

// The companion field as the evaluator finds fields: the first text or barcode
// field of that name, letter case ignored.
const label::LabelField* findCompanion(const label::LabelDefinition& def, std::string_view name) {
  for (int i = 0; i < def.fieldCount && i < static_cast<int>(def.fields.size()); ++i) {
    const label::LabelField& f = def.fields[static_cast<std::size_t>(i)];
    if ((f.FieldKind == label::FieldText || f.FieldKind == label::FieldBarcode) &&
        text::equalsIgnoreCase(f.Name.view(), name)) {
      return &f;
    }
  }
  return nullptr;
}

std::string zeroPadded(std::string_view s, std::size_t width) {
  return s.size() >= width ? std::string(s) : std::string(width - s.size(), '0') + std::string(s);
}

// The quantity, date and lot that follow the "+$$" or "22" of secondary data.
std::string secondaryGeneralForm(const label::LabelField& f, int dateFormat) {
  const std::string_view quantity = f.hibcPart[0].view();
  const std::string_view date = f.hibcPart[1].view();
  const std::string_view lot = f.hibcPart[2].view();
  std::string r;
  if (!quantity.empty()) {
    r += f.MaxLength == 2 ? "8" : "9";
    r += zeroPadded(quantity, f.MaxLength > 0 ? static_cast<std::size_t>(f.MaxLength) : 0);
  }
  if (!date.empty()) {
    if (dateFormat > 0) r += std::to_string(dateFormat + 1);
    r += date;
  } else if (!lot.empty()) {
    r += "7";
  }
  r += lot;
  return r;
}

}  // namespace

int isPrimaryHIBC(int hibcType) {
  return (hibcType == 1 || hibcType == 3) ? 1 : 0;
}

HibcParts hibcPartSources(const label::LabelDefinition& def, const label::LabelField& field) {
  const std::string name = field.Name.str();
  const label::LabelField* second = findCompanion(def, name + "2");
  const label::LabelField* third = findCompanion(def, name + "3");
  return {field.Value.str(), second ? second->Value.str() : "", third ? third->Value.str() : ""};
}

const label::LabelField* hibcLinkField(const label::LabelDefinition& def) {
  for (int i = 0; i < def.fieldCount && i < static_cast<int>(def.fields.size()); ++i) {
    const label::LabelField& f = def.fields[static_cast<std::size_t>(i)];
    if (f.FieldKind == label::FieldBarcode && isPrimaryHIBC(f.HIBCType)) return &f;
  }
  return nullptr;
}

void composeHIBC(label::LabelField& field, const HibcParts& parts, std::string_view linkValue,
                 int hibcDateFormat) {
  // Only the values are cut to the part's capacity (a formula's text is evaluated
  // whole before it reaches here).
  for (std::size_t i = 0; i < parts.size(); ++i) field.hibcPart[i] = parts[i];

  const int type = field.HIBCType;
  const int dateFormat = hibcDateFormat;
  std::string value;
  if (isPrimaryHIBC(type)) {
    const std::string unit = zeroPadded(field.hibcPart[0].view(), 1);
    if (type == 3) {
      const std::string company = zeroPadded(field.hibcPart[1].view(), 7);
      const std::string product = zeroPadded(field.hibcPart[2].view(), 5);
      if (field.BarcodeType == 13) {
        value = company.substr(1) + product;
      } else if (field.BarcodeType == 9) {
        value = unit + company + product;
      } else {
        value = "01" + unit + company + product;
      }
    } else {
      value = "+" + zeroPadded(field.hibcPart[1].view(), 4) + field.hibcPart[2].str() + unit;
    }
  } else if (type == 2 || type == 4) {
    const bool noQuantity = field.hibcPart[0].empty();
    const bool noDate = field.hibcPart[1].empty();
    if (type == 4) {
      value = "22" + secondaryGeneralForm(field, dateFormat);
    } else if (noQuantity && !noDate && dateFormat == 4) {
      value = "+" + field.hibcPart[1].str() + field.hibcPart[2].str();
    } else if (noQuantity && noDate) {
      value = "+$" + field.hibcPart[2].str();
    } else {
      value = "+$$" + secondaryGeneralForm(field, dateFormat);
    }
  } else {
    field.Value.clear();
    return;
  }

  // Keep room for the trailer, so that a value at the field's capacity still ends
  // with its check or link characters and they are taken over what is kept.
  const std::size_t trailer = type == 2 ? 2 : 1;
  if (value.size() > label::kValueCapacity - trailer) value.resize(label::kValueCapacity - trailer);

  CheckText check;
  if (type == 1) {
    value += mod43Check(value, check).view();
  } else if (type == 3) {
    if (field.BarcodeType == 25) {
      const std::string_view digits =
          std::string_view(value).substr(std::min<std::size_t>(2, value.size()));
      value += mod10Check(digits, digits.size(), check).view();
    } else {
      value += mod10Check(value, value.size(), check).view();
    }
  } else {
    // The link character: the last character of the primary barcode as it prints.
    if (!linkValue.empty()) value += linkValue.back();
    if (type == 2) value += mod43Check(value, check).view();
  }
  field.Value = value;
}

}  // namespace barcode

// Composition of health-industry (HIBC) and UPN barcode data from a barcode field
// and its companion fields (the field's name followed by "2" and "3"), with the
// check and link characters. Reads the label it is given; the "HIBC Date Format"
// setting arrives as an argument. The parts of a formula field are formulas: the caller evaluates
// them and hands their values in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "label/label_model.h"

namespace barcode {

// The three parts of an HIBC field: its own value and those of its companions.
using HibcParts = std::array<std::string, 3>;

// The texts of the field's three parts: its `Value` and the `Value`s of its
// companions NAME2 and NAME3 (the first text or barcode field of each name, letter
// case ignored; "" when there is none). For a formula field these are formulas.
HibcParts hibcPartSources(const label::LabelDefinition& def, const label::LabelField& field);

// 1 when the HIBC type is a primary one (1 HIBC primary, 3 UPN), whose value never
// needs a link character.
int isPrimaryHIBC(int hibcType);

// The label's first primary HIBC or UPN barcode field, whose last character links
// secondary data to it; nullptr when there is none.
const label::LabelField* hibcLinkField(const label::LabelDefinition& def);

// Rewrites field.Value (field is a copy the caller owns) with the composed HIBC or
// UPN data including its trailing check or link characters; fills field.hibcPart
// with the three part values (cut to 14 characters each). linkValue is the composed
// value of hibcLinkField() (only secondary data uses its last character; "" when
// there is none). hibcDateFormat is the "HIBC Date Format" setting. A field whose
// `HIBCType` is not 1 to 4 gets an empty value.
void composeHIBC(label::LabelField& field, const HibcParts& parts, std::string_view linkValue,
                 int hibcDateFormat);

}  // namespace barcode

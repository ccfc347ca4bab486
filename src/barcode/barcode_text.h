// Text types of barcode data preparation: a prepared value (as long as the
// template's working value) and a check character.
#pragma once

#include <cstddef>

#include "console/text.h"

namespace barcode {

// A barcode value being prepared; the template's working value holds 255 bytes.
using BarcodeText = FixedText<255>;
// A check character (one character, or "" when the symbology has none).
using CheckText = FixedText<4>;

// Printers take at most 99 bytes of Code 128 data in one field command.
inline constexpr std::size_t kCode128Capacity = 99;
// Each of the three working parts of an HIBC or UPN composition.
inline constexpr std::size_t kHibcPartCapacity = 14;

}  // namespace barcode

// The coordinate computation of the position command: where a text of a field
// starts on the label, for its rotation, alignment and the printer's reference
// corner, direction, unit and coordinate format. No state.
#pragma once

#include <string_view>

#include "console/messages.h"
#include "label/label_model.h"
#include "render/template_codes.h"

namespace render {

// The coordinate text of `text` laid in `field` (`Font`, `Rotation`, `Alignment`,
// `xOrigin`, `yOrigin`, `LineWidth`, all model units) for the printer (its settings
// as getPrinter1Settings gave them, which also set the label's `currentDpi`), with
// offset added to the converted coordinate. Decimal text with the printer's
// places and zero fill, or two binary bytes (high, low) when `xyFormatType` is 1,
// or tenths of an inch and a points digit for `xyUnits` 5. An `xyUnits` outside 1
// to 5 shows message 305 and leaves the coordinate in model units.
WorkValue coordinateText(const label::LabelDefinition& def, console::MessageSink& messages,
                         const label::LabelField& field, std::string_view text,
                         const label::PrinterSettings& printer, double offset);

}  // namespace render

// Paragraph line extraction: the line of a field's value that a paragraph prints
// on one of its rows, laid out in the field's font within its line width.
#pragma once

#include <string_view>

#include "console/messages.h"
#include "label/label_model.h"
#include "render/template_codes.h"

namespace render {

// Longest paragraph line.
inline constexpr std::size_t kLineCapacity = 179;

// Line `line` (counted from 1) of text laid out in printer 1's font `font` within
// lineWidth model units, without trailing blanks; empty when the text has fewer
// lines. A lineWidth of 0 gives the whole text. Without word wrap the text's own line
// breaks make the lines and a line that is too wide ends in "*"; with word wrap the
// lines break after a blank or a comma, "~" forces a break, and a word wider than
// the line is broken inside. A missing font (message 2001, once) counts as width 0.
WorkValue paragraphLine(const label::LabelDefinition& def, console::MessageSink& messages,
                        std::string_view text, int font, int line, int lineWidth, int wordWrap);

}  // namespace render

// The label header reader: turns a ".hdr" file into a label definition.
#pragma once

#include <string_view>

#include "label/label_model.h"

namespace label {

// Loads the label header named labelName (".hdr" is added when the name has no '.')
// into def, replacing what it held. 1 when the label was loaded, 0 otherwise (the user
// has seen why: the reader's own messages went to messages, those of the file
// utilities to the display). `labelName` of def is set to the given name in both cases.
int loadLabelHeader(LabelDefinition& def, std::string_view labelName,
                    console::MessageSink& messages);

}  // namespace label

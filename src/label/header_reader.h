// The label header reader: turns a ".hdr" file into the loaded label.
#pragma once

#include <string_view>

namespace label {

// Loads the label header named labelName (".hdr" is added when the name has no '.').
// 1 when the label was loaded, 0 otherwise (the user has seen why). `labelName` of
// the loaded label is set to the given name in both cases.
int loadLabelHeader(std::string_view labelName);

}  // namespace label

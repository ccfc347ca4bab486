// The files a print job reads, so that a job file that is one of them is refused
// before a byte is written to it (a job file named like the label's header would
// otherwise replace the header by printer commands). No state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/messages.h"
#include "console/settings.h"

namespace render {

// Appends the files the label labelName reads when it prints: its header, its
// template and, from the header's lines, the serial-number files ("SerialFile"),
// tables ("Table"), CommWatch device files ("ComWatchFile") and the images of its
// graphic fields (the "Value" of a variable that a Graphic section prints, as it
// stands and with ".pcx" and ".bmp" added). The header is read line by line; a
// header that cannot be read adds only its own name and the template's.
void addLabelInputs(std::string_view labelName, std::vector<std::string>& names);

// The first of names that is the same file as jobFile (console::sameFile); "" when
// none is.
std::string findSameFile(std::string_view jobFile, const std::vector<std::string>& names);

// In job-file mode: when the job file is one of the label's inputs, reports so to
// messages ("Job refused: the job file ... is ..., an input of label ...") and
// returns 1; otherwise 0.
int refuseJobFileAsInput(const console::AppSettings& settings, std::string_view labelName,
                         console::MessageSink& messages);

}  // namespace render

// Command-file batch mode: started with "/CMD" and a file name, the program reads
// that command file, loads the label it names, assigns field values and quantities,
// reads delimited, fixed-column or name=value data records, prints and ends.
// Owns the state of one run (`commandFileState()`), reset by
// `resetCommandFileState()`.
#pragma once

#include <cstdint>
#include <string_view>

#include "batch/data_records.h"
#include "batch/token_reader.h"

namespace batch {

// State of one run; it lives until the program ends.
struct CommandFileState {
  TokenReader reader;  // the working copy, `lineNumber`, `pendingLineEnd`, `quoteChar`
  char delimiterChar = ',';
  int16_t dataLayout = LayoutNone;
  ColumnTable columns;         // `fieldColumns`
  int32_t batchQuantity = 1;   // the quantity most recently set
  int labelPrinted = 0;        // printed since the last change of fields, printer or quantity
  int labelAlreadySent = 0;    // the loaded label's set-up part has reached the printer
};

CommandFileState& commandFileState();
// Back to the program-start values; the working copy, if any, is not touched.
void resetCommandFileState();

// Processes the command file named fileName through a private working copy in the
// current directory, which is removed before returning. Returns 1 when the file was
// processed to its end or stopped by "QUIT", "QUITAPP" or "QuillboxIgnore"; 0 when
// processing stopped at an error (whose message the user has seen and acknowledged).
// Changes the loaded label, its field values and `quantityText`, and prints.
int processCommandFile(std::string_view fileName);

}  // namespace batch

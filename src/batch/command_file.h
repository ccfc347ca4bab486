// Command-file batch mode: started with "/CMD" and a file name, the program reads
// that command file, loads the label it names, assigns field values and quantities,
// reads delimited, fixed-column or name=value data records, prints and ends.
// Owns the state of one run (`commandFileState()`), reset by
// `resetCommandFileState()`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "batch/data_records.h"
#include "batch/token_reader.h"
#include "console/text.h"
#include "render/job_state.h"

namespace batch {

// State of one run; it lives until the program ends.
struct CommandFileState {
  TokenReader reader;  // the working copy, `lineNumber`, `pendingLineEnd`, `quoteChar`
  char delimiterChar = ',';
  int16_t dataLayout = LayoutNone;
  ColumnTable columns;        // `fieldColumns`
  int32_t batchQuantity = 1;  // the quantity most recently set
  int labelPrinted = 0;       // printed since the last change of fields, printer or quantity
  int labelAlreadySent = 0;   // the loaded label's set-up part has reached the printer
  std::FILE* copy = nullptr;  // the working copy while it exists
  FixedText<15> copyName;     // its name ("" when there is none)
  FixedText<255> fileName;    // the command file, as the messages name it
  // Where batchQuantity was set ("order.cmd line 4: LABELQUANTITY = 20"), for the
  // refusal of a job over "Max Labels"; no place for the quantity 1 a label starts with.
  render::QuantityOrigin quantityOrigin;
  int cutNamed = 0;  // a value cut to its capacity has been named (once a run)
  // The data records being read, and their source as messages name it.
  const RecordReader* records = nullptr;
  FixedText<255> recordSourceName;
  // Called after every job, with the label's name (the print service logs each job);
  // nullptr: nothing is called. Kept from run to run (setJobEndedHook).
  void (*jobEnded)(std::string_view labelName) = nullptr;
};

CommandFileState& commandFileState();
// Back to the program-start values; the working copy, if any, is not touched.
void resetCommandFileState();

// Processes the command file named fileName through a private working copy in the
// current directory, which is removed before returning. Returns 1 when the file was
// processed to its end or stopped by "QUIT", "QUITAPP" or "QuillboxIgnore"; 0 when
// processing stopped at an error (whose message the user has seen and acknowledged).
// Changes the loaded label, its field values and `quantityText`, and prints.
// Every run starts from the program-start state of the batch mode (delimiter, label
// sent, restart mark, loaded label, database table), so that runs one after another
// in one process behave as runs of the program one after another.
int processCommandFile(std::string_view fileName);
// How a run reads its command file: through a working copy (the file may change or
// vanish while it runs: a dropped file, a file the caller still writes), or in place
// (a file that nobody changes while it runs, such as a spooled request of the print
// server).
enum class CommandFileRead { WorkingCopy, InPlace };

// The same for a command file that the caller has opened for reading; it is closed.
// fileName is how messages name it ("" gives "the command file").
int processOpenCommandFile(std::FILE* source, std::string_view fileName = {},
                           CommandFileRead read = CommandFileRead::WorkingCopy);
// Sets the `jobEnded` hook that every later run calls after each of its jobs (also
// the runs of XML requests); nullptr removes it.
void setJobEndedHook(void (*jobEnded)(std::string_view labelName));

// With on = 1, a value cut to what its field, token or record line holds is named in
// a message, once a run ("Line 4: the value of Name is cut to 179 characters"); the
// print service and "Confine Paths = 1" ask for it. Off at program start.
void setNameCutValues(int on);

// The largest command file taken, in bytes: "Max Command File" in quillbox.ini, or
// 16 MiB. A larger file is refused before its working copy is made.
int64_t maxCommandFileBytes();

// Closes and removes the working copy of the command file being processed, if any.
// The program calls it when it ends in the middle of a file (the keys used up), so
// that no copy is left on the card. Changes `copy` and `copyName`.
void removeWorkingCopy();

// The files that the command file fileName makes the run read: the command file,
// and for every "LABELNAME" statement the label's files (render::addLabelInputs),
// for every "LABELDATA" statement its data file. Read with the token reader
// without running anything, so that a job file that is one of them can be refused
// before the first job writes to it. Record lines are read as statements too, which
// can only add names.
std::vector<std::string> commandFileInputs(std::string_view fileName);

// The label header file that a "LABELNAME" value names: ".lbl" is added unless the
// value is longer than 4 characters and ends in ".lbl"; then the name is lower-cased
// and its extension replaced by ".hdr" (Widget gives widget.hdr, C:\LABELS\Box.LBL
// gives c:\labels\box.hdr).
std::string headerNameFromLabel(std::string_view value);

// Copies value into the `Value` of the field named name (letter case ignored); when
// that is a database field whose key field (`SearchValue1`) is the very next entry,
// the key field gets the value too. Returns 1, or 0 when no field has that name.
int assignFieldValue(std::string_view name, std::string_view value);

// Sets the print quantity of a label that asks for it at the prompt: the decimal
// number goes into the quantity entry (the last field) and `quantityText` ("1" when
// it is not above 0). Other labels take their quantity elsewhere: no change.
void setQuantity(int32_t quantity);

}  // namespace batch

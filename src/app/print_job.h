// The interactive print job: the label choice ("Print Labels", also run once at
// start-up), printing every label in a row ("<all>"), the prompt screen on which the
// values and the quantity are typed, printing and reprinting with changed values, and
// the "Update serial numbers" screen. Owns the prompt screen's state during one job.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/text.h"

namespace app {

// The prompt screen of the job in progress.
struct PromptScreen {
  std::vector<int> prompts;  // indices of the prompted fields, in field-table order
  int topPrompt = 0;         // index in prompts of the first prompt shown
  int promptRow = 0;         // row of the current prompt among the shown ones, 0 to 7
  int rowOffset = 0;         // display row of the first prompt shown
  int labelAlreadySent = 0;  // 1 once this job has printed
};

void resetPrintJob();

// Characters accepted at the quantity prompt.
inline constexpr const char* kQuantityCharacters = "0123456789 ";
// Glyphs that mark prompts hidden above and below, on the terminal and on a PC.
inline constexpr unsigned char kHiddenAboveTerminal = 217;
inline constexpr unsigned char kHiddenBelowTerminal = 218;
inline constexpr unsigned char kHiddenAboveDesktop = 30;
inline constexpr unsigned char kHiddenBelowDesktop = 31;

// "Print Labels": lists the labels (a single one is taken without a list the first
// time), loads the chosen one and runs its print job, until the list is left with
// Escape; "<all>" prints every label. Releases the field table after each job.
void printLabels();

// Loads and prints every label of the card in name order, each after its own prompt
// screen and once; stops at the first job that returns 0. Returns 1 after the run,
// 0 when there are no label files.
int printAllLabels();

// Lists the files matching the pattern ("*.hdr") and lets the user choose one; with
// autoPick a single file is taken without showing the list; withAll adds "<all>".
// name receives the chosen name with the pattern's extension. Returns 0 when nothing
// was chosen (no files, Escape), -1 for "<all>", otherwise the number of entries listed.
int chooseFile(FixedText<99>& name, std::string_view pattern, int autoPick, int withAll);

// Loads the label named by the loaded label's labelName (cut at its last '.').
// Returns 1 = loaded, 0 = failed (the user has seen why).
int loadLabel();

// The prompt screen and printing of the loaded label: edits every prompted field,
// resolves the database fields, formats dates and times and runs the print job, then
// shows the prompt screen again for another print (allLabels set, or no prompts: returns
// after the first print). Returns 1 = printed and done; 0 = left with Escape or printing
// failed.
int runPrintJob(int allLabels);

// Index of the first database field whose SearchValue1 equals the name ignoring letter
// case; -1 when none.
int findKeyedDatabaseField(std::string_view fieldName);

// "Update serial numbers": lists the serial-number files, shows the chosen one's value
// and lets the user edit it, no longer than it was, and stores it; until Escape in the
// list.
void updateSerialNumbers();

}  // namespace app

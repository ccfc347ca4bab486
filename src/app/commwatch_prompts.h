// The print job's use of the CommWatch device: a prompt whose value is read from the
// device instead of typed, and the device-repeat mode in which every reading of the
// device prints the label once. No state of its own; the device is the CommWatch
// module's, the fields are the loaded label's.
#pragma once

#include "console/text.h"
#include "label/label_model.h"

namespace app {

// Column from which a prompt's value is shown and read.
inline constexpr int kPromptValueColumn = 20;
// Row of the prompt in the device-repeat mode.
inline constexpr int kDeviceRepeatRow = 3;

// Reads the value of the CommWatch prompt `field` from its device into buffer, at
// display row `row` from kPromptValueColumn, at most the field's MaxLength characters
// (opening and closing the device around the reading). promptRow is the prompt's row
// among the prompts shown. Afterwards lastKey tells the prompt screen where to go: the
// key that ended the previous prompt, Down when the prompt is on the top row, also when
// the reading was cancelled (buffer is then empty); keyEscape when the device does not
// open. Returns 1 when a value was read, 0 otherwise.
int readCommWatchPrompt(const label::LabelField& field, FixedText<label::kValueCapacity>& buffer,
                        int row, int promptRow);

// Index of the field the device-repeat mode reads (the first SourceCommWatch field with
// RepeatPrompts 0); -1 when the label has none.
int findDeviceRepeatField();

enum DeviceRepeatResult : int {
  DeviceRepeatFailed = 0,     // the device did not open or printing failed: the job returns 0
  DeviceRepeatToPrompts = 1,  // the reading ended with Escape: back to the prompt screen
  DeviceRepeatNoField = 2,    // no field to read: the label prints as without the mode
};

// The device-repeat mode: reads the field of findDeviceRepeatField from its device,
// resolves the database fields (reading again when that fails), formats the dates and
// times and prints, then reads again, until a reading ends with Escape or a print fails.
// Sets labelAlreadySent to 1 after each print; the screen is cleared when it returns
// (but for DeviceRepeatNoField).
DeviceRepeatResult runDeviceRepeat(int& labelAlreadySent);

}  // namespace app

// The print job's use of the CommWatch device: a prompt whose value is read from the
// device instead of typed, and the device-repeat mode in which every reading of the
// device prints the label once. No state of its own; the device is the CommWatch
// module's, the fields are the loaded label's.
#pragma once

#include "app/print_job.h"
#include "console/text.h"
#include "label/label_model.h"

namespace app {

// Column from which a prompt's value is shown and read.
inline constexpr int kPromptValueColumn = 20;
// Row of the prompt in the device-repeat mode.
inline constexpr int kDeviceRepeatRow = 3;

// Reads the value of the CommWatch prompt `field` (the prompt at screen.topPrompt +
// screen.promptRow) from its device into buffer, at display row `row` from
// kPromptValueColumn, at most the field's MaxLength characters, opening and closing the
// device around the reading. Afterwards lastKey tells the prompt screen where to go: the
// key that ended the previous prompt, or Down when the prompt is on the top row, also
// when the reading was cancelled (buffer is then empty); keyEscape when the device does
// not open. On a screen without keyboard prompts the reading itself decides, so that
// the screen can neither loop from device to device for ever nor be impossible to
// leave: Enter after a completed reading of the last prompt, Escape after a cancelled
// one; on a PC (desktop mode) such a reading first waits for a key, Escape cancelling
// it. Returns 1 when a value was read, 0 otherwise.
int readCommWatchPrompt(const label::LabelField& field, FixedText<label::kValueCapacity>& buffer,
                        int row, const PromptScreen& screen);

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
// Sets screen.labelAlreadySent to 1 after each print; the screen is cleared when it
// returns (but for DeviceRepeatNoField). A reading ended with Escape on a label without
// prompts gives DeviceRepeatFailed: its prompt screen would print at once and read the
// device again, and the job could never be left.
// On a PC (desktop mode), where a reading is made up at once, each reading first waits
// for a key; Escape there cancels it.
DeviceRepeatResult runDeviceRepeat(PromptScreen& screen);

}  // namespace app

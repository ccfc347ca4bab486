#include "app/commwatch_prompts.h"

#include <algorithm>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "formula/date_format.h"
#include "render/job_state.h"
#include "render/label_values.h"
#include "render/print_job.h"
#include "render/template_walk.h"
#include "sources/commwatch.h"
#include "sources/database.h"

namespace app {

namespace {

// A prompt text ends at column 18; longer prompts are cut to 19 characters.
constexpr std::size_t kPromptWidth = 19;

void writePrompt(int row, std::string_view prompt) {
  prompt = prompt.substr(0, std::min(prompt.size(), kPromptWidth));
  console::writeAt(row, static_cast<int>(kPromptWidth - prompt.size()), prompt);
}

// 1 when one of the screen's prompts is typed in.
bool hasKeyboardPrompt(const PromptScreen& screen) {
  const label::LabelDefinition& d = label::current();
  for (const int index : screen.prompts) {
    if (index >= 0 && index < static_cast<int>(d.fields.size()) &&
        d.fields[static_cast<std::size_t>(index)].SourceType == label::SourceKeyboard) {
      return true;
    }
  }
  return false;
}

// On a PC there is no device and a reading is made up at once, so where readings alone
// lead from print to print (the device-repeat mode, a screen of device prompts only)
// the label would print for ever without looking at the keyboard: there every reading
// first waits for a key, which stands for the device's answer; Escape cancels the
// reading as it does on the device. 1 when the reading is cancelled.
int desktopReadingCancelled() {
  if (!console::settings().desktopMode) return 0;
  int16_t code = 0;
  int16_t character = 0;
  console::waitKey(code, character);
  if (code != console::keys().keyEscape && (code != 0 || character != 0)) return 0;
  console::lastKey = console::keys().keyEscape;
  return 1;
}

}  // namespace

int readCommWatchPrompt(const label::LabelField& field, FixedText<label::kValueCapacity>& buffer,
                        int row, const PromptScreen& screen) {
  if (!sources::openCommWatch(sources::commWatchState(), field.ComWatchFile.view(),
                              console::displaySink())) {
    console::lastKey = console::keys().keyEscape;
    return 0;
  }
  const int16_t remembered = console::lastKey;
  // Without typed prompts the reading decides where the screen goes; on a PC, where it
  // is made up at once, it first waits for a key, or the label would print for ever.
  const bool typedPrompts = hasKeyboardPrompt(screen);
  const int read = !typedPrompts && desktopReadingCancelled()
                       ? 0
                       : sources::readCommWatch(sources::commWatchState(), buffer, field.MaxLength,
                                                row, kPromptValueColumn, console::displaySink());
  // A cancelled reading leaves the field empty but does not leave the job.
  if (!read) console::lastKey = remembered;
  if (screen.promptRow == 0) console::lastKey = console::scanDown;
  if (!typedPrompts) {
    const int current = screen.topPrompt + screen.promptRow;
    const bool last = current + 1 >= static_cast<int>(screen.prompts.size());
    if (!read) {
      console::lastKey = console::keys().keyEscape;
    } else if (last) {
      console::lastKey = console::keys().keyEnter;
    }
  }
  sources::closeCommWatch(sources::commWatchState());
  return read;
}

int findDeviceRepeatField() {
  const label::LabelDefinition& d = label::current();
  const int count = std::min(d.fieldCount, static_cast<int>(d.fields.size()));
  for (int i = 0; i < count; ++i) {
    const label::LabelField& f = d.fields[static_cast<std::size_t>(i)];
    if (f.SourceType == label::SourceCommWatch && f.RepeatPrompts == 0) return i;
  }
  return -1;
}

DeviceRepeatResult runDeviceRepeat(PromptScreen& screen) {
  const int index = findDeviceRepeatField();
  if (index < 0) return DeviceRepeatNoField;
  for (;;) {
    label::LabelField& f = label::current().fields[static_cast<std::size_t>(index)];
    console::clearScreen();
    writePrompt(kDeviceRepeatRow, f.Prompt.view());
    if (!sources::openCommWatch(sources::commWatchState(), f.ComWatchFile.view(),
                                console::displaySink())) {
      console::clearScreen();
      return DeviceRepeatFailed;
    }
    FixedText<label::kValueCapacity> buffer;
    if (desktopReadingCancelled() ||
        !sources::readCommWatch(sources::commWatchState(), buffer, f.MaxLength, kDeviceRepeatRow,
                                kPromptValueColumn, console::displaySink())) {
      sources::closeCommWatch(sources::commWatchState());
      console::clearScreen();
      return screen.prompts.empty() ? DeviceRepeatFailed : DeviceRepeatToPrompts;
    }
    f.Value = buffer.view();
    render::PrintJob job = render::loadedLabelJob(console::displaySink());
    if (!render::resolveLabelDatabaseFields(job)) continue;  // the device is read again
    render::noteFindings(job.label,
                         formula::formatAllDatesAndTimes(job.label, job.counters(), job.messages));
    if (!render::printJob(job, job.label.labelName.view(), screen.labelAlreadySent)) {
      // Closed here too, so that the device's bytes do not reach the menus as keys.
      sources::closeCommWatch(sources::commWatchState());
      console::clearScreen();
      return DeviceRepeatFailed;
    }
    screen.labelAlreadySent = 1;
    sources::closeCommWatch(sources::commWatchState());
  }
}

}  // namespace app

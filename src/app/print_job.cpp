#include "app/print_job.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/commwatch_prompts.h"
#include "app/field_editor.h"
#include "app/file_list.h"
#include "app/list_window.h"
#include "barcode/barcode_text.h"
#include "barcode/human_readable.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/messages.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "formula/date_format.h"
#include "label/header_reader.h"
#include "label/label_model.h"
#include "render/job_state.h"
#include "render/label_values.h"
#include "render/print_job.h"
#include "render/template_walk.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace app {

namespace {

PromptScreen gPrompts;
// The last notice of files left out of a list: it is shown again only when the set
// of files it names changes.
std::string gNotListedNotice;

constexpr int kPromptRows = 8;
// A prompt ends at column 18; its value and the editor's field start at column 20.
constexpr int kPromptEnd = 19;
constexpr int kPromptTextLimit = 19;
constexpr int kValueColumn = 20;
constexpr int kValueWidth = 16;
// The "Update serial numbers" screen's field.
constexpr int kSerialRow = 2;
constexpr int kSerialColumn = 18;
constexpr int kSerialWidth = 19;

constexpr const char* kPrintingText = "Printing ...... Please Wait";
constexpr const char* kAllEntry = "<all>";

label::LabelDefinition& loaded() {
  return label::current();
}

int fieldCount() {
  const label::LabelDefinition& def = loaded();
  return std::min(std::max(def.fieldCount, 0), static_cast<int>(def.fields.size()));
}

// The field table of a label that the user left: the next load makes a new one.
void releaseFieldTable() {
  loaded().fields.clear();
  loaded().fieldCount = 0;
}

// Every character from 32 to 255, or to 126.
std::string characterRange(int last) {
  std::string s;
  for (int c = 32; c <= last; ++c) s.push_back(static_cast<char>(c));
  return s;
}

bool isQuantityEntry(int index) {
  return loaded().quantitySource == label::SourceKeyboard && index == fieldCount() - 1;
}

// The characters the prompt of field index accepts.
std::string allowedCharacters(int index) {
  const label::LabelField& f = loaded().fields[static_cast<std::size_t>(index)];
  if (isQuantityEntry(index)) return kQuantityCharacters;
  if (f.FieldKind == label::FieldBarcode) {
    barcode::BarcodeText set;
    // A symbology without a set of its own takes every printable character.
    if (barcode::barcodeCharacterSet(loaded(), f.BarcodeType, set) == 0) return characterRange(126);
    return set.str();
  }
  return characterRange(255);
}

void collectPrompts() {
  gPrompts.prompts.clear();
  for (int i = 0; i < fieldCount(); ++i) {
    const label::LabelField& f = loaded().fields[static_cast<std::size_t>(i)];
    if (f.SourceType == label::SourceKeyboard ||
        (f.SourceType == label::SourceCommWatch && f.RepeatPrompts == 1)) {
      gPrompts.prompts.push_back(i);
    }
  }
}

void writeGlyph(int row, unsigned char glyph) {
  console::writeText(std::string(1, static_cast<char>(glyph)), row, 0, -1, console::AttrNormal,
                     console::KeepCursor);
}

void drawPromptScreen() {
  const int n = static_cast<int>(gPrompts.prompts.size());
  console::clearScreen();
  for (int i = 0; i < kPromptRows && gPrompts.topPrompt + i < n; ++i) {
    const label::LabelField& f =
        loaded().fields[static_cast<std::size_t>(gPrompts.prompts[gPrompts.topPrompt + i])];
    const std::string prompt = f.Prompt.str().substr(0, kPromptTextLimit);
    const int row = gPrompts.rowOffset + i;
    console::writeAt(row, kPromptEnd - static_cast<int>(prompt.size()), prompt);
    console::writeAt(row, kValueColumn, f.Value.view());
  }
  const bool desktop = console::settings().desktopMode != 0;
  if (gPrompts.topPrompt > 0) {
    writeGlyph(0, desktop ? kHiddenAboveDesktop : kHiddenAboveTerminal);
  }
  if (gPrompts.topPrompt + kPromptRows < n) {
    writeGlyph(kPromptRows - 1, desktop ? kHiddenBelowDesktop : kHiddenBelowTerminal);
  }
}

// A prompt whose value comes from the CommWatch device, read at the prompt's row (the
// current prompt of gPrompts). A device that cannot be started leaves the job as Escape
// does.
void readDevicePrompt(const label::LabelField& field, EditText& buffer, int row) {
  readCommWatchPrompt(field, buffer, row, gPrompts);
}

// What the device-repeat mode (repeatPromptMode 1, one print per device reading) asks
// of the job.
enum DeviceRepeat : int {
  DeviceRepeatLeave = 0,      // the device did not open or printing failed: the job returns 0
  DeviceRepeatPrompts = 1,    // a reading ended with Escape: back to the prompt screen
  DeviceRepeatPrintOnce = 2,  // no device field to read: the label prints as without the mode
};

// The device-repeat mode: one print per reading of the label's device field; sets
// gPrompts.labelAlreadySent after each print.
DeviceRepeat printPerDeviceReading() {
  switch (runDeviceRepeat(gPrompts)) {
    case DeviceRepeatToPrompts:
      return DeviceRepeatPrompts;
    case DeviceRepeatNoField:
      return DeviceRepeatPrintOnce;
    default:
      return DeviceRepeatLeave;
  }
}

// Edits the prompt at topPrompt + promptRow; 0 when the job is left with Escape.
int editPrompt(int& tooShort) {
  tooShort = 0;
  const int index =
      gPrompts.prompts[static_cast<std::size_t>(gPrompts.topPrompt + gPrompts.promptRow)];
  label::LabelField& f = loaded().fields[static_cast<std::size_t>(index)];
  const int row = gPrompts.rowOffset + gPrompts.promptRow;
  EditText buffer(f.Value.view());
  if (f.SourceType == label::SourceKeyboard) {
    const std::string allowed = allowedCharacters(index);
    const int keyed = findKeyedDatabaseField(f.Name.view());
    if (keyed >= 0) {
      // The prompt is the key of a database field: Home offers the table's records,
      // showing the column named as the prompt's field without its first three letters.
      const label::LabelField& d = loaded().fields[static_cast<std::size_t>(keyed)];
      const std::string_view name = f.Name.view();
      const std::string_view column = name.size() > 3 ? name.substr(3) : std::string_view();
      editField(row, kValueColumn, kValueWidth, buffer, allowed, d.Table.view(), column, EditLookUp,
                f.MaxLength);
      f.lookupPosition = editorState().chosenRecord;
    } else {
      editField(row, kValueColumn, kValueWidth, buffer, allowed, "", "", EditPlain, f.MaxLength);
    }
  } else {
    readDevicePrompt(f, buffer, row);
  }
  if (console::lastKey == console::keys().keyEscape) {
    console::clearScreen();
    return 0;
  }
  f.Value = buffer.view();
  if (static_cast<int>(f.Value.size()) < f.MinLength) {
    console::saveScreen(0);
    console::showMessage(f.MaxLength == f.MinLength ? 2003 : 2004,
                         {f.Prompt.view(), static_cast<long>(f.MinLength)});
    console::restoreScreen();
    tooShort = 1;
  }
  return 1;
}

// The move after a prompt was edited; redraws the screen when it scrolls.
void movePrompt() {
  const int n = static_cast<int>(gPrompts.prompts.size());
  if (console::lastKey == console::scanUp) {
    --gPrompts.promptRow;
  } else {
    ++gPrompts.promptRow;
  }
  if (gPrompts.promptRow == kPromptRows && gPrompts.topPrompt + kPromptRows <= n) {
    gPrompts.topPrompt = std::min(gPrompts.topPrompt + 1, n - 1);
    gPrompts.promptRow = kPromptRows - 1;
    drawPromptScreen();
  } else if (gPrompts.topPrompt + gPrompts.promptRow == n &&
             console::lastKey != console::keys().keyEnter) {
    // Down after the last prompt returns to the first prompt on the display.
    gPrompts.promptRow = 0;
  } else if (gPrompts.promptRow < 0) {
    gPrompts.topPrompt = std::max(gPrompts.topPrompt - 1, 0);
    gPrompts.promptRow = 0;
    drawPromptScreen();
  }
}

// Names the files that match but cannot be listed, so that none is missing without a
// word, and waits for a key. The same notice is not shown twice in a row.
void noticeNotListed(const std::vector<std::string>& names) {
  constexpr std::size_t kNamesShown = 5;
  if (names.empty()) return;
  std::string notice = "\nNot listed (name too long or two '.'):\n";
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    notice += " " + names[i] + "\n";
  }
  if (names.size() > kNamesShown) {
    notice += " and " + std::to_string(names.size() - kNamesShown) + " more\n";
  }
  if (notice == gNotListedNotice) return;
  gNotListedNotice = notice;
  console::teletype(notice);
  console::teletype("Press any key to continue\n");
  console::waitAnyKey();
  console::clearScreen();
}

void drawPrintingFrame() {
  std::string title = " (" + loaded().labelName.str() + ") ";
  if (title.size() > static_cast<std::size_t>(console::kColumns)) title.resize(console::kColumns);
  console::drawTitledBox(title, 0, 0, console::kColumns, console::kRows);
  console::writeCentred(1, kPrintingText);
}

}  // namespace

void resetPrintJob() {
  gPrompts = PromptScreen{};
  gNotListedNotice.clear();
}

int findKeyedDatabaseField(std::string_view fieldName) {
  for (int i = 0; i < fieldCount(); ++i) {
    const label::LabelField& f = loaded().fields[static_cast<std::size_t>(i)];
    if (f.SourceType == label::SourceDatabase &&
        text::equalsIgnoreCase(f.SearchValue1.view(), fieldName)) {
      return i;
    }
  }
  return -1;
}

int chooseFile(FixedText<99>& name, std::string_view pattern, int autoPick, int withAll) {
  FileList list;
  std::vector<std::string> notListed;
  const int found = listFilesToFit(pattern, list, notListed);
  noticeNotListed(notListed);
  if (found == 0) return 0;
  const std::string_view extension = pattern.empty() ? pattern : pattern.substr(1);
  int entries = found;
  int chosen = 0;
  if (!(found == 1 && autoPick)) {
    if (withAll) setFileListEntry(list, entries++, kAllEntry);
    chosen = placeListWindow(3, 0, list.entries, list.entrySize, 0);
    if (console::lastKey == console::keys().keyEscape || chosen < 0) return 0;
  }
  std::string result(fileListEntry(list, chosen));
  result += extension;
  name = result;
  if (withAll && entries > 1 && chosen == entries - 1) return -1;
  return entries;
}

int loadLabel() {
  std::string name = loaded().labelName.str();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return label::loadLabelHeader(label::current(), name, console::displaySink());
}

void printLabels() {
  int autoPick = 1;
  for (;;) {
    console::clearScreen();
    const int listed = chooseFile(loaded().labelName, "*.hdr", autoPick, 1);
    if (listed == 0) return;
    if (listed == -1) {
      printAllLabels();
      continue;
    }
    if (!loadLabel()) {
      releaseFieldTable();
      return;
    }
    const int printed = runPrintJob(0);
    releaseFieldTable();
    // With one label on the card, Escape on its prompt screen leads back to the menu.
    if (printed == 0 && listed == 1 && autoPick) return;
    autoPick = 0;
  }
}

int printAllLabels() {
  FileList list;
  std::vector<std::string> notListed;
  const int found = listFilesToFit("*.hdr", list, notListed);
  if (found == 0) return 0;
  for (int i = 0; i < found; ++i) {
    loaded().labelName = std::string(fileListEntry(list, i)) + ".hdr";
    if (!loadLabel()) continue;
    const int printed = runPrintJob(1);
    releaseFieldTable();
    if (printed == 0) break;
  }
  return 1;
}

int runPrintJob(int allLabels) {
  label::LabelDefinition& def = loaded();
  if (def.quantitySource == label::SourceKeyboard && fieldCount() > 0) {
    def.fields[static_cast<std::size_t>(fieldCount() - 1)].Value = "1";
  }
  render::forgetRestartMark();
  gPrompts = PromptScreen{};
  collectPrompts();
  const int n = static_cast<int>(gPrompts.prompts.size());
  gPrompts.rowOffset = n < 5 ? std::max((kPromptRows - n) / 2 - 1, 0) : 0;

  for (;;) {
    drawPromptScreen();
    while (gPrompts.topPrompt + gPrompts.promptRow < n) {
      int tooShort = 0;
      if (!editPrompt(tooShort)) return 0;
      if (tooShort) continue;
      movePrompt();
    }

    drawPrintingFrame();
    gPrompts.topPrompt = 0;
    gPrompts.promptRow = 0;
    if (def.repeatPromptMode == 1) {
      const DeviceRepeat r = printPerDeviceReading();
      if (r == DeviceRepeatLeave) return 0;
      if (r == DeviceRepeatPrompts) continue;
    }
    // A look-up that fails has told the user; the prompt screen comes back with the
    // values kept. A label without prompts has nothing there to change: it would fail
    // again at once and its notice could never be left, so the job ends.
    render::PrintJob job = render::loadedLabelJob(console::displaySink());
    if (!render::resolveLabelDatabaseFields(job)) {
      if (n > 0) continue;
      console::clearScreen();
      return 0;
    }
    render::noteFindings(job.label,
                         formula::formatAllDatesAndTimes(job.label, job.counters(), job.messages));
    if (!render::printJob(job, def.labelName.view(), gPrompts.labelAlreadySent)) {
      console::clearScreen();
      return 0;
    }
    gPrompts.labelAlreadySent = 1;
    console::clearScreen();
    if (allLabels || n == 0) return 1;
  }
}

void updateSerialNumbers() {
  console::saveScreen(0);
  const std::string allowed = characterRange(255);
  for (;;) {
    console::clearScreen();
    FixedText<99> name;
    if (chooseFile(name, "*.srl", 0, 0) == 0) {
      console::restoreScreen();
      return;
    }
    std::string base = name.str();
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    sources::SerialValue value;
    sources::getSerialValue(sources::runSerialSession(), base, value, console::displaySink());
    console::drawTitledBox(base, 0, 0, console::kColumns, console::kRows);
    console::writeAt(kSerialRow, 2, "Serial Number:");
    // The new value may be as long as the old one, not longer.
    EditText buffer(value.view());
    const int maxLength = static_cast<int>(value.size());
    if (editField(kSerialRow, kSerialColumn, kSerialWidth, buffer, allowed, "", "", EditPlain,
                  maxLength)) {
      sources::putSerialValue(sources::runSerialSession(), base, buffer.view(),
                              console::displaySink());
    }
  }
}

}  // namespace app

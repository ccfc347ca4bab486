#include "render/template_walk.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/messages.h"
#include "console/screen_utils.h"
#include "console/stop_signals.h"
#include "formula/evaluate.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "render/template_codes.h"
#include "render/template_commands.h"
#include "render/template_file.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace render {

namespace {

inline constexpr int kTemplateMissing = 315;

int32_t leadingInt32(std::string_view s) {
  const std::string copy(s);
  const long long v = std::strtoll(copy.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Sets the label's quantityText from its quantity source.
void takeQuantityText(label::LabelDefinition& def) {
  switch (def.quantitySource) {
    case label::SourceKeyboard: {
      // The quantity prompt is the last entry of the field table.
      const bool has =
          def.fieldCount > 0 && static_cast<std::size_t>(def.fieldCount) <= def.fields.size();
      const std::string_view value =
          has ? def.fields[static_cast<std::size_t>(def.fieldCount - 1)].Value.view() : "";
      def.quantityText = leadingInt32(value) < 1 ? std::string_view("1") : value;
      break;
    }
    case label::SourceFixed:
      def.quantityText = def.QuantityDetail.view();
      break;
    case label::SourceFormula: {
      formula::Value out;
      formula::evaluateFormula(out, def.QuantityDetail.view(), 3, 0, "", "", jobCounters());
      def.quantityText = out.view();
      break;
    }
    case label::SourceDatabase: {
      sources::DatabaseState& db = sources::database();
      if (!sources::openTable(db.firstTableName.view())) {
        def.quantityText = "1";
        break;
      }
      sources::DatabaseValue out = def.quantityText.view();
      sources::readOffsetRecordColumn(db.firstTableName.view(), def.QuantityDetail.view(), out, 0);
      def.quantityText = out.view();
      break;
    }
    default:
      break;
  }
}

void showNothingToPrint() {
  console::writeCentred(4, "Error");
  console::writeCentred(5, "Press any key to continue");
  console::teletype("\a");
  console::waitAnyKey();
}

// Walks one pass over the section body from start: sends its bytes, carries out its
// commands and records the restart mark. Returns CommandDone at the end of the
// section or of the file, CommandFailed when the job fails, CommandStopJob when a
// command ends the job.
int walkPass(const std::vector<uint8_t>& bytes, std::size_t start, int sectionIndex,
             int32_t printed, int32_t total) {
  RestartMark& mark = jobState().restartMark;
  auto setMark = [&](std::size_t position) {
    mark.position = static_cast<int32_t>(position);
    mark.valid = 1;
    mark.sectionIndex = sectionIndex;
  };
  const std::size_t n = bytes.size();
  std::size_t i = start;
  int32_t done = 0;
  FixedText<kCommandCapacity + 1> text;
  while (i < n) {
    const uint8_t b = bytes[i++];
    ++done;
    if (b == tplLineFeed || b == tplReturn || b == tplIgnored) continue;
    if (b == tplSection) return CommandDone;
    if (b == tplRestart) {
      setMark(i);
      continue;
    }
    if (b == tplEscape) {
      while (i < n && (bytes[i] == tplLineFeed || bytes[i] == tplReturn)) ++i, ++done;
      if (i >= n) return CommandFailed;
      const uint8_t escaped = static_cast<uint8_t>(bytes[i++] - tplEscape);
      ++done;
      if (!output::printerPutByte(escaped, done, total)) return CommandFailed;
      continue;
    }
    if (!isCommandDelimiter(b)) {
      if (!output::printerPutByte(b, done, total)) return CommandFailed;
      continue;
    }
    // A command: its text runs up to the next delimiter, which selects it.
    text.clear();
    uint8_t closing = 0;
    while (closing == 0) {
      // A command cut off by the end of the file leaves the printer's stream broken.
      if (i >= n) return CommandFailed;
      const uint8_t c = bytes[i++];
      ++done;
      if (c == tplLineFeed || c == tplReturn || c == tplIgnored) continue;
      if (c == tplRestart) {
        setMark(i);
        continue;
      }
      if (c == tplSection) return CommandDone;
      if (isCommandDelimiter(c)) {
        closing = c;
        break;
      }
      text.push_back(static_cast<char>(c));
      if (text.size() > kCommandCapacity) return CommandFailed;
    }
    CommandContext context;
    context.printed = printed;
    context.done = done;
    context.total = total;
    const int r = runTemplateCommand(closing, text.view(), context);
    if (r != CommandDone) return r;
  }
  return CommandDone;
}

// Evaluates every formula field once for the first label, with messages held back,
// so that a formula whose value changes from label to label (a cycle function, a
// serial field with a literal) sets `renderEachLabel` before the quantity is sent.
// Otherwise the first job of such a label would send the full row count with every
// one of its per-label passes and print the quantity many times over.
void learnRenderEachLabel(label::LabelDefinition& def) {
  if (def.renderEachLabel) return;
  formula::Evaluator trial(jobCounters(), true);
  for (int i = 0; i < def.fieldCount && !def.renderEachLabel; ++i) {
    const label::LabelField& field = def.fields[static_cast<std::size_t>(i)];
    if (field.SourceType != label::SourceFormula) continue;
    formula::Value scratch;
    trial.evaluateFormula(scratch, field.Value.view(), field.FieldKind, 0,
                          field.OutputFormat.view(), field.Name.view());
  }
}

}  // namespace

int printJob(std::string_view labelName, int labelAlreadySent) {
  label::LabelDefinition& def = label::current();
  JobState& job = jobState();
  RestartMark& mark = job.restartMark;
  std::vector<uint8_t> bytes;
  if (!readTemplate(labelName, bytes)) {
    console::showMessage(kTemplateMissing);
    return 0;
  }

  takeQuantityText(def);
  const sources::DatabaseState& db = sources::database();
  int32_t quantity = 0;
  if (db.wildcardJob) {
    def.renderEachLabel = 1;
    quantity = db.wildcardCount;
  } else {
    quantity = leadingInt32(def.quantityText.view());
  }
  if (quantity < 1) {
    showNothingToPrint();
    return 1;
  }
  const int32_t repeat = std::max<int32_t>(def.Repeat, 1);
  const int32_t across = std::max<int32_t>(def.HorzNumber, 1);
  const int32_t total =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(quantity) * repeat, INT32_MAX));
  const int32_t distinct = total / repeat;
  job.jobLabelCount = total;
  job.passSequence = 0;
  // The job's serial numbers are taken from their files before anything can print
  // them: a job killed half way leaves its numbers behind it, never to be printed
  // again. A job that cannot have its numbers does not print.
  if (!sources::reserveSerialNumbers(distinct)) return 0;
  learnRenderEachLabel(def);
  if (def.renderEachLabel) def.quantityText = "1";
  bool remainder = false;
  if (!def.renderEachLabel && !db.wildcardJob) {
    def.quantityText = std::to_string(std::max<int32_t>(total / across, 1));
    remainder = total % across != 0;
  }

  const std::vector<TemplateSection> sections = scanTemplateSections(bytes, across);
  // A template without a single section header has nothing a printer could take.
  if (sections.empty()) {
    sources::releaseSerialNumbers();
    console::showMessage(kTemplateMissing);
    return 0;
  }
  // The first job of a label never starts a pass at a mark found in an earlier
  // label's template, whether or not its loader forgot the mark: that position
  // means nothing in this template.
  if (!labelAlreadySent) mark.valid = 0;
  const int first = findSection(sections, std::min(total, across));
  if (first != mark.sectionIndex) mark.valid = 0;
  if (!output::openPrinterOutput(sections[static_cast<std::size_t>(first)].length)) {
    sources::releaseSerialNumbers();
    return 0;
  }

  int result = 1;
  bool stopped = false;
  int64_t printed = 0;
  while (printed < total) {
    job.passSequence = static_cast<int32_t>(printed);
    const int32_t left = static_cast<int32_t>(total - printed);
    const int index = findSection(sections, std::min(left, across));
    if (index != mark.sectionIndex) mark.valid = 0;
    const TemplateSection& section = sections[static_cast<std::size_t>(index)];
    // The set-up part before the restart mark goes once per label; a label with
    // graphics sends it again at the start of every job (the graphics are
    // downloaded there).
    const bool restart =
        mark.valid && (!def.hasGraphics || printed != 0) && (labelAlreadySent || printed > 0);
    const std::size_t start = static_cast<std::size_t>(restart ? mark.position : section.start);
    const int32_t progressTotal =
        restart ? section.start + section.length - mark.position : section.length;
    const int r = walkPass(bytes, start, index, static_cast<int32_t>(printed), progressTotal);
    if (r == CommandFailed) {
      result = 0;
      break;
    }
    if (r == CommandStopJob) break;
    if (def.renderEachLabel) {
      printed += across;
    } else if (remainder && total >= across && printed == 0) {
      // The last, partly filled row is printed once from its own section.
      printed = static_cast<int64_t>(across) * (total / across);
      def.quantityText = "1";
      mark.valid = 0;
    } else {
      printed = total;
    }
    // A stop signal: the labels sent so far are the job.
    if (console::stopRequested() && printed < total) {
      stopped = true;
      break;
    }
  }

  output::closePrinterOutput(result);
  job.labelsSent += std::min<int64_t>(printed, total);
  // The labels begun count: each distinct label is Repeat copies.
  const int32_t counted =
      stopped ? static_cast<int32_t>((std::min<int64_t>(printed, total) + repeat - 1) / repeat)
              : distinct;
  sources::settleSerialNumbers(counted);
  sources::writeBackDatabaseFields(stopped ? static_cast<int32_t>(std::min<int64_t>(printed, total))
                                           : total);
  def.quantityText = std::to_string(total);
  return result;
}

}  // namespace render

#include "render/template_walk.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/messages.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "console/stop_signals.h"
#include "formula/evaluate.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "render/label_values.h"
#include "render/print_job.h"
#include "render/run_inputs.h"
#include "render/template_codes.h"
#include "render/template_commands.h"
#include "render/template_file.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace render {

namespace {

inline constexpr int kTemplateMissing = 315;

// The leading decimal integer of a text (white space before it and a sign allowed)
// held within 32 bits, as strtoll reads it.
int32_t leadingInt32(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v <= int64_t{INT32_MAX} + 1) v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Sets text to the decimal number.
template <std::size_t N>
void setDecimal(FixedText<N>& text, int64_t number) {
  char figures[24];
  const std::to_chars_result r = std::to_chars(figures, figures + sizeof figures, number);
  text = std::string_view(figures, static_cast<std::size_t>(r.ptr - figures));
}

// Sets the job's quantityText from its label's quantity source; returns the quantity
// it gives (its leading number). A database source that finds no value keeps the
// text the label's last job left.
int32_t takeQuantityText(PrintJob& job) {
  const label::LabelDefinition& def = job.label;
  FixedText<9>& quantityText = job.quantityText;
  switch (def.quantitySource) {
    case label::SourceKeyboard: {
      // The quantity prompt is the last entry of the field table.
      const bool has =
          def.fieldCount > 0 && static_cast<std::size_t>(def.fieldCount) <= def.fields.size();
      const std::string_view value =
          has ? def.fields[static_cast<std::size_t>(def.fieldCount - 1)].Value.view() : "";
      const int32_t typed = leadingInt32(value);
      if (typed < 1) {
        quantityText = "1";
        return 1;
      }
      quantityText = value;
      // A text longer than quantityText holds gives the number of what it kept.
      if (value.size() > quantityText.kCapacity) break;
      return typed;
    }
    case label::SourceFixed:
      quantityText = def.QuantityDetail.view();
      break;
    case label::SourceFormula: {
      formula::Value out;
      noteFindings(job.label, formula::evaluateFormula(out, def.QuantityDetail.view(), 3, 0, "", "",
                                                       job.counters(), def, job.messages));
      quantityText = out.view();
      break;
    }
    case label::SourceDatabase: {
      sources::DatabaseState& db = job.database;
      if (!sources::openTable(db, db.firstTableName.view(), job.messages)) {
        quantityText = "1";
        break;
      }
      sources::DatabaseValue out = def.quantityText.view();
      sources::readOffsetRecordColumn(db, db.firstTableName.view(), def.QuantityDetail.view(), out,
                                      0, job.messages);
      quantityText = out.view();
      break;
    }
    default:
      break;
  }
  return leadingInt32(quantityText.view());
}

void showNothingToPrint() {
  console::writeCentred(4, "Error");
  console::writeCentred(5, "Press any key to continue");
  console::teletype("\a");
  console::waitAnyKey();
}

// Walks one pass over the section body from start and hands what it meets to sink:
// runs of plain bytes, escaped bytes, restart marks and commands, each with the count
// of template bytes read in the pass so far (held at the 32-bit limit), which is what
// the progress line shows. A sink result other than CommandDone ends the walk with it.
// Returns CommandDone at the end of the section or of the file, CommandFailed when
// the job fails (a read error of the template among them).
template <class Sink>
int walkSection(TemplateFile& tpt, int64_t start, Sink& sink) {
  int64_t i = start;
  int32_t done = 0;
  auto count = [&done]() {
    if (done < INT32_MAX) ++done;
  };
  auto atEnd = [&tpt]() { return tpt.readFailed ? CommandFailed : CommandDone; };
  FixedText<kCommandCapacity + 1> text;
  for (;;) {
    const int b = templateByte(tpt, i);
    if (b < 0) return atEnd();
    if (isPlainTemplateByte(static_cast<uint8_t>(b))) {
      // Plain bytes that follow each other in the part of the template at hand go
      // out together, as the bytes one by one would (the progress counts included).
      const uint8_t* first = tpt.window.data() + (i - tpt.windowStart);
      const uint8_t* end = tpt.window.data() + tpt.windowLength;
      const uint8_t* last = first + 1;
      while (last < end && isPlainTemplateByte(*last)) ++last;
      const std::size_t n = static_cast<std::size_t>(last - first);
      const int32_t firstDone = done < INT32_MAX ? done + 1 : INT32_MAX;
      if (const int r = sink.run(first, n, firstDone); r != CommandDone) return r;
      i += static_cast<int64_t>(n);
      done = static_cast<int32_t>(
          std::min<int64_t>(int64_t{done} + static_cast<int64_t>(n), INT32_MAX));
      continue;
    }
    ++i;
    count();
    if (b == tplLineFeed || b == tplReturn || b == tplIgnored) continue;
    if (b == tplSection) return CommandDone;
    if (b == tplRestart) {
      if (const int r = sink.mark(i); r != CommandDone) return r;
      continue;
    }
    if (b == tplEscape) {
      int next = templateByte(tpt, i);
      while (next == tplLineFeed || next == tplReturn) {
        ++i;
        count();
        next = templateByte(tpt, i);
      }
      if (next < 0) return CommandFailed;
      ++i;
      count();
      const uint8_t escaped = static_cast<uint8_t>(next - tplEscape);
      if (const int r = sink.byte(escaped, done); r != CommandDone) return r;
      continue;
    }
    // A command: its text runs up to the next delimiter, which selects it.
    text.clear();
    uint8_t closing = 0;
    while (closing == 0) {
      const int c = templateByte(tpt, i);
      // A command cut off by the end of the file leaves the printer's stream broken.
      if (c < 0) return CommandFailed;
      ++i;
      count();
      if (c == tplLineFeed || c == tplReturn || c == tplIgnored) continue;
      if (c == tplRestart) {
        if (const int r = sink.mark(i); r != CommandDone) return r;
        continue;
      }
      if (c == tplSection) return CommandDone;
      if (isCommandDelimiter(static_cast<uint8_t>(c))) {
        closing = static_cast<uint8_t>(c);
        break;
      }
      // The text bytes that follow it in the part of the template at hand are taken
      // together, as one by one they would be.
      const uint8_t* first = tpt.window.data() + (i - 1 - tpt.windowStart);
      const uint8_t* end = tpt.window.data() + tpt.windowLength;
      const uint8_t* last = first + 1;
      while (last < end && isCommandTextByte(*last)) ++last;
      const std::size_t n = static_cast<std::size_t>(last - first);
      if (text.size() + n > kCommandCapacity) return CommandFailed;
      text.append(std::string_view(reinterpret_cast<const char*>(first), n));
      i += static_cast<int64_t>(n - 1);
      done = static_cast<int32_t>(
          std::min<int64_t>(int64_t{done} + static_cast<int64_t>(n - 1), INT32_MAX));
    }
    if (const int r = sink.command(closing, text.view(), done); r != CommandDone) return r;
  }
}

// Sets the restart mark of the job at a template position of a section.
void setRestartMark(RestartMark& mark, int64_t position, int sectionIndex) {
  mark.position = position;
  mark.valid = 1;
  mark.sectionIndex = sectionIndex;
}

// Carries out what the walk meets as it meets it.
struct SendingSink {
  PrintJob* job;
  int sectionIndex;
  int32_t printed;
  int32_t total;
  int run(const uint8_t* first, std::size_t n, int32_t firstDone) const {
    return output::printerPutRun(job->output, first, n, firstDone, total) ? CommandDone
                                                                          : CommandFailed;
  }
  int byte(uint8_t b, int32_t done) const {
    return output::printerPutByte(job->output, b, done, total) ? CommandDone : CommandFailed;
  }
  int mark(int64_t position) const {
    setRestartMark(job->state.restartMark, position, sectionIndex);
    return CommandDone;
  }
  CommandContext context(int32_t done) const {
    CommandContext c;
    c.job = job;
    c.printed = printed;
    c.done = done;
    c.total = total;
    return c;
  }
  int command(uint8_t closing, std::string_view text, int32_t done) const {
    return runTemplateCommand(closing, text, context(done));
  }
  int command(uint8_t closing, std::string_view text, const CommandParts& parts,
              int32_t done) const {
    return runTemplateCommand(closing, text, parts, context(done));
  }
};

// A plan larger than this is not kept: such a pass is walked over the bytes.
// With at most kMaxPassPlans plans a template's plans stay within about 1.5 MB.
inline constexpr std::size_t kMaxPlanSteps = 2048;
inline constexpr std::size_t kMaxPlanCommands = 256;
inline constexpr std::size_t kMaxPlanText = std::size_t{64} << 10;
// A walk result that no command gives: the plan outgrew its bounds.
inline constexpr int kPlanTooLarge = 2;

// Writes down what the walk meets, for a pass to carry out again and again without
// reading the template's bytes.
struct PlanningSink {
  const TemplateFile& tpt;
  PassPlan& plan;
  int add(PassStep step) {
    if (plan.steps.size() >= kMaxPlanSteps) return kPlanTooLarge;
    plan.steps.push_back(step);
    return CommandDone;
  }
  int run(const uint8_t* first, std::size_t n, int32_t firstDone) {
    PassStep step;
    step.kind = PassStep::Run;
    step.done = firstDone;
    step.offset = static_cast<uint32_t>(first - tpt.window.data());
    step.length = static_cast<uint32_t>(n);
    return add(step);
  }
  int byte(uint8_t b, int32_t done) {
    PassStep step;
    step.kind = PassStep::Byte;
    step.value = b;
    step.done = done;
    return add(step);
  }
  int mark(int64_t position) {
    PassStep step;
    step.kind = PassStep::Mark;
    step.position = position;
    return add(step);
  }
  int command(uint8_t closing, std::string_view text, int32_t done) {
    if (plan.text.size() + text.size() > kMaxPlanText) return kPlanTooLarge;
    if (plan.commandParts.size() >= kMaxPlanCommands) return kPlanTooLarge;
    PassStep step;
    step.kind = PassStep::Command;
    step.value = closing;
    step.done = done;
    step.offset = static_cast<uint32_t>(plan.text.size());
    step.length = static_cast<uint32_t>(text.size());
    step.index = static_cast<uint32_t>(plan.commandParts.size());
    plan.text.append(text);
    plan.commandParts.push_back(splitCommandParts(text));
    return add(step);
  }
};

// The plan of a pass from start, made on first use; null when the template is not
// held whole in memory or the pass does not fit a plan.
const PassPlan* passPlan(TemplateFile& tpt, int64_t start) {
  if (tpt.file != nullptr || tpt.windowStart != 0 || tpt.windowLength != tpt.size) return nullptr;
  for (const PassPlan& plan : tpt.plans) {
    if (plan.start == start) return plan.usable ? &plan : nullptr;
  }
  // A pass starts at a section or at a restart mark: a few plans serve a template.
  if (tpt.plans.size() >= kMaxPassPlans) tpt.plans.clear();
  PassPlan& plan = tpt.plans.emplace_back();
  plan.start = start;
  PlanningSink sink{tpt, plan};
  plan.result = walkSection(tpt, start, sink);
  plan.usable = plan.result != kPlanTooLarge ? 1 : 0;
  if (!plan.usable) {
    plan.steps = {};
    plan.text = {};
    plan.commandParts = {};
    return nullptr;
  }
  return &plan;
}

// Carries out a plan as the walk of its pass would.
int runPlan(const TemplateFile& tpt, const PassPlan& plan, const SendingSink& sink) {
  const uint8_t* bytes = tpt.window.data();
  for (const PassStep& step : plan.steps) {
    int r = CommandDone;
    switch (step.kind) {
      case PassStep::Run:
        r = sink.run(bytes + step.offset, step.length, step.done);
        break;
      case PassStep::Byte:
        r = sink.byte(step.value, step.done);
        break;
      case PassStep::Mark:
        r = sink.mark(step.position);
        break;
      case PassStep::Command:
        r = sink.command(step.value, std::string_view(plan.text).substr(step.offset, step.length),
                         plan.commandParts[step.index], step.done);
        break;
      default:
        break;
    }
    if (r != CommandDone) return r;
  }
  return plan.result;
}

// One pass over the section body from start: sends its bytes, carries out its
// commands and records the restart mark. Returns CommandDone at the end of the
// section or of the file, CommandFailed when the job fails (a read error of the
// template among them), CommandStopJob when a command ends the job.
int walkPass(PrintJob& job, TemplateFile& tpt, int64_t start, int sectionIndex, int32_t printed,
             int32_t total) {
  const SendingSink sink{&job, sectionIndex, printed, total};
  if (const PassPlan* plan = passPlan(tpt, start)) return runPlan(tpt, *plan, sink);
  SendingSink direct = sink;
  return walkSection(tpt, start, direct);
}

// The characters that end a name in a formula, and the quote of a literal.
bool endsFormulaName(char c) {
  switch (c) {
    case ' ':
    case '+':
    case '&':
    case '(':
    case ')':
    case ',':
    case '=':
    case '<':
    case '>':
    case '"':
      return true;
    default:
      return false;
  }
}

int fieldsInUse(const label::LabelDefinition& def) {
  return std::clamp<int>(def.fieldCount, 0, static_cast<int>(def.fields.size()));
}

// The fields of the label by name (letter case ignored): a word of a formula is
// looked up without comparing it with every name.
class FieldsByName {
 public:
  explicit FieldsByName(const label::LabelDefinition& def) : def_(def) {
    const int n = fieldsInUse(def);
    byHash_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      byHash_.push_back({hash(def.fields[static_cast<std::size_t>(i)].Name.view()), i});
    }
    std::sort(byHash_.begin(), byHash_.end());
  }

  // Calls visit with the index of every field named name, in no particular order.
  template <class Visit>
  void forEachNamed(std::string_view name, Visit visit) const {
    const Entry key{hash(name), -1};
    for (auto it = std::lower_bound(byHash_.begin(), byHash_.end(), key);
         it != byHash_.end() && it->hash == key.hash; ++it) {
      const std::string_view have = def_.fields[static_cast<std::size_t>(it->index)].Name.view();
      if (text::equalsIgnoreCase(have, name)) visit(it->index);
    }
  }

 private:
  struct Entry {
    uint32_t hash;
    int index;
    bool operator<(const Entry& other) const {
      return hash != other.hash ? hash < other.hash : index < other.index;
    }
  };
  static uint32_t hash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (const char c : name)
      h = (h ^ text::toLowerAscii(static_cast<unsigned char>(c))) * 16777619u;
    return h;
  }
  const label::LabelDefinition& def_;
  std::vector<Entry> byHash_;
};

// Marks reached every field whose name equals name (letter case ignored).
void reachName(const FieldsByName& fields, std::string_view name, std::vector<char>& reached,
               std::vector<int>& pending) {
  if (name.empty()) return;
  fields.forEachNamed(name, [&](int i) {
    if (reached[static_cast<std::size_t>(i)]) return;
    reached[static_cast<std::size_t>(i)] = 1;
    pending.push_back(i);
  });
}

// Every word of a formula text may name a field; literals are read as words too.
void reachNamesIn(const FieldsByName& fields, std::string_view formulaText,
                  std::vector<char>& reached, std::vector<int>& pending) {
  std::size_t i = 0;
  while (i < formulaText.size()) {
    while (i < formulaText.size() && endsFormulaName(formulaText[i])) ++i;
    const std::size_t from = i;
    while (i < formulaText.size() && !endsFormulaName(formulaText[i])) ++i;
    reachName(fields, formulaText.substr(from, i - from), reached, pending);
  }
}

// The fields that rendering the template can evaluate: those its commands name,
// and, over and over, those that a reached field's formula, date offset, look-up
// key or HIBC parts name. Generous where it is unsure: a field too many costs a
// trial evaluation, a field too few could print a quantity of varying labels whole.
std::vector<char> reachedFields(const label::LabelDefinition& def,
                                const std::vector<std::string>& commandNames) {
  std::vector<char> reached(static_cast<std::size_t>(fieldsInUse(def)), 0);
  std::vector<int> pending;
  const FieldsByName fields(def);
  for (const std::string& name : commandNames) reachName(fields, name, reached, pending);
  while (!pending.empty()) {
    const label::LabelField& field = def.fields[static_cast<std::size_t>(pending.back())];
    pending.pop_back();
    reachNamesIn(fields, field.Value.view(), reached, pending);
    reachNamesIn(fields, field.Offset.view(), reached, pending);
    reachName(fields, field.SearchValue1.view(), reached, pending);
    if (field.HIBCType != 0) {
      const std::string name = field.Name.str();
      reachName(fields, name + "2", reached, pending);
      reachName(fields, name + "3", reached, pending);
      for (int i = 0; i < fieldsInUse(def); ++i) {
        if (def.fields[static_cast<std::size_t>(i)].HIBCType != 0) {
          reachName(fields, def.fields[static_cast<std::size_t>(i)].Name.view(), reached, pending);
        }
      }
    }
  }
  return reached;
}

// Evaluates the formula fields that the template reaches once for the first label,
// with messages held back, so that a formula whose value changes from label to
// label (a cycle function, a serial field with a literal) sets `renderEachLabel`
// before the quantity is sent. Otherwise the first job of such a label would send
// the full row count with every one of its per-label passes and print the quantity
// many times over. A formula field that nothing reaches is never rendered: it
// cannot make the labels differ.
void learnRenderEachLabel(const PrintJob& job, const std::vector<std::string>& names) {
  const label::LabelDefinition& def = job.label;
  if (def.renderEachLabel) return;
  bool anyFormula = false;
  for (int i = 0; i < fieldsInUse(def) && !anyFormula; ++i) {
    anyFormula = def.fields[static_cast<std::size_t>(i)].SourceType == label::SourceFormula;
  }
  if (!anyFormula) return;
  const std::vector<char> reached = reachedFields(def, names);
  formula::Evaluator trial(def, job.messages, job.counters(), true);
  for (int i = 0; i < fieldsInUse(def) && !trial.findings().renderEachLabel; ++i) {
    const label::LabelField& field = def.fields[static_cast<std::size_t>(i)];
    if (field.SourceType != label::SourceFormula || !reached[static_cast<std::size_t>(i)]) continue;
    formula::Value scratch;
    trial.evaluateFormula(scratch, field.Value.view(), field.FieldKind, 0,
                          field.OutputFormat.view(), field.Name.view());
  }
  noteFindings(job.label, trial.findings());
}

// Where the quantity of the job comes from, as the refusal over "Max Labels" names it.
std::string quantitySourceText(const PrintJob& job, std::string_view labelName) {
  const label::LabelDefinition& def = job.label;
  const sources::DatabaseState& db = job.database;
  if (db.wildcardJob) return "the matching records of " + std::string(db.firstTableName.view());
  if (def.quantitySource == label::SourceKeyboard) {
    const FixedText<200> origin = quantityOriginText(job.state.quantityOrigin);
    return origin.empty() ? std::string("the [Label Qty] prompt") : origin.str();
  }
  std::string header = text::lowerCase(labelName);
  if (header.find('.') == std::string::npos) header += ".hdr";
  if (def.quantitySource == label::SourceDatabase) {
    return "column " + std::string(def.QuantityDetail.view()) + " of " +
           std::string(db.firstTableName.view()) + ".db";
  }
  return header + " line " + std::to_string(def.quantityDetailLine) + " (QuantityDetail)";
}

// A job of more labels than "Max Labels" allows is refused before anything is sent.
int refuseOverMaxLabels(const PrintJob& job, std::string_view labelName, int32_t quantity,
                        int32_t total) {
  const int32_t limit = job.settings.maxLabels;
  if (limit <= 0 || total <= limit) return 0;
  std::string message = "\nJob refused: quantity " + std::to_string(quantity);
  if (total != quantity) message += " (" + std::to_string(total) + " labels)";
  message += " from " + quantitySourceText(job, labelName) +
             " is more than Max Labels = " + std::to_string(limit) + "\n";
  job.messages.report(message);
  return 1;
}

int runJob(PrintJob& job, std::string_view labelName, int labelAlreadySent);

// 1 when the label has database fields, whose counting columns the end of a job
// moves on.
bool countsAfterJob(const label::LabelDefinition& def) {
  for (int i = 0; i < fieldsInUse(def); ++i) {
    const int source = def.fields[static_cast<std::size_t>(i)].SourceType;
    if (source == label::SourceDatabase) return true;
  }
  return false;
}

// refuseJobFileAsInput, carried out once for a run of jobs that keep their template.
int refuseJobFileAsInputOnce(InputsChecked& checked, const console::AppSettings& settings,
                             console::MessageSink& messages, std::string_view labelName,
                             bool kept) {
  const int mode = output::isJobFileMode(settings);
  const std::string_view jobFile = settings.jobFileName.view();
  if (kept && checked.valid && checked.jobFileMode == mode && checked.jobFileName == jobFile &&
      checked.labelName == labelName) {
    return 0;
  }
  checked.valid = 0;
  if (refuseJobFileAsInput(settings, labelName, messages)) return 1;
  checked.valid = 1;
  checked.jobFileMode = mode;
  checked.jobFileName = jobFile;
  checked.labelName = labelName;
  return 0;
}

}  // namespace

void setJobsFollow(PrintJob& job, int follow) {
  job.state.jobsFollow = follow ? 1 : 0;
  output::setJobsFollow(job.output, follow);
}

void setJobsFollow(int follow) {
  jobState().jobsFollow = follow ? 1 : 0;
  output::setJobsFollow(runOutput(), follow);
}

int printJob(std::string_view labelName, int labelAlreadySent) {
  return printJob(labelName, labelAlreadySent, console::displaySink());
}

int printJob(std::string_view labelName, int labelAlreadySent, console::MessageSink& messages) {
  PrintJob job = loadedLabelJob(messages);
  return printJob(job, labelName, labelAlreadySent);
}

int printJob(PrintJob& job, std::string_view labelName, int labelAlreadySent) {
  const int result = runJob(job, labelName, labelAlreadySent);
  if (result == 0) noteJobFailed();
  return result;
}

namespace {

int runJob(PrintJob& run, std::string_view labelName, int labelAlreadySent) {
  label::LabelDefinition& def = run.label;
  JobState& job = run.state;
  RestartMark& mark = job.restartMark;
  const int32_t across = std::max<int32_t>(def.HorzNumber, 1);
  // The template is read for every job, unless the last job said that this one
  // would follow it at once (the records of a data file, where no label is loaded
  // in between): then its bytes and sections serve again.
  const bool keep = job.templateKept && job.keptTemplate.maxSections == across &&
                    (job.keptTemplate.labelName == labelName ||
                     job.keptTemplate.name == text::lowerCase(templateFileName(labelName)));
  job.templateKept = 0;
  if (!keep && !loadTemplate(job.keptTemplate, labelName, across, run.messages)) {
    releaseTemplate(job.keptTemplate);
    console::showMessage(run.messages, kTemplateMissing);
    return 0;
  }
  TemplateFile& tpt = job.keptTemplate;
  tpt.messages = &run.messages;
  struct EndOfJob {
    JobState& job;
    ~EndOfJob() {
      job.templateKept = job.jobsFollow;
      job.keptTemplate.messages = nullptr;  // the job's sink ends with it
      if (!job.templateKept) releaseTemplate(job.keptTemplate);
    }
  } endOfJob{job};

  // However the job ends, the label keeps the quantity text it was left with: a
  // database quantity source that finds no value falls back on it next time.
  struct LeaveQuantityText {
    PrintJob& job;
    ~LeaveQuantityText() { job.label.quantityText = job.quantityText; }
  } leaveQuantityText{run};
  run.quantityText = def.quantityText;
  int32_t quantity = takeQuantityText(run);
  const sources::DatabaseState& db = run.database;
  if (db.wildcardJob) {
    def.renderEachLabel = 1;
    quantity = db.wildcardCount;
  }
  if (quantity < 1) {
    showNothingToPrint();
    return 1;
  }
  const int32_t repeat = std::max<int32_t>(def.Repeat, 1);
  const int32_t total =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(quantity) * repeat, INT32_MAX));
  const int32_t distinct = total / repeat;
  if (run.settings.maxLabels > 0 && refuseOverMaxLabels(run, labelName, quantity, total)) {
    return 0;
  }
  if (refuseJobFileAsInputOnce(job.inputsChecked, run.settings, run.messages, labelName, keep))
    return 0;
  job.jobLabelCount = total;
  job.passSequence = 0;
  // The job's serial numbers are taken from their files before anything can print
  // them: a job killed half way leaves its numbers behind it, never to be printed
  // again. A job that cannot have its numbers does not print.
  if (!sources::reserveSerialNumbers(run.serials, def, distinct, run.messages)) return 0;
  learnRenderEachLabel(run, tpt.commandFieldNames);
  if (def.renderEachLabel) run.quantityText = "1";
  bool remainder = false;
  if (!def.renderEachLabel && !db.wildcardJob) {
    setDecimal(run.quantityText, std::max<int32_t>(total / across, 1));
    remainder = total % across != 0;
  }

  const std::vector<TemplateSection>& sections = tpt.sections;
  // A template without a single section header has nothing a printer could take.
  if (sections.empty()) {
    sources::releaseSerialNumbers(run.serials, def);
    console::showMessage(run.messages, kTemplateMissing);
    return 0;
  }
  // The first job of a label never starts a pass at a mark found in an earlier
  // label's template, whether or not its loader forgot the mark: that position
  // means nothing in this template.
  if (!labelAlreadySent) mark.valid = 0;
  const int first = findSection(sections, std::min(total, across));
  if (first != mark.sectionIndex) mark.valid = 0;
  const int64_t firstLength = sections[static_cast<std::size_t>(first)].length;
  output::setJobLabels(run.output, distinct);
  if (!output::openPrinterOutput(run.output, run.settings, def.portIndex,
                                 static_cast<int32_t>(std::min<int64_t>(firstLength, INT32_MAX)),
                                 run.messages)) {
    sources::releaseSerialNumbers(run.serials, def);
    return 0;
  }

  int result = 1;
  bool stopped = false;
  int64_t printed = 0;
  while (printed < total) {
    job.passSequence = static_cast<int32_t>(printed);
    const int32_t left = static_cast<int32_t>(total - printed);
    const int index = printed == 0 ? first : findSection(sections, std::min(left, across));
    if (index != mark.sectionIndex) mark.valid = 0;
    const TemplateSection& section = sections[static_cast<std::size_t>(index)];
    // The set-up part before the restart mark goes once per label; a label with
    // graphics sends it again at the start of every job (the graphics are
    // downloaded there).
    const bool restart =
        mark.valid && (!def.hasGraphics || printed != 0) && (labelAlreadySent || printed > 0);
    const int64_t start = restart ? mark.position : section.start;
    const int32_t progressTotal = static_cast<int32_t>(std::min<int64_t>(
        restart ? section.start + section.length - mark.position : section.length, INT32_MAX));
    const int r = walkPass(run, tpt, start, index, static_cast<int32_t>(printed), progressTotal);
    // The pass's labels go to the printer now, whatever comes next.
    if (r == CommandFailed || !output::flushPrinterOutput(run.output)) {
      result = 0;
      break;
    }
    if (r == CommandStopJob) break;
    if (def.renderEachLabel) {
      printed += across;
    } else if (remainder && total >= across && printed == 0) {
      // The last, partly filled row is printed once from its own section.
      printed = static_cast<int64_t>(across) * (total / across);
      run.quantityText = "1";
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

  // Database counts move on after the job: its labels go to the kernel first, so that
  // a run killed in between has printed every label it counted. Serial numbers need
  // no such hand-over: they were reserved before the job began.
  output::setHandOverAtEnd(run.output, countsAfterJob(def) ? 1 : 0);
  // The labels begun count: each distinct label is Repeat copies.
  const int32_t counted =
      stopped ? static_cast<int32_t>((std::min<int64_t>(printed, total) + repeat - 1) / repeat)
              : distinct;
  output::setJobLabels(run.output, counted);
  // A job whose bytes did not all reach the job file failed.
  const bool walked = result != 0;
  if (!output::closePrinterOutput(run.output, result)) result = 0;
  // The labels whose passes were sent reached the printer; a job refused as a whole
  // when it was complete (a print queue whose lp failed, a job file not written out)
  // delivered none.
  if (result != 0 || !walked) job.labelsSent += std::min<int64_t>(printed, total);
  sources::settleSerialNumbers(run.serials, def, counted, run.messages);
  // Jobs that a failed write cut out of the job file printed nothing: their numbers
  // are given back, so that the serial files end where the labels in the file lead.
  if (const int64_t dropped = output::takeDroppedJobLabels(run.output)) {
    sources::returnUnprintedSerialNumbers(run.serials, def, dropped);
  }
  sources::writeBackDatabaseFields(
      run.database, def, stopped ? static_cast<int32_t>(std::min<int64_t>(printed, total)) : total,
      run.messages);
  setDecimal(run.quantityText, total);
  return result;
}

}  // namespace

}  // namespace render

#include "formula/evaluate.h"

#include <algorithm>
#include <cstdint>

#include "barcode/barcode_text.h"
#include "barcode/check_digits.h"
#include "barcode/human_readable.h"
#include "console/messages.h"
#include "console/text.h"
#include "formula/date_format.h"
#include "formula/function_table.h"
#include "formula/values.h"
#include "label/label_model.h"
#include "label/printer_family.h"
#include "label/value_text.h"
#include "sources/serial_numbers.h"

namespace formula {

namespace {

// The names of the character codes 0 to 31 as formulas write them. Code 17 is
// "<dcl>", 12 "<np>" and 26 "<eof>", as the label designer has always spelt them.
constexpr std::string_view ControlCharacterNames[32] = {
    "<nul>", "<soh>", "<stx>", "<etx>", "<eot>", "<enq>", "<ack>", "<bel>",
    "<bs>",  "<tab>", "<lf>",  "<vt>",  "<np>",  "<cr>",  "<so>",  "<si>",
    "<dle>", "<dcl>", "<dc2>", "<dc3>", "<dc4>", "<nak>", "<syn>", "<etb>",
    "<can>", "<em>",  "<eof>", "<esc>", "<fs>",  "<gs>",  "<rs>",  "<us>"};

// A field source that formulas cannot use.
constexpr int16_t kSourceUnusable = 9;

constexpr int kEnd = -1;

}  // namespace

// What the nested entry point puts aside and gives back.
struct SavedEvaluation {
  std::string_view text;
  std::size_t position = 0;
  int16_t depth = 0;
  int32_t sequence = 0;
  FixedText<20> selfName;
  bool serialSeen = false;
  int16_t firstIncrement = 0;
  int16_t firstRepeat = 1;
  int16_t increment = 0;
  int16_t repeat = 1;
  bool abandoned = false;
};

// The reading of one evaluator: every step works on its state.
struct FormulaReader {
  Evaluator& ev;
  EvaluatorState& s;

  FormulaCall callRecord() const {
    FormulaCall call;
    call.function = s.currentFunction;
    call.sequence = s.sequence;
    call.jobLabelCount = ev.job_.jobLabelCount;
    call.labelName = ev.label_->labelName.view();
    call.messages = ev.messages_;
    return call;
  }

  int peek() {
    return s.position < s.text.size() ? static_cast<unsigned char>(s.text[s.position]) : kEnd;
  }

  int peekAt(std::size_t offset) {
    const std::size_t p = s.position + offset;
    return p < s.text.size() ? static_cast<unsigned char>(s.text[p]) : kEnd;
  }

  void advance(std::size_t n = 1) { s.position = std::min(s.position + n, s.text.size()); }

  // " ", "+" and "&" join terms; they are passed over before every term.
  bool isSeparator(int c) { return c == ' ' || c == '+' || c == '&'; }

  void skipSeparators() {
    while (isSeparator(peek())) advance();
  }

  void skipBlanks() {
    while (peek() == ' ') advance();
  }

  bool isOperatorStart(int c) { return c == '=' || c == '<' || c == '>'; }

  bool endsName(int c) {
    return c == kEnd || c == ' ' || c == '+' || c == '&' || c == '(' || c == ')' || c == ',' ||
           c == '=' || c == '<' || c == '>';
  }

  void setRenderEachLabel() { ev.findings_.renderEachLabel = true; }

  // Moves past the expected punctuation c after blanks. Otherwise message 307 with c,
  // moves past the unexpected character anyway and returns false.
  bool expect(char c) {
    skipBlanks();
    if (peek() == static_cast<unsigned char>(c)) {
      advance();
      return true;
    }
    console::showMessage(*ev.messages_, 307, {std::string_view(&c, 1)});
    advance();
    return false;
  }

  // Reads one argument as its own level; false when it must not be empty and is.
  bool readArgument(Value& arg, bool mayBeEmpty) {
    readLevel(arg, 3, "");
    if (s.abandoned) return false;
    return mayBeEmpty || !arg.empty();
  }

  // Reads "(", the arguments and ")". For "if" the operator and the right operand
  // follow the left one without commas, and only the operator must not be empty.
  bool readArguments(FormulaArgs& args, int required, int optional, bool ifForm) {
    if (!expect('(')) return false;
    for (int i = 0; i < required; ++i) {
      if (ifForm && (i == 1 || i == 2)) {
        skipBlanks();
      } else if (i > 0 && !expect(',')) {
        return false;
      }
      if (!readArgument(args[i], ifForm && i != 1)) return false;
    }
    for (int j = 0; j < optional; ++j) {
      skipBlanks();
      if (peek() != ',') break;
      advance();
      skipBlanks();
      if (!readArgument(args[required + j], false)) return false;
    }
    return expect(')');
  }

  bool isFormulaVisibleKind(int16_t kind) {
    return kind == label::FieldText || kind == label::FieldBarcode;
  }

  int findReferencedField(std::string_view name) {
    const label::LabelDefinition& def = *ev.label_;
    const int count = std::min<int>(def.fieldCount, static_cast<int>(def.fields.size()));
    for (int i = 0; i < count; ++i) {
      const label::LabelField& f = def.fields[i];
      if (isFormulaVisibleKind(f.FieldKind) && text::equalsIgnoreCase(f.Name.view(), name)) {
        return i;
      }
    }
    return -1;
  }

  bool isActiveField(int index) {
    for (int i = 0; i < s.activeCount; ++i) {
      if (s.activeFields[i] == index) return true;
    }
    return false;
  }

  // The value of a formula field, read as a level of the current evaluation.
  void readFieldFormula(int index, Value& out, std::string_view outputFormat) {
    const label::LabelField& field = ev.label_->fields[index];
    if (isActiveField(index)) {
      // The field refers to itself through other fields.
      console::showMessage(*ev.messages_, 309, {field.Name.view()});
      return;
    }
    if (s.activeCount >= kMaxReferenceDepth) return;
    s.activeFields[s.activeCount++] = index;
    const std::string_view text = s.text;
    const std::size_t position = s.position;
    s.text = field.Value.view();
    s.position = 0;
    readLevel(out, 3, outputFormat);
    s.text = text;
    s.position = position;
    --s.activeCount;
  }

  // The value of a field of kind 0, or the raw value of a barcode field; false when
  // the source cannot be used (message 310 has been shown).
  bool rawFieldValue(int index, Value& out, int32_t amount, std::string_view outputFormat) {
    const label::LabelField& field = ev.label_->fields[index];
    const bool barcode = field.FieldKind == label::FieldBarcode;
    switch (field.SourceType) {
      case label::SourceFormula:
        readFieldFormula(index, out, outputFormat);
        return true;
      case label::SourceDate:
      case label::SourceTime:
        if (barcode) break;
        if (field.SourceType == label::SourceDate) {
          formatDate(ev, out, field.dateFormat, field.Offset.view(), field.Name.view(),
                     field.OffsetUnits);
        } else {
          formatTime(ev, out, field.timeFormat, &field);
        }
        return true;
      case label::SourceSerialFile: {
        sources::SerialValue current;
        if (ev.job_.serials != nullptr) {
          sources::getSerialValue(*ev.job_.serials, field.SerialFile.view(), current,
                                  *ev.messages_);
        } else {
          sources::SerialSession alone;
          sources::getSerialValue(alone, field.SerialFile.view(), current, *ev.messages_);
        }
        out = amount == 0
                  ? current
                  : label::textIncrement(current.view(), amount, ev.label_->IncrementMethod);
        return true;
      }
      case kSourceUnusable:
        break;
      default:
        out = amount == 0
                  ? field.Value
                  : label::textIncrement(field.Value.view(), amount, ev.label_->IncrementMethod);
        return true;
    }
    console::showMessage(*ev.messages_, 310, {field.Name.view()});
    out.clear();
    return false;
  }

  // Barcode types whose value is shown without a check character appended.
  bool appendsNoCheck(int type) {
    return type == 1 || type == 3 || type == 9 || type == 11 || (type >= 24 && type <= 33) ||
           type >= 35;
  }

  // A name that no call took: a field's value, a numeric literal, or "".
  void evaluateFieldReference(std::string_view name, Value& out, int mode,
                              std::string_view outputFormat) {
    out.clear();
    const int index = findReferencedField(name);
    if (index < 0) {
      if (isNumericView(name)) out = name;
      return;
    }
    const label::LabelField& field = ev.label_->fields[index];
    if (text::equalsIgnoreCase(field.Name.view(), s.selfName.view())) {
      console::showMessage(*ev.messages_, 309, {name});
      return;
    }
    s.increment = field.Increment;
    s.repeat = field.Repeat;
    const int64_t repeat = field.Repeat < 1 ? 1 : field.Repeat;
    int64_t amount = (static_cast<int64_t>(s.sequence) / repeat) * field.Increment;
    amount = std::clamp<int64_t>(amount, INT32_MIN, INT32_MAX);
    Value raw;
    if (!rawFieldValue(index, raw, static_cast<int32_t>(amount), outputFormat)) return;
    if (field.FieldKind != label::FieldBarcode || mode == label::FieldBarcode) {
      out = raw;
      return;
    }
    label::LabelField copy = field;
    copy.Value = raw;
    if (outputFormat.empty()) {
      barcode::BarcodeText printed;
      barcode::humanReadableText(*ev.label_, printed, copy);
      out = printed.view();
      return;
    }
    out = raw;
    if (!appendsNoCheck(copy.BarcodeType)) {
      barcode::CheckText check;
      out.append(barcode::computeCheckCharacter(*ev.label_, copy, check).view());
    }
  }

  // The substring form NAME(start[, count]): the characters of the field's value as
  // "substr" takes them. Returns true when the field's value was not empty.
  bool readSubstringForm(std::string_view name, Value& out) {
    FormulaArgs args{};
    if (!readArguments(args, 1, 1, false)) return false;
    Value whole;
    evaluateFieldReference(name, whole, 3, "");
    if (whole.empty()) return false;
    const int16_t function = s.currentFunction;
    s.currentFunction = kSubstrFunction;
    FormulaArgs cut{};
    cut[0] = whole;
    cut[1] = args[0];
    cut[2] = args[1].empty() ? Value("1") : args[1];
    cut.call = callRecord();
    out.clear();
    if (FormulaFunctionTable[s.currentFunction].handler(cut, out) != 1) out.clear();
    if (cut.rendersEachLabel) setRenderEachLabel();
    s.currentFunction = function;
    return true;
  }

  // Evaluates a name term: a call of a built-in function, the substring form, a field
  // reference or a numeric literal.
  void evaluateName(std::string_view name, Value& out, int mode, std::string_view outputFormat) {
    out.clear();
    if (name.empty()) {
      // Only a "(" ends a name before its first character; passing over it keeps
      // the reading going forward, so "(1)" reads as 1.
      advance();
      return;
    }
    bool called = false;
    const int index = findFormulaFunction(name);
    if (index >= 0) {
      const FormulaFunction& function = FormulaFunctionTable[index];
      FormulaArgs args{};
      const bool ifForm = index == kIfFunction;
      if (readArguments(args, function.required, function.optional, ifForm)) {
        s.currentFunction = static_cast<int16_t>(index);
        args.call = callRecord();
        called = function.handler(args, out) == 1;
        if (args.rendersEachLabel) setRenderEachLabel();
        if (!called) out.clear();
      }
    }
    if (s.abandoned) return;
    if (!called) {
      skipSeparators();
      if (peek() == '(') called = readSubstringForm(name, out);
      if (s.abandoned) return;
    }
    if (called) {
      if (s.serialSeen) setRenderEachLabel();
      skipSeparators();
      return;
    }
    evaluateFieldReference(name, out, mode, outputFormat);
  }

  // After a name term: a second serial field with another increment or repeat, or
  // anything following one, means that labels no longer follow one field's steps.
  void trackSerials() {
    if (!s.serialSeen) {
      if (s.increment != 0) {
        s.firstIncrement = s.increment;
        s.firstRepeat = s.repeat;
        s.serialSeen = true;
      }
    } else if (s.increment != s.firstIncrement || s.repeat != s.firstRepeat) {
      setRenderEachLabel();
    }
    if (s.depth > 1 && label::isFamilyPE(*ev.label_)) setRenderEachLabel();
  }

  void readLiteral(Value& out) {
    advance();
    const std::size_t close = s.text.find('"', s.position);
    const std::size_t end = close == std::string_view::npos ? s.text.size() : close;
    out.append(s.text.substr(s.position, end - s.position));
    s.position = end;
    advance();
    skipSeparators();
    s.increment = 0;
    s.repeat = 1;
    if (s.serialSeen) setRenderEachLabel();
  }

  // At a "<": the position of the ">" that closes a control character name, or npos
  // when the "<" is a comparison operator.
  std::size_t controlNameEnd() {
    if (peekAt(1) == '>') return std::string_view::npos;
    const std::size_t close = s.text.find('>', s.position + 1);
    if (close == std::string_view::npos) return close;
    std::string_view inner = s.text.substr(s.position + 1, close - s.position - 1);
    while (!inner.empty() && inner.front() == ' ') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
    if (inner.empty()) return close;
    for (std::string_view known : ControlCharacterNames) {
      if (known.find(inner) != std::string_view::npos) return close;
    }
    return std::string_view::npos;
  }

  // Reads the control character name ending at close. Returns false when it is none
  // of the 32 names (the whole formula is then abandoned).
  bool readControlName(Value& out, std::size_t close) {
    const std::string_view written = s.text.substr(s.position, close - s.position + 1);
    s.position = close;
    advance();
    skipSeparators();
    for (int code = 0; code < 32; ++code) {
      if (text::equalsIgnoreCase(written, ControlCharacterNames[code])) {
        if (code != 0) out.push_back(static_cast<char>(code));
        s.increment = 0;
        s.repeat = 1;
        return true;
      }
    }
    return false;
  }

  void readOperator(Value& out) {
    const int c = peek();
    const int next = peekAt(1);
    std::size_t length = 1;
    if ((c == '>' && next == '=') || (c == '<' && (next == '=' || next == '>'))) length = 2;
    out.assign(s.text.substr(s.position, length));
    advance(length);
    skipSeparators();
  }

  // One level: terms up to the end of the text, ")", "," or a comparison operator.
  void readLevel(Value& out, int mode, std::string_view outputFormat) {
    out.clear();
    if (s.levelsOpen >= kMaxLevels) {
      s.abandoned = true;
      return;
    }
    ++s.levelsOpen;
    ++s.depth;
    s.increment = 0;
    s.repeat = 1;
    while (!s.abandoned) {
      skipSeparators();
      const int c = peek();
      if (c == kEnd || c == ')' || c == ',') break;
      if (c == '"') {
        readLiteral(out);
        continue;
      }
      if (c == '<') {
        const std::size_t close = controlNameEnd();
        if (close != std::string_view::npos) {
          if (!readControlName(out, close)) s.abandoned = true;
          continue;
        }
      }
      if (isOperatorStart(c)) {
        readOperator(out);
        break;
      }
      const std::size_t start = s.position;
      while (!endsName(peek())) advance();
      const std::string_view name = s.text.substr(start, s.position - start);
      Value term;
      evaluateName(name, term, mode, outputFormat);
      if (s.abandoned) break;
      out.append(term.view());
      trackSerials();
      skipSeparators();
      if (isOperatorStart(peek())) break;
    }
    --s.depth;
    --s.levelsOpen;
  }

  SavedEvaluation saveEvaluation() {
    SavedEvaluation saved;
    saved.text = s.text;
    saved.position = s.position;
    saved.depth = s.depth;
    saved.sequence = s.sequence;
    saved.selfName = s.selfName;
    saved.serialSeen = s.serialSeen;
    saved.firstIncrement = s.firstIncrement;
    saved.firstRepeat = s.firstRepeat;
    saved.increment = s.increment;
    saved.repeat = s.repeat;
    saved.abandoned = s.abandoned;
    return saved;
  }

  void restoreEvaluation(const SavedEvaluation& saved) {
    s.text = saved.text;
    s.position = saved.position;
    s.depth = saved.depth;
    s.sequence = saved.sequence;
    s.selfName = saved.selfName;
    s.serialSeen = saved.serialSeen;
    s.firstIncrement = saved.firstIncrement;
    s.firstRepeat = saved.firstRepeat;
    s.increment = saved.increment;
    s.repeat = saved.repeat;
    s.abandoned = saved.abandoned;
  }

  // A top-level evaluation on the present state (depth 0).
  void evaluateTop(Value& out, std::string_view formulaText, int mode, int32_t sequence,
                   std::string_view outputFormat, std::string_view selfName) {
    s.text = formulaText;
    s.position = 0;
    s.depth = 0;
    s.selfName = selfName;
    s.serialSeen = false;
    s.firstIncrement = 0;
    s.firstRepeat = 1;
    s.sequence = sequence;
    s.abandoned = false;
    readLevel(out, mode, outputFormat);
    if (s.abandoned) out.clear();
    s.depth = 0;
  }

  // Runs a top-level evaluation inside another one, which is put aside and resumes
  // unchanged. A nesting deeper than kSavedLevels yields "".
  void evaluateInside(Value& out, std::string_view formulaText, int mode, int32_t sequence,
                      std::string_view outputFormat, std::string_view selfName) {
    out.clear();
    if (s.savedCount >= kSavedLevels) return;
    ++s.savedCount;
    const SavedEvaluation saved = saveEvaluation();
    evaluateTop(out, formulaText, mode, sequence, outputFormat, selfName);
    restoreEvaluation(saved);
    --s.savedCount;
  }
};

Evaluator::Evaluator(const label::LabelDefinition& label, console::MessageSink& messages,
                     const JobCounters& job, bool quiet)
    : label_(&label), messages_(&messages), job_(job), quiet_(quiet) {}

void Evaluator::evaluateFormula(Value& out, std::string_view formulaText, int mode,
                                int32_t sequence, std::string_view outputFormat,
                                std::string_view selfName) {
  console::MessageSilence silence(quiet_);
  FormulaReader reader{*this, state_};
  if (state_.levelsOpen > 0) {
    // Called while a formula is being evaluated (a formatting step that evaluates
    // one of its own): it must not disturb the evaluation in progress.
    reader.evaluateInside(out, formulaText, mode, sequence, outputFormat, selfName);
    return;
  }
  state_.activeCount = 0;
  state_.savedCount = 0;
  reader.evaluateTop(out, formulaText, mode, sequence, outputFormat, selfName);
}

void Evaluator::evaluateNestedFormula(Value& out, std::string_view formulaText,
                                      std::string_view selfName) {
  console::MessageSilence silence(quiet_);
  FormulaReader reader{*this, state_};
  if (state_.levelsOpen == 0) {
    state_.activeCount = 0;
    state_.savedCount = 0;
  }
  reader.evaluateInside(out, formulaText, 0, job_.passSequence, "", selfName);
}

Findings evaluateFormula(Value& out, std::string_view formulaText, int mode, int32_t sequence,
                         std::string_view outputFormat, std::string_view selfName,
                         const JobCounters& job, const label::LabelDefinition& label,
                         console::MessageSink& messages) {
  Evaluator evaluator(label, messages, job);
  evaluator.evaluateFormula(out, formulaText, mode, sequence, outputFormat, selfName);
  return evaluator.findings();
}

}  // namespace formula

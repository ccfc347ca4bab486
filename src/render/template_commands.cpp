/*
 * Turns the text of a template command into bytes for the printer. The text is split at its colons
 * once, and the closing delimiter picks the handler. Handlers that need a field look it up by
 * name; those for its value, length, check character and position build the value for one label's
 * sequence number and apply the serial increment to it. The position and graphic handlers also
 * leave the coordinate offset in the job state, even when they send nothing. The result of each
 * handler tells whether the pass goes on, the job fails or the job stops.
 */
#include "render/template_commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "barcode/check_digits.h"
#include "barcode/hibc.h"
#include "barcode/human_readable.h"
#include "formula/date_format.h"
#include "graphics/graphic_job.h"
#include "label/label_model.h"
#include "label/value_text.h"
#include "output/printer_output.h"
#include "render/coordinates.h"
#include "render/field_value.h"
#include "render/job_state.h"
#include "render/label_values.h"
#include "render/paragraph.h"
#include "render/print_job.h"
#include "render/template_codes.h"

namespace render {

namespace {

// Sent in place of a length or check character when the label has no such field. The field value
// and position commands stop the job in that case, and the graphic command sends nothing and goes
// on.
constexpr std::string_view kMissingField = "XXXXXXXXXX";

// A command's parts as the commands read them: the text and where its parts lie.
struct Parts {
  std::string_view text;
  // A reference, so the split result has to outlive the command that reads it.
  const CommandParts& found;
  std::size_t size() const { return found.count; }
};

std::string_view part(const Parts& parts, std::size_t i) {
  // The count can exceed kKept, so both limits are tested. A part that was left out reads as empty
  // text, and as 0 in number(), which is how trailing parts become optional.
  if (i >= parts.found.count || i >= CommandParts::kKept) return {};
  return parts.text.substr(parts.found.from[i], parts.found.length[i]);
}

// The leading decimal number of part i; 0 when there is none.
long number(const Parts& parts, std::size_t i) {
  if (i >= parts.found.count || i >= CommandParts::kKept) return 0;
  return parts.found.number[i];
}

// The leading decimal integer of a part (white space before it and a sign allowed),
// held within 32 bits, as strtol reads it.
long leadingInteger(std::string_view s) {
  // Most parts are a single digit.
  if (s.size() == 1 && s[0] >= '0' && s[0] <= '9') return s[0] - '0';
  std::size_t i = 0;
  // The range from tab to carriage return also covers line feed, vertical tab and form feed, the
  // white space that strtol skips.
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < s.size() && space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Once the value is past the 32-bit range further digits are passed over, so it cannot
    // overflow 64 bits. "99999999999" stops growing at 9999999999 and is clamped to 2147483647.
    if (value <= int64_t{INT32_MAX} + 1) value = value * 10 + (s[i] - '0');
  }
  if (negative) value = -value;
  return static_cast<long>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The leading decimal real number of a part: sign, digits, a point and digits.
double leadingReal(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::string number;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) number.push_back(s[i++]);
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') number.push_back(s[i++]), digits = true;
  if (i < s.size() && s[i] == '.') {
    number.push_back(s[i++]);
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') number.push_back(s[i++]), digits = true;
  }
  // A lone sign or point has no digits and gives 0. An exponent is not collected, so "1e3" reads
  // as 1.
  return digits ? std::strtod(number.c_str(), nullptr) : 0.0;
}

int send(std::string_view bytes, const CommandContext& context) {
  return output::printerPutString(context.job->output, bytes, context.done, context.total)
             ? CommandDone
             : CommandFailed;
}

// The pointer leads into the label's own fields, so handlers copy the field before they run
// anything that may change the label.
const label::LabelField* fieldNamed(const label::LabelDefinition& def, std::string_view name) {
  const int index = label::findField(def, name);
  if (index < 0) return nullptr;
  return &def.fields[static_cast<std::size_t>(index)];
}

bool endsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         text::equalsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

// The value that the field value command takes before its mask: the printed form
// of an HIBC barcode for its "_HR1" companion, the composed HIBC data, a date or
// time formatted afresh, or the raw value.
WorkValue commandValue(const PrintJob& job, std::string_view name, const label::LabelField& field,
                       int32_t sequence) {
  // The companion's name is one leading character, the barcode field's name and "_HR1":
  // "HCODE_HR1" has 9 characters, and the 4 from index 1 give "CODE". When that field is missing
  // or is no HIBC field, the companion is treated like any other field.
  if (endsWithIgnoreCase(name, "_HR1") && name.size() > 5) {
    const label::LabelField* code = fieldNamed(job.label, name.substr(1, name.size() - 5));
    if (code != nullptr && code->HIBCType != 0) {
      // Composing writes into the field it is handed, so it works on a copy and the label keeps
      // its parts for the next label.
      label::LabelField copy = *code;
      composeHibcField(job, copy, sequence);
      barcode::BarcodeText readable;
      barcode::humanReadableText(job.label, readable, copy);
      return WorkValue(readable.view());
    }
  }
  if (field.HIBCType != 0) {
    label::LabelField copy = field;
    composeHibcField(job, copy, sequence);
    return WorkValue(copy.Value.view());
  }
  if (field.SourceType == label::SourceDate) {
    formula::Evaluator evaluator(job.label, job.messages, job.counters());
    // The formatter gets the stored value to start from and replaces it in place.
    formula::FormatText out = field.Value.view();
    formula::formatDate(evaluator, out, field.dateFormat, field.Offset.view(), field.Name.view(),
                        field.OffsetUnits);
    // What the evaluation found is handed back to the label, since the evaluator lives only for
    // this one value.
    noteFindings(job.label, evaluator.findings());
    return WorkValue(out.view());
  }
  if (field.SourceType == label::SourceTime) {
    formula::Evaluator evaluator(job.label, job.messages, job.counters());
    formula::FormatText out = field.Value.view();
    formula::formatTime(evaluator, out, field.timeFormat, &field);
    noteFindings(job.label, evaluator.findings());
    return WorkValue(out.view());
  }
  return rawFieldValue(job, field, sequence);
}

// The raw value with its serial increment, as the value length, check character
// and position commands take it.
WorkValue incrementedValue(const PrintJob& job, const label::LabelField& field, int32_t sequence) {
  WorkValue value = rawFieldValue(job, field, sequence);
  applySerialIncrement(job, field, sequence, value);
  return value;
}

std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A typed or fixed value is only read on the way to the printer; the other sources
// evaluate something (a formula, a date, a serial file, HIBC parts) that may reach
// back into the label while it runs.
bool readInPlace(std::string_view name, const label::LabelField& field) {
  return (field.SourceType == label::SourceFixed || field.SourceType == label::SourceKeyboard) &&
         field.HIBCType == 0 && !endsWithIgnoreCase(name, "_HR1");
}

// Parts are name, Code 128 flag, FNC1 flag, sequence, then a line number only for a field of
// several lines, then an optional start and length. The steps build on each other: the mask shapes
// the whole value, the paragraph line is taken from the masked text, the cut from that line, and
// the serial increment works on what is left. Preparing for the printer comes last, so that no
// later step cuts or counts in the prepared text.
int sendFieldValue(const label::LabelField& field, const Parts& parts,
                   const CommandContext& context) {
  const std::string_view name = part(parts, 0);
  const long code128Flag = number(parts, 1);
  const long fnc1Flag = number(parts, 2);
  const int32_t sequence = labelSequence(context.printed, number(parts, 3));
  std::size_t next = 4;
  long line = 0;
  if (field.MaxLines > 1) line = number(parts, next++);

  WorkValue value = commandValue(*context.job, name, field, sequence);
  if (!field.OutputFormat.empty()) value = applyOutputMask(field.OutputFormat.view(), value.view());
  if (field.MaxLines > 1) {
    value = paragraphLine(context.job->label, context.job->messages, value.view(), field.Font,
                          static_cast<int>(line), field.LineWidth, field.WordWrap);
  }
  // The start counts from 0: start 2 and length 3 make "CDE" of "ABCDEFG". Negative numbers count
  // as 0, a start past the end gives an empty value, and so does a start without a length.
  if (parts.size() > next) {
    const long start = std::max(0L, number(parts, next));
    const long length = std::max(0L, number(parts, next + 1));
    const std::string_view v = value.view();
    const std::size_t from = std::min(v.size(), static_cast<std::size_t>(start));
    value = v.substr(from, static_cast<std::size_t>(length));
  }
  applySerialIncrement(*context.job, field, sequence, value);
  prepareForPrinter(*context.job, field, code128Flag, fnc1Flag, value);
  return send(value.view(), context);
}

int fieldValue(const Parts& parts, const CommandContext& context) {
  const label::LabelField* found = fieldNamed(context.job->label, part(parts, 0));
  if (found == nullptr) return CommandStopJob;
  if (readInPlace(part(parts, 0), *found)) return sendFieldValue(*found, parts, context);
  // A copy: evaluating formulas and serial values may reach back into the label.
  const label::LabelField field = *found;
  return sendFieldValue(field, parts, context);
}

// Parts are name, width, extra and sequence. The extra is added to the number of characters: a
// value of 6 characters with extra 2 and width 4 sends "0008". A width of 0 or 1 asks for no
// filling.
int valueLength(const Parts& parts, const CommandContext& context) {
  const label::LabelField* found = fieldNamed(context.job->label, part(parts, 0));
  if (found == nullptr) return send(kMissingField, context);
  const label::LabelField field = *found;
  const long width = number(parts, 1);
  const long extra = number(parts, 2);
  const int32_t sequence = labelSequence(context.printed, number(parts, 3));
  const WorkValue value = incrementedValue(*context.job, field, sequence);
  // Added in 64 bits, because the extra may be as large as a 32-bit number allows.
  const int64_t length = static_cast<int64_t>(value.size()) + extra;
  const int fill = width > 1 ? static_cast<int>(std::min(width, 255L)) : 0;
  return send(label::zeroFilledNumber(length, fill).view(), context);
}

int checkCharacter(const Parts& parts, const CommandContext& context) {
  const label::LabelField* found = fieldNamed(context.job->label, part(parts, 0));
  if (found == nullptr) return send(kMissingField, context);
  const label::LabelField field = *found;
  const int32_t sequence = labelSequence(context.printed, number(parts, 2));
  // The check character is computed on an otherwise zeroed field that holds just the incremented
  // value and the barcode type from the command, so the type stored in the label's field plays no
  // part.
  label::LabelField scratch{};
  scratch.Value = incrementedValue(*context.job, field, sequence).view();
  scratch.BarcodeType = static_cast<int16_t>(number(parts, 1));
  barcode::CheckText check;
  barcode::computeCheckCharacter(context.job->label, scratch, check);
  return send(check.view(), context);
}

// Parts are name, coordinate offset, sequence and, for a field of several lines, the line number.
// The value is needed because the coordinate is worked out from the text that will stand there.
int position(const Parts& parts, const CommandContext& context) {
  const label::LabelField* found = fieldNamed(context.job->label, part(parts, 0));
  if (found == nullptr) return CommandStopJob;
  const label::LabelField field = *found;
  JobState& job = context.job->state;
  // Stored before anything can return early, so the offset holds for the job even when a barcode
  // field sends nothing here.
  job.coordinateOffset = leadingReal(part(parts, 1));
  const int32_t sequence = labelSequence(context.printed, number(parts, 2));
  WorkValue value = rawFieldValue(*context.job, field, sequence);
  if (field.MaxLines > 1) {
    const long line = number(parts, 3);
    value = paragraphLine(context.job->label, context.job->messages, value.view(), field.Font,
                          static_cast<int>(line), field.LineWidth + 1, field.WordWrap);
  }
  applySerialIncrement(*context.job, field, sequence, value);
  label::PrinterSettings printer;
  // Comes before the barcode test, so missing printer settings fail the job for a barcode field
  // too.
  if (!label::getPrinter1Settings(context.job->label, printer, context.job->messages)) {
    return CommandFailed;
  }
  // A barcode's position is written by the template itself: nothing to send.
  if (field.FieldKind == label::FieldBarcode) return CommandDone;
  const WorkValue coordinate = coordinateText(context.job->label, context.job->messages, field,
                                              value.view(), printer, job.coordinateOffset);
  if (printer.xyFormatType == 1) {
    // Binary coordinates are sent as a block: they may hold a zero byte. The block
    // never reaches past the coordinate's own bytes.
    const std::size_t length = std::min(
        coordinate.size(), static_cast<std::size_t>(std::max<int>(printer.xyZeroPadded, 0)));
    // For binary coordinates xyZeroPadded is the number of bytes to send: with 4 and a coordinate
    // of 2 bytes, 2 are sent. A negative setting is raised to 0 first, as it would turn into a
    // huge count when made unsigned.
    const auto* bytes = reinterpret_cast<const uint8_t*>(coordinate.data());
    return output::printerPutBlock(context.job->output, bytes, length, context.done, context.total)
               ? CommandDone
               : CommandFailed;
  }
  return send(coordinate.view(), context);
}

// Parts are action, image number, field name and coordinate offset, so the name stands third here
// and not first.
int graphic(const Parts& parts, const CommandContext& context) {
  PrintJob& job = *context.job;
  job.state.coordinateOffset = leadingReal(part(parts, 3));
  const label::LabelField* found = fieldNamed(job.label, part(parts, 2));
  if (found == nullptr) return CommandDone;
  // The trimmed name, the added extension and the changed corners stay in this copy; the label's
  // field is left as it was.
  label::LabelField copy = *found;
  copy.Value = trimmed(copy.Value.view());
  if (copy.Value.empty()) {
    // Without an image name the end is moved onto the origin, which leaves an area of no size.
    copy.xEnd = copy.xOrigin;
    copy.yEnd = copy.yOrigin;
  } else if (copy.Value.view().find('.') == std::string_view::npos) {
    // A name without a dot gets the default extension, so "LOGO" becomes "LOGO.pcx".
    copy.Value.append(".pcx");
  }
  job.label.hasGraphics = 1;
  const int action = static_cast<int>(number(parts, 0));
  const int image = static_cast<int>(number(parts, 1));
  const graphics::GraphicJob graphicJob{job.label, job.settings, job.messages, job.output,
                                        job.state.coordinateOffset};
  return graphics::sendFieldGraphic(graphicJob, copy, image, action) ? CommandDone : CommandFailed;
}

}  // namespace

// There is at least one part, even for an empty text, and empty parts keep their place: "A::3"
// gives three parts with the lengths 1, 0 and 1 and the numbers 0, 0 and 3. The offsets refer to
// this text, so the result is of use only together with it.
CommandParts splitCommandParts(std::string_view text) {
  CommandParts parts;
  std::size_t start = 0;
  for (;;) {
    const void* colon =
        text.size() > start ? std::memchr(text.data() + start, ':', text.size() - start) : nullptr;
    const std::size_t end =
        colon != nullptr ? static_cast<std::size_t>(static_cast<const char*>(colon) - text.data())
                         : text.size();
    if (parts.count < CommandParts::kKept) {
      parts.from[parts.count] = static_cast<uint32_t>(start);
      parts.length[parts.count] = static_cast<uint32_t>(end - start);
      parts.number[parts.count] = leadingInteger(text.substr(start, end - start));
    }
    // Counts parts beyond kKept as well, so readers have to check the index against both.
    ++parts.count;
    if (colon == nullptr) return parts;
    start = end + 1;
  }
}

int speedCommand(std::string_view text, const CommandContext& context) {
  const label::LabelDefinition& def = context.job->label;
  const std::string_view setting =
      text::equalsIgnoreCase(text, "HEADTEMP") ? def.Temperature.view() : def.Speed.view();
  // An empty setting fails the job, so that no command goes to the printer with its number
  // missing.
  if (setting.empty()) return CommandFailed;
  return send(setting, context);
}

int quantityCommand(std::string_view text, const CommandContext& context) {
  const FixedText<9>& quantity = context.job->quantityText;
  if (!text.empty() && text[0] == '0') {
    // The text is both mark and width: "06" with the quantity "25" sends "000025". On this path an
    // empty quantity reads as 0 and is sent as zeros, while without a width it fails the job.
    const int width = static_cast<int>(std::min(leadingInteger(text), 255L));
    return send(label::zeroFilledNumber(leadingInteger(quantity.view()), width).view(), context);
  }
  if (quantity.empty()) return CommandFailed;
  return send(quantity.view(), context);
}

int runTemplateCommand(uint8_t closingByte, std::string_view text, const CommandContext& context) {
  if (!isCommandDelimiter(closingByte)) return CommandDone;
  // The split result is a temporary that lives until the call returns, which is long enough for
  // the reference kept in Parts.
  return runTemplateCommand(closingByte, text, splitCommandParts(text), context);
}

int runTemplateCommand(uint8_t closingByte, std::string_view text, const CommandParts& found,
                       const CommandContext& context) {
  // The parts found must come from this same text, since they are offsets into it.
  const Parts parts{text, found};
  switch (closingByte) {
    case tplFieldValue:
      return fieldValue(parts, context);
    case tplValueLength:
      return valueLength(parts, context);
    case tplCheckCharacter:
      return checkCharacter(parts, context);
    case tplSpeed:
      return speedCommand(text, context);
    case tplQuantity:
      return quantityCommand(text, context);
    case tplPosition:
      return position(parts, context);
    case tplGraphic:
      return graphic(parts, context);
    default:
      return CommandDone;
  }
}

}  // namespace render

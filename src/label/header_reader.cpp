#include "label/header_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/messages.h"
#include "console/screen_utils.h"
#include "console/text.h"
#include "label/header_values.h"
#include "label/label_model.h"

namespace label {

namespace {

// The identification and format version that every header this program reads
// carries in its General section.
constexpr int kIdentification = 32320;
constexpr int kVersion = 2;

// The designer's lines are read in pieces of at most this many characters, as the
// terminal's line buffer always held them.
constexpr std::size_t kLineLimit = 198;

// The most entries a label's tables take: well above the largest labels designers
// make (a few hundred fields, a few fonts, one printer), so that a broken or hostile
// header cannot make the tables grow without end. A header with more is refused.
constexpr int kMaxFields = 2000;
constexpr int kMaxFonts = 256;
constexpr int kMaxPrinters = 16;

// Reads a header file line by line through a fixed buffer, so that a file of any
// size is read in bounded memory. CR LF and LF end a line alike; a longer line
// comes in pieces of kLineLimit characters.
struct LineReader {
  std::FILE* file = nullptr;
  std::size_t pos = 0;
  std::size_t len = 0;
  bool atEnd = false;
  int32_t lineNumber = 0;   // line of the piece last returned, from 1
  bool atLineStart = true;  // the next piece begins a line
  char buf[1 << 16];
};

// Keeps at least `want` unread bytes in the buffer unless the file ends first.
void fillReader(LineReader& reader, std::size_t want) {
  if (reader.atEnd || reader.len - reader.pos >= want) return;
  const std::size_t rest = reader.len - reader.pos;
  std::memmove(reader.buf, reader.buf + reader.pos, rest);
  reader.pos = 0;
  reader.len = rest;
  while (!reader.atEnd && reader.len < sizeof reader.buf) {
    const std::size_t n =
        std::fread(reader.buf + reader.len, 1, sizeof reader.buf - reader.len, reader.file);
    reader.len += n;
    if (n == 0) reader.atEnd = true;
    if (reader.len - reader.pos >= want) break;
  }
}

// The next line piece, cut at its first control character; false at the end of
// the file. The view stays valid until the next call.
bool nextLine(LineReader& reader, std::string_view& line) {
  // A piece of kLineLimit characters may be followed by CR LF.
  constexpr std::size_t kWindow = kLineLimit + 2;
  fillReader(reader, kWindow);
  const std::size_t available = reader.len - reader.pos;
  if (available == 0) return false;
  if (reader.atLineStart) ++reader.lineNumber;
  const char* start = reader.buf + reader.pos;
  const std::size_t window = std::min(available, kWindow);
  // One scan finds the cut; the line end is looked for only past a control
  // character that is not the line end itself.
  std::size_t cut = 0;
  while (cut < window && static_cast<unsigned char>(start[cut]) >= 32) ++cut;
  line = std::string_view(start, std::min(cut, kLineLimit));
  std::size_t end = window;  // offset of the line feed; window when none is near
  if (cut < window) {
    if (start[cut] == '\n') {
      end = cut;
    } else if (start[cut] == '\r' && cut + 1 < window && start[cut + 1] == '\n') {
      end = cut + 1;
    } else {
      const void* newline = std::memchr(start + cut, '\n', window - cut);
      if (newline != nullptr)
        end = static_cast<std::size_t>(static_cast<const char*>(newline) - start);
    }
  }
  reader.atLineStart = false;
  if (end < window) {
    std::size_t length = end;
    if (length > 0 && start[length - 1] == '\r') --length;
    reader.pos += length <= kLineLimit ? end + 1 : kLineLimit;
    reader.atLineStart = length <= kLineLimit;
  } else {
    reader.pos += std::min(window, kLineLimit);
  }
  return true;
}

bool isSectionLine(std::string_view line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool beginsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// Key names are compared without regard to letter case; the length test first
// keeps the many comparisons of a large header cheap.
inline bool keyIs(std::string_view key, std::string_view name) {
  return key.size() == name.size() &&
         text::toLowerAscii(static_cast<unsigned char>(key[0])) ==
             text::toLowerAscii(static_cast<unsigned char>(name[0])) &&
         text::equalsIgnoreCase(key, name);
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

enum class SectionKind {
  None,
  General,
  Label,
  Printer,
  Barcode,
  Paragraph,
  Text,
  Graphic,
  Variable,
  Font,
  Unknown
};

SectionKind sectionKind(std::string_view name) {
  if (text::equalsIgnoreCase(name, "General")) return SectionKind::General;
  if (text::equalsIgnoreCase(name, "Label")) return SectionKind::Label;
  if (beginsWith(name, "Printer")) return SectionKind::Printer;
  if (beginsWith(name, "Barcode")) return SectionKind::Barcode;
  if (beginsWith(name, "Paragraph")) return SectionKind::Paragraph;
  if (beginsWith(name, "Text")) return SectionKind::Text;
  if (beginsWith(name, "Graphic")) return SectionKind::Graphic;
  if (beginsWith(name, "Variable")) return SectionKind::Variable;
  if (beginsWith(name, "Font")) return SectionKind::Font;
  return SectionKind::Unknown;
}

// What a key reader makes of a key line.
enum class KeyResult { Accepted, Unknown, Refused };

// The reader's working state for one load.
struct Reader {
  LabelDefinition* def = nullptr;
  console::MessageSink* messages = nullptr;  // where the reader's messages go
  SectionKind kind = SectionKind::None;
  SectionKind previous = SectionKind::None;
  int identification = 0;
  int version = 0;
  int32_t line = 0;  // the line being read
  // The pending barcode parameters of the current field.
  int symbology = -1;
  int check = 0;
  int options = 0;
};

LabelField& currentField(Reader& r) {
  return r.def->fields[r.def->fieldCount - 1];
}
PrinterSettings& currentPrinter(Reader& r) {
  return r.def->printers[r.def->printerCount - 1];
}
FontMetrics& currentFont(Reader& r) {
  return r.def->fonts[r.def->fontCount - 1];
}

// A new field entry with the defaults of the keys that may be absent. The table
// grows with the sections, so object sections without a variable of their own
// need no room reserved for them.
LabelField& newField(Reader& r) {
  LabelDefinition& def = *r.def;
  if (static_cast<std::size_t>(def.fieldCount) < def.fields.size()) {
    def.fields[def.fieldCount] = LabelField{};
  } else {
    def.fields.emplace_back();
  }
  LabelField& field = def.fields[def.fieldCount++];
  field.MaxLength = 5;
  field.Repeat = def.Repeat < 1 ? 1 : def.Repeat;
  field.MaxLines = 1;
  field.WordWrap = 1;
  r.symbology = -1;
  r.check = 0;
  r.options = 0;
  return field;
}

void beginSection(Reader& r, SectionKind kind, std::string_view name) {
  LabelDefinition& def = *r.def;
  r.previous = r.kind;
  r.kind = kind;
  switch (kind) {
    case SectionKind::Variable:
      newField(r);
      break;
    case SectionKind::Barcode:
      if (r.previous != SectionKind::Variable) newField(r);
      currentField(r).FieldKind = FieldBarcode;
      break;
    case SectionKind::Paragraph:
      if (r.previous != SectionKind::Variable) newField(r);
      currentField(r).FieldKind = FieldText;
      break;
    case SectionKind::Text:
      // A Text section after a Paragraph gives that paragraph its font.
      if (r.previous != SectionKind::Variable && r.previous != SectionKind::Paragraph) newField(r);
      currentField(r).FieldKind = FieldText;
      break;
    case SectionKind::Graphic:
      if (r.previous != SectionKind::Variable) newField(r);
      currentField(r).FieldKind = FieldGraphic;
      def.hasGraphics = 1;
      break;
    case SectionKind::Printer: {
      if (static_cast<std::size_t>(def.printerCount) >= def.printers.size()) {
        def.printers.emplace_back();
      }
      PrinterSettings& printer = def.printers[def.printerCount++];
      printer = PrinterSettings{};
      printer.printerNumber = headerInteger(name.substr(7));
      break;
    }
    case SectionKind::Font: {
      if (static_cast<std::size_t>(def.fontCount) >= def.fonts.size()) def.fonts.emplace_back();
      FontMetrics& font = def.fonts[def.fontCount++];
      font = FontMetrics{};
      font.printerNumber = headerInteger(name.substr(4));
      const std::size_t dot = name.rfind('.');
      font.fontNumber = dot == std::string_view::npos ? 0 : headerInteger(name.substr(dot + 1));
      break;
    }
    default:
      break;
  }
}

KeyResult generalKey(Reader& r, std::string_view key, std::string_view value) {
  if (keyIs(key, "Identification")) {
    r.identification = headerInteger(value);
    if (r.identification != kIdentification) {
      std::string message = "Error - Unknown File Identification: ";
      message.append(value);
      r.messages->reportAt(3, 0, message);
      return KeyResult::Refused;
    }
    return KeyResult::Accepted;
  }
  if (keyIs(key, "Version")) {
    r.version = headerInteger(value);
    return r.version == kVersion ? KeyResult::Accepted : KeyResult::Refused;
  }
  if (keyIs(key, "Unit")) {
    r.def->Unit = headerInteger(value);
    return KeyResult::Accepted;
  }
  return KeyResult::Unknown;
}

KeyResult labelKey(Reader& r, std::string_view key, std::string_view value) {
  LabelDefinition& def = *r.def;
  if (keyIs(key, "LabelWidth")) {
    def.LabelWidth = headerLengthToModel(def, headerInteger(value));
  } else if (keyIs(key, "LabelHeight")) {
    def.LabelHeight = headerLengthToModel(def, headerInteger(value));
  } else if (keyIs(key, "HorzNumber")) {
    def.HorzNumber = headerInteger(value);
  } else if (keyIs(key, "HorzGap")) {
    def.HorzGap = headerLengthToModel(def, headerInteger(value));
  } else if (keyIs(key, "Repeat")) {
    const int16_t repeat = headerInteger(value);
    def.Repeat = repeat <= 0 ? 1 : repeat;
  } else if (keyIs(key, "QuantityDatasource")) {
    def.quantitySource = sourceTypeCode(headerInteger(value));
  } else if (keyIs(key, "QuantityDetail")) {
    // Only fixed, formula and database quantities have a detail; a prompted
    // quantity keeps whatever the key says out of the model.
    if (def.quantitySource == SourceFixed || def.quantitySource == SourceFormula ||
        def.quantitySource == SourceDatabase) {
      def.QuantityDetail = value;
      def.quantityDetailLine = r.line;
    }
  } else {
    return KeyResult::Unknown;
  }
  return KeyResult::Accepted;
}

KeyResult printerKey(Reader& r, std::string_view key, std::string_view value) {
  LabelDefinition& def = *r.def;
  PrinterSettings& printer = currentPrinter(r);
  if (keyIs(key, "PrinterType")) {
    def.PrinterType = headerInteger(value);
  } else if (keyIs(key, "PrinterDriver")) {
    def.PrinterDriver = value;
  } else if (keyIs(key, "IncrementMethod")) {
    def.IncrementMethod = headerInteger(value);
    def.renderEachLabel = def.IncrementMethod > 0 ? 1 : 0;
  } else if (keyIs(key, "Port")) {
    const int port = portIndexOf(value);
    if (port < 0) return KeyResult::Refused;
    def.portIndex = static_cast<int16_t>(port);
  } else if (keyIs(key, "Speed")) {
    def.Speed = value;
  } else if (keyIs(key, "Temperature")) {
    def.Temperature = value;
  } else if (keyIs(key, "DPI")) {
    printer.DPI = headerReal(value);
    def.currentDpi = printer.DPI;
  } else if (keyIs(key, "xyUnits")) {
    printer.xyUnits = headerInteger(value);
  } else if (keyIs(key, "xDirection")) {
    printer.xDirection = headerInteger(value);
  } else if (keyIs(key, "yDirection")) {
    printer.yDirection = headerInteger(value);
  } else if (keyIs(key, "xyZeroPadded")) {
    printer.xyZeroPadded = headerInteger(value);
  } else if (keyIs(key, "xyFormatType")) {
    printer.xyFormatType = headerInteger(value);
  } else if (keyIs(key, "xyDecimalPlaces")) {
    printer.xyDecimalPlaces = headerInteger(value);
  } else if (keyIs(key, "xyCornerRotation0")) {
    printer.cornerRotation[Rotate0] = headerInteger(value);
  } else if (keyIs(key, "xyCornerRotation90")) {
    printer.cornerRotation[Rotate90] = headerInteger(value);
  } else if (keyIs(key, "xyCornerRotation270")) {
    printer.cornerRotation[Rotate270] = headerInteger(value);
  } else if (keyIs(key, "xyCornerRotation180")) {
    printer.cornerRotation[Rotate180] = headerInteger(value);
  } else if (keyIs(key, "C128Fnc1")) {
    printer.C128Fnc1 = hexBytes(value);
  } else if (keyIs(key, "C128StartA")) {
    printer.C128StartA = hexBytes(value);
  } else if (keyIs(key, "C128StartB")) {
    printer.C128StartB = hexBytes(value);
  } else if (keyIs(key, "C128StartC")) {
    printer.C128StartC = hexBytes(value);
  } else if (keyIs(key, "C128SwitchA")) {
    printer.C128SwitchA = hexBytes(value);
  } else if (keyIs(key, "C128SwitchB")) {
    printer.C128SwitchB = hexBytes(value);
  } else if (keyIs(key, "C128SwitchC")) {
    printer.C128SwitchC = hexBytes(value);
  } else {
    return KeyResult::Unknown;
  }
  return KeyResult::Accepted;
}

KeyResult paragraphKey(Reader& r, std::string_view key, std::string_view value) {
  LabelField& field = currentField(r);
  if (keyIs(key, "xOrigin")) {
    field.xOrigin = headerLengthToModel(*r.def, headerInteger(value));
  } else if (keyIs(key, "yOrigin")) {
    field.yOrigin = headerLengthToModel(*r.def, headerInteger(value));
  } else if (keyIs(key, "Rotation")) {
    field.Rotation = rotationCode(headerInteger(value));
  } else if (keyIs(key, "Alignment")) {
    field.Alignment = alignmentCode(headerInteger(value));
  } else if (keyIs(key, "MaxLines")) {
    field.MaxLines = headerInteger(value);
  } else if (keyIs(key, "WordWrap")) {
    field.WordWrap = headerInteger(value);
  } else if (keyIs(key, "LineWidth")) {
    field.LineWidth = headerLengthToModel(*r.def, headerInteger(value));
  } else {
    return KeyResult::Unknown;
  }
  return KeyResult::Accepted;
}

KeyResult textKey(Reader& r, std::string_view key, std::string_view value) {
  if (beginsWith(key, "Font")) {
    currentField(r).Font = headerInteger(value);
    return KeyResult::Accepted;
  }
  return keyIs(key, "Variable") ? KeyResult::Accepted : KeyResult::Unknown;
}

KeyResult barcodeKey(Reader& r, std::string_view key, std::string_view value) {
  LabelField& field = currentField(r);
  if (keyIs(key, "Symbology")) {
    r.symbology = headerInteger(value);
  } else if (keyIs(key, "Check")) {
    r.check = headerInteger(value);
  } else if (keyIs(key, "Options")) {
    r.options = headerInteger(value);
  } else if (keyIs(key, "HIBCType")) {
    field.HIBCType = headerInteger(value);
    if (field.HIBCType != 0) r.def->hasHibc = 1;
    return KeyResult::Accepted;
  } else if (keyIs(key, "Variable")) {
    return KeyResult::Accepted;
  } else {
    return KeyResult::Unknown;
  }
  field.BarcodeType = barcodeTypeCode(r.symbology, r.check, r.options);
  return KeyResult::Accepted;
}

KeyResult graphicKey(Reader& r, std::string_view key, std::string_view value) {
  LabelField& field = currentField(r);
  if (keyIs(key, "xOrigin")) {
    field.xOrigin = headerLengthToModel(*r.def, headerInteger(value));
  } else if (keyIs(key, "yOrigin")) {
    field.yOrigin = headerLengthToModel(*r.def, headerInteger(value));
  } else if (keyIs(key, "Rotation")) {
    field.Rotation = rotationCode(headerInteger(value));
  } else if (keyIs(key, "Width")) {
    field.xEnd =
        static_cast<int16_t>(field.xOrigin + headerLengthToModel(*r.def, headerInteger(value)));
  } else if (keyIs(key, "Height")) {
    field.yEnd =
        static_cast<int16_t>(field.yOrigin + headerLengthToModel(*r.def, headerInteger(value)));
  } else if (keyIs(key, "Stretch")) {
    field.Stretch = headerInteger(value) == 2 ? 0 : 1;
  } else if (!keyIs(key, "Variable")) {
    return KeyResult::Unknown;
  }
  return KeyResult::Accepted;
}

KeyResult variableKey(Reader& r, std::string_view key, std::string_view value) {
  LabelField& field = currentField(r);
  if (keyIs(key, "Type")) {
    field.SourceType = sourceTypeCode(headerInteger(value));
  } else if (keyIs(key, "Name")) {
    field.Name = value;
  } else if (keyIs(key, "MaxLength")) {
    field.MaxLength = promptLength(headerInteger(value));
  } else if (keyIs(key, "MinLength")) {
    field.MinLength = promptLength(headerInteger(value));
  } else if (keyIs(key, "Increment")) {
    field.Increment = headerInteger(value);
  } else if (keyIs(key, "Prompt")) {
    field.Prompt = value;
  } else if (keyIs(key, "SerialFile")) {
    field.SerialFile = fileBase(value);
  } else if (keyIs(key, "ComWatchFile")) {
    field.ComWatchFile = fileBase(value);
  } else if (keyIs(key, "RepeatPrompts")) {
    field.RepeatPrompts = headerInteger(value);
    r.def->repeatPromptMode = field.RepeatPrompts == 1 ? 2 : 1;
  } else if (keyIs(key, "Value")) {
    field.Value = value;
  } else if (keyIs(key, "Table")) {
    field.Table = value;
  } else if (keyIs(key, "OutputField")) {
    field.OutputField = value;
  } else if (keyIs(key, "SearchValue1")) {
    field.SearchValue1 = value;
  } else if (keyIs(key, "RestoreAfterPrint")) {
    field.updateAfterPrint = headerInteger(value) == 0 ? 1 : 0;
  } else if (keyIs(key, "Offset")) {
    field.Offset = value;
  } else if (keyIs(key, "OffsetUnits")) {
    field.OffsetUnits = headerInteger(value);
  } else if (keyIs(key, "FiscalStart")) {
    r.def->fiscalStart = headerDate(value);
  } else if (keyIs(key, "Format")) {
    // What a format is depends on the source type read before it.
    if (field.SourceType == SourceFormula) {
      field.Value = value;
    } else if (field.SourceType == SourceDate) {
      field.dateFormat = headerInteger(value);
    } else if (field.SourceType == SourceTime) {
      field.timeFormat = headerInteger(value);
    }
  } else if (keyIs(key, "OutputFormat")) {
    field.OutputFormat = value;
  } else {
    return KeyResult::Unknown;
  }
  return KeyResult::Accepted;
}

KeyResult fontKey(Reader& r, std::string_view key, std::string_view value) {
  FontMetrics& font = currentFont(r);
  if (keyIs(key, "CharSet")) {
    font.CharSet = headerInteger(value);
  } else if (keyIs(key, "FixedPitch")) {
    font.proportional = headerInteger(value) == 0 ? 1 : 0;
  } else if (keyIs(key, "Width")) {
    font.charWidths[0] = headerLengthToDots(*r.def, headerInteger(value));
  } else if (keyIs(key, "WidthExtra")) {
    font.charWidths[1] = headerLengthToDots(*r.def, headerInteger(value));
  } else if (key.size() == 2 && (key[0] == 'W' || key[0] == 'w') && key[1] >= '0' &&
             key[1] <= '6') {
    widthRow(*r.def, value, font.charWidths + 32 * (key[1] - '0'));
  } else {
    return KeyResult::Unknown;
  }
  return KeyResult::Accepted;
}

KeyResult readKey(Reader& r, std::string_view key, std::string_view value) {
  switch (r.kind) {
    case SectionKind::General:
      return generalKey(r, key, value);
    case SectionKind::Label:
      return labelKey(r, key, value);
    case SectionKind::Printer:
      return printerKey(r, key, value);
    case SectionKind::Barcode:
      return barcodeKey(r, key, value);
    case SectionKind::Paragraph:
      return paragraphKey(r, key, value);
    case SectionKind::Text:
      return textKey(r, key, value);
    case SectionKind::Graphic:
      return graphicKey(r, key, value);
    case SectionKind::Variable:
      return variableKey(r, key, value);
    case SectionKind::Font:
      return fontKey(r, key, value);
    default:
      // Lines before the first section carry nothing the label needs.
      return KeyResult::Accepted;
  }
}

void showOnRow3(Reader& r, const std::string& message) {
  r.messages->reportAt(3, 0, message);
}

// Releases what a failed load allocated: the label is left without tables.
int failLoad(LabelDefinition& def, std::FILE* file, console::MessageSink& messages) {
  def.fields.clear();
  def.fields.shrink_to_fit();
  def.fonts.clear();
  def.fonts.shrink_to_fit();
  def.printers.clear();
  def.printers.shrink_to_fit();
  def.fieldCount = def.fontCount = def.printerCount = 0;
  if (file != nullptr) console::closeFileReporting(file, messages);
  return 0;
}

// The table that a section of this kind would take past its limit, described for
// the refusal ("256 fonts"); "" while there is room. Object sections that complete
// the field of the section before them take no entry.
std::string tableFull(const Reader& r, SectionKind kind) {
  const LabelDefinition& def = *r.def;
  const bool afterVariable = r.kind == SectionKind::Variable;
  bool newField = false;
  switch (kind) {
    case SectionKind::Variable:
      newField = true;
      break;
    case SectionKind::Barcode:
    case SectionKind::Paragraph:
    case SectionKind::Graphic:
      newField = !afterVariable;
      break;
    case SectionKind::Text:
      newField = !afterVariable && r.kind != SectionKind::Paragraph;
      break;
    case SectionKind::Font:
      return def.fontCount >= kMaxFonts ? std::to_string(kMaxFonts) + " fonts" : std::string();
    case SectionKind::Printer:
      return def.printerCount >= kMaxPrinters ? std::to_string(kMaxPrinters) + " printers"
                                              : std::string();
    default:
      break;
  }
  return newField && def.fieldCount >= kMaxFields ? std::to_string(kMaxFields) + " fields"
                                                  : std::string();
}

// The header's file name as the file utilities open it.
std::string headerFileName(std::string_view labelName) {
  std::string name(labelName);
  if (name.find('.') == std::string::npos) name += ".hdr";
  return name;
}

// Reads the header file into the loaded label; 1 when it loaded.
int readHeader(LabelDefinition& def, std::string_view labelName, console::MessageSink& messages) {
  def.hasGraphics = 0;
  def.hasHibc = 0;
  def.renderEachLabel = 0;
  def.repeatPromptMode = 0;
  def.IncrementMethod = 0;
  def.Unit = 0;
  def.fieldCount = def.fontCount = def.printerCount = 0;
  def.HorzNumber = 1;
  def.Repeat = 1;

  std::FILE* file = console::openFileDefaultExtension(labelName, "hdr", "r", messages);
  if (file == nullptr) {
    console::showMessage(messages, 314);
    return failLoad(def, nullptr, messages);
  }
  // The buffer is filled before it is read; no need to clear it first.
  const std::unique_ptr<LineReader> reader(new LineReader);
  reader->file = file;

  // The previous label's tables go; the new ones grow as sections appear. One
  // read of the file is enough: the tables are not sized in advance.
  def.fields.clear();
  def.fonts.clear();
  def.printers.clear();
  std::string_view line;
  Reader r;
  r.def = &def;
  r.messages = &messages;
  while (nextLine(*reader, line)) {
    r.line = reader->lineNumber;
    if (isSectionLine(line)) {
      const FixedText<98> name(line.substr(1, line.size() - 2));
      const SectionKind kind = sectionKind(name);
      if (kind == SectionKind::Unknown) {
        std::string message = "\nERROR: Unknown Section : [";
        message.append(name.view());
        message.append("]");
        messages.report(message);
        return failLoad(def, file, messages);
      }
      if (const std::string table = tableFull(r, kind); !table.empty()) {
        std::string message = "\nERROR: Too many sections : [";
        message.append(name.view());
        message += "] at line " + std::to_string(r.line) + " of " +
                   text::lowerCase(headerFileName(labelName)) + " (a label holds at most " + table +
                   ")\n";
        messages.report(message);
        return failLoad(def, file, messages);
      }
      beginSection(r, kind, name);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimBlanks(line.substr(0, equals));
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    const KeyResult result = readKey(r, key, value);
    if (result == KeyResult::Unknown) {
      std::string message = "Error - Unknown entry: ";
      message.append(key);
      message.append(" = ");
      message.append(value);
      showOnRow3(r, message);
      return failLoad(def, file, messages);
    }
    if (result == KeyResult::Refused) return failLoad(def, file, messages);
  }

  if (r.version != kVersion || r.identification != kIdentification) {
    showOnRow3(r, "Error: Incompatible label format");
    return failLoad(def, file, messages);
  }

  if (def.quantitySource == SourceKeyboard) {
    LabelField& quantity = newField(r);
    quantity.SourceType = SourceKeyboard;
    quantity.MaxLength = 5;
    quantity.FieldKind = FieldText;
    quantity.Prompt = "[Label Qty]:";
  }
  // Readers may look at the first entry of each table even when its count is 0.
  if (def.fields.empty()) def.fields.emplace_back();
  if (def.fonts.empty()) def.fonts.emplace_back();
  if (def.printers.empty()) def.printers.emplace_back();
  console::closeFileReporting(file, messages);
  return 1;
}

}  // namespace

int loadLabelHeader(LabelDefinition& def, std::string_view labelName,
                    console::MessageSink& messages) {
  const int result = readHeader(def, labelName, messages);
  def.labelName = labelName;
  return result;
}

}  // namespace label

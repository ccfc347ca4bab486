#include "batch/xml_request.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/command_file.h"
#include "console/code_page.h"
#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/messages.h"
#include "console/settings.h"
#include "console/text.h"
#include "label/header_reader.h"
#include "label/label_model.h"
#include "render/run_inputs.h"
#include "transport/port_target.h"

namespace batch {
namespace {

// --- Windows-1252 ------------------------------------------------------------------

// The characters of Windows-1252's bytes 128 to 159 (0: the byte has none). The other
// bytes stand for the code point of their own value.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a code point, or -1 when the code page has none.
int windows1252Byte(uint32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    return static_cast<int>(codePoint);
  }
  for (int i = 0; i < 32; ++i) {
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == codePoint) return 0x80 + i;
  }
  return -1;
}

// Expat knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII; a request written on a PC may
// declare Windows-1252, whose table is given here.
int XMLCALL unknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  const std::string_view n(name);
  if (!text::equalsIgnoreCase(n, "windows-1252") && !text::equalsIgnoreCase(n, "cp1252")) {
    return XML_STATUS_ERROR;
  }
  for (int b = 0; b < 256; ++b) {
    info->map[b] = (b >= 0x80 && b < 0xA0)
                       ? (kWindows1252High[b - 0x80] != 0 ? kWindows1252High[b - 0x80] : -1)
                       : b;
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// Decodes the next UTF-8 character of s at i (expat hands on valid UTF-8 only).
uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  ++i;
  for (; extra > 0 && i < s.size(); --extra) cp = (cp << 6) | (byte(i++) & 0x3F);
  return cp;
}

// "U+0141" and, when the display can show it, the character itself.
std::string characterName(uint32_t cp) {
  char figures[16];
  std::snprintf(figures, sizeof figures, "U+%04X", static_cast<unsigned>(cp));
  std::string name = figures;
  const int shown = console::displayByteForGlyph(cp);
  if (shown >= 32) {
    name += " '";
    name.push_back(static_cast<char>(shown));
    name += "'";
  }
  return name;
}

// --- reading -----------------------------------------------------------------------

// Where the reader is in the request's elements.
enum class Place { Start, Labels, Label, Variable, Done };

struct Reader {
  XML_Parser parser = nullptr;
  XmlRequest* request = nullptr;
  std::string error;
  Place place = Place::Start;
  int depth = 0;
  int skipFrom = 0;  // > 0: inside an element passed over, opened at this depth
  // The defaults of <labels>.
  std::string format;
  std::string quantity;
  long quantityLine = 0;
  std::string printerName;
  // The <label> and <variable> being read.
  RequestLabel label;
  bool labelHasFormat = false;
  long labelColumn = 0;
  RequestVariable variable;
  long variableColumn = 0;
  std::string utf8Value;
};

long lineNow(const Reader& r) {
  return static_cast<long>(XML_GetCurrentLineNumber(r.parser));
}

long columnNow(const Reader& r) {
  return static_cast<long>(XML_GetCurrentColumnNumber(r.parser)) + 1;
}

std::string where(long line, long column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// Stops the reader at its first error.
void fail(Reader& r, long line, long column, const std::string& why) {
  if (!r.error.empty()) return;
  r.error = where(line, column) + why;
  XML_StopParser(r.parser, XML_FALSE);
}

void failHere(Reader& r, const std::string& why) {
  fail(r, lineNow(r), columnNow(r), why);
}

// Names an attribute or element that is not used, once per request. Names are shown
// in ASCII; a name of other characters gets '?' for them.
void passOver(Reader& r, std::string_view name) {
  std::string shown;
  for (const char c : name.substr(0, 40)) {
    shown.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
  }
  for (const std::string& known : r.request->passedOver) {
    if (known == shown) return;
  }
  r.request->passedOver.push_back(shown);
}

// The Windows-1252 bytes of the UTF-8 text; a character the code page has not fails
// the request with what names it ("the value of field ShipTo").
bool toWindows1252(Reader& r, std::string_view utf8, std::string& out, std::string_view what,
                   long line, long column) {
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const uint32_t cp = nextCodePoint(utf8, i);
    if (cp == '\n' || cp == '\r') {
      // A command file's value ends at its line.
      fail(r, line, column, std::string(what) + " holds a line end, which a value cannot hold");
      return false;
    }
    const int b = windows1252Byte(cp);
    if (b < 0) {
      fail(r, line, column,
           std::string(what) + " holds the character " + characterName(cp) +
               ", which Windows-1252 cannot hold");
      return false;
    }
    out.push_back(static_cast<char>(b));
  }
  return true;
}

// The job name as the status line and the log show it: UTF-8, no control characters,
// at most 100 bytes (cut before a character's continuation bytes).
std::string jobNameText(std::string_view utf8) {
  std::string name;
  for (const char c : utf8) name.push_back(static_cast<unsigned char>(c) < 32 ? ' ' : c);
  if (name.size() > 100) {
    std::size_t cut = 100;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

// Reads the attributes that <labels> and <label> share; the others are passed over.
// Returns false when one failed the request.
bool readLabelAttributes(Reader& r, const XML_Char** atts, bool isRoot, std::string& format,
                         bool& hasFormat, std::string& quantity, long& quantityLine,
                         std::string& printerName) {
  const long line = lineNow(r);
  const long column = columnNow(r);
  for (int i = 0; atts[i] != nullptr; i += 2) {
    const std::string_view name(atts[i]);
    const std::string_view value(atts[i + 1]);
    if (name == "_FORMAT") {
      if (!toWindows1252(r, value, format, "_FORMAT", line, column)) return false;
      hasFormat = !format.empty();
    } else if (name == "_QUANTITY") {
      if (!toWindows1252(r, value, quantity, "_QUANTITY", line, column)) return false;
      quantityLine = line;
    } else if (name == "_PRINTERNAME") {
      if (!toWindows1252(r, value, printerName, "_PRINTERNAME", line, column)) return false;
    } else if (isRoot && name == "_JOBNAME") {
      r.request->jobName = jobNameText(value);
    } else {
      passOver(r, name);
    }
  }
  return true;
}

void XMLCALL startElement(void* data, const XML_Char* nameText, const XML_Char** atts) {
  Reader& r = *static_cast<Reader*>(data);
  const std::string_view name(nameText);
  if (++r.depth > kMaxRequestDepth) {
    failHere(r, "elements nested deeper than " + std::to_string(kMaxRequestDepth));
    return;
  }
  if (r.skipFrom > 0) return;
  switch (r.place) {
    case Place::Start: {
      if (name != "labels") {
        failHere(r, "the request's root is <" + std::string(name) + ">, not <labels>");
        return;
      }
      bool hasFormat = false;
      if (!readLabelAttributes(r, atts, true, r.format, hasFormat, r.quantity, r.quantityLine,
                               r.printerName)) {
        return;
      }
      r.place = Place::Labels;
      return;
    }
    case Place::Labels:
      if (name == "label") {
        r.label = RequestLabel{};
        r.label.format = r.format;
        r.labelHasFormat = !r.format.empty();
        r.label.quantity = r.quantity;
        r.label.quantityLine = r.quantityLine;
        r.label.printerName = r.printerName;
        r.label.line = lineNow(r);
        r.labelColumn = columnNow(r);
        if (!readLabelAttributes(r, atts, false, r.label.format, r.labelHasFormat, r.label.quantity,
                                 r.label.quantityLine, r.label.printerName)) {
          return;
        }
        r.place = Place::Label;
        return;
      }
      break;
    case Place::Label:
      if (name == "variable") {
        r.variable = RequestVariable{};
        r.variable.line = lineNow(r);
        r.variableColumn = columnNow(r);
        r.utf8Value.clear();
        bool named = false;
        for (int i = 0; atts[i] != nullptr; i += 2) {
          if (std::string_view(atts[i]) == "name") {
            if (!toWindows1252(r, atts[i + 1], r.variable.name, "the name of a <variable>",
                               r.variable.line, r.variableColumn)) {
              return;
            }
            named = true;
          } else {
            passOver(r, atts[i]);
          }
        }
        if (!named || r.variable.name.empty()) {
          failHere(r, "a <variable> without a name");
          return;
        }
        r.place = Place::Variable;
        return;
      }
      break;
    case Place::Variable:
    case Place::Done:
      break;
  }
  // Any other element is named once and passed over with all it holds.
  passOver(r, "<" + std::string(name) + ">");
  r.skipFrom = r.depth;
}

void XMLCALL endElement(void* data, const XML_Char*) {
  Reader& r = *static_cast<Reader*>(data);
  const int depth = r.depth--;
  if (r.skipFrom > 0) {
    if (depth == r.skipFrom) r.skipFrom = 0;
    return;
  }
  switch (r.place) {
    case Place::Variable: {
      std::string value;
      if (!toWindows1252(r, r.utf8Value, value, "the value of field " + r.variable.name,
                         r.variable.line, r.variableColumn)) {
        return;
      }
      r.variable.value = std::move(value);
      r.label.variables.push_back(std::move(r.variable));
      r.place = Place::Label;
      return;
    }
    case Place::Label:
      if (!r.labelHasFormat) {
        fail(r, r.label.line, r.labelColumn, "a <label> without a format (_FORMAT)");
        return;
      }
      r.request->labels.push_back(std::move(r.label));
      r.place = Place::Labels;
      return;
    case Place::Labels:
      r.place = Place::Done;
      return;
    case Place::Start:
    case Place::Done:
      return;
  }
}

void XMLCALL characterData(void* data, const XML_Char* s, int len) {
  Reader& r = *static_cast<Reader*>(data);
  // A value longer than a command file's token is cut there anyway; what is kept
  // leaves room for every character to be checked.
  if (r.place == Place::Variable && r.skipFrom == 0 && r.utf8Value.size() < 4096) {
    r.utf8Value.append(s, static_cast<std::size_t>(len));
  }
}

// Declarations are never read: a DOCTYPE may name its DTD (which is not fetched), but
// one that brings declarations of its own, entities above all, is refused at once.
void XMLCALL startDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                          int hasInternalSubset) {
  Reader& r = *static_cast<Reader*>(data);
  if (hasInternalSubset) failHere(r, "a DOCTYPE with declarations of its own is refused");
}

void XMLCALL entityDeclaration(void* data, const XML_Char* name, int, const XML_Char*, int,
                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  Reader& r = *static_cast<Reader*>(data);
  failHere(r, "the entity declaration " + std::string(name) + " is refused");
}

// A reference to an entity that no declaration read here defines (the DTD that would
// define it is never read).
void XMLCALL skippedEntity(void* data, const XML_Char* name, int) {
  Reader& r = *static_cast<Reader*>(data);
  failHere(r, "the entity &" + std::string(name) + "; is not defined");
}

// --- checking and running ------------------------------------------------------------

// Shows a request's own report as the teletype text of a file report, and waits for
// a key as every message does.
void report(const std::string& text) {
  console::teletype("\n" + text + "\n");
  console::waitAnyKey();
}

bool isDigitsOnly(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Names that a command file reads as its own keywords: a variable of such a name
// would become a statement, so it names no field here.
bool isCommandKeyword(std::string_view name) {
  static const char* const kKeywords[] = {
      "LABELNAME",   "LABELQUANTITY", "LABELCOUNT",     "PRINTER",   "PRINTERTASK",
      "REPEATCOUNT", "TESTPRINT",     "DISPLAY",        "DELIMITER", "DATATYPE",
      "FIELD",       "FIELDDESCR",    "LABELDATA",      "MESSAGE",   "QUIT",
      "QUITAPP",     "SET",           "QUILLBOXIGNORE", ";"};
  for (const char* keyword : kKeywords) {
    if (text::equalsIgnoreCase(name, keyword)) return true;
  }
  return false;
}

// Checks every label against the label set: its header exists and loads, each variable
// names one of its fields, its quantity is made of digits. Shows the command file's
// message for the first fault and returns 0; 1 when all is well. quantityPassedOver
// becomes 1 when a label with a quantity of its own is given a _QUANTITY.
int checkLabels(const XmlRequest& request, int& quantityPassedOver) {
  quantityPassedOver = 0;
  // Loaded aside: the run itself starts from no label loaded.
  const auto def = std::make_unique<label::LabelDefinition>();
  std::string loaded;
  bool promptedQuantity = false;
  for (const RequestLabel& label : request.labels) {
    const std::string headerName = headerNameFromLabel(label.format);
    if (headerName != loaded) {
      if (!console::fileExists(headerName) ||
          !label::loadLabelHeader(*def, headerName, console::displaySink())) {
        console::showMessage(1090, {std::string_view(headerName)});
        return 0;
      }
      loaded = headerName;
      promptedQuantity = def->quantitySource == label::SourceKeyboard;
    }
    for (const RequestVariable& variable : label.variables) {
      if (isCommandKeyword(variable.name) || label::findField(*def, variable.name) < 0) {
        console::showMessage(1095, {variable.line, std::string_view(variable.name)});
        return 0;
      }
      if (variable.value.empty()) {
        console::showMessage(1099, {variable.line});
        return 0;
      }
    }
    if (!label.quantity.empty() || label.quantityLine != 0) {
      if (!isDigitsOnly(label.quantity)) {
        console::showMessage(1091, {label.quantityLine});
        return 0;
      }
      if (!promptedQuantity) quantityPassedOver = 1;
    }
  }
  return 1;
}

// A quote character for a token holding text: the current one when text does not
// hold it, else the first of a few others that text does not hold (0 when it holds
// them all). None of them separates tokens or is "=".
char quoteFor(std::string_view text, char current) {
  if (text.find(current) == std::string_view::npos) return current;
  static const char kQuotes[] = "\"'|~^`#!$%&*+/\\?:,.<>[]{}()_";
  for (const char q : std::string_view(kQuotes, sizeof kQuotes - 1)) {
    if (text.find(q) == std::string_view::npos) return q;
  }
  return 0;
}

// Appends one statement: keyword (when not empty) and " = ", then a as a quoted token,
// then, when b is given, " = " and b quoted. A "DELIMITER" statement goes first when
// the texts need another quote character than the current one; the statement's
// tokens share one quote character.
bool appendStatement(std::string& commands, char& quote, std::string_view keyword,
                     std::string_view a, const std::string_view* b) {
  const char q = quoteFor(b != nullptr ? std::string(a) + std::string(*b) : std::string(a), quote);
  if (q == 0) return false;
  if (q != quote) {
    commands += "DELIMITER = ";
    commands.push_back(q);
    commands += "\n";
    quote = q;
  }
  if (!keyword.empty()) {
    commands += keyword;
    commands += " = ";
  }
  commands.push_back(q);
  commands += a;
  commands.push_back(q);
  if (b != nullptr) {
    commands += " = ";
    commands.push_back(q);
    commands += *b;
    commands.push_back(q);
  }
  commands += "\n";
  return true;
}

// The command file that the labels [first, last) of the request stand for.
bool commandText(const XmlRequest& request, std::size_t first, std::size_t last,
                 std::string& commands) {
  commands.clear();
  char quote = '"';
  for (std::size_t i = first; i < last; ++i) {
    const RequestLabel& label = request.labels[i];
    if (!appendStatement(commands, quote, "LABELNAME", label.format, nullptr)) return false;
    for (const RequestVariable& variable : label.variables) {
      const std::string_view value = variable.value;
      if (!appendStatement(commands, quote, {}, variable.name, &value)) return false;
    }
    if (!label.quantity.empty()) commands += "LABELQUANTITY = " + label.quantity + "\n";
  }
  return true;
}

// Runs the command text as a command file of the name that the messages use.
int runCommandText(const std::string& commands, std::string_view name) {
  std::FILE* source = std::tmpfile();
  if (source == nullptr ||
      std::fwrite(commands.data(), 1, commands.size(), source) != commands.size() ||
      std::fflush(source) != 0) {
    if (source != nullptr) std::fclose(source);
    report("Error opening file (the working copy of " + text::lowerCase(name) + ")");
    return 0;
  }
  std::rewind(source);
  return processOpenCommandFile(source, name);
}

// The whole request as a string, read up to kMaxRequestBytes; 0 when it is larger or
// cannot be read.
int readWhole(std::FILE* source, std::string& bytes) {
  char block[8192];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, source)) > 0) {
    if (bytes.size() + n > kMaxRequestBytes) return 0;
    bytes.append(block, n);
  }
  return std::ferror(source) ? 0 : 1;
}

std::string requestName(std::string_view name) {
  return name.empty() ? std::string("the request") : text::lowerCase(name);
}

}  // namespace

int isXmlRequest(std::string_view bytes) {
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    return 1;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::size_t i = 0;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) {
    ++i;
  }
  return i < bytes.size() && bytes[i] == '<' ? 1 : 0;
}

int readXmlRequest(std::string_view body, XmlRequest& request, std::string& error) {
  request = XmlRequest{};
  error.clear();
  if (body.size() > kMaxRequestBytes) {
    error = "the request is larger than " + std::to_string(kMaxRequestBytes >> 20) + " MiB";
    return 0;
  }
  Reader r;
  r.request = &request;
  r.parser = XML_ParserCreate(nullptr);
  if (r.parser == nullptr) {
    error = "no memory to read the request";
    return 0;
  }
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, startElement, endElement);
  XML_SetCharacterDataHandler(r.parser, characterData);
  XML_SetStartDoctypeDeclHandler(r.parser, startDoctype);
  XML_SetEntityDeclHandler(r.parser, entityDeclaration);
  XML_SetSkippedEntityHandler(r.parser, skippedEntity);
  XML_SetUnknownEncodingHandler(r.parser, unknownEncoding, nullptr);
  // The DTD of a DOCTYPE and other external entities are never read.
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
#ifdef XML_DTD
  // Should a declaration get past the refusals above, expansion stays small.
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(r.parser, 2.0f);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(r.parser, 1u << 16);
#endif
  const XML_Status status =
      XML_Parse(r.parser, body.data(), static_cast<int>(body.size()), XML_TRUE);
  if (status != XML_STATUS_OK && r.error.empty()) {
    r.error = where(lineNow(r), columnNow(r)) + XML_ErrorString(XML_GetErrorCode(r.parser));
  }
  XML_ParserFree(r.parser);
  if (!r.error.empty()) {
    error = r.error;
    request.labels.clear();
    return 0;
  }
  return 1;
}

int runXmlRequest(const XmlRequest& request, std::string_view name) {
  if (request.labels.empty()) return 1;
  const std::string shownName = requestName(name);
  // Printers first: a name that quillbox.ini does not know fails the request.
  std::vector<std::string> targets(request.labels.size());
  for (std::size_t i = 0; i < request.labels.size(); ++i) {
    const RequestLabel& label = request.labels[i];
    if (label.printerName.empty()) continue;
    if (!transport::namedPrinterTarget(console::settings(), label.printerName, targets[i])) {
      report("XML request " + shownName + ", line " + std::to_string(label.line) +
             ": no printer named " + label.printerName + " in quillbox.ini");
      return 0;
    }
  }
  int quantityPassedOver = 0;
  if (!checkLabels(request, quantityPassedOver)) return 0;
  if (!request.passedOver.empty()) {
    std::string list;
    for (const std::string& item : request.passedOver) {
      if (list.size() + item.size() > 200) {
        list += ", ...";
        break;
      }
      list += (list.empty() ? "" : ", ") + item;
    }
    console::showMessage(7001, {std::string_view("Not used: " + list)});
  }
  if (quantityPassedOver) {
    console::showMessage(
        7001, {std::string_view("_QUANTITY not used where a label has a quantity of its own")});
  }

  // On ports (/PCPORT) each run of labels for one printer prints to that printer's
  // target; otherwise everything goes to the job file in one run.
  console::AppSettings& s = console::settings();
  const bool onPorts = s.pcPortSwitch != 0;
  const FixedText<255> kept = s.targetOverride;
  std::size_t first = 0;
  int result = 1;
  while (first < request.labels.size() && result) {
    std::size_t last = first + 1;
    if (onPorts) {
      while (last < request.labels.size() && targets[last] == targets[first]) ++last;
    } else {
      last = request.labels.size();
    }
    std::string commands;
    if (!commandText(request, first, last, commands)) {
      report("XML request " + shownName + ", line " + std::to_string(request.labels[first].line) +
             ": a value holds every quote character a command file can use");
      return 0;
    }
    if (onPorts) s.targetOverride = targets[first].empty() ? kept.view() : targets[first];
    result = runCommandText(commands, name);
    s.targetOverride = kept;
    first = last;
  }
  return result;
}

int processXmlRequest(std::string_view body, std::string_view name, std::string* jobName) {
  XmlRequest request;
  std::string error;
  const int read = readXmlRequest(body, request, error);
  if (jobName != nullptr) *jobName = request.jobName;
  if (!read) {
    report("XML request " + requestName(name) + ", " + error);
    return 0;
  }
  return runXmlRequest(request, name);
}

int processOpenPrintRequest(std::FILE* source, std::string_view name, std::string* jobName) {
  if (jobName != nullptr) jobName->clear();
  char start[64];
  const std::size_t n = std::fread(start, 1, sizeof start, source);
  if (!isXmlRequest(std::string_view(start, n))) {
    std::rewind(source);
    return processOpenCommandFile(source, name);
  }
  std::string body(start, n);
  const int complete = readWhole(source, body);
  std::fclose(source);
  if (!complete) {
    report("XML request " + requestName(name) + ": larger than " +
           std::to_string(kMaxRequestBytes >> 20) + " MiB or not readable");
    return 0;
  }
  return processXmlRequest(body, name, jobName);
}

int processPrintRequest(std::string_view fileName) {
  commandFileState().fileName = fileName;
  std::FILE* source = console::openFileReporting(fileName, "rb");
  if (source == nullptr) return 0;
  return processOpenPrintRequest(source, fileName);
}

std::vector<std::string> printRequestInputs(std::string_view fileName) {
  std::string body;
  if (fileName.size() <= console::kFileNameLimit) {
    if (std::FILE* file = std::fopen(console::hostFileName(fileName).c_str(), "rb")) {
      char start[64];
      const std::size_t n = std::fread(start, 1, sizeof start, file);
      body.assign(start, n);
      // Only a request is read whole; a command file is read as it is listed.
      if (isXmlRequest(body) && !readWhole(file, body)) body.clear();
      std::fclose(file);
    }
  }
  if (!isXmlRequest(body)) return commandFileInputs(fileName);
  std::vector<std::string> names{std::string(fileName)};
  XmlRequest request;
  std::string error;
  if (!readXmlRequest(body, request, error)) return names;
  for (const RequestLabel& label : request.labels) {
    render::addLabelInputs(headerNameFromLabel(label.format), names);
  }
  return names;
}

}  // namespace batch

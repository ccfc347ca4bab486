// The reader of XML print requests, on expat: the request's elements and attributes
// into an XmlRequest, with the refusals of DTDs, entities, depth and size.
#include "batch/xml_request.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/code_page.h"
#include "console/console.h"
#include "console/settings.h"
#include "console/text.h"
#include "label/label_model.h"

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

}  // namespace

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

}  // namespace batch

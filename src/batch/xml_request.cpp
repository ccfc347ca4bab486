#include "batch/xml_request.h"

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

int processOpenPrintRequest(std::FILE* source, std::string_view name, std::string* jobName,
                            CommandFileRead read) {
  if (jobName != nullptr) jobName->clear();
  char start[64];
  const std::size_t n = std::fread(start, 1, sizeof start, source);
  if (!isXmlRequest(std::string_view(start, n))) {
    std::rewind(source);
    return processOpenCommandFile(source, name, read);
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

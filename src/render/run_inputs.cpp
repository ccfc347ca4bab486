/*
 * Works out which files a label reads and compares them with the job file, so that a job whose
 * output would land on one of its own inputs is refused. The check ends early unless the job goes
 * to a named file. Otherwise a list of names is filled from the label name and the lines of its
 * header, and searched for the file the job would write. A match is reported and gives 1, so the
 * check has to come before the job file is opened for writing.
 */
#include "render/run_inputs.h"

#include <cstdio>

#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "console/text.h"
#include "output/printer_output.h"
#include "render/template_file.h"

namespace render {

namespace {

// Characters of a header line that are looked at (the header reader's piece size).
constexpr std::size_t kLineLimit = 198;

// Reads one line of at most kLineLimit characters (the rest of a longer line is
// passed over), cut at its first control character; false at the end of the file.
bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  bool any = false;
  bool cut = false;
  int c = 0;
  while ((c = std::fgetc(file)) != EOF) {
    // Set for an empty line too, so that a blank line in the header does not pass for the end of
    // the file.
    any = true;
    if (c == '\n') break;
    // A carriage return is below 32 as well, so lines that end in CR LF come out without it.
    if (c < 32) cut = true;
    if (!cut && line.size() < kLineLimit) line.push_back(static_cast<char>(c));
  }
  return any;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Cuts at the last dot, so "stock.1.dat" gives "stock.1"; the caller then adds the extension of
// the file kind.
std::string_view fileBase(std::string_view value) {
  const std::size_t dot = value.rfind('.');
  return dot == std::string_view::npos ? value : value.substr(0, dot);
}

bool beginsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

void addLabelInputs(std::string_view labelName, std::vector<std::string>& names) {
  std::string header(labelName);
  if (header.find('.') == std::string::npos) header += ".hdr";
  // Both names go in before the header is opened, so they are compared even when it cannot be
  // read.
  names.push_back(header);
  names.push_back(templateFileName(labelName));
  std::FILE* file = std::fopen(console::hostFileName(header).c_str(), "rb");
  if (file == nullptr) return;
  std::string line;
  std::string variableValue;  // the Value of the variable section just read
  bool inVariable = false;
  while (readLine(file, line)) {
    const std::string_view view(line);
    if (view.size() >= 2 && view.front() == '[' && view.back() == ']') {
      const std::string_view section = view.substr(1, view.size() - 2);
      // Whether a variable's value names an image shows only at the next section header:
      // [Variable1], Value=logo, [Graphic1] adds logo, logo.pcx and logo.bmp. A section of another
      // kind drops the value.
      if (beginsWith(section, "Graphic") && !variableValue.empty()) {
        names.push_back(variableValue);
        if (variableValue.find('.') == std::string::npos) {
          names.push_back(variableValue + ".pcx");
          names.push_back(variableValue + ".bmp");
        }
      }
      inVariable = beginsWith(section, "Variable");
      variableValue.clear();
      continue;
    }
    const std::size_t equals = view.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimBlanks(view.substr(0, equals));
    std::string_view value = view.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (value.empty()) continue;
    if (text::equalsIgnoreCase(key, "SerialFile")) {
      names.push_back(std::string(fileBase(value)) + ".srl");
    } else if (text::equalsIgnoreCase(key, "Table")) {
      names.push_back(std::string(value) + ".db");
    } else if (text::equalsIgnoreCase(key, "ComWatchFile")) {
      names.push_back(std::string(fileBase(value)) + ".cmw");
    } else if (inVariable && text::equalsIgnoreCase(key, "Value")) {
      // Held back, not added: most values are plain text and no file names.
      variableValue = value;
    }
  }
  std::fclose(file);
}

std::string findSameFile(std::string_view jobFile, const std::vector<std::string>& names) {
  const console::FileIdentity job = console::fileIdentity(jobFile);
  for (const std::string& name : names) {
    // Compares file identities, not spellings, so two different names for one file still match.
    if (console::sameFile(job, console::fileIdentity(name))) return name;
  }
  return {};
}

int refuseJobFileAsInput(const console::AppSettings& settings, std::string_view labelName,
                         console::MessageSink& messages) {
  if (!output::isJobFileMode(settings) || settings.jobFileName.view() == "-") return 0;
  std::vector<std::string> inputs;
  addLabelInputs(labelName, inputs);
  const std::string_view jobFile = settings.jobFileName.view();
  const std::string input = findSameFile(jobFile, inputs);
  if (input.empty()) return 0;
  messages.report("\nJob refused: the job file " + text::lowerCase(jobFile) + " is " +
                  text::lowerCase(input) + ", an input of label " + text::lowerCase(labelName) +
                  "\n");
  return 1;
}

}  // namespace render

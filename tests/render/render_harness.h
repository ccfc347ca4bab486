// Test helpers for rendering: a label filled in directly (printer 1 at 100 dots per
// inch, so that a dot is a model unit, and fixed-pitch font 1 of 10 dots a
// character), module state reset, and a job-file run that returns the bytes sent.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/settings.h"
#include "label/label_model.h"
#include "output/printer_harness.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace rh {

inline void resetAll() {
  console::resetConsole();
  console::resetSettings();
  label::resetLabel();
  output::resetOutput(render::runOutput());
  render::resetJobState();
  sources::resetDatabase(sources::database());
  sources::runSerialSession() = sources::SerialSession(console::settings());
  harness::clearPromptAnswers();
  // A PC without /PCPORT: the bytes go to the job file.
  console::settings().desktopMode = 1;
  console::settings().pcPortSwitch = 0;
}

inline void basicLabel() {
  label::LabelDefinition& d = label::current();
  d.LabelWidth = 400;
  d.LabelHeight = 500;
  d.HorzNumber = 1;
  d.Repeat = 1;
  d.PrinterDriver = "PZ";
  d.currentDpi = 100.0;
  label::PrinterSettings p{};
  p.printerNumber = 1;
  p.DPI = 100.0;
  p.xyUnits = 1;
  d.printers.assign(1, p);
  d.printerCount = 1;
  label::FontMetrics f{};
  f.printerNumber = 1;
  f.fontNumber = 1;
  f.proportional = 0;
  f.charWidths[0] = 10;
  f.charWidths[1] = 0;
  d.fonts.assign(1, f);
  d.fontCount = 1;
  d.fields.clear();
  d.fieldCount = 0;
}

inline label::PrinterSettings& printer1() {
  return label::current().printers[0];
}

// Adds a field (letter case of the name as given) and returns its index.
inline int addField(std::string_view name, int source, std::string_view value) {
  label::LabelDefinition& d = label::current();
  label::LabelField f{};
  f.Name = name;
  f.SourceType = static_cast<int16_t>(source);
  f.Value = value;
  f.Repeat = 1;
  f.MaxLines = 1;
  f.Font = 1;
  f.WordWrap = 1;
  f.Alignment = label::AlignLeft;
  d.fields.push_back(f);
  d.fieldCount = static_cast<int>(d.fields.size());
  return d.fieldCount - 1;
}

inline label::LabelField& field(int index) {
  return label::current().fields[static_cast<std::size_t>(index)];
}

}  // namespace rh

// A job whose every label is rendered on its own (renderEachLabel): 10,000 and
// 100,000 labels over a template of about 1 KB with five field commands (a serial
// increment, an output mask, a paragraph line, a barcode, a formula) and a position
// command per label. Prints labels per second and the process's peak memory, which
// stays the same from the smaller job to the larger: the walk keeps one copy of the
// template and writes the job file through one buffer.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/settings.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "render/template_walk.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace {

// Sets up a complete print job and times printJob over it for two label counts. The template goes
// to disk as bench.tpt, while the label, its printer, font and fields are filled in directly in
// the program-wide objects that the job works from. Those objects are reset before each timed job,
// so that neither size starts with the state of the other.
std::string command(char delimiter, const std::string& text) {
  return std::string(1, delimiter) + text + std::string(1, delimiter);
}

// About 1 KB: printer set-up before the restart mark, then per label five field
// values and a position among filler commands.
std::string benchTemplate() {
  // The literal is split because a hex escape takes in every hex digit after it: written together,
  // the B and E of BENCH would become part of the \x01 escape.
  std::string t =
      "\x01"
      "BENCH:1"
      "\x01";
  t += "^XA^PW812^LL1218^LH0,0^PR" + command('\x1e', "SPEED") + "~SD" +
       command('\x1e', "HEADTEMP") + "\r\n";
  // Each filler line is 45 bytes, so these 12 make up 540 of the set-up part and the 6 further
  // down add 270 to every label.
  for (int i = 0; i < 12; ++i) t += "^FX" + std::string(40, 'x') + "\r\n";
  t += "\x15\r\n^XA";
  t += "^FO" + command('\x1d', "Title:0:1") + ",40^A0N,40,40^FD" + command('\x1f', "Title:0:0:1") +
       "^FS\r\n";
  t += "^FO20,100^FD" + command('\x1f', "Serial:0:0:1") + "^FS\r\n";
  t += "^FO20,140^FD" + command('\x1f', "Lot:0:0:1") + "^FS\r\n";
  t += "^FO20,180^FD" + command('\x1f', "Note:0:0:1:2") + "^FS\r\n";
  t += "^FO20,220^B2N,80^FD" + command('\x1f', "Code:0:0:1") + "^FS\r\n";
  t += "^FO20,320^FD" + command('\x1f', "Next:0:0:1") + "^FS\r\n";
  for (int i = 0; i < 6; ++i) t += "^FX" + std::string(40, 'y') + "\r\n";
  t += "^PQ" + command('\x16', "Q") + "^XZ\r\n";
  return t;
}

// Appends a field with common defaults and returns its index. Callers use the index rather than
// keep a reference, since a later push_back may move the fields. fieldCount is kept equal to the
// size of the vector.
int addField(const char* name, int source, const char* value) {
  label::LabelDefinition& d = label::current();
  label::LabelField f{};
  f.Name = name;
  f.SourceType = static_cast<int16_t>(source);
  f.Value = value;
  f.Repeat = 1;
  f.MaxLines = 1;
  f.Font = 1;
  f.WordWrap = 1;
  f.Alignment = label::AlignCentre;
  f.xOrigin = 100;
  f.LineWidth = 600;
  d.fields.push_back(f);
  d.fieldCount = static_cast<int>(d.fields.size());
  return d.fieldCount - 1;
}

void benchLabel() {
  console::resetConsole();
  console::resetSettings();
  label::resetLabel();
  output::resetOutput(render::runOutput());
  render::resetJobState();
  sources::resetDatabase(sources::database());
  // The session is built from the settings, so they are reset first.
  sources::runSerialSession() = sources::SerialSession(console::settings());
  console::settings().desktopMode = 1;
  // Output is discarded, which keeps disk speed out of the timing.
  console::settings().jobFileName = "/dev/null";
  label::LabelDefinition& d = label::current();
  d.PrinterDriver = "PZ";
  d.LabelWidth = 400;
  d.currentDpi = 203.0;
  label::PrinterSettings p{};
  p.printerNumber = 1;
  p.DPI = 203.0;
  p.xyUnits = 2;
  d.printers.assign(1, p);
  d.printerCount = 1;
  label::FontMetrics font{};
  font.printerNumber = 1;
  font.fontNumber = 1;
  font.charWidths[0] = 24;
  d.fonts.assign(1, font);
  d.fontCount = 1;
  addField("Title", label::SourceKeyboard, "WIDGET ASSEMBLY");
  // addField runs before the element is looked up, so the index already refers to the grown
  // vector.
  label::current()
      .fields[static_cast<std::size_t>(addField("Serial", label::SourceKeyboard, "SN-000001"))]
      .Increment = 1;
  // The mask has nine asterisks, one for each character of the value.
  label::current()
      .fields[static_cast<std::size_t>(addField("Lot", label::SourceKeyboard, "20240305A"))]
      .OutputFormat = "LOT ****-****-*";
  const int note = addField("Note", label::SourceKeyboard,
                            "Store in a dry place away from direct sunlight and heat");
  // Three lines at a quarter of the default width make this the field that exercises word
  // wrapping.
  label::current().fields[static_cast<std::size_t>(note)].MaxLines = 3;
  label::current().fields[static_cast<std::size_t>(note)].LineWidth = 150;
  const int code = addField("Code", label::SourceKeyboard, "1234567");
  label::current().fields[static_cast<std::size_t>(code)].FieldKind = label::FieldBarcode;
  label::current().fields[static_cast<std::size_t>(code)].BarcodeType = 9;
  label::current().fields[static_cast<std::size_t>(code)].Increment = 1;
  // Refers to another field that itself increments, so the formula has a new input on each label.
  addField("Next", label::SourceFormula, "add(Code,1)");
  d.renderEachLabel = 1;
  d.quantitySource = label::SourceFixed;
}

// On Linux ru_maxrss is in kilobytes. It is the highest value since the process began and never
// goes down.
long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_RenderEachLabel(benchmark::State& state) {
  // The process number keeps two runs at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qbbench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    std::ofstream out("bench.tpt", std::ios::binary);
    out << benchTemplate();
  }
  const int64_t labels = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    benchLabel();
    // Set after benchLabel, which resets the label and leaves the quantity to its caller.
    label::current().QuantityDetail = std::to_string(labels);
    state.ResumeTiming();
    benchmark::DoNotOptimize(render::printJob("bench.hdr", 0));
  }
  // A rate counter is divided by processor time unless real time is asked for, so time spent
  // waiting is not in this figure.
  state.counters["labels_per_second"] = benchmark::Counter(
      static_cast<double>(labels * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_memory_kb"] = static_cast<double>(peakKilobytes());
  state.counters["template_bytes"] = static_cast<double>(benchTemplate().size());
  output::resetOutput(render::runOutput());
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

// The smaller job goes first because peak memory cannot fall: any growth caused by 100,000 labels
// then shows in the second result, while the other order would hide it.
BENCHMARK(BM_RenderEachLabel)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

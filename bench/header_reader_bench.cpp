// Loading a label header of 500 fields (variable, text, barcode and graphic
// sections with their usual keys, two fonts with full width tables), the largest
// labels designers make. Loading must never be what the user waits for.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "label/header_reader.h"
#include "label/label_model.h"

namespace {

// Generates the text of a large label header, saves it in a temporary directory and times loading
// it again and again into the one shared label definition. Sections are numbered from 0, and each
// field gets a Variable section followed by a Text, Barcode or Graphic section in turn. The loader
// is given the name without its extension and finds the file through the current directory, which
// is put back at the end.
std::string makeHeader(int fields) {
  std::string h =
      "[General]\r\nIdentification=32320\r\nVersion=2\r\nUnit=1\r\n"
      "[Label]\r\nLabelWidth=4000\r\nLabelHeight=6000\r\nHorzNumber=1\r\nRepeat=1\r\n"
      "QuantityDatasource=3\r\n"
      "[Printer1]\r\nPrinterType=12\r\nPrinterDriver=PZ\r\nPort=COM1\r\nSpeed=4\r\n"
      "Temperature=15\r\nDPI=203.2\r\nxyUnits=1\r\nxyZeroPadded=4\r\nC128Fnc1=3E38\r\n"
      "C128StartA=3E39\r\nC128StartB=3E3A\r\nC128StartC=3E3B\r\n";
  for (int font = 1; font <= 2; ++font) {
    h += "[Font1." + std::to_string(font) + "]\r\nCharSet=255\r\nFixedPitch=0\r\n";
    for (int row = 0; row < 7; ++row) {
      h += "W" + std::to_string(row) + "=";
      // Each row holds 32 four-digit entries, 002A and 003C by turns, so the seven rows give 224
      // per font.
      for (int i = 0; i < 32; ++i) h += "00" + std::string(i % 2 ? "3C" : "2A");
      h += "\r\n";
    }
  }
  for (int i = 0; i < fields; ++i) {
    const std::string n = std::to_string(i);
    h += "[Variable" + n + "]\r\nType=" + (i % 3 == 0 ? "4" : "3") + "\r\nName=Field" + n +
         "\r\nValue=Value of field " + n + "\r\nMaxLength=30\r\nMinLength=1\r\nPrompt=Field " + n +
         ":\r\nIncrement=0\r\nOutputFormat=\r\n";
    // For 500 fields this gives 167 text, 167 barcode and 166 graphic sections. Only the first two
    // name their variable.
    switch (i % 3) {
      case 0:
        h += "[Text" + n + "]\r\nFont=1\r\nVariable=Field" + n + "\r\n";
        break;
      case 1:
        h += "[Barcode" + n + "]\r\nSymbology=67\r\nCheck=1\r\nOptions=2\r\nVariable=Field" + n +
             "\r\n";
        break;
      default:
        h += "[Graphic" + n +
             "]\r\nxOrigin=100\r\nyOrigin=200\r\nWidth=500\r\nHeight=300\r\n"
             "Rotation=900\r\nStretch=1\r\n";
        break;
    }
  }
  return h;
}

void BM_LoadHeader500Fields(benchmark::State& state) {
  char pattern[] = "/tmp/quillbox-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const std::filesystem::path dir = pattern;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    // The inner block closes the stream, so the whole text is in the file before the first load.
    std::ofstream out("big.hdr", std::ios::binary);
    out << makeHeader(500);
  }
  console::resetConsole();
  for (auto _ : state) {
    // The count is checked on every pass, so a load that added to the previous fields instead of
    // replacing them would fail on the second one.
    if (label::loadLabelHeader(label::current(), "big", console::displaySink()) != 1 ||
        label::current().fieldCount != 501) {
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      state.SkipWithError("the header did not load");
      break;
    }
    benchmark::DoNotOptimize(label::current().fields.data());
  }
  // The size is read by relative name, so this has to come before the directory is changed back
  // and removed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size("big.hdr")));
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadHeader500Fields)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The two image readers on a large picture fitted into a 4 x 6 inch box at 203 dpi
// (812 x 1218 dots): a 4000 x 4000 PCX, decoded line by line, and a 2000 x 2000
// 24-bit BMP, read whole. The peak resident size is reported as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "graphics/printer_bitmap.h"
#include "label/label_model.h"

namespace {

// Draws two large test pictures in memory, saves each once in a scratch directory, and times how
// long the image loader takes to fit them into a label-sized box. The directory is created on
// first use and shared by both benchmarks. readInto makes it the current directory, because the
// field names its picture by bare file name, and frees each bitmap before loading the next.
std::string scratchDirectory() {
  static std::string dir = [] {
    char pattern[] = "/tmp/quillbox-graphics-bench-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A 4000 x 4000 one-bit PCX of diagonal stripes, run-length coded.
void makePcx(const std::string& path) {
  const int width = 4000, height = 4000, bytesPerLine = 500;
  std::vector<uint8_t> file(128, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 1;
  // PCX stores the last column and row, not the size, low byte first: 3999 is 0x0F9F, so 0x9F then
  // 0x0F. The first column and row stay zero.
  file[8] = (width - 1) & 255;
  file[9] = static_cast<uint8_t>((width - 1) >> 8);
  file[10] = (height - 1) & 255;
  file[11] = static_cast<uint8_t>((height - 1) >> 8);
  file[65] = 1;
  file[66] = bytesPerLine & 255;
  file[67] = bytesPerLine >> 8;
  for (int r = 0; r < height; ++r) {
    for (int b = 0; b < bytesPerLine; ++b) {
      // Solid and half-filled blocks alternate every 4 bytes, and the pattern moves one byte every
      // 8 rows. In row 0, bytes 0 to 3 are 0x0F and bytes 4 to 7 are 0xFF.
      const uint8_t v = ((b + r / 8) / 4) % 2 ? 0xFF : static_cast<uint8_t>(0x0F << (r % 4));
      // The top two bits mark a run and the low six give its length, here 1. A bare 0xFF would
      // itself be read as a run mark, so each byte is written as a pair.
      file.push_back(0xC1);
      file.push_back(v);
    }
  }
  writeFile(path, file);
}

// A 2000 x 2000 24-bit BMP of a colour gradient.
void makeBmp(const std::string& path) {
  // BMP rows are padded to a multiple of 4 bytes. 6000 already is one, so the pixel loop adds no
  // padding.
  const int width = 2000, height = 2000, rowBytes = width * 3;
  std::vector<uint8_t> file(54, 0);
  // Stores a number low byte first: 2000 becomes D0 07 00 00.
  auto dword = [&](int at, int v) {
    for (int i = 0; i < 4; ++i)
      file[static_cast<std::size_t>(at + i)] = static_cast<uint8_t>((v >> (8 * i)) & 255);
  };
  file[0] = 'B';
  file[1] = 'M';
  dword(2, 54 + rowBytes * height);
  dword(10, 54);
  dword(14, 40);
  dword(18, width);
  dword(22, height);
  file[26] = 1;
  file[28] = 24;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      file.push_back(static_cast<uint8_t>(c % 256));
      file.push_back(static_cast<uint8_t>(r % 256));
      file.push_back(static_cast<uint8_t>((c + r) % 256));
    }
  }
  writeFile(path, file);
}

label::LabelField boxField(const char* name, int rotation) {
  label::LabelField field{};
  field.Value = name;
  field.xEnd = 811;
  field.yEnd = 1217;
  field.Rotation = static_cast<int16_t>(rotation);
  field.Stretch = 1;
  return field;
}

void readInto(benchmark::State& state, const char* name) {
  std::filesystem::current_path(scratchDirectory());
  console::resetConsole();
  const label::LabelField field = boxField(name, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    graphics::PrinterBitmap bitmap;
    if (!graphics::loadGraphicBitmap(field, bitmap, console::displaySink()))
      state.SkipWithError("image not read");
    benchmark::DoNotOptimize(bitmap.bits.data());
    graphics::freePrinterBitmap(bitmap);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // This is the peak of the whole process so far, including the building of the pictures and
  // earlier benchmarks, so it cannot fall from one result to the next.
  state.counters["peak_rss_kB"] = static_cast<double>(usage.ru_maxrss);
}

void BM_Pcx4000Into4x6(benchmark::State& state) {
  static const bool made = [] {
    makePcx(scratchDirectory() + "/big.pcx");
    return true;
  }();
  (void)made;
  readInto(state, "big.pcx");
}
BENCHMARK(BM_Pcx4000Into4x6)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Bmp2000Into4x6(benchmark::State& state) {
  static const bool made = [] {
    makeBmp(scratchDirectory() + "/big.bmp");
    return true;
  }();
  (void)made;
  readInto(state, "big.bmp");
}
BENCHMARK(BM_Bmp2000Into4x6)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

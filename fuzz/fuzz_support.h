// What every fuzz target shares: a private scratch folder as the current directory
// (the readers look their files up there), the program's modules back at their
// start values before each input, and the input written as the file a reader takes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "batch/command_file.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "graphics/printer_bitmap.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "sources/commwatch.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace fuzzsupport {

// Once per process: a fresh folder under /tmp becomes the current directory, and
// the calendar runs in UTC.
inline void enterScratchFolder() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  static char pattern[] = "/tmp/quillbox-fuzz-XXXXXX";
  if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0) std::abort();
  // The folder goes when the fuzzer ends in order (a crash leaves it to look at).
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
  });
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

inline void writeFile(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string_view asText(const uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Every module at its start values; the desktop's job file "fuzz.job" as output.
// The console is the tests' key-script backend without keys: every wait gets an
// Escape, and the used-up limit is far beyond what one input reaches.
inline void resetProgram() {
  enterScratchFolder();
  batch::removeWorkingCopy();
  batch::resetCommandFileState();
  console::resetConsole();
  console::resetKeyboard();
  console::resetSettings();
  output::resetOutput(render::runOutput());
  label::resetLabel();
  render::resetJobState();
  sources::resetDatabase(sources::database());
  sources::runSerialSession() = sources::SerialSession(console::settings());
  sources::resetCommWatch(sources::commWatchState());
  sources::commWatchState().appSettings = &console::settings();
  console::AppSettings& s = console::settings();
  s.desktopMode = 1;
  s.jobFileName = "fuzz.job";
  // A quantity the input spells as a twelve-digit number is a real job of billions of
  // labels, not a hang: "Max Labels" refuses such jobs as it does for an installation.
  s.maxLabels = 1000;
  s.maxLabelsGiven = 1;
}

// Writes the bytes as the image file `name` and reads it into a graphic field's box
// (turned and stretched by the input's size), as a graphic command would.
inline void loadImage(const char* name, const uint8_t* data, std::size_t size) {
  resetProgram();
  writeFile(name, asText(data, size));
  label::LabelField field{};
  field.FieldKind = label::FieldGraphic;
  field.Name = "LOGO";
  field.Value = name;
  field.xEnd = 120;
  field.yEnd = 80;
  field.Rotation = static_cast<int16_t>(size % 4);
  field.Stretch = static_cast<int16_t>(size % 2);
  graphics::fitGraphicBox(field, console::displaySink());
  graphics::PrinterBitmap bitmap;
  if (graphics::loadGraphicBitmap(field, bitmap, console::displaySink()) == 1)
    graphics::freePrinterBitmap(bitmap);
}

// Reads a file of the source tree ("" when it cannot be read).
inline std::string readSource(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen((std::string(QUILLBOX_SOURCE_DIR) + "/" + path).c_str(), "rb");
  if (f == nullptr) return bytes;
  char block[4096];
  std::size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
  std::fclose(f);
  return bytes;
}

// The shipping example's label set (a ZPL label with text, barcode, date and
// serial fields) in the scratch folder, its serial file back at its start value.
// The template is replaced by tpl unless tpl is null.
inline void writeShippingLabel(const std::string_view* tpl) {
  static const std::string header = readSource("examples/zpl-shipping/ship.hdr");
  static const std::string original = readSource("examples/zpl-shipping/ship.tpt");
  static const std::string serial = readSource("examples/zpl-shipping/shipser.srl");
  writeFile("ship.hdr", header);
  writeFile("ship.tpt", tpl != nullptr ? *tpl : std::string_view(original));
  writeFile("shipser.srl", serial);
}

}  // namespace fuzzsupport

/*
 * Turns one field into printer commands, collected in a temporary file and passed to the printer
 * output after the writer has succeeded. sendFieldGraphic runs the steps in order: fit the box,
 * create the file, let the writers of the label's family fill it, flush, send, discard. Every
 * failure after the file is created goes through discardTempFile. The model tables test
 * PrinterType; they steer the rotation here, and the memory module and record format in the
 * Datamax writer.
 */
#include "graphics/graphic_job.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/messages.h"
#include "console/settings.h"
#include "graphics/graphic_writers.h"
#include "graphics/printer_bitmap.h"
#include "output/printer_output.h"

namespace graphics {

namespace {

int modelIn(const label::LabelDefinition& def, std::initializer_list<int> models) {
  const int type = def.PrinterType;
  return std::find(models.begin(), models.end(), type) != models.end() ? 1 : 0;
}

// The temporary file of one graphic job: a new file of a unique name made from the
// pattern TXXXXXXX.TMP in the current directory, created exclusively so that no
// file already there is ever written through.
struct TempFile {
  std::FILE* file = nullptr;
  std::string name;
};

int createTempFile(TempFile& temp, console::MessageSink& messages) {
  // The file utilities' fixed name is the pattern: its last six X before ".TMP"
  // become a unique part.
  char pattern[16] = {};
  // mkstemps rewrites the name in place, so the pattern has to sit in a writable array; snprintf
  // keeps it terminated within 16 bytes.
  std::snprintf(pattern, sizeof pattern, "%s", console::makeTempFileName());
  // The 4 is the length of the ".TMP" suffix that mkstemps must leave alone.
  const int fd = mkstemps(pattern, 4);
  if (fd >= 0) {
    temp.file = fdopen(fd, "w+b");
    temp.name = pattern;
    if (temp.file == nullptr) {
      // No FILE took over the descriptor, so it is closed by hand and the file just created is
      // removed. temp.file stays null, which leads to the report below.
      close(fd);
      std::remove(pattern);
    }
  }
  if (temp.file == nullptr) {
    // Reported as the file utilities report a file that cannot be opened.
    messages.report("\nError opening file (txxxxxxx.tmp)\n");
    return 0;
  }
  return 1;
}

// Closes before removing, and clears the pointer so that the closed stream can't be used again.
// Every successful createTempFile needs one call of this.
void discardTempFile(TempFile& temp) {
  if (temp.file != nullptr) std::fclose(temp.file);
  temp.file = nullptr;
  std::remove(temp.name.c_str());
}

// Sends the file's bytes through the printer output; 0 when the user gave up.
int sendTempFile(output::OutputState& out, TempFile& temp) {
  // The stream has just been written; C requires a flush or a reposition before it is read, and
  // sending must start at the first byte.
  std::rewind(temp.file);
  uint8_t buffer[4096];
  std::size_t length = 0;
  while ((length = std::fread(buffer, 1, sizeof buffer, temp.file)) > 0) {
    for (std::size_t i = 0; i < length; ++i) {
      // Done 0 of 100: the progress line stays at 0 % while a graphic is sent.
      if (!output::printerPutByte(out, buffer[i], 0, 100)) return 0;
    }
  }
  return 1;
}

}  // namespace

int isHalfTurnModel(const label::LabelDefinition& def) {
  return modelIn(def, {343, 344, 345, 436, 484, 485, 486, 487, 488, 489});
}

int isZplTrimModel(const label::LabelDefinition& def) {
  return modelIn(def, {6,  7,   9,   11,  14,  15,  16,  17,  42,  65,  66,  69,  84,  85, 86,
                       87, 103, 138, 139, 140, 154, 156, 163, 165, 188, 189, 190, 191, 248});
}

int isDatamaxHexModel(const label::LabelDefinition& def) {
  return modelIn(def, {0, 22, 23, 47});
}

int isSatoBinaryModel(const label::LabelDefinition& def) {
  return modelIn(
      def, {77, 127, 128, 129, 136, 157, 203, 224, 225, 278, 305, 306, 319, 378, 379, 382, 497});
}

int isTecFramedModel(const label::LabelDefinition& def) {
  return modelIn(def, {59, 60, 75, 76, 97, 111, 112, 202, 254});
}

int isPglListModel(const label::LabelDefinition& def) {
  return modelIn(def, {257, 457});
}

// Swaps 0 with 180 and 90 with 270 on the half-turn models, so applying it twice gives back the
// first code. Other models and unknown codes pass unchanged.
int halfTurnRotation(const label::LabelDefinition& def, int code) {
  if (!isHalfTurnModel(def)) return code;
  switch (code) {
    case label::Rotate0:
      return label::Rotate180;
    case label::Rotate90:
      return label::Rotate270;
    case label::Rotate270:
      return label::Rotate90;
    case label::Rotate180:
      return label::Rotate0;
    default:
      return code;
  }
}

// The first table that holds the model decides. Type 22 gives 'C' even with a module enabled; type
// 64 gives the configured letter when enabled, else 'D'; a type in no table gives 'A' whatever the
// settings say.
char datamaxModuleLetter(const GraphicJob& job) {
  const label::LabelDefinition& def = job.label;
  if (modelIn(def, {0, 22, 23, 47, 322})) return 'C';
  const console::AppSettings& settings = job.settings;
  const char configured = static_cast<char>(settings.memoryModuleLetter);
  const int enabled = settings.memoryModuleEnabled != 0;
  if (modelIn(def, {4,   39,  53,  82,  102, 109, 110, 130, 135, 198, 201, 256, 265, 279,
                    311, 312, 318, 321, 324, 352, 353, 354, 355, 356, 375, 376, 377, 389,
                    390, 391, 392, 394, 466, 504, 505, 506, 507, 508, 512, 513, 514, 515})) {
    return enabled ? configured : 'A';
  }
  if (modelIn(def, {64, 80, 199, 200, 395, 396})) return enabled ? configured : 'D';
  if (modelIn(def, {72, 81})) return enabled ? configured : 'B';
  return 'A';
}

int sendFieldGraphic(const GraphicJob& job, const label::LabelField& original, int number,
                     int mode) {
  // A working copy, because the box may be adjusted while the caller's field is const. Fitting is
  // done in both modes, so a recall is placed from the same fitted box as its download.
  label::LabelField field = original;
  if (!field.Value.empty() && !fitGraphicBox(field, job.messages)) return 0;

  TempFile temp;
  if (!createTempFile(temp, job.messages)) return 0;

  int written = 0;
  if (mode == 1) {
    // Two versions of the field are needed: the bitmap is built from this one, in dots and with
    // the printer's rotation, while the writer below gets `field`, still in model units, and
    // converts for itself.
    label::LabelField inDots = field;
    inDots.xOrigin = static_cast<int16_t>(dots(job.label, field.xOrigin));
    inDots.yOrigin = static_cast<int16_t>(dots(job.label, field.yOrigin));
    inDots.xEnd = static_cast<int16_t>(dots(job.label, field.xEnd));
    inDots.yEnd = static_cast<int16_t>(dots(job.label, field.yEnd));
    inDots.Rotation = static_cast<int16_t>(halfTurnRotation(job.label, field.Rotation));
    PrinterBitmap bitmap;
    if (!loadGraphicBitmap(inDots, bitmap, job.messages)) {
      discardTempFile(temp);
      return 0;
    }
    const GraphicFamily* family = graphicFamily(job.label);
    if (family == nullptr) {
      console::showMessage(job.messages, 6001);
      freePrinterBitmap(bitmap);
      discardTempFile(temp);
      return 0;
    }
    written = family->download(field, bitmap, temp.file, number, job);
    freePrinterBitmap(bitmap);
  } else {
    // A recall names a graphic stored earlier, so no bitmap is loaded.
    const GraphicFamily* family = graphicFamily(job.label);
    if (family == nullptr) {
      console::showMessage(job.messages, 6001);
      discardTempFile(temp);
      return 0;
    }
    written = family->recall(field, temp.file, number, job);
  }
  if (!written) {
    discardTempFile(temp);
    return 0;
  }
  // A short write (a full card) must not send half a graphic.
  if (std::fflush(temp.file) != 0 || std::ferror(temp.file)) {
    // The message views temp.name, so it comes before the discard.
    console::showMessage(job.messages, 318, {std::string_view(temp.name)});
    discardTempFile(temp);
    return 0;
  }
  // The result is held until the file is gone: it is removed whether the graphic went out or the
  // user gave up.
  const int sent = sendTempFile(job.output, temp);
  discardTempFile(temp);
  return sent;
}

}  // namespace graphics

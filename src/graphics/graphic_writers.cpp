/*
 * Selects the writers of a label's printer family and supplies the helpers they build their output
 * with. Text is composed by formatText and padded, then written by the put functions, while
 * bitmapRow supplies the image rows. The put functions report no errors: a failed write stays in
 * the stream's error flag, which sendFieldGraphic tests before sending anything.
 */
#include "graphics/graphic_writers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "label/printer_family.h"
#include "output/printer_output.h"

namespace graphics {

namespace {

// The first match wins, so the order counts if a driver fits two tests. Both writers are set in
// every entry, since sendFieldGraphic calls them without a null check.
const GraphicFamily kFamilies[] = {
    {"PDX", label::isFamilyPDX, writeDatamaxDownload, writeDatamaxRecall},
    {"PZ", label::isFamilyPZ, writeZplDownload, writeZplRecall},
    {"PS", label::isFamilyPS, writeSatoDownload, writeNoRecall},
    {"PT", label::isFamilyPT, writeTecDownload, writeNoRecall},
    {"PIC", label::isFamilyPIC, writeIplDownload, writeIplRecall},
    {"PU", label::isFamilyPU, writeFingerprintDownload, writeFingerprintRecall},
    {"PPGL", label::isFamilyPPGL, writePglDownload, writePglRecall},
};

// White for rows a writer asks for past the bitmap (a row is at most 4095 bytes).
const uint8_t kWhiteRow[4096] = {};

// Stores the low 16 bits, low byte first, as PCX expects: 639 becomes 127, 2.
void putWord(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>(value & 255);
  at[1] = static_cast<uint8_t>((value >> 8) & 255);
}

}  // namespace

// The result points into the static table, so it stays valid and is not freed.
const GraphicFamily* graphicFamily(const label::LabelDefinition& def) {
  for (const GraphicFamily& family : kFamilies) {
    if (family.matches(def)) return &family;
  }
  return nullptr;
}

// Returning 1 makes the empty file count as done; 0 would abandon the job.
int writeNoRecall(const label::LabelField&, std::FILE*, int, const GraphicJob&) {
  return 1;
}

// Clamped before the cast to 16 bits: 40000 becomes 32767, where a bare cast would wrap to -25536.
int dots(const label::LabelDefinition& def, int value) {
  return label::modelToDots(def, static_cast<int16_t>(std::clamp(value, -32768, 32767)));
}

int offsetDots(double coordinateOffset) {
  return static_cast<int>(std::trunc(coordinateOffset));
}

// padded(45, 6) gives "000045", but a seven-digit value keeps all its digits, so a caller with a
// fixed-width field must check the range first.
std::string padded(long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

std::string formatText(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return std::string();
  // vsnprintf returns the length the whole text would have had, so it is capped at the 511
  // characters the buffer can hold; longer text is cut.
  return std::string(buffer,
                     std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

void putText(std::FILE* file, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

void putByte(std::FILE* file, uint8_t byte) {
  std::fputc(byte, file);
}

void putHex(std::FILE* file, const uint8_t* bytes, std::size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < length; ++i) {
    std::fputc(kDigits[bytes[i] >> 4], file);
    std::fputc(kDigits[bytes[i] & 15], file);
  }
}

// Writers may take their height from the field and ask for more rows than exist. A negative row
// makes `start` wrap, but the row test comes first and the white row is returned. The pointer is
// borrowed from the bitmap and ends with it.
const uint8_t* bitmapRow(const PrinterBitmap& bitmap, int row) {
  const std::size_t width = static_cast<std::size_t>(bitmap.bytesPerRow);
  const std::size_t start = static_cast<std::size_t>(row) * width;
  if (row < 0 || row >= bitmap.rows || start + width > bitmap.bits.size()) return kWhiteRow;
  return bitmap.bits.data() + start;
}

// Bytes 00 00 00 F0 come out as 195, 255, 15: a run of three inverted to 255, then a single 15
// that needs no count, so 3 is returned.
long writePcxRuns(std::FILE* file, const uint8_t* row, std::size_t length) {
  long written = 0;
  std::size_t i = 0;
  while (i < length) {
    const uint8_t d = row[i];
    std::size_t count = 1;
    while (count < 63 && i + count < length && row[i + count] == d) ++count;
    const uint8_t v = static_cast<uint8_t>(255 - d);
    // A byte of 192 or more would be read as a run count, so even a single one gets a count before
    // it: 193, 255. With runs capped at 63 the count byte is at most 255.
    if (count > 1 || v >= 192) {
      putByte(file, static_cast<uint8_t>(192 + count));
      ++written;
    }
    putByte(file, v);
    ++written;
    i += count;
  }
  return written;
}

// For 10 bytes per row the Fingerprint style stores a last column of 87, a width of 88 and 11
// bytes per line; the other style stores 79, 80 and 10. These must agree with the row length given
// to writePcxRuns.
long writePcxHeader(std::FILE* file, const PrinterBitmap& bitmap, PcxHeaderStyle style) {
  uint8_t header[128] = {};
  const int bytes = bitmap.bytesPerRow;
  header[0] = 10;  // ZSoft
  header[1] = 3;   // version
  header[2] = 1;   // run-length coded
  header[3] = 1;   // one bit per pixel
  if (style == PcxHeaderFingerprint) {
    // One white byte more than the bitmap on every row.
    putWord(header + 8, bytes * 8 + 7);
    putWord(header + 12, (bytes + 1) * 8);
    putWord(header + 66, bytes + 1);
  } else {
    putWord(header + 8, bytes * 8 - 1);
    putWord(header + 12, bytes * 8);
    putWord(header + 66, bytes);
  }
  putWord(header + 10, bitmap.rows - 1);
  putWord(header + 14, bitmap.rows);
  header[65] = 1;  // one plane
  std::fwrite(header, 1, sizeof header, file);
  // Callers add this to the run bytes to get the size of the whole image.
  return 128;
}

}  // namespace graphics

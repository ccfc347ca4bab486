// The download and recall writers of the seven printer families with graphics,
// and the conventions they share. A download writer takes the field (model units,
// after fitGraphicBox), the bitmap made from its copy in dots, the open temporary
// file, the graphic number and the job (its label, settings and coordinate offset);
// a recall writer takes the same but the bitmap. Every
// text and byte goes to the file in binary, exactly as the printer wants it. Each
// writer returns 1, or 0 when the graphic cannot be sent (after a message).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "graphics/graphic_job.h"
#include "graphics/printer_bitmap.h"
#include "label/label_model.h"

namespace graphics {

inline constexpr uint8_t kStx = 2;
inline constexpr uint8_t kEtx = 3;
inline constexpr uint8_t kEsc = 27;

using DownloadWriter = int (*)(const label::LabelField& field, const PrinterBitmap& bitmap,
                               std::FILE* file, int number, const GraphicJob& job);
using RecallWriter = int (*)(const label::LabelField& field, std::FILE* file, int number,
                             const GraphicJob& job);

// One family: its test on a label's driver code and its two writers.
struct GraphicFamily {
  const char* name;
  int (*matches)(const label::LabelDefinition& def);
  DownloadWriter download;
  RecallWriter recall;
};

// The family of the label, tried in the order PDX, PZ, PS, PT, PIC, PU, PPGL;
// nullptr when the driver belongs to none of them.
const GraphicFamily* graphicFamily(const label::LabelDefinition& def);

int writeZplDownload(const label::LabelField& field, const PrinterBitmap& bitmap, std::FILE* file,
                     int number, const GraphicJob& job);
int writeZplRecall(const label::LabelField& field, std::FILE* file, int number,
                   const GraphicJob& job);
int writeDatamaxDownload(const label::LabelField& field, const PrinterBitmap& bitmap,
                         std::FILE* file, int number, const GraphicJob& job);
int writeDatamaxRecall(const label::LabelField& field, std::FILE* file, int number,
                       const GraphicJob& job);
int writeSatoDownload(const label::LabelField& field, const PrinterBitmap& bitmap, std::FILE* file,
                      int number, const GraphicJob& job);
int writeTecDownload(const label::LabelField& field, const PrinterBitmap& bitmap, std::FILE* file,
                     int number, const GraphicJob& job);
// SATO and TEC print the graphic where it is downloaded: their recall writes nothing.
int writeNoRecall(const label::LabelField& field, std::FILE* file, int number,
                  const GraphicJob& job);
int writeFingerprintDownload(const label::LabelField& field, const PrinterBitmap& bitmap,
                             std::FILE* file, int number, const GraphicJob& job);
int writeFingerprintRecall(const label::LabelField& field, std::FILE* file, int number,
                           const GraphicJob& job);
int writeIplDownload(const label::LabelField& field, const PrinterBitmap& bitmap, std::FILE* file,
                     int number, const GraphicJob& job);
int writeIplRecall(const label::LabelField& field, std::FILE* file, int number,
                   const GraphicJob& job);
int writePglDownload(const label::LabelField& field, const PrinterBitmap& bitmap, std::FILE* file,
                     int number, const GraphicJob& job);
int writePglRecall(const label::LabelField& field, std::FILE* file, int number,
                   const GraphicJob& job);

// --- Conventions shared by the writers ---

// A model-units value in printer dots of the label.
int dots(const label::LabelDefinition& def, int value);
// The template's coordinate offset truncated toward zero.
int offsetDots(double coordinateOffset);
// The decimal text of value preceded by '0' up to width characters; never cut.
std::string padded(long value, int width);
// printf into a text.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void putText(std::FILE* file, std::string_view text);
void putByte(std::FILE* file, uint8_t byte);
// The two upper-case hexadecimal digits of each byte.
void putHex(std::FILE* file, const uint8_t* bytes, std::size_t length);
// Row r of the bitmap (bytesPerRow bytes); rows past the bitmap read as white.
const uint8_t* bitmapRow(const PrinterBitmap& bitmap, int row);

// PCX run coding of one row of length bytes, inverted (bitmap 1 is black, PCX 1 is
// white), runs of at most 63 that never leave the row. Returns the bytes written.
long writePcxRuns(std::FILE* file, const uint8_t* row, std::size_t length);

enum PcxHeaderStyle : int { PcxHeaderFingerprint = 0, PcxHeaderPgl = 1 };
// Writes the 128-byte header of an embedded PCX image of the bitmap; the
// Fingerprint image is one byte wider than the bitmap. Returns 128.
long writePcxHeader(std::FILE* file, const PrinterBitmap& bitmap, PcxHeaderStyle style);

}  // namespace graphics

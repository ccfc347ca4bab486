// Carries out the commands of a ZPL job one at a time and draws each label that a
// format (^XA ... ^XZ) prints. Holds what the printer keeps between formats (label
// size and home, orientation, default font, barcode defaults, stored graphics) and
// the picture of the one label being drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "preview/barcodes.h"
#include "preview/fonts.h"
#include "preview/graphics.h"
#include "preview/job_reader.h"
#include "preview/raster.h"

namespace preview {

// A finished label: its number (counted from 1), its picture and its ^PQ count.
struct FinishedLabel {
  int number = 0;
  const Raster* raster = nullptr;
  int quantity = 1;
};

class ZplInterpreter {
 public:
  // label receives each label when its format ends; it returns 1 to go on, 0 to stop
  // (with the reason in the interpreter's error). note receives each text that tells
  // what the preview did not draw, once per job.
  ZplInterpreter(int dpi, FontEngine& fonts, std::function<int(const FinishedLabel&)> label,
                 std::function<void(const std::string&)> note);

  // Reads the job to its end. Returns 0 when it was drawn, 2 when it is malformed or
  // holds no ^XA at all, 1 when a label could not be handed on; error() tells why.
  int run(JobReader& reader);
  const std::string& error() const { return error_; }

 private:
  struct Field {
    bool hasOrigin = false;
    bool typeset = false;
    int x = 0;
    int y = 0;
    bool hasFont = false;
    FontRequest font;
    char orientation = 0;  // from ^A; 0 = the ^FW default
    std::string kind;      // "", "GB", "XG", "IM", "GF" or a barcode command
    std::vector<std::string> parameters;
    char hexIndicator = 0;
    bool reverse = false;
    bool hasData = false;
    std::string data;
    bool block = false;  // ^FB
    std::vector<std::string> blockParameters;
    Bitmap inlineGraphic;
  };

  int command(JobReader& reader, const ZplCommand& c);
  int graphicDownload(JobReader& reader, const ZplCommand& c, bool inlineField);
  int startFormat();
  int endFormat();
  bool ensureRaster();
  void drawField();
  void drawText(const Field& f, int x, int y, Ink ink);
  std::vector<uint32_t> characters(const std::string& bytes) const;
  std::string fieldBytes(const Field& f) const;
  void noteOnce(const std::string& text);
  void notDrawn(const ZplCommand& c);
  int malformed(const std::string& why, int64_t offset);

  int dpi_;
  FontEngine& fonts_;
  std::function<int(const FinishedLabel&)> label_;
  std::function<void(const std::string&)> note_;
  std::set<std::string> noted_;
  std::string error_;

  // Kept between formats.
  int width_;
  int length_;
  int homeX_ = 0;
  int homeY_ = 0;
  bool inverted_ = false;      // ^POI
  bool labelReverse_ = false;  // ^LRY
  char fieldOrientation_ = 'N';
  FontRequest defaultFont_;
  int moduleWidth_ = 2;
  double ratio_ = 3.0;
  int barHeight_ = 10;
  bool utf8_ = false;
  GraphicStore graphics_;

  // The format being read.
  bool inFormat_ = false;
  int formats_ = 0;  // ^XA seen in the job
  bool drew_ = false;
  bool rasterReady_ = false;
  int quantity_ = 1;
  int labels_ = 0;
  int nextX_ = 0;
  int nextY_ = 0;
  Field field_;
  Raster raster_;
};

// The comma-separated parameters of a command's text.
std::vector<std::string> splitParameters(const std::string& text);

}  // namespace preview

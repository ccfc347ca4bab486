// Writes a label's picture as a PNG file: one bit per dot, black on white, with the
// printer's resolution recorded as the picture's physical size.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "preview/raster.h"

namespace preview {

// Returns 1, or 0 with the reason in error.
int writePng(const std::string& path, const Raster& raster, int dpi, std::string& error);

// Writes the pictures of a job on a thread of its own, so that the next label is
// drawn while the last one is compressed. It holds one label's copy at a time.
class PictureWriter {
 public:
  explicit PictureWriter(int dpi);
  ~PictureWriter();
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;

  // Hands a picture on (waiting while the one before is still being written).
  // Returns 1, or 0 with the reason in error when an earlier picture failed.
  int submit(const std::string& path, const Raster& raster, std::string& error);
  // Waits for the last picture. Returns 1, or 0 with the reason in error.
  int finish(std::string& error);

 private:
  void work();
  int dpi_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool stopping_ = false;
  std::string path_;
  Raster raster_;
  std::string error_;
  std::thread thread_;
};

}  // namespace preview

#include "preview/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace preview {

namespace {

// libpng reports a failure by jumping back to the setjmp of the writer; nothing
// between the two owns memory.
int writeRows(std::FILE* file, const Raster& raster, int dpi) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return 0;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_init_io(png, file);
  // The pictures are large and simple: the fastest compression keeps a job of
  // thousands of labels quick, and costs little in size.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_compression_buffer_size(png, 1 << 17);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width()),
               static_cast<png_uint_32>(raster.height()), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  const auto perMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // A set bit is black in the raster and white in a grey PNG.
  png_set_invert_mono(png);
  for (int y = 0; y < raster.height(); ++y) png_write_row(png, raster.row(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 1;
}

}  // namespace

int writePng(const std::string& path, const Raster& raster, int dpi, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return 0;
  }
  const int ok = writeRows(file, raster, dpi);
  if (std::fclose(file) != 0 || !ok) {
    error = "cannot write " + path;
    std::remove(path.c_str());
    return 0;
  }
  return 1;
}

PictureWriter::PictureWriter(int dpi) : dpi_(dpi), thread_([this] { work(); }) {}

PictureWriter::~PictureWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PictureWriter::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    // The copy stays put while it is written: submit waits until pending is clear.
    lock.unlock();
    std::string why;
    const int ok = writePng(path_, raster_, dpi_, why);
    lock.lock();
    if (!ok && error_.empty()) error_ = why;
    pending_ = false;
    changed_.notify_all();
  }
}

int PictureWriter::submit(const std::string& path, const Raster& raster, std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  if (!error_.empty()) {
    error = error_;
    return 0;
  }
  path_ = path;
  raster_ = raster;
  pending_ = true;
  changed_.notify_all();
  return 1;
}

int PictureWriter::finish(std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  if (!error_.empty()) {
    error = error_;
    return 0;
  }
  return 1;
}

}  // namespace preview

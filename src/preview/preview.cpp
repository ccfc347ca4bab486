/*
 * Runs a whole preview: it prepares the font, the output folder and the job file, then lets a
 * ZplInterpreter draw the labels on the calling thread. Each finished label is copied to one of a
 * few PictureWriter threads, which compress while drawing goes on. A writer's failure therefore
 * shows up later, at its next submit or at finish, and the final status is known only once the
 * writers have been waited for.
 */
#include "preview/preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "preview/fonts.h"
#include "preview/interpreter.h"
#include "preview/job_reader.h"
#include "preview/png_writer.h"

namespace preview {

namespace {

// Threads that write pictures at most.
constexpr unsigned kPictureWriters = 3;

// Four digits are a minimum: 7 gives label-0007.png, 12345 gives label-12345.png.
std::string pictureName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "label-%04d.png", number);
  return name;
}

// An existing folder is accepted. Only the last level is created, so the parent must exist.
int makeFolder(const std::string& dir, std::string& error) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return 1;
    error = dir + " is not a folder";
    return 0;
  }
  if (mkdir(dir.c_str(), 0777) != 0) {
    error = "cannot create the folder " + dir + ": " + std::strerror(errno);
    return 0;
  }
  return 1;
}

}  // namespace

int previewAvailable() {
  return 1;
}

int previewJob(const PreviewRequest& request, std::FILE* out, std::FILE* err) {
  std::string error;
  FontEngine fonts;
  if (!fonts.open(error) || !makeFolder(request.outputDir, error)) {
    std::fprintf(err, "quillbox --preview: %s\n", error.c_str());
    return 1;
  }
  std::FILE* job = std::fopen(request.jobFile.c_str(), "rb");
  if (job == nullptr) {
    std::fprintf(err, "quillbox --preview: cannot open %s: %s\n", request.jobFile.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // The reader below gets the same offset, so byte positions in messages count from the start of
  // the file.
  if (request.startOffset > 0 &&
      fseeko(job, static_cast<off_t>(request.startOffset), SEEK_SET) != 0) {
    std::fclose(job);
    std::fprintf(err, "quillbox --preview: cannot read %s\n", request.jobFile.c_str());
    return 1;
  }
  std::string dir = request.outputDir;
  if (dir == ".") dir.clear();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  int pictures = 0;
  // Compressing a picture takes longer than drawing a label: a few writers take
  // turns, each holding one picture.
  const unsigned cores = std::thread::hardware_concurrency();
  std::vector<std::unique_ptr<PictureWriter>> writers;
  // One core is left for drawing: 8 cores give 3 writers, 2 give 1, and an unknown count (0) also
  // gives 1.
  for (unsigned i = 0; i < std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kPictureWriters); ++i)
    writers.push_back(std::make_unique<PictureWriter>(request.dpi));
  const auto label = [&](const FinishedLabel& done) {
    const std::string path = dir + pictureName(done.number);
    // With three writers, labels 1, 2, 3, 4 go to writers 1, 2, 0, 1, so submit waits only if the
    // label three before is still being written.
    PictureWriter& writer = *writers[static_cast<std::size_t>(done.number) % writers.size()];
    if (!writer.submit(path, *done.raster, error)) {
      std::fprintf(err, "quillbox --preview: %s\n", error.c_str());
      return 0;
    }
    ++pictures;
    std::fprintf(out, "%s: label %d, %d x %d dots, quantity %d\n", path.c_str(), done.number,
                 done.raster->width(), done.raster->height(), done.quantity);
    return 1;
  };
  const auto note = [&](const std::string& text) { std::fprintf(err, "%s\n", text.c_str()); };
  ZplInterpreter interpreter(request.dpi, fonts, label, note);
  JobReader reader(job, request.startOffset);
  int rc = interpreter.run(reader);
  std::fclose(job);
  for (auto& writer : writers) {
    // Status 1 has been reported already, so no further writer is asked. After a malformed job the
    // writers are still checked, because the labels before the error were handed on.
    if (rc != 1 && !writer->finish(error)) {
      std::fprintf(err, "quillbox --preview: %s\n", error.c_str());
      rc = 1;
    }
  }
  if (rc == 2)
    std::fprintf(err, "quillbox --preview: %s: %s\n", request.jobFile.c_str(),
                 interpreter.error().c_str());
  if (rc == 0 && pictures == 0) std::fprintf(out, "%s: no label\n", request.jobFile.c_str());
  std::fflush(out);
  return rc;
}

}  // namespace preview

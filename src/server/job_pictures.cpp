#include "server/job_pictures.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "console/console.h"
#include "console/settings.h"
#include "output/printer_output.h"
#include "preview/preview.h"
#include "render/job_state.h"
#include "server/descriptor_io.h"

namespace server {

namespace {

// The bytes read or written at once when a kept output is copied or sent.
constexpr std::size_t kCopyBlock = 65536;
// The pictures are drawn at the printer resolution that ZPL label sets mostly have.
constexpr int kPictureDpi = 203;

// The copy of the job in hand (in a job's child process).
struct OutputCopy {
  int fd = -1;
  bool fromJobFile = false;  // job-file mode: the bytes are taken from the job file
  off_t jobFileStart = 0;    // where this job's bytes begin in the job file
  int64_t bytes = 0;         // the bytes delivered so far (not in job-file mode)
};

OutputCopy gCopy;

// The jobs whose outputs the spool keeps, oldest first: read from the folder once,
// then told of each job that ends, so that an ending job does not list the folder.
struct KeptOutputs {
  std::mutex mutex;
  std::string spool;  // the folder the ids are of ("" until it has been read)
  std::set<int64_t> ids;
  std::string trashMade;  // the trash folder once it was made ("" until then)
  // Outputs in the trash that the next new jobs take as their own (a file reused
  // rather than one removed and another made: a folder whose files come and go by the
  // thousand makes each new one slow to find room for).
  std::vector<std::string> reusable;
};

// The outputs the trash keeps for reuse, at most.
constexpr std::size_t kReusableOutputs = 64;

KeptOutputs gKept;

void copyDelivered(const uint8_t* data, std::size_t length) {
  gCopy.bytes += static_cast<int64_t>(length);
  if (gCopy.fd >= 0) writeAll(gCopy.fd, data, length);
}

// 1 when the first block of the file holds a ZPL label start.
bool looksLikeZpl(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string head(kCopyBlock, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), f));
  std::fclose(f);
  return head.find("^XA") != std::string::npos || head.find("^xa") != std::string::npos;
}

std::string picturesFolder(const JobStore& store, int64_t id) {
  return store.spool + "/" + std::to_string(id) + ".labels";
}

// "spool/12.prn" -> "spool/12.labels".
std::string picturesFolderOf(const std::string& outputPath) {
  const std::size_t dot = outputPath.rfind('.');
  return (dot == std::string::npos ? outputPath : outputPath.substr(0, dot)) + ".labels";
}

// Draws the labels of a kept ZPL output as pictures.
void drawPictures(const std::string& output) {
  struct stat info {};
  if (::stat(output.c_str(), &info) != 0 || info.st_size == 0 || !looksLikeZpl(output)) return;
  preview::PreviewRequest request;
  request.jobFile = output;
  request.outputDir = picturesFolderOf(output);
  request.dpi = kPictureDpi;
  // What the drawing tells goes nowhere: a label it cannot draw has no picture.
  if (std::FILE* quiet = std::fopen("/dev/null", "w")) {
    preview::previewJob(request, quiet, quiet);
    std::fclose(quiet);
  }
}

// The id of a kept entry of the spool ("12.prn", "12.labels"), or 0.
int64_t keptIdOf(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 18) return 0;
  const std::string rest = name.substr(dot);
  if (rest != ".prn" && rest != ".labels") return 0;
  int64_t id = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    id = id * 10 + (name[i] - '0');
  }
  return id;
}

}  // namespace

std::string keptOutputPath(const JobStore& store, int64_t id) {
  return store.spool + "/" + std::to_string(id) + ".prn";
}

std::string keptPicturePath(const JobStore& store, int64_t id, int number) {
  if (number < 1 || number > 9999) return std::string();
  char name[32];
  std::snprintf(name, sizeof name, "/label-%04d.png", number);
  std::string path = picturesFolder(store, id) + name;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : std::string();
}

int keptPictureCount(const JobStore& store, int64_t id) {
  DIR* d = ::opendir(picturesFolder(store, id).c_str());
  if (d == nullptr) return 0;
  int count = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, "label-", 6) == 0) ++count;
  }
  ::closedir(d);
  return count;
}

std::vector<std::string> takeReusableOutputs() {
  std::lock_guard<std::mutex> hold(gKept.mutex);
  std::vector<std::string> taken;
  taken.swap(gKept.reusable);
  return taken;
}

void prepareOutputCopy(const std::string& path) {
  {
    std::lock_guard<std::mutex> hold(gKept.mutex);
    while (!gKept.reusable.empty()) {
      const std::string old = std::move(gKept.reusable.back());
      gKept.reusable.pop_back();
      if (::rename(old.c_str(), path.c_str()) == 0) {
        if (::truncate(path.c_str(), 0) == 0) return;
        break;
      }
    }
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd >= 0) ::close(fd);
}

int startOutputCopy(const std::string& path) {
  gCopy = OutputCopy{};
  gCopy.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (gCopy.fd < 0) return 0;
  if (output::isJobFileMode(console::settings())) {
    gCopy.fromJobFile = true;
    // The first job of a run makes the job file anew; a later one adds to its end.
    struct stat info {};
    const std::string jobFile(console::settings().jobFileName.view());
    if (render::runOutput().jobFileCreated != 0 && ::stat(jobFile.c_str(), &info) == 0) {
      gCopy.jobFileStart = info.st_size;
    }
  } else {
    render::runOutput().delivered = copyDelivered;
  }
  return 1;
}

void finishOutputCopy(const std::string& path) {
  if (gCopy.fd < 0) return;
  render::runOutput().delivered = nullptr;
  // A job file that no job of this run has made holds nothing of this job (it is an
  // earlier run's, or there is none).
  if (gCopy.fromJobFile && render::runOutput().jobFileCreated != 0) {
    const std::string jobFile(console::settings().jobFileName.view());
    if (std::FILE* in = std::fopen(jobFile.c_str(), "rb")) {
      if (fseeko(in, gCopy.jobFileStart, SEEK_SET) == 0) {
        std::vector<uint8_t> block(kCopyBlock);
        std::size_t n = 0;
        while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
          if (!writeAll(gCopy.fd, block.data(), n)) break;
        }
      }
      std::fclose(in);
    }
  }
  ::close(gCopy.fd);
  gCopy = OutputCopy{};
  drawPictures(path);
}

int64_t outputCopyBytes() {
  return gCopy.fd >= 0 && !gCopy.fromJobFile ? gCopy.bytes : -1;
}

namespace {

// Sends the file's bytes to the printer output. 1 when all were delivered.
int sendFile(std::FILE* in, int32_t total) {
  // Every port prints to the same target here: the port is only a number.
  if (!output::openPrinterOutput(render::runOutput(), console::settings(), 0, total)) return 0;
  std::vector<uint8_t> block(kCopyBlock);
  int64_t done = 0;
  int sent = 1;
  std::size_t n = 0;
  while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
    done += static_cast<int64_t>(n);
    if (!output::printerPutBlock(render::runOutput(), block.data(), n,
                                 static_cast<int32_t>(std::min<int64_t>(done, total)), total)) {
      sent = 0;
      break;
    }
  }
  if (!output::closePrinterOutput(render::runOutput(), sent)) sent = 0;
  return sent;
}

}  // namespace

int sendOutputAsIs(const std::string& path, const std::string& target) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  struct stat info {};
  if (in == nullptr || ::fstat(::fileno(in), &info) != 0) {
    console::teletype("\nThe output of the job to reprint is no longer kept (" + path + ")\n");
    if (in != nullptr) std::fclose(in);
    return 0;
  }
  const auto total = static_cast<int32_t>(std::min<off_t>(info.st_size, INT32_MAX));
  // The reprinted job's target for this job only; the process's own comes back after.
  console::AppSettings& s = console::settings();
  const FixedText<255> ownTarget = s.targetOverride;
  const int ownSwitch = s.pcPortSwitch;
  if (!target.empty()) {
    s.targetOverride = target;
    s.pcPortSwitch = 1;
  }
  const int sent = sendFile(in, total);
  std::fclose(in);
  s.targetOverride = ownTarget;
  s.pcPortSwitch = ownSwitch;
  return sent;
}

std::string trashFolder(const JobStore& store) {
  return store.spool + "/trash";
}

namespace {

// Moves path into the trash folder (made once) under name and adds it to trashed (or,
// reuse set, to the outputs kept for reuse while there is room): true when it is
// there or never existed; false when it cannot be moved.
bool moveToTrash(const JobStore& store, const std::string& path, const std::string& name,
                 std::vector<std::string>& trashed, bool reuse = false) {
  const std::string folder = trashFolder(store);
  if (gKept.trashMade != folder) {
    if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) return false;
    gKept.trashMade = folder;
  }
  const std::string to = folder + "/" + name;
  if (::rename(path.c_str(), to.c_str()) != 0) {
    struct stat info {};
    if (errno == ENOENT && ::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return true;
    // The trash folder went: made again next time; this one is removed where it is.
    gKept.trashMade.clear();
    return false;
  }
  if (reuse && gKept.reusable.size() < kReusableOutputs) {
    gKept.reusable.push_back(to);
  } else {
    trashed.push_back(to);
  }
  return true;
}

}  // namespace

void keepJobOutput(const JobStore& store, int64_t id, int32_t keep,
                   std::vector<std::string>* trashed) {
  std::lock_guard<std::mutex> hold(gKept.mutex);
  if (gKept.spool != store.spool) {
    gKept.spool = store.spool;
    gKept.ids.clear();
    if (DIR* d = ::opendir(store.spool.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const int64_t kept = keptIdOf(e->d_name);
        if (kept > 0) gKept.ids.insert(kept);
      }
      ::closedir(d);
    }
  }
  struct stat info {};
  if (::stat(keptOutputPath(store, id).c_str(), &info) == 0) gKept.ids.insert(id);
  // The latest jobs keep theirs; the oldest go first.
  std::error_code ignored;
  while (gKept.ids.size() > static_cast<std::size_t>(std::max(keep, 1))) {
    const int64_t oldest = *gKept.ids.begin();
    gKept.ids.erase(gKept.ids.begin());
    const std::string output = keptOutputPath(store, oldest);
    const std::string pictures = picturesFolder(store, oldest);
    if (trashed == nullptr ||
        !moveToTrash(store, output, std::to_string(oldest) + ".prn", *trashed, true)) {
      std::filesystem::remove(output, ignored);
    }
    if (trashed == nullptr ||
        !moveToTrash(store, pictures, std::to_string(oldest) + ".labels", *trashed)) {
      std::filesystem::remove_all(pictures, ignored);
    }
  }
}

}  // namespace server

/*
 * Serves the web console's built-in pages, the kept pictures of printed labels and the reprinting
 * of finished jobs, and supplies the extra job fields the console shows. registerWebConsole binds
 * the routes to handlers that work on the job store and answer failures as JSON. A reprint copies
 * the kept output of a done job into the spool, stores it as a new job whose source names the
 * original, and only then queues it. That source is later read back by reprintedJob, to find the
 * label, to fill "reprint of" and to take over the label count when the job ends. Labels looked up
 * on the way are shared between threads in a map guarded by a mutex.
 */
#include "server/web_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "batch/command_file.h"
#include "batch/token_reader.h"
#include "batch/xml_request.h"
#include "console/settings.h"
#include "console/text.h"
#include "server/job_pictures.h"
#include "server/job_process.h"
#include "server/web_assets.h"

namespace server {

namespace {

using json = nlohmann::json;

// Only the server itself: the page's script, style sheet, pictures (taken with the
// token, so shown from blob: addresses made of what the server sent) and requests.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The source of a job posted for a label has this form, so the label is what stands between prefix
// and suffix: "POST /labels/box/print" has 22 characters, less 13 and 6 leaves the 3 of "box".
constexpr std::string_view kLabelPrintPrefix = "POST /labels/";
constexpr std::string_view kLabelPrintSuffix = "/print";

// How many jobs back a chain of reprints is followed to find the label.
constexpr int kReprintDepth = 8;

// The labels of jobs already looked up: a job's label never changes.
std::mutex gLabelMutex;
// Ordered by job id, so begin() is the lowest id, which is what the trimming in labelOfJob relies
// on.
std::map<int64_t, std::string> gLabels;
// The labels remembered, at most (the oldest jobs' go first).
constexpr std::size_t kRememberedLabels = 10000;

// The match is exact, and null means that no built-in file has this path. The pointer leads into
// the static table, so it stays valid.
const WebAsset* assetAt(std::string_view path) {
  for (std::size_t i = 0; i < kWebAssetCount; ++i) {
    if (kWebAssets[i].path == path) return &kWebAssets[i];
  }
  return nullptr;
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json{{"error", message}}.dump() + "\n", "application/json");
}

// Takes plain decimal digits only: no sign, no blanks, no empty text. Eighteen digits stay below
// the int64_t limit of about 9.2e18, so the sum cannot overflow. On failure n may hold a part of
// the number ("12a" leaves 12), so callers use it only after true.
bool parseNumber(const std::string& text, int64_t& n) {
  if (text.empty() || text.size() > 18) return false;
  n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// The label a job printed: from its request, its command file, or the job it reprints.
std::string labelOfJob(JobStore& store, const StoredJob& job, int depth) {
  {
    // Held for the lookup alone: the recursion below takes the same mutex, which is not recursive,
    // and reading a command file would hold up other threads. Two threads may work out the same
    // label, and both then store it.
    std::lock_guard<std::mutex> hold(gLabelMutex);
    const auto it = gLabels.find(job.id);
    if (it != gLabels.end()) return it->second;
  }
  std::string name;
  const std::string_view source = job.source;
  // The strict comparison asks for at least one character between prefix and suffix.
  if (source.size() > kLabelPrintPrefix.size() + kLabelPrintSuffix.size() &&
      source.substr(0, kLabelPrintPrefix.size()) == kLabelPrintPrefix &&
      source.substr(source.size() - kLabelPrintSuffix.size()) == kLabelPrintSuffix) {
    name = std::string(
        source.substr(kLabelPrintPrefix.size(),
                      source.size() - kLabelPrintPrefix.size() - kLabelPrintSuffix.size()));
  } else if (const int64_t original = reprintedJob(job); original > 0) {
    StoredJob first;
    // Past the depth limit, or when the original cannot be loaded, the name stays empty, and that
    // empty name is remembered too.
    if (depth < kReprintDepth && loadJob(store, original, first)) {
      name = labelOfJob(store, first, depth + 1);
    }
  } else {
    name = labelOfCommandFile(commandFilePath(store, job.id));
  }
  std::lock_guard<std::mutex> hold(gLabelMutex);
  gLabels[job.id] = name;
  // A server that runs for months remembers the latest jobs' labels only.
  while (gLabels.size() > kRememberedLabels) gLabels.erase(gLabels.begin());
  return name;
}

void serveAsset(const WebAsset& asset, httplib::Response& res) {
  res.status = 200;
  res.set_header("Content-Security-Policy", kContentSecurityPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  // The browser may keep a copy but must ask again before it uses it, so a newer build's files are
  // not hidden by old ones.
  res.set_header("Cache-Control", "no-cache");
  std::string type(asset.type);
  if (type.compare(0, 5, "text/") == 0) type += "; charset=utf-8";
  res.set_content(std::string(asset.body), type);
}

void getPicture(const WebConsole& console, const httplib::Request& req, httplib::Response& res) {
  int64_t id = 0;
  int64_t number = 0;
  StoredJob job;
  if (!parseNumber(req.matches[1], id) || !loadJob(*console.store, id, job)) {
    sendError(res, 404, "no such job");
    return;
  }
  // The limit of 9999 is tested before the cast, so the number fits an int. An empty path stands
  // for a number that is malformed or too large and ends in the same 404 as a missing picture.
  const std::string path = parseNumber(req.matches[2], number) && number <= 9999
                               ? keptPicturePath(*console.store, id, static_cast<int>(number))
                               : std::string();
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    sendError(res, 404,
              "job " + std::to_string(id) + " has no picture of label " + req.matches[2].str());
    return;
  }
  std::string png;
  char block[65536];
  std::size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) png.append(block, n);
  std::fclose(file);
  res.status = 200;
  // The browser may reuse the picture for an hour; "private" keeps it out of shared caches.
  res.set_header("Cache-Control", "private, max-age=3600");
  res.set_content(std::move(png), "image/png");
}

// Copies the kept output of a job into a new file of the spool. 1; 0 when it failed.
int copyKeptOutput(const std::string& from, int to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  char block[65536];
  int ok = 1;
  for (;;) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = 0;
    if (n <= 0) break;
    // write may take fewer bytes than asked, so the rest of the block is offered again until done
    // reaches n.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, block + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = 0;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // The copy counts only once fsync has succeeded, so the output has been flushed before the
  // caller records a job for it. The descriptor stays open for the caller to close.
  return ok && ::fsync(to) == 0;
}

void postReprint(const WebConsole& console, const httplib::Request& req, httplib::Response& res) {
  JobStore& store = *console.store;
  int64_t id = 0;
  StoredJob original;
  if (!parseNumber(req.matches[1], id) || !loadJob(store, id, original)) {
    sendError(res, 404, "no such job");
    return;
  }
  if (original.state != kDone) {
    sendError(res, 409,
              "job " + std::to_string(id) + " is " + original.state +
                  ": only a job that is done can be printed again");
    return;
  }
  const std::string kept = keptOutputPath(store, id);
  // A negative outputBytes means that no size is known, and then the file only has to exist.
  struct stat info {};
  // An output of another size than the job left did not survive whole (a power cut).
  if (::stat(kept.c_str(), &info) != 0 ||
      (original.outputBytes >= 0 && static_cast<int64_t>(info.st_size) != original.outputBytes)) {
    sendError(res, 409,
              "the output of job " + std::to_string(id) +
                  " is no longer kept (Server Keep Jobs): it cannot be printed again");
    return;
  }
  std::string incoming;
  const int fd = createIncomingFile(store, incoming);
  if (fd < 0 || !copyKeptOutput(kept, fd)) {
    if (fd >= 0) ::close(fd);
    ::unlink(incoming.c_str());
    sendError(res, 500, "the spool cannot take the job");
    return;
  }
  ::close(fd);
  StoredJob job;
  job.state = kQueued;
  job.printer = original.printer;
  job.target = original.target;
  // reprintedJob reads the id back from this text, so prefix and number must stay in this form.
  job.source = kReprintSourcePrefix + std::to_string(id);
  job.created = isoNow();
  // The job is stored before it is queued, since the queue is given the id that the job has in the
  // store.
  if (!addJob(store, incoming, job)) {
    sendError(res, 500, "the job cannot be stored");
    return;
  }
  std::string why;
  if (!console.queueJob(job.target, job.id, why)) {
    // The job is already in the store, so a refusal by the queue is recorded there as a failed job
    // with its reason; otherwise it would stay marked as queued.
    job.state = kFailed;
    job.ended = isoNow();
    job.messages.push_back(why);
    saveJob(store, job);
    sendError(res, 503, why);
    return;
  }
  res.set_header("Location", "/jobs/" + std::to_string(job.id));
  console.sendJob(res, 201, job);
}

}  // namespace

// Returns an empty string when the file cannot be opened or names no label. The first 64 bytes
// decide whether it is read as an XML request or as a command file.
std::string labelOfCommandFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string();
  // An XML request names its labels in its <label> elements: the first one's format.
  // It is read whole (as its reader wants it), up to the size a request may have.
  std::string start(64, '\0');
  start.resize(std::fread(start.data(), 1, start.size(), file));
  if (batch::isXmlRequest(start)) {
    std::string body = start;
    std::string block(65536, '\0');
    std::size_t n = 0;
    // Reading goes on after the bytes already in start. The size is tested before each block, so
    // body can exceed the limit by at most one block of 65536 bytes.
    while (body.size() <= batch::kMaxRequestBytes &&
           (n = std::fread(block.data(), 1, block.size(), file)) > 0) {
      body.append(block, 0, n);
    }
    std::fclose(file);
    batch::XmlRequest request;
    std::string error;
    if (!batch::readXmlRequest(body, request, error) || request.labels.empty())
      return std::string();
    return request.labels.front().format;
  }
  // The token reader must see the file from its beginning, including the bytes taken for the test
  // above.
  std::rewind(file);
  batch::TokenReader reader;
  reader.file = file;
  batch::Token token;
  std::string name;
  // Bounds the search, so a long file without LABELNAME is given up after 10000 tokens.
  for (int i = 0; i < 10000; ++i) {
    batch::readToken(reader, token);
    // An empty token alone does not end the search; it must coincide with the end of the file.
    if (token.empty() && std::feof(file)) break;
    if (text::equalsIgnoreCase(token.view(), "LABELNAME")) {
      if (!batch::expectEquals(reader)) break;
      batch::Token value;
      batch::readValue(reader, value);
      name = std::string(value.view());
      break;
    }
  }
  std::fclose(file);
  return name;
}

int isPublicConsolePath(std::string_view method, std::string_view path) {
  return (method == "GET" || method == "HEAD") && assetAt(path) != nullptr ? 1 : 0;
}

// Gives 0 when the source lacks the prefix or no valid number follows it, so callers test for a
// result above 0.
int64_t reprintedJob(const StoredJob& job) {
  const std::string_view prefix = kReprintSourcePrefix;
  if (job.source.compare(0, prefix.size(), prefix) != 0) return 0;
  int64_t id = 0;
  return parseNumber(job.source.substr(prefix.size()), id) ? id : 0;
}

void addConsoleFields(JobStore& store, const StoredJob& job, json& out) {
  out["label"] = labelOfJob(store, job, 0);
  const int64_t original = reprintedJob(job);
  out["reprint of"] = original > 0 ? json(original) : json(nullptr);
  out["pictures"] = keptPictureCount(store, job.id);
}

// The characters of a UTF-8 text.
std::size_t characterCount(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, of which
    // only C3 counts, giving 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Returns 1 when the request may go on, or 0 once the 400 answer has been written to res, after
// which the caller must not answer again. A description that cannot be parsed or has no fields
// lets the request pass.
int checkRequiredFields(const std::string& label, const json& body, httplib::Response& res) {
  const json described = json::parse(describeLabelInChild(label), nullptr, false);
  if (!described.is_object() || !described.contains("fields")) return 1;
  // contains comes first because operator[] on a const object must not be given a missing key.
  const json given =
      body.contains("fields") && body["fields"].is_object() ? body["fields"] : json::object();
  for (const json& f : described["fields"]) {
    const int minimum = f.value("minimum", 0);
    if (minimum <= 0 || !f.value("prompted", false)) continue;
    const std::string name = f.value("name", "");
    const auto it = given.find(name);
    // A missing field or a value that is not a string has length 0. With a minimum of 5, "abc"
    // gives 3 and is told "at least 5 characters", while an empty value is told "a value".
    const std::size_t length =
        it != given.end() && it->is_string() ? characterCount(it->get<std::string>()) : 0;
    if (length >= static_cast<std::size_t>(minimum)) continue;
    const std::string prompt = f.value("prompt", "");
    res.status = 400;
    res.set_content(
        json{{"error", "Field " + name + ": " + (prompt.empty() ? name : prompt) + " needs " +
                           (length == 0 ? "a value"
                                        : "at least " + std::to_string(minimum) + " characters")},
             {"field", name}}
                .dump(-1, ' ', false, json::error_handler_t::replace) +
            "\n",
        "application/json");
    return 0;
  }
  return 1;
}

// Expects the job's final state to be set already, because only a reprint that is done takes over
// the original's labels. A keep of 0 or less means the default number of kept jobs.
void finishConsoleJob(JobStore& store, StoredJob& job, int32_t keep,
                      std::vector<std::string>* trashed) {
  const int64_t original = reprintedJob(job);
  StoredJob first;
  if (original > 0 && job.state == kDone && loadJob(store, original, first)) {
    job.labels = first.labels;
  }
  keepJobOutput(store, job.id, keep > 0 ? keep : kDefaultKeepJobs, trashed);
}

void registerWebConsole(httplib::Server& http, const WebConsole& console) {
  for (std::size_t i = 0; i < kWebAssetCount; ++i) {
    const WebAsset& asset = kWebAssets[i];
    // The handler may hold a reference because the asset lies in a static table.
    http.Get(std::string(asset.path),
             [&asset](const httplib::Request&, httplib::Response& res) { serveAsset(asset, res); });
  }
  // The patterns accept any text without a slash; the handlers check the numbers themselves, so a
  // bad id gets the JSON 404. console is captured by value, but the store it points to must
  // outlive the server's handlers.
  http.Get(R"(/jobs/([^/]+)/labels/([^/]+)\.png)",
           [console](const httplib::Request& req, httplib::Response& res) {
             getPicture(console, req, res);
           });
  http.Post(R"(/jobs/([^/]+)/reprint)",
            [console](const httplib::Request& req, httplib::Response& res) {
              postReprint(console, req, res);
            });
}

}  // namespace server

// The print server's web console: the page at "/" with its style sheet, script and
// icon (built into the program from web/), the pictures of a job's labels
// ("GET /jobs/ID/labels/N.png"), reprints ("POST /jobs/ID/reprint") and what the
// page shows of a job beside the server's own record (its label, the job it
// reprints, its pictures).
#pragma once

#include <httplib.h>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "server/job_store.h"

namespace server {

inline constexpr const char* kReprintSourcePrefix = "reprint of job ";

struct WebConsole {
  JobStore* store = nullptr;
  // Puts a stored queued job into the queue of target: 1; 0 with why (the queue is
  // full, the server is stopping).
  std::function<int(const std::string& target, int64_t id, std::string& why)> queueJob;
  // Answers with the job as the server describes it.
  std::function<void(httplib::Response& res, int status, const StoredJob& job)> sendJob;
};

// Adds the console's routes to the server.
void registerWebConsole(httplib::Server& http, const WebConsole& console);

// 1 for the page and its assets, which carry no data and are served without a token
// (the page asks for the token and sends it with every request it makes).
int isPublicConsolePath(std::string_view method, std::string_view path);

// The label that the spooled command file at path names first, as its LABELNAME
// statement gives it, or an XML request's first <label> its format ("" when it
// names none or cannot be read).
std::string labelOfCommandFile(const std::string& path);

// The job of a reprint: the id of the job it reprints, or 0.
int64_t reprintedJob(const StoredJob& job);

// What the console adds to a job's description: "label", "reprint of", "pictures".
void addConsoleFields(JobStore& store, const StoredJob& job, nlohmann::json& out);

// A print request of a label ({"fields": {...}}) whose prompted fields the header
// gives a minimum length ("MinLength") is refused when one is missing or shorter:
// 400 with the message and "field" (its name), so that a form can show it at the
// field. 1 when the request may go on (also when the label cannot be read: the job
// then says why).
int checkRequiredFields(const std::string& label, const nlohmann::json& body,
                        httplib::Response& res);

// Before a job's end is stored: its kept output gets its pictures, older outputs
// beyond "Server Keep Jobs" go, and a reprint counts the labels of the job it
// printed again. keep: "Server Keep Jobs" (0: the default). trashed: as for
// keepJobOutput.
void finishConsoleJob(JobStore& store, StoredJob& job, int32_t keep,
                      std::vector<std::string>* trashed = nullptr);

}  // namespace server

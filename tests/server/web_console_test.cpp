// The web console's server side end to end: the pictures and printer output kept
// for the latest jobs, reprints of what they kept, and the page served without the
// token that every request for data needs.
#include <gtest/gtest.h>

#include <string>

#include "server/server_run.h"

namespace {

using namespace servertest;

#ifdef QUILLBOX_PICTURES
constexpr bool kPictures = true;
#else
constexpr bool kPictures = false;  // a build without the preview draws none
#endif

TEST(WebConsole, OnlyTheLatestJobsKeepTheirOutputAndPictures) {
  LabelSet set("keep");
  set.settings("Server Keep Jobs = 2\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  for (const char* name : {"First", "Second", "Third"}) {
    const auto [status, job] = post(*c, "/jobs?wait=30", oneLabelJob(name));
    ASSERT_EQ(job["state"], "done") << job.dump();
  }
  // The job file holds the three jobs; the third's kept output is its own part.
  const std::string jobFile = slurp(set.path / "quillbox.job");
  const std::string third = slurp(set.path / "spool" / "3.prn");
  ASSERT_NE(third.find("^FDThird^FS"), std::string::npos);
  EXPECT_EQ(third.find("^FDSecond^FS"), std::string::npos);
  EXPECT_EQ(jobFile.substr(jobFile.size() - third.size()), third);

  if (kPictures) {
    const auto picture = c->Get("/jobs/3/labels/1.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(picture->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(get(*c, "/jobs/3").second["pictures"], 1);
    EXPECT_EQ(c->Get("/jobs/3/labels/2.png")->status, 404);
  }

  // The oldest job's output and pictures are gone: it cannot be printed again.
  EXPECT_FALSE(fs::exists(set.path / "spool" / "1.prn"));
  EXPECT_FALSE(fs::exists(set.path / "spool" / "1.labels"));
  EXPECT_TRUE(fs::exists(set.path / "spool" / "2.prn"));
  EXPECT_EQ(c->Get("/jobs/1/labels/1.png")->status, 404);
  EXPECT_EQ(get(*c, "/jobs/1").second["pictures"], 0);
  const auto [refused, why] = post(*c, "/jobs/1/reprint", "");
  EXPECT_EQ(refused, 409);
  EXPECT_NE(why["error"].get<std::string>().find("no longer kept"), std::string::npos);

  // A reprint adds the same bytes to the job file once more.
  const std::string serials = slurp(set.path / "shipser.srl");
  const auto [queued, reprint] = post(*c, "/jobs/3/reprint", "");
  ASSERT_EQ(queued, 201) << reprint.dump();
  EXPECT_EQ(reprint["reprint of"], 3);
  EXPECT_EQ(reprint["label"], "ship");
  json done;
  for (int i = 0; i < 100; ++i) {
    done = get(*c, "/jobs/" + std::to_string(reprint["id"].get<int>())).second;
    if (done["state"] != "queued" && done["state"] != "printing") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(done["labels"], 1);
  EXPECT_TRUE(done["serials"].empty());
  EXPECT_EQ(slurp(set.path / "quillbox.job"), jobFile + third);
  EXPECT_EQ(slurp(set.path / "shipser.srl"), serials);
}

// The first job of a run that prints nothing keeps nothing: the job file that an
// earlier run left is not its output.

// The outputs of older jobs go from their names at once, their files taken by the next
// jobs' outputs or removed soon after: nothing of them is left in the spool once the
// server has stopped.
TEST(WebConsole, TheOutputsOfOlderJobsLeaveNothingBehind) {
  LabelSet set("sweep");
  set.settings("Server Keep Jobs = 1\r\n");
  {
    ServerRun server(set.path, {});
    ASSERT_NE(server.port(), 0) << server.messages();
    auto c = server.client();
    for (const char* name : {"First", "Second", "Third", "Fourth"}) {
      const auto [status, job] = post(*c, "/jobs?wait=30", oneLabelJob(name));
      ASSERT_EQ(job["state"], "done") << job.dump();
    }
    for (const char* gone : {"1.prn", "2.prn", "3.prn"}) {
      EXPECT_FALSE(fs::exists(set.path / "spool" / gone)) << gone;
    }
    // The last job's output took the file an older one left: it holds its own bytes only.
    const std::string fourth = slurp(set.path / "spool" / "4.prn");
    EXPECT_NE(fourth.find("^FDFourth^FS"), std::string::npos) << fourth;
    EXPECT_EQ(fourth.find("^FDSecond^FS"), std::string::npos) << fourth;
    EXPECT_EQ(fourth.find("^FDFirst^FS"), std::string::npos) << fourth;
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.messages();
  }
  std::size_t left = 0;
  std::error_code none;
  for (const auto& e : fs::recursive_directory_iterator(set.path / "spool" / "trash", none)) {
    ADD_FAILURE() << "left behind: " << e.path();
    ++left;
  }
  EXPECT_EQ(left, 0u);
}

TEST(WebConsole, AJobThatPrintedNothingKeepsNoOutputOfAnEarlierRun) {
  LabelSet set("earlier");
  {
    ServerRun first(set.path, {});
    ASSERT_NE(first.port(), 0) << first.messages();
    EXPECT_EQ(post(*first.client(), "/jobs?wait=30", oneLabelJob("Earlier")).second["state"],
              "done");
    EXPECT_EQ(first.stop(SIGTERM), 0);
  }
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  const auto [status, job] = post(*c, "/jobs?wait=30", "LABELNAME = ship\r\nZIP = 1\r\n");
  EXPECT_EQ(job["state"], "failed") << job.dump();
  EXPECT_EQ(slurp(set.path / "spool" / "2.prn"), "");
  EXPECT_EQ(job["pictures"], 0);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(WebConsole, AReprintGoesToThePrinterOfTheLabelsPortAgain) {
  LabelSet set("reprint-port");
  // The label prints on COM2; COM1's printer must get nothing.
  std::string header = slurp(set.path / "ship.hdr");
  header.replace(header.find("Port=COM1"), 9, "Port=COM2");
  put(set.path / "ship.hdr", header);
  TestPrinter printer;
  TestPrinter other;
  set.settings("Port COM1 = " + other.target() + "\r\nPort COM2 = " + printer.target() + "\r\n");
  ServerRun server(set.path, {"/PCPORT"});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  const auto [status, first] = post(*c, "/jobs?wait=30", oneLabelJob("Quay 4"));
  ASSERT_EQ(first["state"], "done") << first.dump();
  const std::string once = printer.receivedOnce("^FDQuay 4^FS", 1);
  ASSERT_NE(once.find("^FDQuay 4^FS"), std::string::npos);
  EXPECT_EQ(slurp(set.path / "spool" / "1.prn"), once);
  const auto [queued, reprint] = post(*c, "/jobs/1/reprint", "");
  ASSERT_EQ(queued, 201) << reprint.dump();
  EXPECT_EQ(printer.receivedOnce("^FDQuay 4^FS", 2), once + once);
  EXPECT_EQ(other.received(), "");
}

TEST(WebConsole, OnlyAJobThatIsDoneCanBeReprinted) {
  LabelSet set("reprint-failed");
  set.settings("Max Labels = 1\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  const auto [status, job] =
      post(*c, "/jobs?wait=30", "LABELNAME = ship\r\nShipTo = A\r\nLABELQUANTITY = 3\r\n");
  ASSERT_EQ(job["state"], "failed") << job.dump();
  EXPECT_EQ(post(*c, "/jobs/1/reprint", "").first, 409);
  EXPECT_EQ(post(*c, "/jobs/7/reprint", "").first, 404);
}

TEST(WebConsole, AKeptOutputThatDidNotSurviveWholeIsNotPrintedAgain) {
  LabelSet set("reprint-cut");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  const auto [status, job] = post(*c, "/jobs?wait=30", oneLabelJob("Whole"));
  ASSERT_EQ(job["state"], "done") << job.dump();
  // A power cut may leave the (unsynced) copy shorter than the job sent.
  const std::string kept = slurp(set.path / "spool" / "1.prn");
  put(set.path / "spool" / "1.prn", kept.substr(0, kept.size() / 2));
  const auto [refused, why] = post(*c, "/jobs/1/reprint", "");
  EXPECT_EQ(refused, 409);
  EXPECT_NE(why["error"].get<std::string>().find("no longer kept"), std::string::npos);
  put(set.path / "spool" / "1.prn", kept);
  EXPECT_EQ(post(*c, "/jobs/1/reprint", "").first, 201);
}

TEST(WebConsole, ThePageIsServedWithoutATokenButNothingElse) {
  LabelSet set("page-token");
  put(set.path / "tokens", "s3cret\n");
  fs::permissions(set.path / "tokens", fs::perms::owner_read | fs::perms::owner_write);
  set.settings("Server Token File = tokens\r\n");
  ServerRun server(set.path, {});
  ASSERT_NE(server.port(), 0) << server.messages();
  auto c = server.client();
  for (const char* asset : {"/", "/console.js", "/console.css", "/favicon.svg"}) {
    const auto res = c->Get(asset);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << asset;
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
  }
  EXPECT_NE(c->Get("/")->body.find("<script src=\"/console.js\""), std::string::npos);
  EXPECT_EQ(c->Get("/jobs/1/labels/1.png")->status, 401);
  EXPECT_EQ(post(*c, "/jobs/1/reprint", "").first, 401);
  EXPECT_EQ(c->Get("/jobs")->status, 401);
  EXPECT_EQ(c->Post("/", "", "text/plain")->status, 401);
  EXPECT_EQ(server.client("s3cret")->Get("/jobs")->status, 200);
}

}  // namespace

// Database tables through the program itself: "quillbox /CMD file" in a temporary
// directory holding a small label set and the table parts.db. A run is judged by the
// job file's bytes, the table's bytes afterwards, the messages on standard error and
// the notices on the display.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "support/program_run.h"

namespace {

using namespace batchtest;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/e2e_sources/";

// The records of parts.db: ITEM, NAME, COUNT, PRINTED.
struct PartRecord {
  const char* item;
  const char* name;
  std::string count;
  std::string printed;
};

// The bytes of parts.db, with the COUNT and PRINTED columns of the records named in
// changes replaced.
std::string partsTable(const std::map<std::string, std::pair<std::string, std::string>>& changes) {
  PartRecord records[] = {{"A100", "Anchor", "4", "0"},    {"B200", "Bolt M4", "12", "0"},
                          {"B210", "Bolt M6", "3", "100"}, {"b300", "bracket", "7", "41"},
                          {"C400", "Cable tie", "0", "9"}, {"D500", "Dowel", "2", "0"}};
  std::string table = "4\r\n008ITEM\r\n012NAME\r\n005COUNT\r\n006PRINTED\r\n";
  for (PartRecord& r : records) {
    const auto change = changes.find(r.item);
    if (change != changes.end()) {
      r.count = change->second.first;
      r.printed = change->second.second;
    }
    char record[64];
    std::snprintf(record, sizeof record, " %-8s%-12s%-5s%-6s\r\n", r.item, r.name, r.count.c_str(),
                  r.printed.c_str());
    table += record;
  }
  return table;
}

std::string makeLabelDirectory() {
  const std::string dir = makeTempDirectory();
  for (const char* name : {"part.hdr", "part.tpt", "pair.hdr", "pair.tpt", "count.hdr", "count.tpt",
                           "qty.hdr", "qty.tpt", "parts.db"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + name));
  }
  return dir;
}

// One label of the fixture templates: its fields, ";Q=", the quantity and CR LF.
std::string line(const std::string& fields, const char* quantity = "1") {
  return fields + ";Q=" + quantity + "\r\n";
}

const std::string kNoJob;

struct DatabaseCase {
  const char* name;
  std::string commands;
  std::string job;
  std::map<std::string, std::pair<std::string, std::string>> tableChanges;
  std::string screen;  // a text that one of the displays waited on shows ("" none)
};

const DatabaseCase kDatabaseCases[] = {
    // Look-ups. Left names the table "other", which does not exist: every database
    // field of a label reads the record found for the first one.
    {"database fields print from a command file",
     "LABELNAME = part\nItem = B200\nLABELQUANTITY = 2\n",
     "H" + line("I=B200;D=Bolt M4;L=12", "2"),
     {},
     ""},
    {"a keyed database field takes the key for the field after it, case ignored",
     "LABELNAME = part\nDesc = b210\n",
     "H" + line("I=b210;D=Bolt M6;L=3"),
     {},
     ""},
    {"every print looks its key up again",
     "LABELNAME = part\nItem = A100\nLABELQUANTITY = 1\nItem = D500\n",
     "H" + line("I=A100;D=Anchor;L=4") + line("I=D500;D=Dowel;L=2"),
     {},
     ""},
    {"a key that is not found stops the file before printing",
     "LABELNAME = part\nItem = Z9\nLABELQUANTITY = 1\nItem = A100\n",
     kNoJob,
     {},
     "  Unable to find Z9                     \n  in database parts.db                  \n"},

    // Wildcard jobs: one label for each matching record.
    {"a wildcard key prints every matching record",
     "LABELNAME = part\nItem = b*\n",
     "H" + line("I=b*;D=Bolt M4;L=12") + line("I=b*;D=Bolt M6;L=3") + line("I=b*;D=bracket;L=7"),
     {},
     ""},
    {"with Repeat 2 each matching record prints twice",
     "LABELNAME = pair\nItem = B2*\n",
     "H" + line("I=B2*;D=Bolt M4;L=12") + line("I=B2*;D=Bolt M4;L=12") +
         line("I=B2*;D=Bolt M6;L=3") + line("I=B2*;D=Bolt M6;L=3"),
     {},
     ""},
    {"the key * alone prints the whole table",
     "LABELNAME = part\nItem = *\n",
     "H" + line("I=*;D=Anchor;L=4") + line("I=*;D=Bolt M4;L=12") + line("I=*;D=Bolt M6;L=3") +
         line("I=*;D=bracket;L=7") + line("I=*;D=Cable tie;L=0") + line("I=*;D=Dowel;L=2"),
     {},
     ""},
    // The label goes on rendering label by label once a job has, but the exact key
    // prints its quantity, not the matches of the earlier wildcard key.
    {"an exact key after a wildcard job prints its quantity",
     "LABELNAME = part\nItem = B2*\nLABELQUANTITY = 1\nItem = C400\nLABELQUANTITY = 2\n",
     "H" + line("I=B2*;D=Bolt M4;L=12") + line("I=B2*;D=Bolt M6;L=3") +
         line("I=C400;D=Cable tie;L=0") + line("I=C400;D=Cable tie;L=0"),
     {},
     ""},
    {"a wildcard key without a match is not found",
     "LABELNAME = part\nItem = x*\n",
     kNoJob,
     {},
     "  Unable to find x*                     \n  in database parts.db                  \n"},

    // The quantity from the COUNT column of the record found.
    {"the quantity comes from the record found",
     "LABELNAME = qty\nItem = b210\n",
     "H" + line("N=Bolt M6", "3"),
     {},
     ""},
    {"a quantity of 0 in the record prints nothing",
     "LABELNAME = qty\nItem = C400\n",
     kNoJob,
     {},
     "                 Error                  \n       Press any key to continue        \n"},
    {"a wildcard job's quantity is its matches",
     "LABELNAME = qty\nItem = b*\n",
     "H" + line("N=Bolt M4") + line("N=Bolt M6") + line("N=bracket"),
     {},
     ""},

    // Write-back: Left counts COUNT down and Done counts PRINTED up by the labels
    // printed; Again names Done's column and is written back once with it; Kept is
    // restored after printing and never written.
    {"counting columns advance by the labels printed",
     "LABELNAME = count\nItem = b200\nLABELQUANTITY = 5\n",
     "H" + line("I=b200;L=12;D=0") + line("I=b200;L=11;D=1") + line("I=b200;L=10;D=2") +
         line("I=b200;L=09;D=3") + line("I=b200;L=08;D=4"),
     {{"B200", {"07", "5"}}},
     ""},
    {"the next job counts on from the written values",
     "LABELNAME = count\nItem = B200\nLABELQUANTITY = 2\nItem = B200\nLABELQUANTITY = 3\n",
     "H" + line("I=B200;L=12;D=0") + line("I=B200;L=11;D=1") + line("I=B200;L=10;D=2") +
         line("I=B200;L=09;D=3") + line("I=B200;L=08;D=4"),
     {{"B200", {"07", "5"}}},
     ""},
    {"every data record looks its key up and writes its own record back",
     "LABELNAME = count\nDATATYPE = DELIMITED\nFIELD = Item\nLABELDATA = THISFILE\nB200\nD500\n"
     "B200\n;\n",
     "H" + line("I=B200;L=12;D=0") + line("I=D500;L=2;D=0") + line("I=B200;L=11;D=1"),
     {{"B200", {"10", "2"}}, {"D500", {"1", "1"}}},
     ""},
    {"a wildcard job counts each matching record's own labels",
     "LABELNAME = count\nItem = B2*\n",
     "H" + line("I=B2*;L=12;D=0") + line("I=B2*;L=3;D=100"),
     {{"B200", {"11", "1"}}, {"B210", {"2", "101"}}},
     ""},
    {"nothing is written back when the key is not found",
     "LABELNAME = count\nItem = B999\nLABELQUANTITY = 5\n",
     kNoJob,
     {},
     "  Unable to find B999                   \n  in database parts.db                  \n"},
};

TEST(DatabaseProgram, LabelsWithDatabaseFieldsPrintFromCommandFiles) {
  ASSERT_EQ(readFile(kFixtures + "parts.db"), partsTable({}));
  for (const DatabaseCase& c : kDatabaseCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = makeLabelDirectory();
    writeFile(dir + "/job.cmd", c.commands);
    const ProgramRun run = runProgram(dir, "job.cmd");
    EXPECT_EQ(run.job, c.job);
    EXPECT_EQ(run.jobWritten, !c.job.empty());
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(readFile(dir + "/parts.db"), partsTable(c.tableChanges));
    if (!c.screen.empty()) {
      EXPECT_NE(run.screens.find(c.screen), std::string::npos) << run.screens;
    } else {
      EXPECT_EQ(run.screens, "");
    }
    removeDirectory(dir);
  }
}

// A counting column goes on from run to run as a serial number does.
TEST(DatabaseProgram, CountingColumnsContinueAcrossRuns) {
  const std::string dir = makeLabelDirectory();
  writeFile(dir + "/job.cmd", "LABELNAME = count\nItem = B210\nLABELQUANTITY = 2\n");
  ProgramRun run = runProgram(dir, "job.cmd");
  EXPECT_EQ(run.job, "H" + line("I=B210;L=3;D=100") + line("I=B210;L=2;D=101"));
  EXPECT_EQ(readFile(dir + "/parts.db"), partsTable({{"B210", {"1", "102"}}}));
  writeFile(dir + "/job.cmd", "LABELNAME = count\nItem = B210\nLABELQUANTITY = 1\n");
  run = runProgram(dir, "job.cmd");
  EXPECT_EQ(run.messages, "");
  EXPECT_EQ(run.job, "H" + line("I=B210;L=1;D=102"));
  EXPECT_EQ(readFile(dir + "/parts.db"), partsTable({{"B210", {"0", "103"}}}));
  removeDirectory(dir);
}

}  // namespace

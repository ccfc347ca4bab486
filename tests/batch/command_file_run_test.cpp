// Whole command files run by the program itself ("quillbox /CMD file") in a
// temporary directory holding a small label set: the job file's bytes and the
// messages on standard error are what a run is judged by.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/program_run.h"

namespace {

using namespace batchtest;

// Runs the built program on small command files and compares everything it leaves behind: exit
// status, job bytes, standard error and, in some tests, standard output or screens. Each run gets
// its own temporary directory filled from the fixtures, so no job file or changed label can pass
// from one case to the next. Cases that need only a command file are rows of one table and go
// through a shared runner. Tests that need extra files, another program option or a look at the
// directory afterwards build and remove the directory themselves. Expected jobs are put together
// line by line, so a comparison covers the order and number of prints as well as their fields.
const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/batch/";

// A fresh directory with the fixture label sets in it.
std::string makeRunDirectory() {
  // The caller owns the directory and must remove it once it has read whatever it needs from it.
  const std::string dir = makeTempDirectory();
  // A label is a .hdr and .tpt pair, and stock also has its .db for the keyed look-up. A case that
  // uses another label needs its files added here, or it ends with message 1090 about the header.
  for (const char* name : {"tag.hdr", "tag.tpt", "fixedqty.hdr", "fixedqty.tpt", "stock.hdr",
                           "stock.tpt", "stock.db"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + name));
  }
  return dir;
}

// Writes the command file and runs it in a fresh directory, removed afterwards.
ProgramRun runCommands(const std::string& commands) {
  const std::string dir = makeRunDirectory();
  writeFile(dir + "/job.cmd", commands);
  // The result is taken before the directory goes, so callers can use only what ProgramRun
  // carries. A test that wants to look at files after the run cannot use this helper.
  ProgramRun run = runProgram(dir, "job.cmd");
  removeDirectory(dir);
  return run;
}

// One line of the tag label's job: its fields and quantity.
std::string tag(const char* name, const char* price, const char* code, const char* quantity) {
  // D is a constant, so a comparison holds only when the run's date is 5 March 2024. The leading
  // "<" is left to the caller because it goes out once, when the label is first printed, and not
  // with every line: two prints of one label are "<" + tag(...) + tag(...). A blank code is
  // written as one space, not as an empty string.
  return std::string("N=") + name + ";P=" + price + ";C=" + code + ";D=24.03.05;Q=" + quantity +
         "\r\n";
}

// One row of the table: a command file and the exact results wanted from it. The expected exit
// status has no field of its own, as it is worked out from the messages.
struct RunCase {
  const char* name;
  std::string commands;
  // Compared byte for byte. An empty string asks for more than an empty job: the job file must not
  // have been written at all.
  std::string job;
  // The whole of standard error, compared exactly. Each message starts with its own line feed and
  // has none at its end.
  std::string messages;
};

// Left empty on purpose, for runs that must write no job file. It has to stay above the table,
// which copies it while the constants are set up from top to bottom.
const std::string kNoJob;
const std::string kDelimitedHead =
    "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nFIELD = LABELCOUNT\nFIELD = Price\n"
    "LABELDATA = THISFILE\n";

// Rows depend on state carried from one statement or record to the next. With "Bolt,3,1.20" then
// "Nut", the second record sets only the name, so its line still has price 1.20 and quantity 3.
// Once the records end, the quantity is 1 again, while the price stays. A quantity of 0 prints as
// 1, and 12345678901 as 999999999. In the two-label row, the second "<F;" is the other label's own
// set-up part, and its quantity stays 4 although 9 was asked for.
const RunCase kRunCases[] = {
    // Opening statements.
    {"only QUIT", "QUIT\n", kNoJob, ""},
    {"QuillboxIgnore first", "quillboxignore\nLABELNAME = tag\nName = Bolt\n", kNoJob, ""},
    {"Set lines before the label", "Set anything = x - y\nSET\nLABELNAME = tag\nName = Bolt\n",
     "<" + tag("Bolt", "0.00", " ", "1"), ""},
    {"label name only prints once at the end", "LABELNAME = tag\n",
     "<" + tag("none", "0.00", " ", "1"), ""},
    {"first statement is not LABELNAME", "Name = Bolt\nLABELNAME = tag\n", kNoJob,
     "\n1089: Unidentified label"},
    {"QUIT after Set lines is not a label", "Set x\nQUIT\n", kNoJob, "\n1089: Unidentified label"},
    {"empty label name", "LABELNAME = \n", kNoJob, "\n1089: Unidentified label"},
    {"label header missing", "LABELNAME = Nosuch\n", kNoJob,
     "\n1090: Unable to open label file nosuch.hdr"},
    {"label name with .lbl", "LABELNAME = TAG.LBL\nLABELQUANTITY = 2\n",
     "<" + tag("none", "0.00", " ", "2"), ""},

    // Quantities and when an owed print happens.
    {"quantity prints once", "LABELNAME = tag\nLABELQUANTITY = 5\n",
     "<" + tag("none", "0.00", " ", "5"), ""},
    {"assignment after the quantity prints again at the end",
     "LABELNAME = tag\nLABELQUANTITY = 5\nName = Nut\n",
     "<" + tag("none", "0.00", " ", "5") + tag("Nut", "0.00", " ", "5"), ""},
    {"second quantity without a change prints nothing more",
     "LABELNAME = tag\nLABELQUANTITY = 5\nLABELQUANTITY = 2\n", "<" + tag("none", "0.00", " ", "5"),
     ""},
    {"LABELCOUNT sets the quantity without printing", "LABELNAME = tag\nLABELCOUNT = 3\nName = X\n",
     "<" + tag("X", "0.00", " ", "3"), ""},
    {"quantity 0 prints one", "LABELNAME = tag\nLABELQUANTITY = 0\n",
     "<" + tag("none", "0.00", " ", "1"), ""},
    {"quantity 5x", "LABELNAME = tag\nLABELQUANTITY = 5x\n", kNoJob,
     "\n1091: Line 2:  Invalid quantity"},
    {"quantity missing", "LABELNAME = tag\n\nLABELQUANTITY =\n", kNoJob,
     "\n1091: Line 3:  Invalid quantity"},
    {"PRINTER owes a print", "LABELNAME = tag\nLABELQUANTITY = 2\nPRINTER = Zebra\n",
     "<" + tag("none", "0.00", " ", "2") + tag("none", "0.00", " ", "2"), ""},
    {"ignored statements",
     "LABELNAME = tag\nLABELQUANTITY = 1\nPRINTERTASK = 1\nREPEATCOUNT = 2\n"
     "TESTPRINT = N\nDISPLAY = Y\n;\n",
     "<" + tag("none", "0.00", " ", "1"), ""},
    {"QUIT leaves an owed print unprinted", "LABELNAME = tag\nName = X\nQUIT\nName = Y\n", kNoJob,
     ""},
    {"label A is printed before label B is loaded",
     "LABELNAME = tag\nName = A1\nLABELNAME = fixedqty\nName = B1\nLABELQUANTITY = 9\n",
     "<" + tag("A1", "0.00", " ", "1") + "<F;" + tag("B1", "0.00", " ", "4"), ""},
    {"missing label B stops before the owed print",
     "LABELNAME = tag\nName = A1\nLABELNAME = nosuch\n", kNoJob,
     "\n1090: Unable to open label file nosuch.hdr"},

    // Field assignment and the token reader.
    {"unquoted Part-42 is two tokens", "LABELNAME = tag\nCode = Part-42\n", kNoJob,
     "\n1093: Line 2:  Missing '='"},
    {"quoted Part-42 is one value", "LABELNAME = tag\nCode = \"Part-42\"\n",
     "<" + tag("none", "0.00", "Part-42", "1"), ""},
    {"names ignore letter case", "labelname=tag\nNAME=Bolt\nprice=1.20\n",
     "<" + tag("Bolt", "1.20", " ", "1"), ""},
    {"CR LF lines", "LABELNAME = tag\r\nName = Bolt\r\nPrice = \"1.20\"\r\n\r\nZIP = 1\r\n", kNoJob,
     "\n1095: Line 5:  Invalid field name:  'ZIP'"},
    {"another quote character", "LABELNAME = tag\nDELIMITER = '\nName = 'Big Bolt'\n",
     "<" + tag("Big Bolt", "0.00", " ", "1"), ""},
    {"unknown field", "LABELNAME = tag\n\nZIP = 12345\n", kNoJob,
     "\n1095: Line 3:  Invalid field name:  'ZIP'"},
    {"missing equals", "LABELNAME = tag\nName Bolt\n", kNoJob, "\n1093: Line 2:  Missing '='"},
    {"equals on the next line", "LABELNAME = tag\nName\n= Bolt\n", kNoJob,
     "\n1093: Line 2:  Missing '='"},
    {"unexpected equals", "LABELNAME = tag\nName = Bolt\n= Nut\n", kNoJob,
     "\n1094: Line 3:  Unexpected '='"},
    {"empty value", "LABELNAME = tag\nName =\n", kNoJob, "\n1099: Line 2:  Syntax Error"},
    {"unknown data type", "LABELNAME = tag\nDATATYPE = CSV\n", kNoJob,
     "\n1099: Line 2:  Syntax Error"},
    {"empty delimiter", "LABELNAME = tag\nDELIMITER = \n", kNoJob, "\n1099: Line 2:  Syntax Error"},
    {"empty column name", "LABELNAME = tag\nFIELD = \n", kNoJob, "\n1099: Line 2:  Syntax Error"},
    {"empty data source name", "LABELNAME = tag\nLABELDATA = \n", kNoJob,
     "\n1099: Line 2:  Syntax Error"},
    {"fixed start position missing", "LABELNAME = tag\nDATATYPE = FIXED\nFIELD = Code\n", kNoJob,
     "\n1100: Line 3:  Field starting position is missing"},
    {"fixed end position missing", "LABELNAME = tag\nDATATYPE = FIXED\nFIELD = Code 1\n", kNoJob,
     "\n1101: Line 3:  Field ending position is missing"},
    {"data file missing", "LABELNAME = tag\nLABELDATA = nosuch.txt\n", kNoJob,
     "\n1018: Error: data file nosuch.txt not found"},
    {"message is shown and its line not counted",
     "LABELNAME = tag\nMESSAGE = Load paper\tnow\nZIP = 1\n", kNoJob,
     "\n7001:  Load paper\n1095: Line 2:  Invalid field name:  'ZIP'"},

    // Delimited records.
    {"delimited with LABELCOUNT", kDelimitedHead + "Bolt,3,1.20\nNut,2,0.80\n;\n",
     "<" + tag("Bolt", "1.20", " ", "3") + tag("Nut", "0.80", " ", "2"), ""},
    {"short record keeps earlier values", kDelimitedHead + "Bolt,3,1.20\nNut\n;\n",
     "<" + tag("Bolt", "1.20", " ", "3") + tag("Nut", "1.20", " ", "3"), ""},
    {"quantity goes back after the records", kDelimitedHead + "Bolt,3,1.20\n;\nName = Nut\n",
     "<" + tag("Bolt", "1.20", " ", "3") + tag("Nut", "1.20", " ", "1"), ""},
    {"LABELCOUNT that is not a number is passed over",
     kDelimitedHead + "Bolt,3,1.20\nNut,two,0.80\n;\n",
     "<" + tag("Bolt", "1.20", " ", "3") + tag("Nut", "0.80", " ", "3"), ""},
    {"LABELCOUNT figures: leading zeros, zero, above the largest quantity",
     kDelimitedHead +
         "Bolt,007,1.20\nNut,0000000000012,0.80\nCap,0,0.10\nPin,12345678901,0.20\n;\n",
     "<" + tag("Bolt", "1.20", " ", "7") + tag("Nut", "0.80", " ", "12") +
         tag("Cap", "0.10", " ", "1") + tag("Pin", "0.20", " ", "999999999"),
     ""},
    {"columns name their fields in any letter case, from record to record",
     "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = NULL\nFIELD = code\nFIELD = PRICE\n"
     "LABELDATA = THISFILE\nx,C-1,1\ny,C-2\nz,,3\n;\n",
     "<" + tag("none", "1", "C-1", "1") + tag("none", "1", "C-2", "1") + tag("none", "3", " ", "1"),
     ""},
    {"empty delimited source prints nothing", kDelimitedHead + ";\n", kNoJob, ""},
    {"record ends at a tab", kDelimitedHead + "Bolt\t,3,1.20\n;\n",
     "<" + tag("Bolt", "0.00", " ", "1"), ""},
    {"other delimiter and a NULL column",
     "LABELNAME = tag\nDATATYPE = DELIMITED\nDELIMITER = ;\nFIELD = Name\nFIELD = NULL\nFIELD = "
     "Code\n"
     "LABELDATA = THISFILE\nBolt;skip;B-1\n;\n",
     "<" + tag("Bolt", "0.00", "B-1", "1"), ""},
    {"records end at the end of the file", kDelimitedHead + "Bolt,3,1.20\r\nNut,2,0.80",
     "<" + tag("Bolt", "1.20", " ", "3") + tag("Nut", "0.80", " ", "2"), ""},
    {"record naming an unknown field",
     "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nFIELD = ZIP\n"
     "LABELDATA = THISFILE\nBolt,1\n;\n",
     kNoJob, "\n1095: Line 5:  Invalid field name:  'ZIP'"},
    {"statements after records leave the record lines uncounted",
     kDelimitedHead + "Bolt,3,1.20\nNut,2,0.80\n;\nBad Name\n",
     "<" + tag("Bolt", "1.20", " ", "3") + tag("Nut", "0.80", " ", "2"),
     "\n1093: Line 7:  Missing '='"},
    {"column declared before its layout names no field",
     "LABELNAME = tag\nFIELD = Name\nDATATYPE = DELIMITED\nLABELDATA = THISFILE\nBolt\n;\n", kNoJob,
     "\n1095: Line 4:  Invalid field name:  ''"},

    // Fixed columns.
    {"fixed columns",
     "LABELNAME = tag\nDATATYPE = FIXED\nFIELD = Code 1-6\nFIELD = Name 7 20\nLABELCOUNT = 2\n"
     "LABELDATA = THISFILE\nABC123XYZ\nDEF456\n;\n",
     "<" + tag("XYZ", "0.00", "ABC123", "2") + tag(" ", "0.00", "DEF456", "2"), ""},
    {"empty fixed source prints nothing",
     "LABELNAME = tag\nDATATYPE = FIXED\nFIELD = Code 1-6\n"
     "LABELDATA = THISFILE\n;\n",
     kNoJob, ""},

    // Assigned records.
    {"assigned records print once",
     "LABELNAME = tag\nDATATYPE = ASSIGNED\nLABELDATA = THISFILE\nName=Bolt\nPrice =1.20\n\n;\n",
     "<" + tag("Bolt", "1.20", " ", "1"), ""},
    {"empty assigned source prints once",
     "LABELNAME = tag\nDATATYPE = ASSIGNED\nLABELDATA = THISFILE\n;\n",
     "<" + tag("none", "0.00", " ", "1"), ""},
    {"assigned record naming an unknown field",
     "LABELNAME = tag\nDATATYPE = ASSIGNED\nLABELDATA = THISFILE\nZIP=1\n;\n", kNoJob,
     "\n1095: Line 3:  Invalid field name:  'ZIP'"},
    {"no layout reads no records", "LABELNAME = tag\nLABELDATA = THISFILE\nName = Bolt\n",
     "<" + tag("Bolt", "0.00", " ", "1"), ""},

    // Keyed database field.
    {"keyed database field looks its key up", "LABELNAME = stock\nDesc = B200\n",
     "D=Gadget;C=B200;Q=1\r\n", ""},
};

// A run that stopped at an error of its own ends with 7: every numbered message of the
// table but the command file's own MESSAGE (7001) stops the file.
int expectedStatus(const std::string& messages) {
  for (std::size_t at = messages.find('\n'); at != std::string::npos;
       at = messages.find('\n', at + 1)) {
    // A line feed at the very end of the text is allowed: at + 1 then equals the length, and the
    // view is empty.
    const std::string_view line = std::string_view(messages).substr(at + 1);
    // The length test must come first, because substr(4, 2) throws on a line shorter than four
    // characters. The shape looked for is four characters, a colon and a space, as in "1099: ".
    if (line.size() > 5 && line.substr(4, 2) == ": " && line.substr(0, 4) != "7001") return 7;
  }
  // No stopping message was found. This covers a normal end, a QUIT and a file that showed only
  // its own MESSAGE lines.
  return 1;
}

// Uses EXPECT and not ASSERT throughout, so a failing row reports all its differences and the rows
// after it still run.
TEST(CommandFileRun, Table) {
  for (const RunCase& c : kRunCases) {
    // Every row fails on the same source lines, so the row's name in the trace is what tells them
    // apart.
    SCOPED_TRACE(c.name);
    const ProgramRun run = runCommands(c.commands);
    EXPECT_EQ(run.status, expectedStatus(c.messages));
    EXPECT_EQ(run.job, c.job);
    // An empty job string alone could also mean a job file with nothing in it; this check
    // separates the two.
    EXPECT_EQ(run.jobWritten, !c.job.empty());
    EXPECT_EQ(run.messages, c.messages);
  }
}

// The name is given in mixed case and reported in lower case. This message has no number, so
// expectedStatus would give 1 for it, and the status is written out here instead.
TEST(CommandFileRun, MissingCommandFile) {
  const std::string dir = makeRunDirectory();
  const ProgramRun run = runProgram(dir, "Nosuch.CMD");
  removeDirectory(dir);
  EXPECT_EQ(run.status, 7);
  EXPECT_FALSE(run.jobWritten);
  EXPECT_EQ(run.messages, "\nError opening file (nosuch.cmd)\n");
}

TEST(CommandFileRun, DataFileWithCrLfAndNoLastLineEnd) {
  const std::string dir = makeRunDirectory();
  // Two records end in CR LF and the last has no line end, yet it must still print and no carriage
  // return may reach a price.
  writeFile(dir + "/items.csv", "Bolt,3,1.20\r\nNut,2,0.80\r\nWasher,1,0.05");
  writeFile(dir + "/job.cmd",
            "LABELNAME = tag\r\nDATATYPE = DELIMITED\r\nFIELD = Name\r\nFIELD = LABELCOUNT\r\n"
            "FIELD = Price\r\nLABELDATA = items.csv\r\nName = Last\r\nZIP = 1\r\n");
  const ProgramRun run = runProgram(dir, "job.cmd");
  EXPECT_EQ(run.job, "<" + tag("Bolt", "1.20", " ", "3") + tag("Nut", "0.80", " ", "2") +
                         tag("Washer", "0.05", " ", "1"));
  EXPECT_EQ(run.messages, "\n1095: Line 8:  Invalid field name:  'ZIP'");
  removeDirectory(dir);
}

TEST(CommandFileRun, OverlongTokensRecordsAndColumnsAreCut) {
  std::string commands = kDelimitedHead;
  // The new columns go in front of LABELDATA because the records are read when that statement is
  // reached. With the three already there this makes twelve columns, ZIP being the twelfth.
  commands.insert(commands.find("LABELDATA"),
                  "FIELD = Code\nFIELD = Code\nFIELD = Code\nFIELD = Code\nFIELD = Code\n"
                  "FIELD = Code\nFIELD = Code\nFIELD = Code\nFIELD = ZIP\n");
  // The record is 250 + 3 + 100 = 353 characters long. The name is cut to 179, and 46 characters
  // of price are left, which fits a record cut at 299: 250 + 3 + 46.
  commands += std::string(250, 'n') + ",2," + std::string(100, 'p') + "\n";
  // Twelve values for twelve columns. An unknown field in a column normally stops the run with
  // 1095, so the empty messages below show that the ZIP column was dropped and its "z" went
  // nowhere.
  commands += "a,1,b,c,c,c,c,c,c,c,c,z\n;\n";
  // An assigned value is cut to 179 characters as well. This print comes after the records, so it
  // keeps their last price "b" and code "c", with quantity 1.
  commands += "Name = " + std::string(250, 't') + "\n";
  const ProgramRun run = runCommands(commands);
  EXPECT_EQ(run.messages, "");
  EXPECT_EQ(run.job,
            "<" + tag(std::string(179, 'n').c_str(), std::string(46, 'p').c_str(), " ", "2") +
                tag("a", "b", "c", "1") + tag(std::string(179, 't').c_str(), "b", "c", "1"));
}

TEST(CommandFileRun, WorkingCopyNeverFollowsAnExistingName) {
  const std::string dir = makeRunDirectory();
  // Both links below lead to this file, so a write through either one would replace "keep".
  writeFile(dir + "/victim.txt", "keep");
  for (const char* name : {"cmxxxxxx.tmp", "CMXXXXXX.TMP"}) {
    // Asserted, because without both links in place the checks after the run would pass without
    // testing anything.
    ASSERT_EQ(::symlink((dir + "/victim.txt").c_str(), (dir + "/" + name).c_str()), 0);
  }
  writeFile(dir + "/job.cmd", "LABELNAME = tag\nName = Bolt\n");
  const ProgramRun run = runProgram(dir, "job.cmd");
  EXPECT_EQ(run.job, "<" + tag("Bolt", "0.00", " ", "1"));
  EXPECT_EQ(readFile(dir + "/victim.txt"), "keep");
  // The links must outlive the run too: cleaning up may not take away names that were there before
  // it.
  EXPECT_TRUE(exists(dir + "/cmxxxxxx.tmp"));
  EXPECT_TRUE(exists(dir + "/CMXXXXXX.TMP"));
  removeDirectory(dir);
}

TEST(CommandFileRun, CommandFileIsLeftUnchanged) {
  const std::string dir = makeRunDirectory();
  const std::string commands = "LABELNAME = tag\nName = Bolt\nZIP = 1\n";
  writeFile(dir + "/job.cmd", commands);
  ::chmod((dir + "/job.cmd").c_str(), 0444);
  const ProgramRun run = runProgram(dir, "job.cmd");
  // Shows that the read-only file was opened and read as far as its third line; otherwise the
  // comparison below would prove little.
  EXPECT_EQ(run.messages, "\n1095: Line 3:  Invalid field name:  'ZIP'");
  EXPECT_EQ(readFile(dir + "/job.cmd"), commands);
  removeDirectory(dir);
}

// The quantity line after the failed look-up would print if the run went on, and so would the
// second Desc. No job file therefore means the run stopped at Z999. The reason is shown on the
// screens and not as a numbered message, so the text is searched for there, and the whole screen
// output is printed if it is missing.
TEST(CommandFileRun, FailedDatabaseLookUpStopsBeforeThePrint) {
  const ProgramRun run =
      runCommands("LABELNAME = stock\nDesc = Z999\nLABELQUANTITY = 2\nDesc = A100\n");
  EXPECT_EQ(run.status, 7);
  EXPECT_FALSE(run.jobWritten);
  EXPECT_NE(run.screens.find("Unable to find Z999"), std::string::npos) << run.screens;
  EXPECT_NE(run.screens.find("in database stock.db"), std::string::npos) << run.screens;
}

// A caller that supplies no keys (a key script used up, or no terminal at all) ends
// the program with status 3 once every wait has had its Escapes: a command file whose
// messages outnumber them still leaves no working copy behind.
TEST(CommandFileRun, KeysUsedUpMidFileLeaveNoWorkingCopy) {
  std::string commands = "LABELNAME = tag\n";
  // Read to its end, this file would print one label, as a bare LABELNAME does, and finish with 1.
  // Status 3 with no job shows that the run ended among the messages.
  for (int i = 0; i < 250; ++i) commands += "MESSAGE = Load paper\n";
  const ProgramRun run = runCommands(commands);
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(run.jobWritten);
}

// "/O -": the printer output of every job goes to standard output, which a calling
// program pipes on (to a network printer, say); the messages stay on standard error
// and no job file is written.
TEST(CommandFileRun, JobFileDashIsStandardOutput) {
  const std::string dir = makeRunDirectory();
  // Two prints and then an error, so one run shows both streams: the jobs must arrive complete
  // although the run fails.
  writeFile(dir + "/job.cmd",
            "LABELNAME = tag\nName = Bolt\nLABELQUANTITY = 2\nName = Nut\nLABELQUANTITY = 3\n"
            "ZIP = 1\n");
  const ProgramRun run = runProgram(dir, "job.cmd", "/O -");
  EXPECT_EQ(run.status, 7);  // stopped at the unknown field
  // An exact match, so message text mixed into the piped output would fail here. The single "<"
  // shows both prints following each other in one stream.
  EXPECT_EQ(run.output, "<" + tag("Bolt", "0.00", " ", "2") + tag("Nut", "0.00", " ", "3"));
  EXPECT_EQ(run.messages, "\n1095: Line 6:  Invalid field name:  'ZIP'");
  EXPECT_FALSE(run.jobWritten);
  // Guards against the dash being taken as an ordinary file name.
  EXPECT_FALSE(exists(dir + "/-"));
  removeDirectory(dir);
}

}  // namespace

// A whole job run by the program itself ("quillbox /CMD file") in a temporary
// directory: formula fields of every function group reach the job file, evaluated
// label by label once a serial field or a cycle function makes the labels differ.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/formula/";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct JobRun {
  std::string job;
  std::string messages;
};

JobRun runCommands(const std::string& commands) {
  char pattern[] = "/tmp/qb-formula-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  const std::string dir = made ? made : "/tmp";
  for (const char* name : {"calc.hdr", "calc.tpt"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + name));
  }
  writeFile(dir + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\n");
  writeFile(dir + "/job.cmd", commands);
  writeFile(dir + "/keys.txt", "");
  const std::string line =
      "cd '" + dir + "' && TZ=UTC QUILLBOX_KEYS=keys.txt QUILLBOX_CLOCK=2024-03-05T10:20:30 '" +
      QUILLBOX_BINARY + "' /CMD job.cmd 2>stderr.txt >stdout.txt";
  JobRun run;
  EXPECT_NE(std::system(line.c_str()), -1);
  run.job = readFile(dir + "/quillbox.job");
  run.messages = readFile(dir + "/stderr.txt");
  std::filesystem::remove_all(dir);
  return run;
}

// One label of the job as the template lays it out.
std::string label(const char* serial, const char* tag, const char* cycle) {
  return std::string("PRICE=12.5;SERIAL=") + serial + ";TOTAL=12,500.00 4.17 00FF;TAG=" + tag +
         ";WHEN=03/05/24 10:20 am Tuesday 65;CYC=" + cycle +
         ";CHK=WDC4;UPC=463+6;TXT=QUILL00712-34FF;QTY=3 of calc.hdr.lbl;\r\n";
}

TEST(FormulaJob, FormulaFieldsOfEveryGroupLabelByLabel) {
  const JobRun run = runCommands("LABELNAME = calc\r\nLABELQUANTITY = 3\r\n");
  EXPECT_EQ(run.messages, "");
  // The serial field followed by a literal and the cycle functions make every
  // label its own pass; the restart mark keeps the set-up ("<") to the first.
  const std::string want = "<" + label("0041", "0041-7", "red1") +
                           label("0042", "0042-6", "green2") + label("0043", "0043-5", "blue1");
  EXPECT_EQ(run.job, want);
}

}  // namespace

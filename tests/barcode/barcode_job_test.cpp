// Whole jobs run by the program itself ("quillbox /CMD file") in a temporary
// directory: barcode data reaches the job file with the printer's own Code 128
// sequences from the label header, its check characters and its HIBC forms.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/barcode/";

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
  int status = -1;
};

// Runs the command file in a fresh directory holding the c128 label set and its settings file, with
// no keys to press.
JobRun runCommands(const std::string& commands) {
  char pattern[] = "/tmp/qb-barcode-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  const std::string dir = made ? made : "/tmp";
  for (const char* name : {"c128.hdr", "c128.tpt", "quillbox.ini"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + name));
  }
  writeFile(dir + "/job.cmd", commands);
  writeFile(dir + "/keys.txt", "");
  const std::string line = "cd '" + dir +
                           "' && QUILLBOX_KEYS=keys.txt QUILLBOX_CLOCK=2024-03-05T10:20:30 '" +
                           QUILLBOX_BINARY + "' /CMD job.cmd 2>stderr.txt >stdout.txt";
  JobRun run;
  const int raw = std::system(line.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.job = readFile(dir + "/quillbox.job");
  run.messages = readFile(dir + "/stderr.txt");
  std::system(("rm -rf '" + dir + "'").c_str());
  return run;
}

TEST(BarcodeJob, Code128SequencesCheckCharactersAndHibc) {
  const JobRun run = runCommands("LABELNAME = c128\nCODE = \"0012345678AB\"\n");
  EXPECT_EQ(run.messages, "");
  EXPECT_EQ(run.job,
            // FNC1 first: start C (>;), FNC1 (>8), ten digits, switch B (>6), AB.
            "^XA^FO50,50^BCN,100,Y,N,N^FD>;>80012345678>6AB^FS"
            // Lower case first: start B (>:), ab, switch C (>5) for four digits.
            "^FO50,200^BCN,100,Y,N,N^FD>:ab>51234^FS"
            // EAN-13 data and its check digit from the check character command.
            "^FO50,350^BEN,100,Y,N^FD5901234123457^FS"
            // HIBC primary data with its modulo-43 check, and its printed form.
            "^FO50,500^B3N,N,100,N,N^FD+A123BJC5D6E71G^FS"
            "^FO50,650^A0N,30,30^FD*+A123BJC5D6E71G*^FS"
            // HIBC secondary data with the Julian date of "HIBC Date Format" 4,
            // the primary's last character as link and its own check.
            "^FO50,800^B3N,N,100,N,N^FD+2001510X3GG^FS"
            "^FO50,950^A0N,30,30^FD*+2001510X3GG*^FS"
            "^PQ1^XZ");
}

}  // namespace

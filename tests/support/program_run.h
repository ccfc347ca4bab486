// Runs the program itself in a directory that holds a label set, the way a user
// or another program starts batch mode: "quillbox /CMD <file>", with the clock
// frozen and no keys to press. Shared by the batch tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace batchtest {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Names in the directory that look like a working copy of a command file.
inline std::vector<std::string> workingCopies(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // cmxxxxxx.tmp is the fixed name of older programs, planted by a test.
      const bool planted = name == "cmxxxxxx.tmp" || name == "CMXXXXXX.TMP";
      if (name.size() == 12 && !planted && (name.rfind("cm", 0) == 0 || name.rfind("CM", 0) == 0)) {
        found.push_back(name);
      }
    }
    ::closedir(d);
  }
  return found;
}

struct ProgramRun {
  std::string job;  // the job file's bytes ("" when there is none)
  bool jobWritten = false;
  std::string messages;  // standard error
  std::string output;    // standard output
  std::string screens;   // the display before every key read
  int status = -1;
};

// Runs "quillbox <arguments> /CMD <cmdName>" in dir with a frozen clock and no keys to
// press.
inline ProgramRun runProgram(const std::string& dir, const std::string& cmdName,
                             const std::string& arguments = "") {
  writeFile(dir + "/keys.txt", "");
  if (!exists(dir + "/quillbox.ini")) writeFile(dir + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\n");
  const std::string line = "cd '" + dir +
                           "' && QUILLBOX_KEYS=keys.txt QUILLBOX_SCREENS=screens.txt "
                           "QUILLBOX_CLOCK=2024-03-05T10:20:30 '" +
                           QUILLBOX_BINARY + "' " + arguments + " /CMD " + cmdName +
                           " 2>stderr.txt >stdout.txt";
  ProgramRun run;
  const int raw = std::system(line.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.jobWritten = exists(dir + "/quillbox.job");
  run.job = readFile(dir + "/quillbox.job");
  run.messages = readFile(dir + "/stderr.txt");
  run.output = readFile(dir + "/stdout.txt");
  run.screens = readFile(dir + "/screens.txt");
  EXPECT_TRUE(workingCopies(dir).empty()) << "a working copy was left behind";
  return run;
}

inline void removeDirectory(const std::string& dir) {
  std::filesystem::remove_all(dir);
}

// A fresh empty directory under /tmp.
inline std::string makeTempDirectory() {
  char pattern[] = "/tmp/qb-batch-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  EXPECT_NE(dir, nullptr);
  return dir == nullptr ? std::string() : std::string(dir);
}

}  // namespace batchtest

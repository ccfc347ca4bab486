// Helpers of the interactive printing tests: key scripts written as the user types
// them, and runs of the built program over fixture labels.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace apptest {

// The keyboard wait hands typed letters on with their case reversed (as the keypad
// does), so a script that should deliver "ab" holds "AB". Turns the letters outside
// the <key> names of a script into that form.
inline std::string typed(const std::string& keys) {
  std::string out;
  bool inName = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char c = keys[i];
    if (!inName && c == '<' && i + 1 < keys.size() && keys[i + 1] == '<') {
      out += "<<";
      ++i;
      continue;
    }
    if (c == '<' && keys.find('>', i) != std::string::npos) inName = true;
    if (inName) {
      out.push_back(c);
      if (c == '>') inName = false;
      continue;
    }
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 32));
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + 32));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string interactiveFixture(const std::string& name) {
  return std::string(QUILLBOX_FIXTURES) + "/interactive/" + name;
}

// Copies fixture files into the directory.
inline void copyFixtures(const std::filesystem::path& dir,
                         std::initializer_list<const char*> names) {
  for (const char* n : names) {
    std::filesystem::copy_file(interactiveFixture(n), dir / n,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

struct Run {
  int status = -1;
  std::vector<std::string> screens;  // each dump without its "#N" line
  std::string err;
  std::string job;  // the job file
};

// Runs the program in dir with the keys (written as typed) and no terminal.
inline Run runProgram(const std::filesystem::path& dir, const std::string& keys) {
  std::ofstream(dir / "keys.txt", std::ios::binary) << typed(keys);
  const std::string command = "cd '" + dir.string() +
                              "' && rm -f screens.txt quillbox.job && QUILLBOX_KEYS=keys.txt "
                              "QUILLBOX_SCREENS=screens.txt timeout 20 '" QUILLBOX_BINARY
                              "' </dev/null >out.txt 2>err.txt";
  Run r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = slurp(dir / "err.txt");
  r.job = slurp(dir / "quillbox.job");
  const std::string all = slurp(dir / "screens.txt");
  std::size_t at = 0;
  for (int n = 1;; ++n) {
    const std::string mark = "#" + std::to_string(n) + "\n";
    if (all.compare(at, mark.size(), mark) != 0) break;
    const std::size_t from = at + mark.size();
    const std::size_t next = all.find("\n#" + std::to_string(n + 1) + "\n", from);
    const std::size_t end = next == std::string::npos ? all.size() : next + 1;
    r.screens.push_back(all.substr(from, end - from));
    at = end;
  }
  return r;
}

// Line i of a dump (0 to 7 the rows, 8 the inverse runs, 9 the cursor), trailing
// blanks removed from the rows.
inline std::string dumpLine(const std::string& dump, int i) {
  std::istringstream in(dump);
  std::string l;
  for (int k = 0; k <= i; ++k) std::getline(in, l);
  if (i < 8) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return l;
}

}  // namespace apptest

#include "console/key_script.h"

#include <cstdio>

#include "console/console.h"
#include "console/text.h"

namespace console {

namespace {

struct NamedKey {
  const char* name;
  int keyClass;
  int key;
};

// Enter, Escape and backspace are characters on a PC keyboard; the others come
// with character 0 and their scan code. Tab is taken as the extended key of scan
// code 15, the code that the next-field key has on a PC.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", KeyOrdinary, 13}, {"Esc", KeyOrdinary, 27},   {"BS", KeyOrdinary, 8},
    {"Tab", KeyExtended, 15},   {"Up", KeyExtended, 72},    {"Down", KeyExtended, 80},
    {"Left", KeyExtended, 75},  {"Right", KeyExtended, 77}, {"Home", KeyExtended, 71},
    {"End", KeyExtended, 79},   {"PgUp", KeyExtended, 73},  {"PgDn", KeyExtended, 81},
    {"Ins", KeyExtended, 82},   {"Del", KeyExtended, 83},   {"F1", KeyExtended, 59},
    {"F2", KeyExtended, 60},    {"F3", KeyExtended, 61},    {"F4", KeyExtended, 62},
    {"F5", KeyExtended, 63},    {"F6", KeyExtended, 64},    {"F7", KeyExtended, 65},
    {"F8", KeyExtended, 66},    {"F9", KeyExtended, 67},    {"F10", KeyExtended, 68},
};

// The key named by the text between '<' and '>'; 0 when it names none.
int namedKey(std::string_view name, ScriptKey& out) {
  for (const NamedKey& k : kNamedKeys) {
    if (text::equalsIgnoreCase(name, k.name)) {
      out = ScriptKey{k.keyClass, k.key};
      return 1;
    }
  }
  // "idle": one look at the keyboard that finds no key, so that the wait serves its
  // other duties (the PC link of a simulated terminal) once.
  if (text::equalsIgnoreCase(name, "idle")) {
    out = ScriptKey{-1, 0};
    return 1;
  }
  // "dev N": a device character of code N (0 to 255); "scan N": the extended key of
  // scan code N, such as the terminal keypad's own keys.
  const bool scan = name.size() > 5 && text::equalsIgnoreCase(name.substr(0, 5), "scan ");
  if (scan || (name.size() > 4 && text::equalsIgnoreCase(name.substr(0, 4), "dev "))) {
    std::string_view digits = name.substr(scan ? 5 : 4);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 3) return 0;
    int value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return 0;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return 0;
    out = ScriptKey{scan ? KeyExtended : KeyDevice, value};
    return 1;
  }
  return 0;
}

}  // namespace

void parseKeyScript(std::string_view script, std::deque<ScriptKey>& keys) {
  std::size_t i = 0;
  while (i < script.size()) {
    const char c = script[i];
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '<') {
      if (i + 1 < script.size() && script[i + 1] == '<') {
        keys.push_back(ScriptKey{KeyOrdinary, '<'});
        i += 2;
        continue;
      }
      const std::size_t close = script.find('>', i + 1);
      ScriptKey named;
      if (close != std::string_view::npos && namedKey(script.substr(i + 1, close - i - 1), named)) {
        keys.push_back(named);
        i = close + 1;
        continue;
      }
    }
    // Any other character, a '<' that opens no key name included, is typed as itself.
    keys.push_back(ScriptKey{KeyOrdinary, static_cast<unsigned char>(c)});
    ++i;
  }
}

int readKeyScriptFile(const char* path, std::string& script) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) script.append(buffer, n);
  std::fclose(f);
  return 1;
}

}  // namespace console

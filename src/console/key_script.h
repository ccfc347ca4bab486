// The key-script notation of QUILLBOX_KEYS: every character is typed as itself;
// <Enter>, <Esc>, <BS>, <Tab>, <Up>, <Down>, <Left>, <Right>, <Home>, <End>, <PgUp>,
// <PgDn>, <Ins>, <Del>, <F1> to <F10> are those keys (the extended ones with their
// PC scan codes); <dev N> is a device character of code N; <scan N> is the extended
// key of scan code N; <idle> is one look at the keyboard that finds no key; << is a
// literal '<'; line ends are ignored. Stateless.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace console {

struct ScriptKey {
  int keyClass = 0;
  int key = 0;
};

// Appends the keys of the script to keys.
void parseKeyScript(std::string_view script, std::deque<ScriptKey>& keys);
// Reads the whole file into script. Returns 1, or 0 when it cannot be read.
int readKeyScriptFile(const char* path, std::string& script);

}  // namespace console

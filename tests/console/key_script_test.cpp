/*
 * Parses key scripts from a table and compares the queue of keys, each a class and a number, with
 * the expected pairs.
 */
#include "console/key_script.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ScriptCase {
  const char* name;
  const char* script;
  std::vector<std::pair<int, int>> keys;  // class, key
};

// Class 0 is an ordinary key, 1 a device character and 2 an extended key with its scan code, so
// <Enter> and <dev 13> share the number 13 and differ only in class. A name that cannot be read
// gives its characters one by one, and a high byte stays positive: 0xe9, not a negative char.
const ScriptCase kScriptCases[] = {
    {"plain characters", "aZ 1", {{0, 'a'}, {0, 'Z'}, {0, ' '}, {0, '1'}}},
    {"line ends ignored", "a\r\nb\n", {{0, 'a'}, {0, 'b'}}},
    {"ordinary named keys", "<Enter><Esc><BS>", {{0, 13}, {0, 27}, {0, 8}}},
    {"cursor keys",
     "<Up><Down><Left><Right><Home><End>",
     {{2, 72}, {2, 80}, {2, 75}, {2, 77}, {2, 71}, {2, 79}}},
    {"page and edit keys",
     "<PgUp><PgDn><Ins><Del><Tab>",
     {{2, 73}, {2, 81}, {2, 82}, {2, 83}, {2, 15}}},
    {"function keys", "<F1><F10>", {{2, 59}, {2, 68}}},
    {"device characters", "<dev 13><dev 27><dev 200>", {{1, 13}, {1, 27}, {1, 200}}},
    {"literal less-than",
     "<<Enter>",
     {{0, '<'}, {0, 'E'}, {0, 'n'}, {0, 't'}, {0, 'e'}, {0, 'r'}, {0, '>'}}},
    {"unknown name typed as itself", "<x>", {{0, '<'}, {0, 'x'}, {0, '>'}}},
    {"device code out of range",
     "<dev 300>",
     {{0, '<'}, {0, 'd'}, {0, 'e'}, {0, 'v'}, {0, ' '}, {0, '3'}, {0, '0'}, {0, '0'}, {0, '>'}}},
    {"unclosed name", "<Up", {{0, '<'}, {0, 'U'}, {0, 'p'}}},
    {"high byte", "\xe9", {{0, 0xe9}}},
};

TEST(KeyScript, Table) {
  for (const ScriptCase& c : kScriptCases) {
    SCOPED_TRACE(c.name);
    std::deque<console::ScriptKey> keys;
    console::parseKeyScript(c.script, keys);
    // The loop below indexes both lists by i, so a difference in length has to stop the test here.
    ASSERT_EQ(keys.size(), c.keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].keyClass, c.keys[i].first) << "key " << i;
      EXPECT_EQ(keys[i].key, c.keys[i].second) << "key " << i;
    }
  }
}

}  // namespace

/*
 * Runs short read scripts over text and compares one string that holds each result with the line
 * number after it. transcript copies the input to a temporary file, because the reader works on a
 * FILE pointer, and drives one TokenReader through the whole script, so what one read leaves
 * behind affects the next. The table covers the usual statements; separate tests cover another
 * quote character and texts longer than the fixed buffers.
 */
#include "batch/token_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs a script of reads over the input and returns what each read gave with the
// line number after it, as "token/line" items joined by ",". Script letters:
// T readToken, V readValue, S skipLine, R readRestOfLine (shown in brackets).
std::string transcript(const std::string& input, const char* script, char quote = '"') {
  std::FILE* file = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), file);
  // The write leaves the position at the end of the file, so without this the first read would
  // find no input.
  std::rewind(file);
  batch::TokenReader reader;
  reader.file = file;
  reader.quoteChar = quote;
  std::string out;
  for (const char* op = script; *op; ++op) {
    std::string item;
    if (*op == 'T' || *op == 'V') {
      batch::Token token;
      (*op == 'T' ? batch::readToken : batch::readValue)(reader, token);
      item = token.str();
    } else if (*op == 'S') {
      batch::skipLine(reader);
      item = "-";
    } else {
      batch::LineText line;
      batch::readRestOfLine(reader, line);
      item = "[" + line.str() + "]";
    }
    // An empty token still adds text such as "/1", so out is empty only before the first item and
    // the commas stay right.
    if (!out.empty()) out += ",";
    out += item + "/" + std::to_string(reader.lineNumber);
  }
  std::fclose(file);
  return out;
}

struct TokenCase {
  const char* name;
  std::string input;
  const char* script;
  const char* want;
};

const TokenCase kTokenCases[] = {
    {"statement", "LABELNAME = Widget\n", "TVVT", "LABELNAME/1,=/1,Widget/1,/2"},
    {"equals glued to both sides", "Code=ABC\n", "TVV", "Code/1,=/1,ABC/1"},
    {"unquoted value stops at a hyphen", "Code=Part-42\n", "TVVT", "Code/1,=/1,Part/1,42/1"},
    {"unquoted value stops at an at sign", "Code=A@B\n", "TVVT", "Code/1,=/1,A/1,B/1"},
    {"quoted value keeps hyphen, blank and at sign", "Code=\"Part-42 x@y\"\n", "TVV",
     "Code/1,=/1,Part-42 x@y/1"},
    {"gap before a value may hold - and @", "Code = -@ 42\n", "TVV", "Code/1,=/1,42/1"},
    {"skipped lines are counted", "\n\n  A\r\n\r\nB", "TT", "A/3,B/5"},
    {"value missing at the line end", "Name=\nB", "TVVT", "Name/1,=/1,/1,B/2"},
    {"value missing after a token that ended the line", "Name\n=B", "TVT", "Name/1,/1,=/2"},
    {"unclosed quote ends with its line", "\"abc\nB", "TT", "/1,B/2"},
    {"empty quoted text", "\"\" A", "TT", "/1,A/1"},
    {"CR LF is a line end, the CR is in no token", "A=B\r\nC=\"D\"\r\n", "TVVTVV",
     "A/1,=/1,B/1,C/2,=/2,D/2"},
    {"double equals", "A==B", "TVVV", "A/1,=/1,=/1,B/1"},
    {"end of file gives empty tokens", "A", "TTV", "A/1,/1,/1"},
    {"skip a Set line", "Set Printer=x - y\nLABELNAME", "TST", "Set/1,-/2,LABELNAME/2"},
    {"skip a Set line that already ended", "Set\nLABELNAME", "TST", "Set/1,-/2,LABELNAME/2"},
    {"rest of a MESSAGE line is not counted", "MESSAGE= Load paper\tnow\nNEXT", "TVRT",
     "MESSAGE/1,=/1,[ Load paper]/1,NEXT/1"},
};

TEST(TokenReader, Table) {
  for (const TokenCase& c : kTokenCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transcript(c.input, c.script), c.want);
  }
}

TEST(TokenReader, QuoteCharacterCanChange) {
  // With ' as the quote character, " is an ordinary character, so the last T stops at the blank
  // after "c.
  EXPECT_EQ(transcript("N='a b' \"c d\"", "TVVT", '\''), "N/1,=/1,a b/1,\"c/1");
}

TEST(TokenReader, LongTokenIsCutAndReadWhole) {
  const std::string input = std::string(250, 'x') + " Y";
  // The characters beyond the capacity are consumed with the token, otherwise the second read
  // would give the leftover x's instead of Y.
  EXPECT_EQ(transcript(input, "TT"), std::string(batch::kTokenCapacity, 'x') + "/1,Y/1");
}

TEST(TokenReader, LongRestOfLineIsCutAndReadWhole) {
  const std::string input = std::string(400, 'm') + "\nNEXT";
  EXPECT_EQ(transcript(input, "RT"), "[" + std::string(batch::kLineCapacity, 'm') + "]/1,NEXT/1");
}

}  // namespace

// The command file's token reader. Tokens are separated by blanks, tabs, line
// feeds, "@" and "-"; a quoted token runs to the next quote character; "=" is a
// token of its own. A keyword, its "=" and its value stand on one line: a value
// asked for after the line has ended is missing. The reader counts lines for the
// messages. Carriage returns are dropped as they are read, so CR LF and LF files
// read alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "console/text.h"

namespace batch {

inline constexpr std::size_t kTokenCapacity = 199;
// Longest rest of a line kept for a "MESSAGE" text.
inline constexpr std::size_t kLineCapacity = 299;

using Token = FixedText<kTokenCapacity>;
using LineText = FixedText<kLineCapacity>;

// Where the tokens come from and what the reader has seen of the lines.
struct TokenReader {
  std::FILE* file = nullptr;
  int32_t lineNumber = 1;  // line of the file being read, for the messages
  int pendingLineEnd = 0;  // the last token ended at a line end
  char quoteChar = '"';    // opens and closes a quoted token
  int tokenCut = 0;        // the last token read was longer than kTokenCapacity
};

// Reads the next token into token: empty at the end of the file (and for an empty
// quoted text). A longer token is read whole and cut at kTokenCapacity characters.
// Advances lineNumber for every line end passed; may set pendingLineEnd.
void readToken(TokenReader& reader, Token& token);

// Reads the value that follows an "=" into value: empty when the line has ended
// (the line feed is left for the next token), otherwise the next token.
void readValue(TokenReader& reader, Token& value);

// Reads a value and returns 1 when it is "="; otherwise shows message 1093
// ("Line %d:  Missing '='") and returns 0.
int expectEquals(TokenReader& reader);

// Passes over the rest of the current line and counts it: the line feed is read
// (unless the last token already ended the line) and lineNumber advances by one.
void skipLine(TokenReader& reader);

// Reads the rest of the current line, its line feed included, into text, cut at its
// first control character and at kLineCapacity characters. lineNumber and
// pendingLineEnd are not changed.
void readRestOfLine(TokenReader& reader, LineText& text);

}  // namespace batch

#include "batch/token_reader.h"

#include "console/messages.h"

namespace batch {
namespace {

// The next byte of the file with carriage returns dropped; EOF at the end.
int nextByte(TokenReader& reader) {
  int c = std::getc(reader.file);
  while (c == '\r') c = std::getc(reader.file);
  return c;
}

void unreadByte(TokenReader& reader, int c) {
  if (c != EOF) std::ungetc(c, reader.file);
}

bool isSeparator(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '@' || c == '-';
}

// Blanks, tabs, "@" and "-": what may stand between an "=" and its value.
bool isValueGap(int c) {
  return c == ' ' || c == '\t' || c == '@' || c == '-';
}

// Reads a token whose first byte c is already read and is not a separator.
void readTokenFrom(TokenReader& reader, int c, Token& token) {
  if (c == static_cast<unsigned char>(reader.quoteChar)) {
    for (c = nextByte(reader); c != EOF; c = nextByte(reader)) {
      if (c == static_cast<unsigned char>(reader.quoteChar)) return;
      if (c == '\n') {
        // An unclosed quote ends with its line: the token is missing.
        token.clear();
        reader.pendingLineEnd = 1;
        return;
      }
      if (!token.push_back(static_cast<char>(c))) reader.tokenCut = 1;
    }
    return;
  }
  token.push_back(static_cast<char>(c));
  if (c == '=') return;
  for (c = nextByte(reader); c != EOF; c = nextByte(reader)) {
    if (c == '=') {
      unreadByte(reader, c);
      return;
    }
    if (isSeparator(c)) {
      if (c == '\n') reader.pendingLineEnd = 1;
      return;
    }
    if (!token.push_back(static_cast<char>(c))) reader.tokenCut = 1;
  }
}

}  // namespace

void readToken(TokenReader& reader, Token& token) {
  token.clear();
  reader.tokenCut = 0;
  if (reader.pendingLineEnd) {
    reader.pendingLineEnd = 0;
    ++reader.lineNumber;
  }
  int c = nextByte(reader);
  while (isSeparator(c)) {
    if (c == '\n') ++reader.lineNumber;
    c = nextByte(reader);
  }
  if (c == EOF) return;
  readTokenFrom(reader, c, token);
}

void readValue(TokenReader& reader, Token& value) {
  value.clear();
  reader.tokenCut = 0;
  if (reader.pendingLineEnd) return;
  int c = nextByte(reader);
  while (isValueGap(c)) c = nextByte(reader);
  if (c == EOF) return;
  if (c == '\n') {
    unreadByte(reader, c);
    return;
  }
  readTokenFrom(reader, c, value);
}

int expectEquals(TokenReader& reader) {
  Token value;
  readValue(reader, value);
  if (value == "=") return 1;
  console::showMessage(1093, {static_cast<long>(reader.lineNumber)});
  return 0;
}

void skipLine(TokenReader& reader) {
  if (reader.pendingLineEnd) {
    reader.pendingLineEnd = 0;
  } else {
    int c = nextByte(reader);
    while (c != EOF && c != '\n') c = nextByte(reader);
  }
  ++reader.lineNumber;
}

void readRestOfLine(TokenReader& reader, LineText& text) {
  text.clear();
  bool cut = false;
  for (int c = nextByte(reader); c != EOF && c != '\n'; c = nextByte(reader)) {
    if (c < 32) cut = true;
    if (!cut) text.push_back(static_cast<char>(c));
  }
}

}  // namespace batch

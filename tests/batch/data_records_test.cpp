/*
 * Checks how raw bytes become records and how records become column values. A reader that takes
 * the file directly is pinned by literal results, then serves as the measure for two readers that
 * work in blocks, one filling a RecordText and one showing each line as a view. Those two may read
 * ahead, so returnUnreadBytes has to run before anything else reads the file. The other tests
 * split single records and fill a column table.
 */
#include "batch/data_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> recordLines(const std::string& input) {
  std::FILE* file = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), file);
  // A stream switched from writing to reading needs a repositioning call between the two; this one
  // also puts the first read at byte 0.
  std::rewind(file);
  std::vector<std::string> lines;
  batch::RecordText record;
  while (batch::readRecordLine(file, record)) lines.push_back(record.str());
  std::fclose(file);
  return lines;
}

TEST(DataRecords, LinesEndAtLineEndsAndControlCharacters) {
  using V = std::vector<std::string>;
  EXPECT_EQ(recordLines("Bolt,3,1.20\r\nNut,2\n;\nlast"), (V{"Bolt,3,1.20", "Nut,2", ";", "last"}));
  // A control character ends the record and the rest of its line is dropped, so AB, tab, CD gives
  // just AB. The empty line at the end still counts as a record.
  EXPECT_EQ(recordLines("AB\tCD\nEF\x01GH\n\n"), (V{"AB", "EF", ""}));
  EXPECT_EQ(recordLines(""), V{});
}

TEST(DataRecords, OverlongLineIsCutAndItsRestDropped) {
  const auto lines = recordLines(std::string(400, 'r') + "\nnext\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(batch::kRecordCapacity, 'r'));
  EXPECT_EQ(lines[1], "next");
}

// The lines of input as the block reader reads them, and what the file gives next
// once the reader has given back what it read ahead (-2 when that failed).
std::vector<std::string> blockRecordLines(const std::string& input, int stopAtEnd, int& nextByte) {
  std::FILE* file = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), file);
  std::rewind(file);
  std::vector<std::string> lines;
  batch::RecordReader reader;
  reader.file = file;
  batch::RecordText record;
  while (batch::readRecordLine(reader, record)) {
    lines.push_back(record.str());
    if (stopAtEnd && batch::isEndOfRecords(record)) break;
  }
  // EOF is a valid answer here, so a failed return needs a value of its own.
  nextByte = batch::returnUnreadBytes(reader) ? std::fgetc(file) : -2;
  std::fclose(file);
  return lines;
}

// Inputs for the block readers: line ends, control characters and overlong lines,
// also where one block ends.
std::vector<std::string> blockReaderInputs() {
  constexpr std::size_t kBlock = batch::RecordReader::kBlockSize;
  std::vector<std::string> inputs = {
      "Bolt,3,1.20\r\nNut,2\n;\nlast",       "AB\tCD\nEF\x01GH\n\n", "",
      std::string(400, 'r') + "\nnext\n",    "\xff\x80,\x7f\n",      "a\r\r\nb\rc\nd\r",
      std::string(400, 's') + "\r\nnext\r\n"};
  // These lengths move the line end across the block boundary. With kBlock - 1 bytes of g, the
  // carriage return is the last byte of the first block and the newline opens the second, yet the
  // pair must end just one line.
  for (const std::size_t before : {kBlock - 2, kBlock - 1, kBlock, kBlock + 1}) {
    const std::string filler = std::string(before - 1, 'f') + "\n";
    inputs.push_back(filler + "a\r\nb\n");
    inputs.push_back(std::string(before, 'g') + "\r\nnext");
    inputs.push_back(std::string(before - 5, 'h') + "12345\x02rest" + std::string(kBlock, 'z') +
                     "\nafter\n");
    inputs.push_back(filler + std::string(2 * kBlock + 7, 'w') + "\r\nend");
  }
  return inputs;
}

TEST(DataRecords, BlockReaderReadsLinesAsTheByteReaderDoes) {
  const std::vector<std::string> inputs = blockReaderInputs();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    int next = 0;
    EXPECT_EQ(blockRecordLines(inputs[i], 0, next), recordLines(inputs[i]));
    EXPECT_EQ(next, EOF);
  }
}

// The lines of input as readRecordView shows them, each one taken while it is the
// latest, and what the file gives next once the reader has given back what it read
// ahead.
std::vector<std::string> viewRecordLines(const std::string& input, int stopAtEnd, int& nextByte) {
  std::FILE* file = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), file);
  std::rewind(file);
  std::vector<std::string> lines;
  batch::RecordReader reader;
  reader.file = file;
  batch::RecordText spill;
  std::string_view record;
  while (batch::readRecordView(reader, spill, record)) {
    lines.emplace_back(record);
    if (stopAtEnd && batch::isEndOfRecords(record)) break;
  }
  nextByte = batch::returnUnreadBytes(reader) ? std::fgetc(file) : -2;
  std::fclose(file);
  return lines;
}

TEST(DataRecords, ViewReaderReadsLinesAsTheByteReaderDoes) {
  const std::vector<std::string> inputs = blockReaderInputs();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    int next = 0;
    EXPECT_EQ(viewRecordLines(inputs[i], 0, next), recordLines(inputs[i]));
    EXPECT_EQ(next, EOF);
  }
  int next = 0;
  const auto lines = viewRecordLines("Bolt,3\r\nNut,2\n;\r\nQUIT\r\n", 1, next);
  EXPECT_EQ(lines, (std::vector<std::string>{"Bolt,3", "Nut,2", ";"}));
  // Q shows that the carriage return and newline after the semicolon were used up with that
  // record, and that the bytes after them went back.
  EXPECT_EQ(next, 'Q');
}

TEST(DataRecords, BlockReaderGivesBackWhatFollowsTheRecords) {
  int next = 0;
  const auto lines = blockRecordLines("Bolt,3\r\nNut,2\r\n;\r\nQUIT\r\n", 1, next);
  EXPECT_EQ(lines, (std::vector<std::string>{"Bolt,3", "Nut,2", ";"}));
  EXPECT_EQ(next, 'Q');
  // Records that end where a block ends leave nothing read ahead.
  const std::string full(batch::RecordReader::kBlockSize - 2, 'x');
  blockRecordLines(full + "\n;\nQUIT", 1, next);
  EXPECT_EQ(next, 'Q');
}

TEST(DataRecords, EndOfRecords) {
  EXPECT_TRUE(batch::isEndOfRecords(";"));
  EXPECT_TRUE(batch::isEndOfRecords(";end"));
  EXPECT_FALSE(batch::isEndOfRecords(" ;"));
  EXPECT_FALSE(batch::isEndOfRecords(""));
}

struct SplitCase {
  const char* name;
  const char* record;
  char delimiter;
  // At most kMaxColumns, the size of the array the results are written to.
  int maxValues;
  std::vector<std::string> want;
};

// A delimiter closes the value before it, so a trailing one adds no empty value: "a,b," gives two
// values and ten commas give ten empty ones. Once maxValues is reached the rest is dropped, not
// joined to the last value. The byte 0xac is a comma (0x2c) with the high bit set and must not
// split.
const SplitCase kSplitCases[] = {
    {"three values", "Bolt,3,1.20", ',', 11, {"Bolt", "3", "1.20"}},
    {"empty value in the middle", "a,,b", ',', 11, {"a", "", "b"}},
    {"nothing after a last delimiter", "a,b,", ',', 11, {"a", "b"}},
    {"empty record", "", ',', 11, {}},
    {"more values than columns", "a,b,c,d", ',', 2, {"a", "b"}},
    {"other delimiter, quotes mean nothing", "\"x;y\";z", ';', 11, {"\"x", "y\"", "z"}},
    {"values across eight-byte steps",
     "Item 12345,3,12.50,C0000001",
     ',',
     11,
     {"Item 12345", "3", "12.50", "C0000001"}},
    {"delimiters at the eighth and ninth byte",
     "abcdefg,,ijklmno,p",
     ',',
     11,
     {"abcdefg", "", "ijklmno", "p"}},
    {"last delimiter ends a step", "abcdefg,", ',', 11, {"abcdefg"}},
    {"last delimiter in the last bytes", "abcdefghijk,lm,", ',', 11, {"abcdefghijk", "lm"}},
    {"delimiters only", ",,,,,,,,,,", ',', 11, {"", "", "", "", "", "", "", "", "", ""}},
    {"columns run out inside a step", "a,b,c,d,e,f,g,h,i,j", ',', 3, {"a", "b", "c"}},
    {"columns run out in the last bytes", "abcdefghij,k,l,m", ',', 2, {"abcdefghij", "k"}},
    {"no columns", "a,b", ',', 0, {}},
    {"a byte that differs only in the high bit",
     "ab\xac"
     "de,fghij\xac",
     ',',
     11,
     {"ab\xac"
      "de",
      "fghij\xac"}},
    {"delimiter above 127",
     "x\xa7y\xa7\xa7zzzzzzzz\xa7w",
     '\xa7',
     11,
     {"x", "y", "", "zzzzzzzz", "w"}},
};

TEST(DataRecords, SplitDelimited) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.name);
    std::string_view values[batch::kMaxColumns];
    const int n = batch::splitDelimited(c.record, c.delimiter, values, c.maxValues);
    std::vector<std::string> got(values, values + n);
    EXPECT_EQ(got, c.want);
  }
}

struct FixedCase {
  const char* name;
  int32_t first;
  int32_t last;
  const char* want;
};

// Positions count from 1 and both ends are included. An end beyond the record is pulled back, so 7
// to 20 of nine characters gives XYZ, and 0 to 2 gives the same two characters as 1 to 2.
const FixedCase kFixedCases[] = {
    {"first six", 1, 6, "ABC123"},   {"to the end", 7, 9, "XYZ"},
    {"past the end", 7, 20, "XYZ"},  {"wholly past the end", 10, 12, ""},
    {"last before first", 5, 3, ""}, {"position 0 counts from 1", 0, 2, "AB"},
    {"one character", 4, 4, "1"},
};

TEST(DataRecords, FixedColumns) {
  for (const FixedCase& c : kFixedCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batch::fixedColumnValue("ABC123XYZ", c.first, c.last), c.want);
  }
}

TEST(DataRecords, SplitAssigned) {
  std::string_view name;
  std::string_view value;
  // Blanks before the equals sign are cut from the name, but the one after it stays in the value.
  // The first equals sign splits, and a later one belongs to the value.
  batch::splitAssigned("Name  = Bolt", name, value);
  EXPECT_EQ(name, "Name");
  EXPECT_EQ(value, " Bolt");
  batch::splitAssigned("A=B=C", name, value);
  EXPECT_EQ(name, "A");
  EXPECT_EQ(value, "B=C");
  // The value still holds B=C from the call before, so this also shows that it is cleared when
  // there is no equals sign.
  batch::splitAssigned("Alone", name, value);
  EXPECT_EQ(name, "Alone");
  EXPECT_EQ(value, "");
}

TEST(DataRecords, ColumnTableKeepsElevenColumns) {
  batch::ColumnTable table;
  for (int i = 0; i < batch::kMaxColumns; ++i) EXPECT_EQ(batch::appendColumn(table, "F", i, i), 1);
  EXPECT_EQ(batch::appendColumn(table, "Twelfth", 0, 0), 0);
  EXPECT_EQ(table.count, batch::kMaxColumns);
  // The assignment empties the full table and hands that same table on, so entry 0 is free again
  // for the 60-character name, which is cut to kColumnNameCapacity.
  batch::appendColumn(table = batch::ColumnTable{}, std::string(60, 'n'), 1, 2);
  EXPECT_EQ(table.entries[0].name.size(), batch::kColumnNameCapacity);
}

}  // namespace

// Data records of a command file: the column table that "FIELD" statements build,
// and the three record layouts (delimited, fixed columns, name=value). Records are
// read one line at a time, so a data file of any length is read in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "console/text.h"

namespace batch {

// `dataLayout` codes.
enum DataLayout : int16_t {
  LayoutNone = 0,
  LayoutDelimited = 1,
  LayoutFixed = 2,
  LayoutAssigned = 3,
};

inline constexpr int kMaxColumns = 11;
inline constexpr std::size_t kColumnNameCapacity = 49;
inline constexpr std::size_t kRecordCapacity = 299;

using RecordText = FixedText<kRecordCapacity>;

// One data column: the field it fills and, for fixed columns, its first and last
// character position (1-based, inclusive).
struct FieldColumn {
  FixedText<kColumnNameCapacity> name;
  int32_t firstPosition = 0;
  int32_t lastPosition = 0;
};

// `fieldColumns`: the columns in order; columns beyond kMaxColumns are not kept.
struct ColumnTable {
  FieldColumn entries[kMaxColumns];
  int count = 0;
};

// Appends a column; returns 0 (and keeps the table) when it is full.
int appendColumn(ColumnTable& table, std::string_view name, int32_t firstPosition,
                 int32_t lastPosition);

// Reads the next line of source into record: the text before its first control
// character (so CR LF and LF end a line alike), cut at kRecordCapacity characters;
// the rest of a longer line is passed over. Returns 1 when a line was read (a last
// line without a line end included), 0 at the end of the source.
int readRecordLine(std::FILE* source, RecordText& record);

// Reads record lines as readRecordLine does, through a block of its own: a line is
// found with a few scans of the block instead of a call for every byte. It reads
// the file ahead of the lines it has handed out; returnUnreadBytes gives that part
// back before anyone else reads the file.
struct RecordReader {
  static constexpr std::size_t kBlockSize = 4096;
  std::FILE* file = nullptr;
  std::size_t next = 0;  // the first byte of block not handed out yet
  std::size_t end = 0;   // the bytes of block read from the file
  int regular = -1;      // the file is a regular file (-1: not looked at yet)
  // What the last line read held beyond its record: a NUL byte (a record that is
  // not text and is never taken), more than kRecordCapacity characters.
  int heldNul = 0;
  int cut = 0;
  int32_t lines = 0;     // lines read
  int32_t lineBase = 0;  // the line of the source before the first one read
  char block[kBlockSize];
};

// The next line of reader's file into record, exactly as readRecordLine reads it.
int readRecordLine(RecordReader& reader, RecordText& record);

// The next line of reader's file, exactly as readRecordLine reads it, as record.
// A line that lies whole in the block (ended by LF or CR LF) is not copied: record
// shows it in the block, until the next read of reader. Any other line is copied
// into spill, which record then shows.
int readRecordView(RecordReader& reader, RecordText& spill, std::string_view& record);

// Moves the file back over the bytes reader has read ahead but not handed out, so
// that the next read of the file (by any reader) starts after the last line read.
// Needs a file that can seek (as the working copy of a command file can); 1 when
// nothing was left over or the file moved back, 0 when it could not.
int returnUnreadBytes(RecordReader& reader);

// A record line that ends the records: it begins with ";".
inline bool isEndOfRecords(std::string_view record) {
  return !record.empty() && record.front() == ';';
}

// Splits a delimited record into at most maxValues values, in order, stopping when
// the record runs out (a record that ends with the delimiter has no value after
// it; an empty record has none). Returns the number of values.
int splitDelimited(std::string_view record, char delimiter, std::string_view* values,
                   int maxValues);

// The characters of record from position first to last (1-based, inclusive),
// limited to the characters that exist; empty when last lies before first.
std::string_view fixedColumnValue(std::string_view record, int32_t first, int32_t last);

// Splits a name=value record: the name is the text before the first "=" without
// its trailing blanks, the value everything after it. A record without "=" is all
// name with an empty value.
void splitAssigned(std::string_view record, std::string_view& name, std::string_view& value);

}  // namespace batch

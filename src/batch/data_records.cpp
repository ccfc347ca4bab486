#include "batch/data_records.h"

namespace batch {

int appendColumn(ColumnTable& table, std::string_view name, int32_t firstPosition,
                 int32_t lastPosition) {
  if (table.count >= kMaxColumns) return 0;
  FieldColumn& column = table.entries[table.count++];
  column.name = name;
  column.firstPosition = firstPosition;
  column.lastPosition = lastPosition;
  return 1;
}

// The records are read a byte at a time by this one thread: without the stream's
// lock for every byte.
int readRecordLine(std::FILE* source, RecordText& record) {
  record.clear();
  int c = getc_unlocked(source);
  if (c == EOF) return 0;
  // A record ends at its first control character; the rest of its line, and the
  // part of an overlong line past the capacity, are read and dropped.
  bool ended = false;
  for (; c != EOF && c != '\n'; c = getc_unlocked(source)) {
    if (c < 32) ended = true;
    if (!ended) ended = !record.push_back(static_cast<char>(c));
  }
  return 1;
}

bool isEndOfRecords(const RecordText& record) {
  return record.byte(0) == ';';
}

int splitDelimited(std::string_view record, char delimiter, std::string_view* values,
                   int maxValues) {
  int count = 0;
  while (count < maxValues && !record.empty()) {
    const std::size_t end = record.find(delimiter);
    values[count++] = record.substr(0, end);
    if (end == std::string_view::npos) break;
    record.remove_prefix(end + 1);
  }
  return count;
}

std::string_view fixedColumnValue(std::string_view record, int32_t first, int32_t last) {
  const int64_t length = static_cast<int64_t>(record.size());
  const int64_t from = first < 1 ? 1 : first;
  const int64_t to = last > length ? length : last;
  if (from > to) return {};
  return record.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

void splitAssigned(std::string_view record, std::string_view& name, std::string_view& value) {
  const std::size_t equals = record.find('=');
  name = record.substr(0, equals);
  value = equals == std::string_view::npos ? std::string_view() : record.substr(equals + 1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
}

}  // namespace batch

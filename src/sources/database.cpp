#include "sources/database.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"
#include "label/value_text.h"

namespace sources {

namespace {

// Header lines are short (a count, or three digits and a name); anything beyond this
// is dropped from the line but the whole line is consumed.
constexpr std::size_t kHeaderLineCapacity = 255;
constexpr long kMaxColumns = 32767;

// Reads one header line without its line end. lineEnd becomes 2 for CR LF, 1 for a
// lone LF (0 at the end of the file). Returns 0 when nothing is left to read.
int readHeaderLine(std::FILE* file, FixedText<kHeaderLineCapacity>& line, int& lineEnd) {
  line.clear();
  lineEnd = 0;
  int c = std::getc(file);
  if (c == EOF) return 0;
  std::string bytes;
  while (c != EOF && c != '\n') {
    if (bytes.size() <= kHeaderLineCapacity) bytes.push_back(static_cast<char>(c));
    c = std::getc(file);
  }
  if (c == '\n') {
    lineEnd = 1;
    if (!bytes.empty() && bytes.back() == '\r') {
      bytes.pop_back();
      lineEnd = 2;
    }
  }
  line.assign(bytes);
  return 1;
}

// The decimal number at the start of text the way the C library's atol reads it:
// leading white space, an optional sign, digits up to the first other character.
long leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (n < LONG_MAX / 10) n = n * 10 + (text[i] - '0');
    ++i;
  }
  return negative ? -n : n;
}

// A column width: the first three characters, leading blanks allowed, digits up to the
// first other character.
int16_t columnWidth(std::string_view line) {
  const std::string_view digits = line.substr(0, std::min<std::size_t>(3, line.size()));
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == ' ') ++i;
  int width = 0;
  while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9') {
    width = width * 10 + (digits[i] - '0');
    ++i;
  }
  return static_cast<int16_t>(width);
}

void reportCorruptHeader(std::string_view fileName, std::FILE* file,
                         console::MessageSink& messages) {
  std::string message = "\nError: Corrupt Header in ";
  message.append(fileName);
  messages.note(message);
  console::closeFileReporting(file);
}

int32_t clampRecord(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// Record n's first column.
DatabaseValue firstColumnOf(DatabaseState& state, int32_t n) {
  DatabaseValue value;
  seekRecord(state, n);
  readColumn(state, 0, value);
  return value;
}

// Compares the key with a record's first column, letter case ignored; a wildcard key
// is compared over its own length only.
int compareKey(std::string_view key, bool wildcard, std::string_view column) {
  if (wildcard) column = column.substr(0, std::min(key.size(), column.size()));
  return text::compareIgnoreCase(key, column);
}

// The first database field of the label at index from or after it; -1 when there is
// none. A label without database fields costs its jobs this one look at each field.
int nextDatabaseField(const label::LabelDefinition& definition, int from) {
  const int count =
      std::min<int>(definition.fieldCount, static_cast<int>(definition.fields.size()));
  const label::LabelField* fields = definition.fields.data();
  for (int i = from; i < count; ++i) {
    if (fields[i].SourceType == label::SourceDatabase) return i;
  }
  return -1;
}

}  // namespace

DatabaseState::~DatabaseState() {
  // Read-only or flushed after every write: nothing is left to report.
  if (table.file != nullptr) std::fclose(table.file);
}

DatabaseState& database() {
  // Never destroyed, as the program's end never closed the run's table.
  static DatabaseState* const run = new DatabaseState;
  return *run;
}

void resetDatabase(DatabaseState& state) {
  closeTable(state);
  state.table.currentRecord = 0;
  state.table.columnReads = 0;
  state.wildcardJob = 0;
  state.wildcardCount = 0;
  state.firstTableName.clear();
}

int openTable(DatabaseState& state, std::string_view tableName, console::MessageSink& messages) {
  DatabaseTable& t = state.table;
  FixedText<99> fileName(tableName);
  fileName.append(".db");
  if (!t.tableFileName.empty() && text::equalsIgnoreCase(fileName, t.tableFileName)) return 1;
  closeTable(state);

  std::FILE* file = console::openFileReporting(fileName, "r+b");
  if (file == nullptr) return 0;

  FixedText<kHeaderLineCapacity> line;
  int lineEnd = 0;
  if (!readHeaderLine(file, line, lineEnd)) {
    reportCorruptHeader(fileName, file, messages);
    return 0;
  }
  const long count = leadingNumber(line);
  if (count < 1 || count > kMaxColumns) {
    reportCorruptHeader(fileName, file, messages);
    return 0;
  }
  std::unique_ptr<DatabaseColumn[]> columns(new (std::nothrow) DatabaseColumn[count]);
  if (!columns) {
    console::closeFileReporting(file);
    return 0;
  }
  int64_t length = 1;
  for (long i = 0; i < count; ++i) {
    if (!readHeaderLine(file, line, lineEnd)) {
      reportCorruptHeader(fileName, file, messages);
      return 0;
    }
    DatabaseColumn& column = columns[i];
    column.width = columnWidth(line);
    column.name = line.view().substr(std::min<std::size_t>(3, line.size()));
    column.offset = static_cast<int16_t>(std::min<int64_t>(length, INT16_MAX));
    length += column.width;
  }
  if (length + 2 > INT16_MAX) {
    // Offsets are 16-bit: such a record cannot be addressed.
    reportCorruptHeader(fileName, file, messages);
    return 0;
  }
  // Records end like the header's lines: CR LF as written on the PC, or a lone LF.
  const int recordEnd = lineEnd == 1 ? 1 : 2;
  const long dataStart = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  if (dataStart < 0 || size < 0) {
    console::closeFileReporting(file);
    return 0;
  }

  t.file = file;
  t.columns = std::move(columns);
  t.columnCount = static_cast<int16_t>(count);
  t.recordLength = static_cast<int32_t>(length + recordEnd);
  t.dataStart = static_cast<int32_t>(std::min<long>(dataStart, INT32_MAX));
  // A record cut short at the end of the file is not a record.
  const int64_t records = size > dataStart ? (size - dataStart) / t.recordLength : 0;
  t.recordCount = static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
  t.positionValid = 0;
  t.columnReads = 0;
  t.tableFileName = fileName;
  return 1;
}

void closeTable(DatabaseState& state) {
  DatabaseTable& t = state.table;
  if (t.file != nullptr) console::closeFileReporting(t.file);
  t.file = nullptr;
  t.columns.reset();
  t.columnCount = 0;
  t.recordLength = 0;
  t.dataStart = 0;
  t.recordCount = 0;
  t.positionValid = 0;
  t.tableFileName.clear();
}

int findColumn(const DatabaseState& state, std::string_view name, int& index) {
  const DatabaseTable& t = state.table;
  for (int i = 0; i < t.columnCount; ++i) {
    if (t.columns[i].name == name) {
      index = i;
      return 1;
    }
  }
  return 0;
}

int seekRecord(DatabaseState& state, int32_t n) {
  DatabaseTable& t = state.table;
  t.positionValid = 0;
  if (t.file == nullptr || n < 1 || n > t.recordCount) return 0;
  const int64_t position = t.dataStart + static_cast<int64_t>(n - 1) * t.recordLength;
  if (fseeko(t.file, static_cast<off_t>(position), SEEK_SET) != 0) return 0;
  t.positionValid = 1;
  return 1;
}

void readColumn(DatabaseState& state, int c, DatabaseValue& out) {
  DatabaseTable& t = state.table;
  out.clear();
  const bool positioned = t.positionValid != 0;
  t.positionValid = 0;
  if (!positioned || c < 0 || c >= t.columnCount) return;
  const DatabaseColumn& column = t.columns[c];
  ++t.columnReads;
  if (std::fseek(t.file, column.offset, SEEK_CUR) != 0) return;
  std::string bytes(static_cast<std::size_t>(column.width), '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), t.file));
  const std::size_t lineEnd = bytes.find_first_of("\r\n");
  if (lineEnd != std::string::npos) bytes.resize(lineEnd);
  while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  out.assign(bytes);
}

int writeColumn(DatabaseState& state, int c, std::string_view value) {
  DatabaseTable& t = state.table;
  const bool positioned = t.positionValid != 0;
  t.positionValid = 0;
  if (!positioned || c < 0 || c >= t.columnCount) return 0;
  const DatabaseColumn& column = t.columns[c];
  if (std::fseek(t.file, column.offset, SEEK_CUR) != 0) return 0;
  // "%-*s": left-aligned, blank-filled, cut at the width (and at a zero byte).
  std::string bytes(value.substr(0, std::min(value.find('\0'), value.size())));
  bytes.resize(static_cast<std::size_t>(column.width), ' ');
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), t.file);
  const int flushed = std::fflush(t.file);
  return written == bytes.size() && flushed == 0 ? 1 : 0;
}

int searchTable(DatabaseState& state, DatabaseValue& key) {
  DatabaseTable& t = state.table;
  state.wildcardJob = 0;
  if (t.file == nullptr) return 0;
  const bool wildcard = !key.empty() && key[key.size() - 1] == '*';
  const std::string wanted(key.view().substr(0, key.size() - (wildcard ? 1 : 0)));
  auto matches = [&](int32_t n) {
    return compareKey(wanted, wildcard, firstColumnOf(state, n)) == 0;
  };

  int found = 0;
  int32_t mid = 0;
  if (t.recordCount > 0) {
    int32_t lo = 1;
    int32_t hi = t.recordCount;
    for (;;) {
      mid = lo + (hi - lo) / 2;
      const int c = compareKey(wanted, wildcard, firstColumnOf(state, mid));
      if (c == 0) {
        found = 1;
        break;
      }
      if (lo == hi) break;
      if (c < 0) {
        hi = hi - lo == 1 ? hi - 1 : mid;
      } else {
        lo = hi - lo == 1 ? lo + 1 : mid;
      }
    }
  }

  state.wildcardCount = 0;
  if (found) {
    // The matching records lie side by side in a sorted table: find the ends of the run
    // by galloping outward from mid, then halving, so a long run costs O(log n) reads.
    if (wildcard) {
      int32_t good = mid;
      int32_t bad = 0;
      for (int64_t step = 1;; step *= 2) {
        const int64_t probe = good - step;
        if (probe < 1) break;
        if (!matches(static_cast<int32_t>(probe))) {
          bad = static_cast<int32_t>(probe);
          break;
        }
        good = static_cast<int32_t>(probe);
      }
      while (good - bad > 1) {
        const int32_t m = bad + (good - bad) / 2;
        if (matches(m)) {
          good = m;
        } else {
          bad = m;
        }
      }
      mid = good;
    }
    int32_t good = mid;
    int32_t bad = t.recordCount + 1;
    for (int64_t step = 1;; step *= 2) {
      const int64_t probe = good + step;
      if (probe > t.recordCount) break;
      if (!matches(static_cast<int32_t>(probe))) {
        bad = static_cast<int32_t>(probe);
        break;
      }
      good = static_cast<int32_t>(probe);
    }
    while (bad - good > 1) {
      const int32_t m = good + (bad - good) / 2;
      if (matches(m)) {
        good = m;
      } else {
        bad = m;
      }
    }
    state.wildcardCount = good - mid + 1;
  }

  if (mid >= 1) {
    key = firstColumnOf(state, mid);
    seekRecord(state, mid);
  }
  t.currentRecord = mid;
  state.wildcardJob = wildcard && found ? 1 : 0;
  return found;
}

int lookUpFieldValue(DatabaseState& state, std::string_view tableName, std::string_view key,
                     std::string_view columnName, DatabaseValue& out, int32_t position,
                     console::MessageSink& messages) {
  out.clear();
  if (!openTable(state, tableName, messages)) return 0;
  DatabaseTable& t = state.table;
  if (position > 0) {
    seekRecord(state, position);
    t.currentRecord = position;
  } else {
    DatabaseValue copy(key);
    if (!searchTable(state, copy)) {
      std::string first = "Unable to find ";
      first.append(key);
      first.push_back(' ');
      std::string second = "in database ";
      second.append(t.tableFileName);
      messages.reportOnBlankScreen({{2, 2, first}, {3, 2, second}});
      return 0;
    }
  }
  int column = 0;
  if (!findColumn(state, columnName, column)) return 0;
  seekRecord(state, t.currentRecord);
  readColumn(state, column, out);
  return 1;
}

void readOffsetRecordColumn(DatabaseState& state, std::string_view tableName,
                            std::string_view columnName, DatabaseValue& out, int32_t offset,
                            console::MessageSink& messages) {
  if (!openTable(state, tableName, messages)) {
    out.clear();
    return;
  }
  int column = 0;
  if (!findColumn(state, columnName, column)) return;
  seekRecord(state, clampRecord(static_cast<int64_t>(state.table.currentRecord) + offset));
  readColumn(state, column, out);
}

int addToColumn(DatabaseState& state, std::string_view tableName, int32_t n,
                std::string_view columnName, int32_t count, int16_t step, int incrementMethod,
                DatabaseValue& out, console::MessageSink& messages) {
  int column = 0;
  if (!openTable(state, tableName, messages) || !findColumn(state, columnName, column)) return 0;
  // Record numbers below 1 would lie in the header, beyond the last past the records.
  if (n < 1 || n > state.table.recordCount) return 0;
  const int32_t amount = clampRecord(static_cast<int64_t>(count) * step);
  DatabaseValue present;
  seekRecord(state, n);
  readColumn(state, column, present);
  out = label::textIncrement(present, amount, incrementMethod);
  seekRecord(state, n);
  return writeColumn(state, column, out);
}

namespace {

// databaseKeyField from the label's first database field on.
int keyFieldFrom(const label::LabelDefinition& definition, int first) {
  for (int i = first; i >= 0; i = nextDatabaseField(definition, i + 1)) {
    const int k = label::findField(definition, definition.fields[i].SearchValue1);
    if (k >= 0) return k;
  }
  return -1;
}

}  // namespace

int databaseKeyField(const label::LabelDefinition& definition) {
  const int first = nextDatabaseField(definition, 0);
  return first < 0 ? -1 : keyFieldFrom(definition, first);
}

namespace {

// resolveDatabaseFields from the label's first database field on.
int resolveFrom(DatabaseState& state, label::LabelDefinition& definition, int first,
                const DatabaseValue* givenKey, console::MessageSink& messages) {
  bool searched = false;
  for (int i = first; i >= 0; i = nextDatabaseField(definition, i + 1)) {
    label::LabelField& field = definition.fields[i];
    const int k = label::findField(definition, field.SearchValue1);
    if (k < 0) continue;
    const label::LabelField& keyField = definition.fields[k];
    DatabaseValue value;
    if (!searched) {
      // A typed key, the value of a key field of any other source, or the value
      // of a formula key field that the caller evaluated.
      const DatabaseValue key = givenKey != nullptr ? *givenKey : DatabaseValue(keyField.Value);
      if (!lookUpFieldValue(state, field.Table, key, field.OutputField, value,
                            keyField.lookupPosition, messages)) {
        closeTable(state);
        return 0;
      }
      state.firstTableName = field.Table;
      searched = true;
    } else {
      // Every later database field reads the record found for the first.
      int column = 0;
      if (!findColumn(state, field.OutputField, column)) return 0;
      seekRecord(state, state.table.currentRecord);
      readColumn(state, column, value);
    }
    field.Value = value;
  }
  closeTable(state);
  return 1;
}

// writeBackDatabaseFields from the label's first database field on.
void writeBackFrom(DatabaseState& state, const label::LabelDefinition& definition, int first,
                   int32_t count, console::MessageSink& messages) {
  std::vector<std::string> handled;
  for (int i = first; i >= 0; i = nextDatabaseField(definition, i + 1)) {
    const label::LabelField& field = definition.fields[i];
    if (field.updateAfterPrint != 1 || field.Increment == 0) continue;
    std::string pair = field.Table.str() + ":" + field.OutputField.str();
    if (std::find(handled.begin(), handled.end(), pair) != handled.end()) continue;
    const int k = label::findField(definition, field.SearchValue1);
    if (k < 0) continue;
    int32_t record = definition.fields[k].lookupPosition;
    if (record < 1) {
      // No record was picked from the list: the one the look-up found, when it was
      // found in this field's table. Never the header before record 1.
      record =
          text::equalsIgnoreCase(field.Table, state.firstTableName) ? state.table.currentRecord : 0;
    }
    DatabaseValue written;
    if (record >= 1 && record == state.table.currentRecord && state.wildcardJob != 0 &&
        state.wildcardCount > 0) {
      // A wildcard job printed its labels from every matching record in turn: each
      // record counts its own labels, not the first match all of them.
      const int32_t matches = state.wildcardCount;
      for (int32_t m = 0; m < matches; ++m) {
        const int32_t share = count / matches + (m < count % matches ? 1 : 0);
        addToColumn(state, field.Table, clampRecord(static_cast<int64_t>(record) + m),
                    field.OutputField, share, field.Increment, definition.IncrementMethod, written,
                    messages);
      }
    } else if (record >= 1) {
      addToColumn(state, field.Table, record, field.OutputField, count, field.Increment,
                  definition.IncrementMethod, written, messages);
    }
    handled.push_back(std::move(pair));
  }
}

}  // namespace

int resolveDatabaseFields(DatabaseState& state, label::LabelDefinition& definition,
                          const DatabaseValue* givenKey, console::MessageSink& messages) {
  state.firstTableName.clear();
  // A wildcard search of an earlier print must not decide this one's quantity.
  state.wildcardJob = 0;
  const int first = nextDatabaseField(definition, 0);
  if (first < 0) {
    closeTable(state);
    return 1;
  }
  return resolveFrom(state, definition, first, givenKey, messages);
}

namespace {

// resolveDatabaseFields(evaluate, context) of a label with database fields.
[[gnu::noinline]] int resolveKeyedFrom(DatabaseState& state, label::LabelDefinition& definition,
                                       int first, FormulaKeyValue evaluate, const void* context,
                                       console::MessageSink& messages) {
  const int k = keyFieldFrom(definition, first);
  DatabaseValue evaluated;
  const DatabaseValue* givenKey = nullptr;
  if (k >= 0 && evaluate != nullptr) {
    const label::LabelField& keyField = definition.fields[static_cast<std::size_t>(k)];
    if (keyField.SourceType == label::SourceFormula) {
      evaluate(keyField, evaluated, context);
      givenKey = &evaluated;
    }
  }
  state.firstTableName.clear();
  state.wildcardJob = 0;
  return resolveFrom(state, definition, first, givenKey, messages);
}

}  // namespace

int resolveDatabaseFields(DatabaseState& state, label::LabelDefinition& definition,
                          FormulaKeyValue evaluate, const void* context,
                          console::MessageSink& messages) {
  const int first = nextDatabaseField(definition, 0);
  if (first >= 0) return resolveKeyedFrom(state, definition, first, evaluate, context, messages);
  state.firstTableName.clear();
  state.wildcardJob = 0;
  closeTable(state);
  return 1;
}

void writeBackDatabaseFields(DatabaseState& state, const label::LabelDefinition& definition,
                             int32_t count, console::MessageSink& messages) {
  const int first = nextDatabaseField(definition, 0);
  if (first >= 0) writeBackFrom(state, definition, first, count, messages);
}

}  // namespace sources

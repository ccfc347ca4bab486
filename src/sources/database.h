// Database tables (".db"): flat text files of fixed-width columns, sorted by their
// first column and searched by binary search on it. Owns the one open table, the
// record found last, and the job state that a wildcard search hands to rendering: a
// DatabaseState, owned by whoever runs the jobs and handed to every operation.
//
// File format: a line with the number of columns; one line per column, its width in
// the first three characters and its name after them; then the records, all of the
// same length: one unused byte, every column at its width, the line end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "console/messages.h"
#include "console/text.h"
#include "label/label_model.h"

namespace sources {

inline constexpr std::size_t kColumnNameCapacity = 32;

// A value read from a column (trailing blanks removed), the size of a field value.
using DatabaseValue = FixedText<label::kValueCapacity>;

struct DatabaseColumn {
  int16_t width = 0;
  int16_t offset = 0;  // within a record; 1 for the first column
  FixedText<kColumnNameCapacity> name;
};

// The open table. tableFileName is empty when none is open.
struct DatabaseTable {
  FixedText<99> tableFileName;  // "<table>.db" as it was opened
  std::FILE* file = nullptr;
  std::unique_ptr<DatabaseColumn[]> columns;
  int16_t columnCount = 0;
  int32_t recordLength = 0;  // bytes per record, line end included
  int32_t dataStart = 0;     // file position of record 1
  int32_t recordCount = 0;
  int32_t currentRecord = 0;  // the record found or chosen last; survives a close
  int positionValid = 0;      // the file is positioned at a record by seekRecord
  int64_t columnReads = 0;    // columns read since the table was opened (a cost measure)
};

// A run's database state: the open table and the job state shared with rendering and
// the print job. Destroying it closes the table.
struct DatabaseState {
  DatabaseTable table;
  int16_t wildcardJob = 0;       // 1 after a wildcard search that found records
  int32_t wildcardCount = 0;     // records that the wildcard search matched
  FixedText<32> firstTableName;  // `Table` of the label's first database field

  DatabaseState() = default;
  ~DatabaseState();
  DatabaseState(const DatabaseState&) = delete;
  DatabaseState& operator=(const DatabaseState&) = delete;
};

// The state of the program's run (the interactive program, batch, the print service,
// a print server's job process).
DatabaseState& database();
// Closes the table and clears everything, currentRecord included.
void resetDatabase(DatabaseState& state);

// Opens "<tableName>.db" (already open: 1 at once; another open table is closed
// first). Reads the header: the column count, then each column's width and name
// (cut at 32 characters). A header without its count line, with a count below 1 or
// with fewer column lines than announced notes "\nError: Corrupt Header in %s" to
// messages (no wait).
// Returns 1 = open, 0 = failed (no table open then).
int openTable(DatabaseState& state, std::string_view tableName, console::MessageSink& messages);
// Closes the open table, if any.
void closeTable(DatabaseState& state);

// 1 and index = the first column whose name equals name exactly; 0 when none.
int findColumn(const DatabaseState& state, std::string_view name, int& index);

// Positions the file at the start of record n (from 1). Returns 1, or 0 when n is not
// a record of the table (the following readColumn gives "", writeColumn writes nothing).
int seekRecord(DatabaseState& state, int32_t n);
// Reads column c of the record at which the file is positioned: at most its width,
// ending at a line end, trailing blanks removed. Follows a seekRecord of its own.
void readColumn(DatabaseState& state, int c, DatabaseValue& out);
// Writes the text, cut or filled with blanks to the column's width, into column c of
// the record at which the file is positioned. Follows a seekRecord of its own.
// Returns 1 = written, 0 = not positioned at a record or the write failed.
int writeColumn(DatabaseState& state, int c, std::string_view value);

// Binary search of the first column for the key, letter case ignored; a key ending in
// "*" matches every record that begins with the rest. Found: currentRecord = the
// (first) matching record; for a wildcard key wildcardCount = the matching records and
// wildcardJob = 1. Not found: currentRecord = the record where the search ended. The
// key becomes that record's first column. Returns 1 = found, 0 = not found.
int searchTable(DatabaseState& state, DatabaseValue& key);

// Reads the column of the record chosen from the look-up list (position above 0) or of
// the record the key finds. A key not found reports "Unable to find %s " and "in database
// %s" to messages, on a blank screen of its own. Returns 1 = value read; 0 = the table does
// not open (out empty), the key is not found or the column does not exist.
int lookUpFieldValue(DatabaseState& state, std::string_view tableName, std::string_view key,
                     std::string_view columnName, DatabaseValue& out, int32_t position,
                     console::MessageSink& messages);

// For label k (from 0) of a wildcard job: the column of the record k after the first
// match. out is emptied when the table does not open and left as it is when the
// column does not exist.
void readOffsetRecordColumn(DatabaseState& state, std::string_view tableName,
                            std::string_view columnName, DatabaseValue& out, int32_t offset,
                            console::MessageSink& messages);

// Adds count x step to the column of record n with the text increment (of the label's
// `IncrementMethod`) and writes the result back (also into out). Returns 1 = written; 0 when the
// table does not open, the column does not exist or n is not a record of the table.
int addToColumn(DatabaseState& state, std::string_view tableName, int32_t n,
                std::string_view columnName, int32_t count, int16_t step, int incrementMethod,
                DatabaseValue& out, console::MessageSink& messages);

// Before a print: fills the `Value` of every database field of definition from
// the one record that the first keyed database field finds (or that its key field's
// `lookupPosition` names), and sets firstTableName; wildcardJob is cleared first.
// Closes the table. Returns 1 = all resolved; 0 = a look-up failed. The key is the key
// field's value, or *key when given: a formula key field's value, which the caller
// evaluates (databaseKeyField tells which field that is).
int resolveDatabaseFields(DatabaseState& state, label::LabelDefinition& definition,
                          const DatabaseValue* key, console::MessageSink& messages);

// The index of the field whose value keys the look-up: the `SearchValue1` field of
// the first database field that has one; -1 when there is none.
int databaseKeyField(const label::LabelDefinition& definition);

// Gives the value of a formula key field (the layer that evaluates formulas does):
// key = the evaluated keyField, context as handed to resolveDatabaseFields.
using FormulaKeyValue = void (*)(const label::LabelField& keyField, DatabaseValue& key,
                                 const void* context);

// databaseKeyField and resolveDatabaseFields in one look at the label's fields: when
// the key field is a formula field, evaluate (when not null) gives the key, before
// the look-up state is cleared; otherwise the key field's value keys the look-up.
// Returns what resolveDatabaseFields returns.
int resolveDatabaseFields(DatabaseState& state, label::LabelDefinition& definition,
                          FormulaKeyValue evaluate, const void* context,
                          console::MessageSink& messages);

// After a job of `count` labels: adds count x `Increment` to the column of every
// database field with `updateAfterPrint`, once per table and column. The record is the
// key field's `lookupPosition`, or the record the look-up found when none was chosen;
// after a wildcard job every matching record counts its own share of the labels.
void writeBackDatabaseFields(DatabaseState& state, const label::LabelDefinition& definition,
                             int32_t count, console::MessageSink& messages);

}  // namespace sources

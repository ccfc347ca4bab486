/*
 * Exercises the database tables behind label fields on copies of small fixture files, from the raw
 * table calls up to the label fields that use them. The tests work through one shared db_:
 * openTable fills db_.table from the file header, seekRecord positions it, and a single readColumn
 * or writeColumn uses that position up. searchTable leaves the record found and the size of a
 * wildcard run in db_, and these outlive closeTable, so that later look-ups and write-backs can go
 * on from them. The DatabaseLabel tests put label fields on top: resolveDatabaseFields fills them
 * before a print, and writeBackDatabaseFields stores the counts afterwards.
 */
#include "sources/database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/screen_utils.h"
#include "sources_test_util.h"

namespace {

using sources::database;
using sources::DatabaseValue;
using sources_test::addField;
using sources_test::readFile;
using sources_test::writeFile;

// fruit.db: NAME (10), PRICE (6), COUNT (5), records of 24 bytes from byte 32:
//  1 APPLE  2 Apricot  3 banana  4 Blackberry  5 blueberry  6 Cherry  7 Date
//  8 Fig  9 Kiwi  10 Zucchini
constexpr int kFruitDataStart = 32;
// One leading blank, the column widths 10 + 6 + 5, and CR LF: 1 + 21 + 2 = 24. The leading blank
// is why column offsets start at 1 and not at 0.
constexpr int kFruitRecordLength = 24;

class Database : public sources_test::SourcesTest {
 protected:
  // Several tests write to their tables, so they get copies here; sources_test::fixture() gives
  // the untouched originals to compare with afterwards.
  void SetUp() override {
    SourcesTest::SetUp();
    for (const char* f : {"fruit.db", "fruit_lf.db", "cut_short.db", "empty.db", "few_columns.db",
                          "no_count.db", "stock.db"}) {
      copyFixture(f);
    }
  }

  // Column c of record n of the open table.
  std::string column(int32_t n, const char* name) {
    // A missing column gives a marker text, so that it can't be mistaken for an empty value. The
    // result of the seek is not looked at: for a record outside the table readColumn then yields
    // "", which the test of the cut-short table relies on for record 10.
    int c = -1;
    if (!sources::findColumn(db_, name, c)) return "<no column>";
    DatabaseValue v;
    sources::seekRecord(db_, n);
    sources::readColumn(db_, c, v);
    return v.str();
  }

  // Record n of fruit.db as the file holds it.
  static std::string fruitRecord(const std::string& file, int n) {
    // Records count from 1, so record 2 starts at 32 + 1 * 24 = 56. The text returned includes the
    // leading blank and the CR LF, so a write that runs past its column shows up in the
    // comparison.
    return file.substr(kFruitDataStart + (n - 1) * kFruitRecordLength, kFruitRecordLength);
  }
};

TEST_F(Database, OpenReadsTheHeader) {
  // The file copied is fruit.db, but the table is asked for as FRUIT: tableFileName keeps the
  // spelling of the caller.
  ASSERT_EQ(sources::openTable(db_, "FRUIT", console::displaySink()), 1);
  const sources::DatabaseTable& t = db_.table;
  EXPECT_EQ(t.tableFileName.view(), "FRUIT.db");
  EXPECT_EQ(t.columnCount, 3);
  EXPECT_EQ(t.columns[0].name.view(), "NAME");
  EXPECT_EQ(t.columns[0].width, 10);
  // Offsets count from the start of the record: 1 after the leading blank, then 1 + 10 = 11 for
  // PRICE and 11 + 6 = 17 for COUNT.
  EXPECT_EQ(t.columns[0].offset, 1);
  EXPECT_EQ(t.columns[1].name.view(), "PRICE");
  EXPECT_EQ(t.columns[1].offset, 11);
  EXPECT_EQ(t.columns[2].offset, 17);
  EXPECT_EQ(t.recordLength, kFruitRecordLength);
  EXPECT_EQ(t.dataStart, kFruitDataStart);
  EXPECT_EQ(t.recordCount, 10);
  EXPECT_EQ(column(3, "NAME"), "banana");
  EXPECT_EQ(column(9, "COUNT"), "40");
  EXPECT_EQ(column(10, "PRICE"), "1.15");

  // Opening it again, in any case, keeps it open as it is.
  std::FILE* file = t.file;
  EXPECT_EQ(sources::openTable(db_, "fruit", console::displaySink()), 1);
  // The same FILE pointer shows that the second call neither closed nor reopened the file, and
  // that the letter case of a table name doesn't make it another table.
  EXPECT_EQ(db_.table.file, file);
  sources::closeTable(db_);
  EXPECT_TRUE(db_.table.tableFileName.empty());
  EXPECT_EQ(db_.table.file, nullptr);
}

TEST_F(Database, ATableWithLoneLineFeedsReadsAlike) {
  ASSERT_EQ(sources::openTable(db_, "fruit_lf", console::displaySink()), 1);
  // Lines end in LF alone here, so a record is one byte shorter, 23. The length has to follow the
  // line ends of the file: with a fixed 24 each further record would be read one byte later than
  // it starts, nine bytes off by record 10.
  EXPECT_EQ(db_.table.recordLength, kFruitRecordLength - 1);
  EXPECT_EQ(db_.table.recordCount, 10);
  EXPECT_EQ(column(10, "NAME"), "Zucchini");
  EXPECT_EQ(column(1, "COUNT"), "5");
}

TEST_F(Database, ARecordCutShortAtTheEndIsNotCounted) {
  ASSERT_EQ(sources::openTable(db_, "cut_short", console::displaySink()), 1);
  EXPECT_EQ(db_.table.recordCount, 9);
  // The bytes of a tenth record are there in part, but the seek refuses it just as it refuses a
  // record past the end.
  EXPECT_EQ(sources::seekRecord(db_, 10), 0);
  EXPECT_EQ(column(10, "NAME"), "");
}

TEST_F(Database, ColumnValuesLoseTrailingBlanksAndLongNamesAreCut) {
  ASSERT_EQ(sources::openTable(db_, "stock", console::displaySink()), 1);
  EXPECT_EQ(column(1, "ITEM"), "PEN");
  // A column name keeps its first 32 characters. A look-up has to use the cut name, as the next
  // line does.
  EXPECT_EQ(db_.table.columns[1].name.view(), "QUANTITY_ON_HAND_AT_THE_MAIN_STO");
  EXPECT_EQ(column(2, "QUANTITY_ON_HAND_AT_THE_MAIN_STO"), "7");
  int c = -1;
  EXPECT_EQ(sources::findColumn(db_, "item", c), 0);  // names are compared exactly
}

// shown is the message without the line feed that openTable puts before it.
struct CorruptCase {
  const char* table;
  const char* shown;
};
const CorruptCase kCorruptCases[] = {
    {"no_count", "Error: Corrupt Header in no_count.db"},
    {"few_columns", "Error: Corrupt Header in few_columns.db"},
};

TEST_F(Database, ACorruptHeaderIsReportedAndTheTableStaysClosed) {
  for (const CorruptCase& c : kCorruptCases) {
    SCOPED_TRACE(c.table);
    // Clears the message of the previous case, which would otherwise satisfy the check of row 1 by
    // itself.
    console::resetConsole();
    EXPECT_EQ(sources::openTable(db_, c.table, console::displaySink()), 0);
    EXPECT_TRUE(db_.table.tableFileName.empty());
    EXPECT_EQ(db_.table.file, nullptr);
    // The message starts with a line feed, so on a cleared display it lands in row 1 and not in
    // row 0.
    EXPECT_EQ(console::screenRow(1).substr(0, std::string(c.shown).size()), c.shown);
    // A caller's own sink gets the text, and the display nothing.
    console::resetConsole();
    console::CollectedSink sink;
    EXPECT_EQ(sources::openTable(db_, c.table, sink), 0);
    EXPECT_EQ(sink.messages, std::vector<std::string>{"\n" + std::string(c.shown)});
    // Display rows are 40 characters wide, so this is a row nothing was written to.
    EXPECT_EQ(console::screenRow(1), std::string(40, ' '));
  }
}

TEST_F(Database, AColumnCountThatCannotBeATableClosesTheFile) {
  for (const char* count : {"0", "-3", "40000"}) {
    SCOPED_TRACE(count);
    // The one column line is well formed, so with 0 and -3 it is the count alone that makes the
    // header unusable. The same file is overwritten for each count, and the failed open must have
    // let go of it by then.
    writeFile("odd.db", std::string(count) + "\r\n010NAME\r\n");
    EXPECT_EQ(sources::openTable(db_, "odd", console::displaySink()), 0);
    EXPECT_EQ(db_.table.file, nullptr);
    EXPECT_TRUE(db_.table.tableFileName.empty());
  }
}

TEST_F(Database, AMissingTableIsReported) {
  captureScreens();
  EXPECT_EQ(sources::openTable(db_, "NOWHERE", console::displaySink()), 0);
  // The message names the file in lower case, although the table was asked for as NOWHERE.
  EXPECT_NE(screens().find("Error opening file (nowhere.db)"), std::string::npos);
  EXPECT_EQ(db_.table.file, nullptr);
}

// ---------------------------------------------------------------------------
// Search.

struct SearchCase {
  // The key is given to searchTable in a DatabaseValue that the search overwrites: keyAfter is the
  // first column of the record it stopped at, in the spelling of the file, whether or not the key
  // was found.
  const char* key;
  int found;
  int32_t record;  // currentRecord afterwards
  const char* keyAfter;
  int wildcardJob;
  int32_t wildcardCount;
};
// The records where failed searches stop fit a halving of 1 to 10: "grape" is compared with 5
// (blueberry), 8 (Fig) and 9 (Kiwi), and there the range is empty. For wildcards, record is the
// first match and wildcardCount the length of the run, so "b*" covers records 3, 4 and 5.
const SearchCase kSearchCases[] = {
    {"BANANA", 1, 3, "banana", 0, 1},       // exact, letter case ignored
    {"Cherry", 1, 6, "Cherry", 0, 1},       // exact
    {"apple", 1, 1, "APPLE", 0, 1},         // first record
    {"ZUCCHINI", 1, 10, "Zucchini", 0, 1},  // last record
    {"b*", 1, 3, "banana", 1, 3},           // first match of a wildcard run
    {"BL*", 1, 4, "Blackberry", 1, 2},
    {"a*", 1, 1, "APPLE", 1, 2},       // the run starts at the first record
    {"zu*", 1, 10, "Zucchini", 1, 1},  // and ends at the last
    {"*", 1, 1, "APPLE", 1, 10},
    {"grape", 0, 9, "Kiwi", 0, 0},  // not found: where the search ended
    {"aaa", 0, 1, "APPLE", 0, 0},   // before the first record
    {"zzz", 0, 10, "Zucchini", 0, 0},
    {"x*", 0, 10, "Zucchini", 0, 0},
    {"", 0, 1, "APPLE", 0, 0},
    {"banan", 0, 3, "banana", 0, 0},  // a prefix is not the key
};

TEST_F(Database, SearchKeys) {
  ASSERT_EQ(sources::openTable(db_, "fruit", console::displaySink()), 1);
  // All keys run on the same open table, so each search also has to clear what the one before
  // left: "grape" follows "*" and must end with wildcardJob 0.
  for (const SearchCase& c : kSearchCases) {
    SCOPED_TRACE(c.key);
    DatabaseValue key(c.key);
    EXPECT_EQ(sources::searchTable(db_, key), c.found);
    EXPECT_EQ(db_.table.currentRecord, c.record);
    EXPECT_EQ(key.view(), c.keyAfter);
    EXPECT_EQ(db_.wildcardJob, c.wildcardJob);
    // The count is compared for found keys only; the 0 in the other rows says nothing about what
    // the field holds after a miss.
    if (c.found) {
      EXPECT_EQ(db_.wildcardCount, c.wildcardCount);
    }
    // The file is left at the record.
    DatabaseValue name;
    sources::readColumn(db_, 0, name);
    EXPECT_EQ(name.view(), c.keyAfter);
  }
}

TEST_F(Database, SearchingAnEmptyTableFindsNothing) {
  ASSERT_EQ(sources::openTable(db_, "empty", console::displaySink()), 1);
  EXPECT_EQ(db_.table.recordCount, 0);
  for (const char* k : {"APPLE", "*", ""}) {
    SCOPED_TRACE(k);
    DatabaseValue key(k);
    EXPECT_EQ(sources::searchTable(db_, key), 0);
    EXPECT_EQ(db_.wildcardJob, 0);
    // With no record to stop at, the key stays as it was passed in, unlike a miss in a table that
    // has records.
    EXPECT_EQ(key.view(), k);
  }
}

// A table of n records "K0000000" upward in steps of one.
void writeCountingTable(const std::string& name, int n) {
  std::string bytes = "2\r\n008KEY\r\n004VAL\r\n";
  char record[32];
  for (int i = 0; i < n; ++i) {
    // Zero-padded keys sort as text in the same order as their numbers, which the binary search
    // needs. Key number i is in record i + 1, as records count from 1. VAL is at most 999 and so
    // fits its four characters, keeping all records at 15 bytes.
    std::snprintf(record, sizeof record, " K%07d%-4d\r\n", i, i % 1000);
    bytes += record;
  }
  writeFile(name + ".db", bytes);
}

TEST_F(Database, SearchReadsFewRecordsEvenForLongWildcardRuns) {
  writeCountingTable("big", 100000);
  ASSERT_EQ(sources::openTable(db_, "big", console::displaySink()), 1);
  struct Case {
    const char* key;
    int32_t record;
    int32_t count;
  };
  // K0054321 is record 54322. "K005*" matches K0050000 to K0059999, 10000 records from 50001 on,
  // and "K00999*" matches K0099900 to K0099999, 100 records from 99901 on.
  for (const Case& c :
       {Case{"K0054321", 54322, 1}, Case{"K005*", 50001, 10000}, Case{"K00999*", 99901, 100},
        Case{"*", 1, 100000}, Case{"k0*", 1, 100000}}) {
    SCOPED_TRACE(c.key);
    // columnReads is a running total for the table, so the cost of one search is the difference.
    const int64_t before = db_.table.columnReads;
    DatabaseValue key(c.key);
    EXPECT_EQ(sources::searchTable(db_, key), 1);
    EXPECT_EQ(db_.table.currentRecord, c.record);
    EXPECT_EQ(db_.wildcardCount, c.count);
    // A binary search with galloping ends: a few times log2(100000), never a scan.
    EXPECT_LT(db_.table.columnReads - before, 120);
  }
}

// ---------------------------------------------------------------------------
// Reading and writing columns.

TEST_F(Database, WriteColumnCutsAndFillsToTheWidth) {
  ASSERT_EQ(sources::openTable(db_, "fruit", console::displaySink()), 1);
  int count = -1;
  ASSERT_EQ(sources::findColumn(db_, "COUNT", count), 1);
  ASSERT_EQ(sources::seekRecord(db_, 2), 1);
  EXPECT_EQ(sources::writeColumn(db_, count, "12"), 1);
  ASSERT_EQ(sources::seekRecord(db_, 3), 1);
  // COUNT is 5 wide: "12" is filled with three blanks, which also wipe any longer old value, and
  // "123456" loses its last digit. Neither may move the bytes after the column, so the file keeps
  // its size.
  EXPECT_EQ(sources::writeColumn(db_, count, "123456"), 1);
  // Closing comes before reading the file back, so that nothing written is still in the stream's
  // buffer.
  sources::closeTable(db_);
  const std::string file = readFile("fruit.db");
  EXPECT_EQ(fruitRecord(file, 2), " Apricot   2.50  12   \r\n");
  EXPECT_EQ(fruitRecord(file, 3), " banana    0.35  12345\r\n");
  EXPECT_EQ(file.size(), readFile(sources_test::fixture("fruit.db")).size());
}

TEST_F(Database, NothingIsReadOrWrittenOutsideTheRecords) {
  ASSERT_EQ(sources::openTable(db_, "fruit", console::displaySink()), 1);
  const std::string before = readFile("fruit.db");
  // By the record arithmetic 0 would start at byte 32 - 24 = 8, inside the header, -1 before the
  // file, and 11 just past record 10. A write that went through for 0 would damage the column
  // definitions.
  for (int32_t n : {0, -1, 11}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(sources::seekRecord(db_, n), 0);
    DatabaseValue v("x");
    sources::readColumn(db_, 0, v);
    EXPECT_EQ(v.view(), "");
    // The seek is repeated because the read has used up the first one; the write must be refused
    // on account of the record number, not merely for lack of a seek.
    EXPECT_EQ(sources::seekRecord(db_, n), 0);
    EXPECT_EQ(sources::writeColumn(db_, 0, "HEADER"), 0);
  }
  // readColumn and writeColumn each need a seek of their own.
  sources::seekRecord(db_, 1);
  DatabaseValue v;
  sources::readColumn(db_, 0, v);
  EXPECT_EQ(sources::writeColumn(db_, 1, "9.99"), 0);
  sources::closeTable(db_);
  EXPECT_EQ(readFile("fruit.db"), before);
}

// ---------------------------------------------------------------------------
// Look-ups.

TEST_F(Database, LookUpByKeyOrByChosenRecord) {
  DatabaseValue out;
  // The number before the sink picks the record: 0 searches for the key, while 9 in the next call
  // takes record 9 and leaves the key "cherry" unused, hence the price of Kiwi.
  EXPECT_EQ(
      sources::lookUpFieldValue(db_, "fruit", "cherry", "PRICE", out, 0, console::displaySink()),
      1);
  EXPECT_EQ(out.view(), "6.00");
  EXPECT_EQ(db_.table.currentRecord, 6);
  EXPECT_EQ(
      sources::lookUpFieldValue(db_, "fruit", "cherry", "PRICE", out, 9, console::displaySink()),
      1);
  EXPECT_EQ(out.view(), "0.80");
  EXPECT_EQ(db_.table.currentRecord, 9);
  EXPECT_EQ(
      sources::lookUpFieldValue(db_, "fruit", "cherry", "WEIGHT", out, 0, console::displaySink()),
      0);
  EXPECT_EQ(
      sources::lookUpFieldValue(db_, "nowhere", "cherry", "PRICE", out, 0, console::displaySink()),
      0);
  EXPECT_EQ(out.view(), "");
}

TEST_F(Database, AKeyNotFoundIsShownOnASavedScreen) {
  console::writeAt(0, 0, "prompt screen");
  captureScreens();
  DatabaseValue out;
  EXPECT_EQ(
      sources::lookUpFieldValue(db_, "fruit", "grape", "PRICE", out, 0, console::displaySink()), 0);
  const std::string shown = screens();
  // Pads a text to a full 40-character row, the form in which screens() returns the display.
  auto row = [](std::string text) { return text + std::string(40 - text.size(), ' ') + "\n"; };
  EXPECT_NE(shown.find(row("") + row("  Unable to find grape ") + row("  in database fruit.db")),
            std::string::npos)
      << shown;
  EXPECT_EQ(console::screenRow(0).substr(0, 13), "prompt screen");
  // No screen is left saved, so the save made for the notice was matched by its restore.
  EXPECT_EQ(console::savedScreens(), 0);
}

TEST_F(Database, AKeyNotFoundGoesToTheSinkTheLookUpIsHanded) {
  console::writeAt(0, 0, "prompt screen");
  console::CollectedSink sink;
  DatabaseValue out;
  EXPECT_EQ(sources::lookUpFieldValue(db_, "fruit", "grape", "PRICE", out, 0, sink), 0);
  // The sink gets the bare text; the two blanks of indentation seen on the display are not part of
  // the message.
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Unable to find grape \nin database fruit.db"});
  EXPECT_EQ(console::screenRow(2), std::string(40, ' '));
  EXPECT_EQ(console::screenRow(0).substr(0, 13), "prompt screen");
  EXPECT_EQ(console::savedScreens(), 0);
}

TEST_F(Database, ReadOffsetRecordColumnWalksTheWildcardMatches) {
  DatabaseValue key("b*");
  ASSERT_EQ(sources::openTable(db_, "fruit", console::displaySink()), 1);
  ASSERT_EQ(sources::searchTable(db_, key), 1);
  sources::closeTable(db_);  // as the look-ups leave it before the job
  std::vector<std::string> names;
  for (int32_t k = 0; k < db_.wildcardCount; ++k) {
    DatabaseValue out;
    // k counts from the first match, record 3, so the offsets 0, 1 and 2 read records 3, 4 and 5.
    // This works on a closed table because closing keeps the record found and the call opens the
    // table again by name.
    sources::readOffsetRecordColumn(db_, "fruit", "NAME", out, k, console::displaySink());
    names.push_back(out.str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"banana", "Blackberry", "blueberry"}));

  DatabaseValue out("kept");
  sources::readOffsetRecordColumn(db_, "fruit", "WEIGHT", out, 0, console::displaySink());
  // A missing column leaves out alone, whereas a table that can't be opened empties it.
  EXPECT_EQ(out.view(), "kept");
  sources::readOffsetRecordColumn(db_, "nowhere", "NAME", out, 0, console::displaySink());
  EXPECT_EQ(out.view(), "");
}

TEST_F(Database, AddToColumnCountsWithTheTextIncrement) {
  DatabaseValue out;
  // Kiwi's COUNT of 40 grows by 3 * 2 = 6, and out receives the new value.
  EXPECT_EQ(sources::addToColumn(db_, "fruit", 9, "COUNT", 3, 2, 0, out, console::displaySink()),
            1);
  EXPECT_EQ(out.view(), "46");
  // The file is read before any closeTable here, so the new value must have reached it by the time
  // addToColumn returns.
  EXPECT_EQ(fruitRecord(readFile("fruit.db"), 9), " Kiwi      0.80  46   \r\n");
  EXPECT_EQ(sources::addToColumn(db_, "fruit", 0, "COUNT", 3, 2, 0, out, console::displaySink()),
            0);
  EXPECT_EQ(sources::addToColumn(db_, "fruit", 11, "COUNT", 3, 2, 0, out, console::displaySink()),
            0);
  EXPECT_EQ(sources::addToColumn(db_, "fruit", 9, "WEIGHT", 3, 2, 0, out, console::displaySink()),
            0);
  // Comparing the header shows that the refused call for record 0 wrote nothing there.
  sources::closeTable(db_);
  EXPECT_EQ(readFile("fruit.db").substr(0, kFruitDataStart),
            readFile(sources_test::fixture("fruit.db")).substr(0, kFruitDataStart));
}

// ---------------------------------------------------------------------------
// The label's database fields.

// A label with a typed key field FRUIT and database fields reading fruit.db.
class DatabaseLabel : public Database {
 protected:
  void SetUp() override {
    Database::SetUp();
    addField("FRUIT", label::SourceKeyboard).Value = "kiwi";
    // A position below 1 means that no record was chosen from a list, so the key typed is searched
    // for.
    label::current().fields[0].lookupPosition = -1;
    addDatabaseField("PRICE", "fruit", "PRICE");
  }
  static label::LabelField& addDatabaseField(const char* name, const char* table,
                                             const char* column) {
    label::LabelField& f = addField(name, label::SourceDatabase);
    f.Table = table;
    f.OutputField = column;
    // This names the label field FRUIT that holds the key, not the table, which happens to have
    // the same name.
    f.SearchValue1 = "fruit";  // key field names are found ignoring case
    return f;
  }
  static label::LabelField& field(int i) { return label::current().fields[i]; }
};

TEST_F(DatabaseLabel, ResolveFillsEveryDatabaseFieldFromTheFirstOnesRecord) {
  addDatabaseField("STOCK", "stock", "COUNT");  // another table, still fruit.db's record
  ASSERT_EQ(sources::resolveDatabaseFields(db_, label::current(), nullptr, console::displaySink()),
            1);
  EXPECT_EQ(field(1).Value.view(), "0.80");
  // The 40 is the COUNT of Kiwi in fruit.db. The table a later field names is not consulted; only
  // its column name counts.
  EXPECT_EQ(field(2).Value.view(), "40");
  EXPECT_EQ(db_.firstTableName.view(), "fruit");
  EXPECT_EQ(db_.table.currentRecord, 9);
  EXPECT_EQ(db_.table.file, nullptr);  // closed at the end
}

TEST_F(DatabaseLabel, ResolveUsesTheRecordChosenFromTheList) {
  field(0).lookupPosition = 2;
  ASSERT_EQ(sources::resolveDatabaseFields(db_, label::current(), nullptr, console::displaySink()),
            1);
  // Record 2 is Apricot at 2.50; the chosen position wins over the key "kiwi", which is still in
  // the field.
  EXPECT_EQ(field(1).Value.view(), "2.50");
}

TEST_F(DatabaseLabel, AKeyFieldOfAnotherSourceSuppliesItsValue) {
  field(0).SourceType = label::SourceFixed;
  field(0).Value = "FIG";
  ASSERT_EQ(sources::resolveDatabaseFields(db_, label::current(), nullptr, console::displaySink()),
            1);
  EXPECT_EQ(field(1).Value.view(), "5.10");
}

TEST_F(DatabaseLabel, AFormulaKeyFieldIsEvaluatedByTheCaller) {
  field(0).SourceType = label::SourceFormula;
  field(0).Value = "formula text";
  struct Asked {
    std::string formula;
    int calls = 0;
  } asked;
  // The lambda captures nothing and reaches its state through the context pointer. Casting const
  // away is allowed because asked itself is not const.
  const auto evaluate = [](const label::LabelField& keyField, sources::DatabaseValue& key,
                           const void* context) {
    auto* a = static_cast<Asked*>(const_cast<void*>(context));
    a->formula = keyField.Value.str();
    ++a->calls;
    key = "FIG";
  };
  ASSERT_EQ(sources::resolveDatabaseFields(db_, label::current(), evaluate, &asked,
                                           console::displaySink()),
            1);
  EXPECT_EQ(asked.formula, "formula text");
  EXPECT_EQ(asked.calls, 1);
  EXPECT_EQ(field(1).Value.view(), "5.10");
  EXPECT_EQ(db_.firstTableName.view(), "fruit");

  // A key field of another source keys the look-up itself.
  field(0).SourceType = label::SourceKeyboard;
  field(0).Value = "kiwi";
  ASSERT_EQ(sources::resolveDatabaseFields(db_, label::current(), evaluate, &asked,
                                           console::displaySink()),
            1);
  EXPECT_EQ(asked.calls, 1);
  EXPECT_EQ(field(1).Value.view(), "0.80");

  // A label without database fields: the look-up state of an earlier print is cleared.
  db_.wildcardJob = 1;
  // This turns the only database field into a fixed one. Resolving then still succeeds, and
  // wildcardJob was set by hand just above so that the clearing can be seen.
  label::current().fields[1].SourceType = label::SourceFixed;
  ASSERT_EQ(sources::resolveDatabaseFields(db_, label::current(), evaluate, &asked,
                                           console::displaySink()),
            1);
  EXPECT_EQ(db_.wildcardJob, 0);
  EXPECT_TRUE(db_.firstTableName.empty());
}

TEST_F(DatabaseLabel, ResolveFailsWhenTheKeyIsNotFoundOrAColumnIsMissing) {
  field(0).Value = "grape";
  EXPECT_EQ(sources::resolveDatabaseFields(db_, label::current(), nullptr, console::displaySink()),
            0);
  // The table is closed on the failing path too, not just after a successful resolve.
  EXPECT_EQ(db_.table.file, nullptr);

  field(0).Value = "kiwi";
  addDatabaseField("WEIGHT", "fruit", "WEIGHT");
  EXPECT_EQ(sources::resolveDatabaseFields(db_, label::current(), nullptr, console::displaySink()),
            0);
}

TEST_F(DatabaseLabel, ResolveSkipsFieldsWithoutAKeyField) {
  label::LabelField& f = addDatabaseField("ORPHAN", "fruit", "PRICE");
  f.SearchValue1 = "NOSUCHFIELD";
  f.Value = "as typed";
  ASSERT_EQ(sources::resolveDatabaseFields(db_, label::current(), nullptr, console::displaySink()),
            1);
  // A field whose key field doesn't exist keeps its value and doesn't make the whole call fail.
  EXPECT_EQ(field(2).Value.view(), "as typed");
}

TEST_F(DatabaseLabel, AWildcardKeyMakesAWildcardJobOnlyForThatPrint) {
  field(0).Value = "b*";
  ASSERT_EQ(sources::resolveDatabaseFields(db_, label::current(), nullptr, console::displaySink()),
            1);
  EXPECT_EQ(db_.wildcardJob, 1);
  EXPECT_EQ(db_.wildcardCount, 3);
  // The label is filled from the first match, banana; the other two records are left for the job
  // to walk through.
  EXPECT_EQ(field(1).Value.view(), "0.35");

  field(0).lookupPosition = 6;  // the next print takes a record from the list
  ASSERT_EQ(sources::resolveDatabaseFields(db_, label::current(), nullptr, console::displaySink()),
            1);
  // The key still reads "b*", but a chosen record is a single record, so the wildcard state of the
  // last print must not carry over.
  EXPECT_EQ(db_.wildcardJob, 0);
}

TEST_F(DatabaseLabel, WriteBackAddsThePrintedLabelsOncePerTableAndColumn) {
  label::LabelField& counted = addDatabaseField("COUNTED", "fruit", "COUNT");
  counted.updateAfterPrint = 1;
  counted.Increment = 1;
  label::LabelField& again = addDatabaseField("AGAIN", "fruit", "COUNT");
  again.updateAfterPrint = 1;
  // The increments differ so that a second write would show: APPLE's 5 plus 4 labels * 1 gives 9,
  // while also applying this field would add another 20.
  again.Increment = 5;
  label::LabelField& notCounted = addDatabaseField("PRICE2", "fruit", "PRICE");
  notCounted.Increment = 1;  // updateAfterPrint 0
  // With a chosen position the write-back needs no look-up before it; it goes straight to record
  // 1.
  field(0).lookupPosition = 1;
  sources::writeBackDatabaseFields(db_, label::current(), 4, console::displaySink());
  sources::closeTable(db_);
  const std::string file = readFile("fruit.db");
  EXPECT_EQ(fruitRecord(file, 1), " APPLE     1.20  9    \r\n");
  EXPECT_EQ(file.substr(0, kFruitDataStart),
            readFile(sources_test::fixture("fruit.db")).substr(0, kFruitDataStart));
}

TEST_F(DatabaseLabel, WriteBackWithoutAChosenRecordGoesToTheRecordFound) {
  label::LabelField& counted = addDatabaseField("COUNTED", "fruit", "COUNT");
  counted.updateAfterPrint = 1;
  counted.Increment = 1;
  // Both positions stand for no choice. Each pass adds 10 labels * 1 to Kiwi's COUNT, 40 to 50 and
  // then to 60, so the total shows that neither was lost or went to another record.
  for (int32_t position : {-1, 0}) {
    SCOPED_TRACE(position);
    field(0).lookupPosition = position;
    ASSERT_EQ(
        sources::resolveDatabaseFields(db_, label::current(), nullptr, console::displaySink()),
        1);  // finds Kiwi, record 9
    sources::writeBackDatabaseFields(db_, label::current(), 10, console::displaySink());
  }
  sources::closeTable(db_);
  const std::string file = readFile("fruit.db");
  EXPECT_EQ(fruitRecord(file, 9), " Kiwi      0.80  60   \r\n");
  // An unchosen position used directly as a record number would point at or before the header, so
  // the header is compared as well.
  EXPECT_EQ(file.substr(0, kFruitDataStart),
            readFile(sources_test::fixture("fruit.db")).substr(0, kFruitDataStart));
}

TEST_F(DatabaseLabel, WriteBackNeverGuessesARecordOfAnotherTable) {
  copyFixture("stock.db");
  label::LabelField& counted = addDatabaseField("QTY", "stock", "ITEM");
  counted.updateAfterPrint = 1;
  counted.Increment = 1;
  // The look-up before the job found record 1 of fruit.db.
  db_.firstTableName = "fruit";
  db_.table.currentRecord = 1;
  sources::writeBackDatabaseFields(db_, label::current(), 1, console::displaySink());
  sources::closeTable(db_);
  EXPECT_EQ(readFile("stock.db"), readFile(sources_test::fixture("stock.db")));
}

}  // namespace

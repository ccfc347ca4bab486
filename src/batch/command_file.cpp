#include "batch/command_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "console/byte_copy.h"
#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/messages.h"
#include "console/settings.h"
#include "console/stop_signals.h"
#include "formula/date_format.h"
#include "label/header_reader.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "render/label_values.h"
#include "render/print_job.h"
#include "render/run_inputs.h"
#include "render/template_walk.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace batch {
namespace {

CommandFileState gState;
// Values cut to their capacity are named (the print service's outside input); a
// user's own run cuts them without a word.
int gNameCutValues = 0;

// Quantities are kept within what `quantityText` (9 characters) can show.
constexpr int32_t kMaxQuantity = 999999999;

long lineArg() {
  return static_cast<long>(gState.reader.lineNumber);
}

bool isDigitsOnly(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of a text of digits, limited to kMaxQuantity.
int32_t digitsValue(std::string_view digits) {
  int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    if (value > kMaxQuantity) return kMaxQuantity;
  }
  return static_cast<int32_t>(value);
}

// The decimal figures of digitsValue(digits): the digits without their leading zeros
// ("0" when all are), kMaxQuantity's when that is less.
std::string_view quantityFigures(std::string_view digits) {
  static_assert(kMaxQuantity == 999999999);
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  if (first == digits.size()) return "0";
  digits.remove_prefix(first);
  return digits.size() <= 9 ? digits : std::string_view("999999999");
}

// Makes t the text s, as t = s does. The texts of a record's quantity change little
// from one record to the next: a short text that t holds already is left as it is,
// and one of a few bytes that has t's length is written over it in place, which
// costs less than comparing it first.
template <std::size_t N>
void putText(FixedText<N>& t, std::string_view s) {
  const std::size_t n = s.size();
  if (n == t.size()) {
    if (n <= 4) {
      for (std::size_t i = 0; i < n; ++i) t.set(i, s[i]);
      return;
    }
    if (n <= 16 && text::sameBytes(t.data(), s.data(), n)) return;
  }
  t = s;
}

// The leading decimal integer of a text (optional sign), 0 when there is none.
int32_t leadingInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < INT32_MAX) value = value * 10 + (text[i] - '0');
  }
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(negative ? -value : value);
}

// --- the working copy -----------------------------------------------------

// The folder of the label set holds the serial-number files too: a working copy
// that would leave less free than this (or than the copy itself takes) is not made,
// so that a large command file never fills the disk the serial files are written to.
constexpr uint64_t kWorkingCopyReserve = uint64_t{1} << 20;

// Says why the working copy cannot be made in the current directory; returns nullptr.
std::FILE* refuseWorkingCopy(const std::string& cause) {
  char folder[PATH_MAX];
  const char* where = ::getcwd(folder, sizeof folder) != nullptr ? folder : ".";
  console::teletype("\nCannot create the working copy of " +
                    text::lowerCase(gState.fileName.view()) + " in the folder " + where + ": " +
                    cause + "\n");
  console::waitAnyKey();
  return nullptr;
}

// Creates a new file "cm??????.tmp" in the current directory that did not exist
// before (never an existing file or a link), open for reading and writing. Two runs
// in one directory therefore never share a copy. size is what the copy will take
// (as far as it is known): it is not made when the folder would keep less free
// than kWorkingCopyReserve or the copy's own size.
std::FILE* createWorkingCopy(FixedText<15>& name, uint64_t size) {
  struct statvfs disk {};
  if (::statvfs(".", &disk) == 0) {
    const uint64_t free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    const uint64_t keep = std::max(kWorkingCopyReserve, size);
    if (free < size || free - size < keep) {
      return refuseWorkingCopy("the copy of " + std::to_string(size) +
                               " bytes would leave less than " + std::to_string(keep) +
                               " bytes free beside the serial-number files");
    }
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> letter(0, static_cast<int>(sizeof kLetters) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = "cm";
    for (int i = 0; i < 6; ++i) candidate.push_back(kLetters[letter(pick)]);
    candidate += ".tmp";
    const int fd =
        ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    std::FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr) {
      ::close(fd);
      ::unlink(candidate.c_str());
      break;
    }
    name = candidate;
    return file;
  }
  // The working folder may be read-only or full: say which folder and why.
  return refuseWorkingCopy(std::strerror(errno));
}

// The refusal of a command file larger than Max Command File.
void refuseLargeCommandFile(int64_t limit) {
  console::teletype("\nThe command file " + text::lowerCase(gState.fileName.view()) +
                    " is larger than " + std::to_string(limit) +
                    " bytes (Max Command File): refused\n");
  console::waitAnyKey();
}

// Copies the whole source into the copy and goes back to the start of the copy; a
// source that grows beyond limit bytes (a pipe, a file still being written) is
// refused there. 1 = copied, 0 = a read or write failed, -1 = refused as too large.
int copyFile(std::FILE* source, std::FILE* copy, int64_t limit) {
  char block[4096];
  std::size_t n;
  int64_t total = 0;
  while ((n = std::fread(block, 1, sizeof block, source)) > 0) {
    total += static_cast<int64_t>(n);
    if (total > limit) return -1;
    if (std::fwrite(block, 1, n, copy) != n) return 0;
  }
  if (std::ferror(source) || std::fflush(copy) != 0) return 0;
  std::rewind(copy);
  return 1;
}

// --- one run ----------------------------------------------------------------

// Every run starts as the first run of the program does, whatever an earlier run in
// the same process left: the default delimiter, no label sent to the printer (its
// set-up part goes again, the restart mark of the earlier template is not used), no
// template kept, no label loaded, no database table open and no record found.
void startRun() {
  const auto jobEnded = gState.jobEnded;  // set for the runs, not one run
  resetCommandFileState();
  gState.jobEnded = jobEnded;
  render::forgetRestartMark();
  // A template kept by an earlier run's last job is read again: it may have changed.
  render::setJobsFollow(0);
  render::jobState().templateKept = 0;
  label::current().labelName = "";
  sources::resetDatabase(sources::database());
}

// A run whose reads found no key too often stops, as the program would have ended
// there.
bool outOfKeys() {
  return console::runOutOfKeys() != 0;
}

// --- labels and printing --------------------------------------------------

// Loads the label header headerName. A header name other than the one loaded last
// means the new label's set-up part has not reached the printer yet. 1 when loaded;
// otherwise message 1090 and 0.
int loadLabel(const std::string& headerName) {
  if (label::current().labelName.view() != headerName) gState.labelAlreadySent = 0;
  if (!label::loadLabelHeader(label::current(), headerName, console::displaySink())) {
    console::showMessage(1090, {std::string_view(headerName)});
    return 0;
  }
  return 1;
}

// The owed print: database look-ups, the current date and time, the job. 0 only when
// a look-up failed; a job the printer refused does not stop the command file.
// A stop signal ends the file here like an error (nothing further prints).
// A printer that gave up with nobody to answer its prompt (a run without keys, or its
// keys used up) ends the command file there, as an error does: every further record
// would wait for the same printer again. The last print of the file (last) stops
// nothing more.
int printLabel(bool last = false) {
  if (console::stopRequested()) return 0;
  render::PrintJob job = render::loadedLabelJob(console::displaySink());
  if (!render::resolveLabelDatabaseFields(job)) return 0;
  render::noteFindings(job.label,
                       formula::formatAllDatesAndTimes(job.label, job.counters(), job.messages));
  output::clearPrinterGaveUp(job.output);
  const int printed = render::printJob(job, job.label.labelName.view(), gState.labelAlreadySent);
  gState.labelAlreadySent = 1;
  if (gState.jobEnded != nullptr) gState.jobEnded(label::current().labelName.view());
  const output::OutputState& out = job.output;
  // A job file that could not be written (a full disk) takes no further job either;
  // the failure has been reported.
  if (!printed && out.jobFile.failed) return 0;
  if (out.printerGaveUp) {
    if (last) return 0;
    console::teletype("\nThe printer gave up: " + std::string(out.printerCause.view()) +
                      "; the command file stops here\n");
    return 0;
  }
  return console::stopRequested() ? 0 : 1;
}

// Shows message 1095 for the name at the current line; returns 0.
int invalidFieldName(std::string_view name) {
  console::showMessage(1095, {lineArg(), name});
  return 0;
}

// --- data records ---------------------------------------------------------

// Where a quantity was set, as the refusal over "Max Labels" names it: place is
// "<file> <unit>" ("order.cmd line").
void setQuantityOrigin(std::string_view place, long number, std::string_view keyword,
                       std::string_view digits) {
  render::QuantityOrigin& origin = render::jobState().quantityOrigin;
  origin.place = place;
  origin.number = number;
  origin.keyword = keyword;
  origin.digits = digits;
}

// The line of the record read last, and the source as messages name it.
std::string recordPlace(const RecordReader& source, std::string_view sourceName) {
  return text::lowerCase(sourceName) + " line " + std::to_string(source.lineBase + source.lines);
}

// A record holding a NUL byte is not text: no value of it is taken, and the records
// end there as at any record error. Returns 0.
int refuseNulRecord(const RecordReader& source, std::string_view sourceName) {
  console::teletype("\n" + recordPlace(source, sourceName) +
                    ": the record holds a NUL byte: refused\n");
  console::waitAnyKey();
  return 0;
}

// Names, once a run, a value that was cut to what its field or line holds.
[[gnu::noinline]] void nameCutValue(const std::string& place, std::string_view what,
                                    std::size_t capacity) {
  if (gState.cutNamed || !gNameCutValues) return;
  gState.cutNamed = 1;
  console::teletype("\n" + place + ": " + std::string(what) + " is cut to " +
                    std::to_string(capacity) + " characters\n");
}

// Reads the next record: 1, or 0 at a ";" line or the end of source, or -1 for a
// record that holds a NUL byte. The record lasts until the next read of source (it
// may lie in source's block, or in spill).
int nextRecord(RecordReader& source, RecordText& spill, std::string_view& record) {
  if (!readRecordView(source, spill, record)) return 0;
  if (source.heldNul) return -1;
  if (source.cut && !gState.cutNamed) {
    nameCutValue(recordPlace(source, gState.recordSourceName.view()), "the record",
                 kRecordCapacity);
  }
  return isEndOfRecords(record) ? 0 : 1;
}

// What the value of a data column does.
enum ColumnUse : uint8_t { ColumnField, ColumnQuantity, ColumnIgnored };

// A keyed database field stands for its key: when the key field follows the
// database field at index directly, the value typed for the one is the key of the
// other. (Kept out of assignValueAt, which most values pass through without it.)
[[gnu::noinline]] void assignKeyValue(int index, std::string_view value) {
  label::LabelDefinition& labelDef = label::current();
  const label::LabelField& field = labelDef.fields[static_cast<std::size_t>(index)];
  const int keyIndex = label::findField(label::current(), field.SearchValue1.view());
  if (keyIndex == index + 1) labelDef.fields[static_cast<std::size_t>(keyIndex)].Value = value;
}

// Copies value into the `Value` of field entry index, and into its key field as
// assignFieldValue does.
void assignValueAt(int index, std::string_view value) {
  label::LabelDefinition& labelDef = label::current();
  label::LabelField& field = labelDef.fields[static_cast<std::size_t>(index)];
  field.Value = value;
  if (field.SourceType == label::SourceDatabase && index + 1 < labelDef.fieldCount) {
    assignKeyValue(index, value);
  }
}

// The field entries that the columns fill, found before the records are read: the
// index findField gives for the column's name, or -1 where none was found (the value
// then goes through assignFieldValue, which searches and fails as it does). The
// indices are good while the names of the entries up to the last one found are the
// names marked; otherwise they are found again.
struct ColumnFields {
  int index[kMaxColumns] = {};
  label::FieldNameMark names;
};

void findColumnFields(const ColumnTable& columns, const ColumnUse* uses, ColumnFields& found) {
  int last = -1;
  for (int i = 0; i < columns.count; ++i) {
    const std::string_view name = columns.entries[i].name.view();
    // A column without a name (declared before its layout) names no field.
    int index =
        uses[i] == ColumnField && !name.empty() ? label::findField(label::current(), name) : -1;
    if (index >= label::FieldNameMark::kMaxEntries) index = -1;
    found.index[i] = index;
    last = std::max(last, index);
  }
  // The entries up to the last one found are in use, so marking them succeeds; were
  // it to fail, no index is kept rather than one that nothing checks.
  if (!label::markFieldNames(label::current(), found.names, last + 1)) {
    for (int i = 0; i < columns.count; ++i) found.index[i] = -1;
  }
}

// Makes the found indices good for the field table as it is now.
void refreshColumnFields(const ColumnTable& columns, const ColumnUse* uses, ColumnFields& found) {
  if (!label::fieldNamesUnchanged(label::current(), found.names))
    findColumnFields(columns, uses, found);
}

// Fills column i's field with value; 0 (after message 1095) when no field has the
// column's name.
int fillColumnField(const ColumnTable& columns, const ColumnFields& found, int i,
                    std::string_view value) {
  if (value.size() > label::kValueCapacity && !gState.cutNamed) {
    const std::string place = gState.records != nullptr
                                  ? recordPlace(*gState.records, gState.recordSourceName.view())
                                  : text::lowerCase(gState.recordSourceName.view());
    nameCutValue(place, "the value of " + std::string(columns.entries[i].name.view()),
                 label::kValueCapacity);
  }
  const int index = found.index[i];
  if (index >= 0) {
    assignValueAt(index, value);
    return 1;
  }
  const std::string_view name = columns.entries[i].name.view();
  return assignFieldValue(name, value) ? 1 : invalidFieldName(name);
}

// Sets the quantity as setQuantity does, from its decimal figures; positive: the
// quantity is above 0.
void setQuantityFigures(std::string_view figures, bool positive) {
  label::LabelDefinition& labelDef = label::current();
  if (labelDef.quantitySource != label::SourceKeyboard || labelDef.fieldCount < 1) return;
  putText(labelDef.fields[static_cast<std::size_t>(labelDef.fieldCount - 1)].Value, figures);
  putText(labelDef.quantityText, positive ? figures : std::string_view("1"));
}

int processDelimited(RecordReader& source, std::string_view sourceName) {
  // One record is read ahead: the job of a record that another one follows keeps
  // the job file open and the template read for the next one.
  RecordText spill;
  std::string_view record;
  int more = nextRecord(source, spill, record);
  std::string_view values[kMaxColumns];
  int32_t recordNumber = 0;
  FixedText<200> recordPlace(text::lowerCase(sourceName));
  recordPlace.append(" record");
  // The columns stay as they are while the records are read.
  const ColumnTable& columns = gState.columns;
  ColumnUse uses[kMaxColumns];
  for (int i = 0; i < columns.count; ++i) {
    const std::string_view name = columns.entries[i].name.view();
    uses[i] = text::equalsIgnoreCase(name, "LABELCOUNT") ? ColumnQuantity
              : text::equalsIgnoreCase(name, "NULL")     ? ColumnIgnored
                                                         : ColumnField;
  }
  ColumnFields fields;
  findColumnFields(columns, uses, fields);
  if (more < 0) return refuseNulRecord(source, sourceName);
  while (more) {
    if (outOfKeys()) return 0;
    ++recordNumber;
    const int n = splitDelimited(record, gState.delimiterChar, values, columns.count);
    refreshColumnFields(columns, uses, fields);
    for (int i = 0; i < n; ++i) {
      if (uses[i] == ColumnField) {
        if (!fillColumnField(columns, fields, i, values[i])) return 0;
      } else if (uses[i] == ColumnQuantity && isDigitsOnly(values[i])) {
        const std::string_view figures = quantityFigures(values[i]);
        setQuantityFigures(figures, figures != "0");
        // Where the quantity was set; the place and keyword stay from record to record.
        render::QuantityOrigin& origin = render::jobState().quantityOrigin;
        putText(origin.place, recordPlace.view());
        origin.number = recordNumber;
        putText(origin.keyword, "LABELCOUNT");
        putText(origin.digits, values[i]);
      }
    }
    more = nextRecord(source, spill, record);
    render::setJobsFollow(more > 0);
    if (!printLabel()) return 0;
    if (more < 0) return refuseNulRecord(source, sourceName);
  }
  setQuantity(gState.batchQuantity);
  render::jobState().quantityOrigin = gState.quantityOrigin;
  return 1;
}

int processFixed(RecordReader& source, std::string_view sourceName) {
  RecordText spill;
  std::string_view record;
  int more = nextRecord(source, spill, record);
  const ColumnTable& columns = gState.columns;
  ColumnUse uses[kMaxColumns];
  for (int i = 0; i < columns.count; ++i) uses[i] = ColumnField;
  ColumnFields fields;
  findColumnFields(columns, uses, fields);
  if (more < 0) return refuseNulRecord(source, sourceName);
  while (more) {
    if (outOfKeys()) return 0;
    refreshColumnFields(columns, uses, fields);
    for (int i = 0; i < columns.count; ++i) {
      const FieldColumn& column = columns.entries[i];
      const std::string_view value =
          fixedColumnValue(record, column.firstPosition, column.lastPosition);
      if (!fillColumnField(columns, fields, i, value)) return 0;
    }
    setQuantity(gState.batchQuantity);
    more = nextRecord(source, spill, record);
    render::setJobsFollow(more > 0);
    if (!printLabel()) return 0;
    if (more < 0) return refuseNulRecord(source, sourceName);
  }
  return 1;
}

int processAssigned(RecordReader& source, std::string_view sourceName) {
  RecordText record;
  while (readRecordLine(source, record) && !isEndOfRecords(record)) {
    if (source.heldNul) return refuseNulRecord(source, sourceName);
    if (source.cut) nameCutValue(recordPlace(source, sourceName), "the record", kRecordCapacity);
    if (outOfKeys()) return 0;
    if (record.empty()) continue;
    std::string_view name;
    std::string_view value;
    splitAssigned(record.view(), name, value);
    if (!assignFieldValue(name, value)) return invalidFieldName(name);
  }
  return printLabel();
}

int processRecordsOfLayout(RecordReader& source, std::string_view sourceName) {
  switch (gState.dataLayout) {
    case LayoutDelimited:
      return processDelimited(source, sourceName);
    case LayoutFixed:
      return processFixed(source, sourceName);
    case LayoutAssigned:
      return processAssigned(source, sourceName);
    default:
      return 1;
  }
}

// Reads the records of the current layout from source up to a ";" line or its end.
// Whatever the outcome, the jobs of the records are in the job file afterwards.
int processDataRecords(RecordReader& source, std::string_view sourceName) {
  gState.records = &source;
  gState.recordSourceName = sourceName;
  const int result = processRecordsOfLayout(source, sourceName);
  gState.records = nullptr;
  render::setJobsFollow(0);
  output::finishJobFile(render::runOutput());
  return result;
}

// --- statements -----------------------------------------------------------

// "LABELDATA": the records follow in the command file ("THISFILE") or are in the
// named data file.
int labelDataStatement(const Token& value) {
  if (text::equalsIgnoreCase(value.view(), "THISFILE")) {
    // The records begin on the next line, whatever else stands on this one.
    skipLine(gState.reader);
    --gState.reader.lineNumber;
    gState.reader.pendingLineEnd = 1;
    RecordReader records;
    records.file = gState.reader.file;
    records.lineBase = gState.reader.lineNumber;
    const int ok = processDataRecords(records, gState.fileName.view());
    // The statements go on after the last line the records took.
    if (!returnUnreadBytes(records) || !ok) return 0;
  } else {
    if (!console::fileExists(value.view())) {
      console::showMessage(1018, {value.view()});
      return 0;
    }
    std::FILE* data = console::openFileReporting(value.view(), "r");
    if (data == nullptr) return 0;
    RecordReader records;
    records.file = data;
    const int ok = processDataRecords(records, value.view());
    std::fclose(data);
    if (!ok) return 0;
  }
  gState.labelPrinted = 1;
  gState.batchQuantity = 1;
  gState.quantityOrigin = {};
  return 1;
}

// "FIELD" and "FIELDDESCR": appends a data column.
int fieldStatement() {
  TokenReader& reader = gState.reader;
  Token name;
  readValue(reader, name);
  if (name.empty()) {
    console::showMessage(1099, {lineArg()});
    return 0;
  }
  int32_t first = 0;
  int32_t last = 0;
  if (gState.dataLayout == LayoutFixed) {
    Token position;
    readValue(reader, position);
    if (position.empty()) {
      console::showMessage(1100, {lineArg()});
      return 0;
    }
    first = leadingInteger(position.view());
    readValue(reader, position);
    if (position.empty()) {
      console::showMessage(1101, {lineArg()});
      return 0;
    }
    last = leadingInteger(position.view());
  }
  const bool named = gState.dataLayout == LayoutDelimited || gState.dataLayout == LayoutFixed;
  appendColumn(gState.columns, named ? name.view() : std::string_view(), first, last);
  gState.labelPrinted = 0;
  return 1;
}

// "LABELNAME" inside the statements: the owed print of the current label first.
int labelNameStatement() {
  Token value;
  readValue(gState.reader, value);
  if (value.empty()) {
    console::showMessage(1089);
    return 0;
  }
  const std::string headerName = headerNameFromLabel(value.view());
  if (!console::fileExists(headerName)) {
    console::showMessage(1090, {std::string_view(headerName)});
    return 0;
  }
  if (!gState.labelPrinted && !printLabel()) return 0;
  gState.labelPrinted = 0;
  if (!loadLabel(headerName)) return 0;
  gState.batchQuantity = 1;
  gState.quantityOrigin = {};
  render::jobState().quantityOrigin = {};
  return 1;
}

// "LABELQUANTITY" (print 1) and "LABELCOUNT" (print 0).
int quantityStatement(int print) {
  Token value;
  readValue(gState.reader, value);
  if (!isDigitsOnly(value.view())) {
    console::showMessage(1091, {lineArg()});
    return 0;
  }
  gState.batchQuantity = digitsValue(value.view());
  setQuantity(gState.batchQuantity);
  setQuantityOrigin(text::lowerCase(gState.fileName.view()) + " line", lineArg(),
                    print ? "LABELQUANTITY" : "LABELCOUNT", value.view());
  gState.quantityOrigin = render::jobState().quantityOrigin;
  if (print) {
    if (!gState.labelPrinted && !printLabel()) return 0;
    gState.labelPrinted = 1;
  }
  return 1;
}

// "DATATYPE": the layout of the data records.
int dataTypeStatement(const Token& value) {
  if (text::equalsIgnoreCase(value.view(), "DELIMITED")) {
    gState.dataLayout = LayoutDelimited;
  } else if (text::equalsIgnoreCase(value.view(), "FIXED")) {
    gState.dataLayout = LayoutFixed;
  } else if (text::equalsIgnoreCase(value.view(), "ASSIGNED")) {
    gState.dataLayout = LayoutAssigned;
  } else {
    console::showMessage(1099, {lineArg()});
    return 0;
  }
  return 1;
}

// Result of one statement: go on, stop with success, stop with failure.
enum StatementResult { Continue, Finished, Failed };

StatementResult runStatement(const Token& token) {
  TokenReader& reader = gState.reader;
  const std::string_view keyword = token.view();
  auto is = [&](const char* name) { return text::equalsIgnoreCase(keyword, name); };

  if (token.empty()) {
    if (!gState.labelPrinted && !printLabel(true)) return Failed;
    return Finished;
  }
  if (token.byte(0) == '=') {
    console::showMessage(1094, {lineArg()});
    return Failed;
  }
  if (is(";")) return Continue;
  if (is("QUIT") || is("QUITAPP")) return Finished;
  if (!expectEquals(reader)) return Failed;

  if (is("LABELNAME")) return labelNameStatement() ? Continue : Failed;
  if (is("LABELQUANTITY")) return quantityStatement(1) ? Continue : Failed;
  if (is("LABELCOUNT")) return quantityStatement(0) ? Continue : Failed;
  if (is("FIELD") || is("FIELDDESCR")) return fieldStatement() ? Continue : Failed;
  if (is("MESSAGE")) {
    LineText message;
    readRestOfLine(reader, message);
    console::showMessage(7001, {message.view()});
    return Continue;
  }
  Token value;
  readValue(reader, value);
  if (is("PRINTER")) {
    gState.labelPrinted = 0;
    return Continue;
  }
  if (is("PRINTERTASK") || is("REPEATCOUNT") || is("TESTPRINT") || is("DISPLAY")) return Continue;
  // Every other statement needs its value.
  if (value.empty()) {
    console::showMessage(1099, {lineArg()});
    return Failed;
  }
  if (is("LABELDATA")) return labelDataStatement(value) ? Continue : Failed;
  if (is("DELIMITER")) {
    (gState.dataLayout == LayoutDelimited ? gState.delimiterChar : reader.quoteChar) = value[0];
    return Continue;
  }
  if (is("DATATYPE")) return dataTypeStatement(value) ? Continue : Failed;
  // Any other token names a field.
  if (!assignFieldValue(keyword, value.view())) {
    invalidFieldName(keyword);
    return Failed;
  }
  if (reader.tokenCut || value.size() > label::kValueCapacity) {
    nameCutValue("Line " + std::to_string(lineArg()), "the value of " + std::string(keyword),
                 label::kValueCapacity);
  }
  gState.labelPrinted = 0;
  return Continue;
}

// The opening statements up to the first label, then the statement loop.
int processStatements() {
  TokenReader& reader = gState.reader;
  Token token;
  readToken(reader, token);
  if (text::equalsIgnoreCase(token.view(), "QUIT") ||
      text::equalsIgnoreCase(token.view(), "QUITAPP") ||
      text::equalsIgnoreCase(token.view(), "QuillboxIgnore")) {
    return 1;
  }
  while (text::equalsIgnoreCase(token.view(), "Set")) {
    skipLine(reader);
    readToken(reader, token);
  }
  if (!text::equalsIgnoreCase(token.view(), "LABELNAME")) {
    console::showMessage(1089);
    return 0;
  }
  if (!expectEquals(reader)) return 0;
  Token value;
  readValue(reader, value);
  if (value.empty()) {
    console::showMessage(1089);
    return 0;
  }
  const std::string headerName = headerNameFromLabel(value.view());
  if (!console::fileExists(headerName)) {
    console::showMessage(1090, {std::string_view(headerName)});
    return 0;
  }
  if (!loadLabel(headerName)) return 0;
  gState.dataLayout = LayoutNone;
  gState.columns = ColumnTable{};
  gState.batchQuantity = 1;
  gState.labelPrinted = 0;

  for (;;) {
    if (outOfKeys()) return 0;
    readToken(reader, token);
    switch (runStatement(token)) {
      case Continue:
        break;
      case Finished:
        return 1;
      case Failed:
        return 0;
    }
  }
}

}  // namespace

CommandFileState& commandFileState() {
  return gState;
}

void resetCommandFileState() {
  gState = CommandFileState{};
}

std::string headerNameFromLabel(std::string_view value) {
  std::string name(value);
  const bool endsInLbl =
      name.size() >= 4 && text::equalsIgnoreCase(name.substr(name.size() - 4), ".lbl");
  if (name.size() <= 4 || !endsInLbl) name += ".lbl";
  name = text::lowerCase(name);
  name.erase(name.rfind('.'));
  return name + ".hdr";
}

int assignFieldValue(std::string_view name, std::string_view value) {
  // A column without a name (declared before its layout) names no field.
  if (name.empty()) return 0;
  const int index = label::findField(label::current(), name);
  if (index < 0) return 0;
  assignValueAt(index, value);
  return 1;
}

void setQuantity(int32_t quantity) {
  char figures[16];
  const std::to_chars_result r = std::to_chars(figures, figures + sizeof figures, quantity);
  setQuantityFigures(std::string_view(figures, static_cast<std::size_t>(r.ptr - figures)),
                     quantity > 0);
}

int processCommandFile(std::string_view fileName) {
  gState.fileName = fileName;
  std::FILE* source = console::openFileReporting(fileName, "rb");
  if (source == nullptr) return 0;
  return processOpenCommandFile(source, fileName);
}

void setJobEndedHook(void (*jobEnded)(std::string_view labelName)) {
  gState.jobEnded = jobEnded;
}

int processOpenCommandFile(std::FILE* source, std::string_view fileName, CommandFileRead read) {
  startRun();
  gState.fileName = fileName.empty() ? std::string_view("the command file") : fileName;
  render::jobState().quantityOrigin = {};
  // A file over the limit is refused before any copy is made.
  const int64_t limit = maxCommandFileBytes();
  struct stat info {};
  uint64_t size = 0;
  if (::fstat(::fileno(source), &info) == 0 && S_ISREG(info.st_mode)) {
    if (info.st_size > limit) {
      refuseLargeCommandFile(limit);
      std::fclose(source);
      return 0;
    }
    size = static_cast<uint64_t>(info.st_size);
  }
  FixedText<15> copyName;
  std::FILE* copy = source;
  int copied = 1;
  if (read == CommandFileRead::InPlace && S_ISREG(info.st_mode)) {
    // Read where it lies: the file was measured above and nobody changes it.
    gState.copy = source;
  } else {
    copy = createWorkingCopy(copyName, size);
    if (copy == nullptr) {
      std::fclose(source);
      return 0;
    }
    gState.copy = copy;
    gState.copyName = copyName.view();
    copied = copyFile(source, copy, limit);
    std::fclose(source);
  }
  int result = 0;
  if (copied < 0) {
    refuseLargeCommandFile(limit);
  } else if (copied) {
    gState.reader = TokenReader{};
    gState.reader.file = copy;
    // A file of many records reserves its serial numbers in blocks; the files are
    // set to the exact next numbers when it ends.
    const int blocks = sources::serialBlockReservation(sources::runSerialSession());
    sources::setSerialBlockReservation(sources::runSerialSession(), 1, console::displaySink());
    result = processStatements();
    sources::setSerialBlockReservation(sources::runSerialSession(), blocks, console::displaySink());
  } else {
    console::teletype("\nError opening file (" + text::lowerCase(copyName.view()) + ")\n");
    console::waitAnyKey();
  }
  removeWorkingCopy();
  return result;
}

void setNameCutValues(int on) {
  gNameCutValues = on ? 1 : 0;
}

int64_t maxCommandFileBytes() {
  const int64_t given = console::settings().maxCommandFile;
  return given > 0 ? given : console::kDefaultMaxCommandFile;
}

std::vector<std::string> commandFileInputs(std::string_view fileName) {
  std::vector<std::string> names{std::string(fileName)};
  if (fileName.size() > console::kFileNameLimit) return names;
  std::FILE* file = std::fopen(console::hostFileName(fileName).c_str(), "rb");
  if (file == nullptr) return names;
  TokenReader reader;
  reader.file = file;
  Token token;
  for (;;) {
    readToken(reader, token);
    if (token.empty()) {
      if (std::feof(file) || std::ferror(file)) break;
      continue;
    }
    const bool labelName = text::equalsIgnoreCase(token.view(), "LABELNAME");
    if (!labelName && !text::equalsIgnoreCase(token.view(), "LABELDATA")) continue;
    Token equals;
    readValue(reader, equals);
    if (equals.view() != "=") continue;
    Token value;
    readValue(reader, value);
    if (value.empty()) continue;
    if (labelName) {
      render::addLabelInputs(headerNameFromLabel(value.view()), names);
    } else if (!text::equalsIgnoreCase(value.view(), "THISFILE")) {
      names.emplace_back(value.view());
    }
  }
  std::fclose(file);
  return names;
}

void removeWorkingCopy() {
  gState.reader.file = nullptr;
  if (gState.copy != nullptr) std::fclose(gState.copy);
  gState.copy = nullptr;
  if (!gState.copyName.empty()) std::remove(gState.copyName.c_str());
  gState.copyName = "";
}

}  // namespace batch

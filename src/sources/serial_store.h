// The serial-number store: serial-number values kept as rows of a PostgreSQL table
// instead of ".srl" files, so that programs on many machines share one numbering.
// "Serial Store = <libpq connection URI or key=value string>" in quillbox.ini turns it
// on (on a PC); the serial-number operations then read and advance the rows through
// the operations here, under the row's lock, each change committed before it is used.
// The connection is the state of a session, which the serial-number session that uses
// the store owns: made on first use, made again after it was lost, closed with it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/settings.h"
#include "console/text.h"
#include "label/label_model.h"

// libpq's connection, opaque here.
struct pg_conn;

namespace sources {

// The name of the table, and how it is made when it is missing.
inline constexpr const char* kSerialStoreTable = "quillbox_serials";
inline constexpr const char* kSerialStoreTableSql =
    "CREATE TABLE IF NOT EXISTS quillbox_serials (name text PRIMARY KEY, value text NOT NULL, "
    "updated timestamptz NOT NULL DEFAULT now())";

// A cause of a failed store operation (beside the errno values and the value causes
// of the serial-number files): the store could not be reached, refused the login or
// failed the statement; the session's failure says why.
inline constexpr int kSerialStoreFailed = -5;

// One connection to the store. Destroying the session closes its connection.
struct SerialStoreSession {
  pg_conn* connection = nullptr;
  std::string conninfo;  // the setting the connection was made with
  int tableReady = 0;    // the table is known to exist on this connection
  std::string failure;   // why the last operation failed (libpq's first line)

  SerialStoreSession() = default;
  ~SerialStoreSession();
  SerialStoreSession(const SerialStoreSession&) = delete;
  SerialStoreSession& operator=(const SerialStoreSession&) = delete;
  SerialStoreSession(SerialStoreSession&& other) noexcept;
  SerialStoreSession& operator=(SerialStoreSession&& other) noexcept;
};

// 1 when serial numbers are kept in the store: "Serial Store" is set and the program
// runs on a PC (the terminal keeps its cache and files).
int serialStoreInUse(const console::AppSettings& settings);

// The store of a connection setting as messages name it, without its password
// ("postgresql://quillbox@db1:5432/labels").
std::string serialStoreDisplayName(std::string_view setting);

// A connection to the store of a connection setting, with the program's time-outs
// (which the setting may override) and the server's notices silenced; null with the
// cause (libpq's first line) in failure. Also the print server's shared job store
// connects through it.
pg_conn* openStoreConnection(std::string_view setting, std::string& failure);
// The first line of a libpq error text, without its line end.
std::string storeFailureText(const char* message);

// The row's name for a serial file's base name: the base name in lower case.
std::string serialStoreKey(std::string_view baseName);

// What an update does with the value it found: decide(stored, next) returns 0 and
// sets write when `next` is to be stored, or returns a cause (the update is then
// rolled back and the cause returned).
using SerialDecision = std::function<int(const FixedText<label::kValueCapacity>& stored,
                                         FixedText<label::kValueCapacity>& next, bool& write)>;

// One read-and-write of the row of baseName in one transaction that holds the row's
// lock (SELECT ... FOR UPDATE), committed before it returns. A name without a row
// starts from the label set's file of that name (its first 30 bytes up to the first
// control byte), which is inserted as the row. A connection found lost is made again
// and the whole update tried once more: an update whose commit was lost on the way is
// then seen as done, so numbers may be skipped but never given twice.
// Returns 0; ENOENT when the name has neither a row nor a file (nothing is stored);
// EXDEV when it has no row and its file lies outside the label set of a confined run;
// decide's cause; kSerialStoreFailed.
// setting: the store's connection setting (a connection of session made with another
// is closed).
int updateStoredSerial(SerialStoreSession& session, std::string_view setting,
                       std::string_view baseName, const SerialDecision& decide);

}  // namespace sources

// Serial-number files (".srl": the current value of a counter as plain bytes) and the
// serial-number cache. On the terminal every value that printing advances is held in
// the SerialCache block and written to its file later (the update screen, the idle
// flush of the keyboard wait, shutdown); on a PC every change goes straight to the
// file. What a run of jobs holds of them is a SerialSession, owned by whoever runs the
// jobs and handed to every operation: the cache block in use (its own, or storage that
// a simulated terminal maps so that it survives a restart), the reservations, the
// settings and the connection to the serial-number store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/messages.h"
#include "console/settings.h"
#include "console/text.h"
#include "label/label_model.h"
#include "sources/serial_store.h"

namespace sources {

inline constexpr std::size_t kSerialEntryBytes = 100;
// Only this many bytes of a serial-number file are read.
inline constexpr std::size_t kSerialFileReadBytes = 30;
inline constexpr uint8_t kSerialStatusCurrent = 1;  // the files hold the current values
inline constexpr uint8_t kSerialStatusPending = 0;  // the cache is ahead of the files

// A serial-number value (a field value at most).
using SerialValue = FixedText<label::kValueCapacity>;

// The serial-number cache block. Its bytes are the stored form: a simulated terminal
// keeps them in a file so that pending values survive a restart of the program.
// entries: count entries, each the file base name, a zero byte, the current value and
// a zero byte, packed from byte 0; the bytes after the last entry are 0.
struct SerialCache {
  uint8_t entries[kSerialEntryBytes];
  uint8_t count;
  uint8_t status;
  char signature[4];  // "mx5" and a zero byte
};
static_assert(sizeof(SerialCache) == kSerialEntryBytes + 6, "the block is stored byte for byte");
static_assert(std::is_trivially_copyable_v<SerialCache> && std::is_standard_layout_v<SerialCache>);

// Told of the numbers each job printed from a held file, as the job is counted: the
// file's base name, the first and the last number printed (nullptr: nobody is told).
// A print server's job process reports them to the server.
using SerialPrintedObserver = void (*)(std::string_view baseName, std::string_view first,
                                       std::string_view last);

// The numbers one serial file gave the job settled last: the first and the last
// printed (equal for one label).
struct PrintedSerials {
  std::string file;
  SerialValue first;
  SerialValue last;
};

// One serial file held by a session (below, "Reservation").
struct SerialHold {
  std::string name;
  uint32_t id = 0;        // told apart from every other hold of the session
  SerialValue current;    // the next number to print (the start of a job in flight)
  SerialValue limit;      // what the store holds: past every number reserved
  int64_t remaining = 0;  // steps from current to limit
  int64_t inFlight = 0;   // steps reserved by the job in flight
  int32_t nextBlock = 1000;
  int incrementMethod = 0;  // `IncrementMethod` of the label of the job in flight
};

// A serial file whose numbers the last reservation took: its hold (by id, with the
// index where the hold was) and the Increment it counts by.
struct SerialJobFile {
  uint32_t id = 0;
  uint32_t index = 0;
  int32_t increment = 0;
};

// What a run of jobs holds of the serial numbers. settings (their `desktopMode`
// decides between the file and the cache; by default those of a program that has read
// no settings file, the terminal's ways) must outlive the session. A fresh session
// has its own empty, signed block.
struct SerialSession {
  SerialSession();
  explicit SerialSession(const console::AppSettings& settings);

  const console::AppSettings* settings;
  SerialCache ownBlock;
  SerialCache* storage = nullptr;  // the block in use when not ownBlock
  std::vector<SerialHold> holds;
  // The files of the last reservation, when it went through all the label's serial
  // files (jobKnown 1): settling counts them without searching the label again.
  std::vector<SerialJobFile> job;
  int jobKnown = 0;
  uint32_t nextId = 0;
  int blocks = 0;                       // block reservation on
  std::vector<PrintedSerials> printed;  // of the job settled last
  SerialPrintedObserver printedObserver = nullptr;
  SerialStoreSession store;

  SerialCache& cache() { return storage != nullptr ? *storage : ownBlock; }
};

// The session of the program's run: the interactive program, batch, the print
// service and a print server's job process keep one for the run (holds that survive
// from job to job, the cache that survives a restart, the end of the run's settle).
SerialSession& runSerialSession();

// The block in use (never null).
SerialCache& serialCache(SerialSession& session);
// Points the session at another block (nullptr: back to its own). The block is used
// as it is; call validateSerialCache afterwards, as start-up does.
void setSerialCacheStorage(SerialSession& session, SerialCache* block);

// Start-up's check of the block: when its status is neither 0 nor 1 or its signature
// is not "mx5" (letter case ignored), empties it (status 1, count 0, entries all 0).
// A count that the entry bytes do not hold is cut to the entries that are whole. Then
// writes the signature "mx5".
void validateSerialCache(SerialSession& session);

// Registers the idle flush of the session (the run's) with the keyboard wait
// (console::waitHooks()) and hands it the run's settings. Both must outlive the run.
// Called once by the program entry.
void initSerialNumbers(SerialSession& session, const console::AppSettings& settings);

// Reads the value of "<baseName>.srl": at most 30 bytes, ending before the first byte
// below 32 or above 127. Returns its length. When the file cannot be opened: the file
// utilities' report, message 317, out = "0", result 0.
int readSerialFile(std::string_view baseName, SerialValue& out, console::MessageSink& messages);

// Replaces the content of the existing file "<baseName>.srl" by the value, shows
// "Updating Serial File(s)..." centred on row 5 (messages.status) and returns 1. The new content is
// written to "<file>.tmp" beside it, flushed to the disk and renamed over the old one
// under the file's lock, so the file holds the old or the new value at every moment
// (a kill may leave the .tmp file, which the next write takes over). Returns 0 without a
// message when the file does not exist or cannot be replaced (it is never created).
int writeSerialFile(std::string_view baseName, std::string_view value,
                    console::MessageSink& messages);

// The current value of the base name: the next number of a reservation that holds it
// (result 1); else on the terminal the cached one when the cache holds it, else the
// file's (which is then cached); on a PC the file's, and the value read is written
// back (under the file's lock) when the file holds more than the value (a line end,
// say). Returns the length of the value read from the file, or 1 for a cached or held
// value; 0 when the file could not be read (out is "0" then).
int getSerialValue(SerialSession& session, std::string_view baseName, SerialValue& out,
                   console::MessageSink& messages);

// The value getSerialValue gives, without a copy when a reservation holds the name:
// the text is then the hold's own and stays valid until the next call of this module.
// Otherwise the value is read into scratch as getSerialValue reads it, and the text is
// scratch's.
std::string_view currentSerialValue(SerialSession& session, std::string_view baseName,
                                    SerialValue& scratch, console::MessageSink& messages);

// Stores a new value of the base name (a hold of it ends: the value is set on
// purpose): on a PC written to the file at once (result of writeSerialFile); on the
// terminal into the cache (status 0, result 1). When the cache cannot hold it, the
// file is written at once instead and the entry leaves the cache (result of
// writeSerialFile; the cache is unchanged when that fails).
int putSerialValue(SerialSession& session, std::string_view baseName, std::string_view value,
                   console::MessageSink& messages);

// Writes every cached value to its file, in order. Returns 1 and empties the cache
// (status 1) when all were written. At the first that fails: message 306 with its name,
// status 0, result 0; the entries written before it leave the cache, it and the ones
// after it stay. On a PC: 1, nothing else.
int flushSerialCache(SerialSession& session, console::MessageSink& messages);

// After a job of `labels` distinct labels: clears the display and advances the value of
// each distinct `SerialFile` of def's serial fields (first field of that
// name, letter case ignored, wins) by labels x its `Increment` (held within 32 bits),
// with the text increment of the label's `IncrementMethod`. A file that cannot be read
// is not advanced; an empty one is. A new value that cannot be stored shows message
// 306 with the name. The same as reserveSerialNumbers and settleSerialNumbers in one.
void advanceSerialFiles(SerialSession& session, const label::LabelDefinition& def, int32_t labels,
                        console::MessageSink& messages);

// --- Reservation: a job's numbers are taken before the job prints them ------------
//
// A number must never be printed twice, even when the program is killed or the power
// fails half way through a job. So a job's numbers are reserved before its first
// byte leaves: the store (the file on a PC, the cache on the terminal) is advanced
// past them and made durable, and the job prints from the value before the advance.
// The reservations of the run are held here (per serial file: the next number to
// print and the value the store holds); while a file is held, getSerialValue answers
// from the hold. A crash thus costs the numbers reserved and not yet printed; it
// never repeats one.
//
// On a PC every change of a file goes through an exclusive advisory lock (flock) on
// it, taken for the read and the write together: two programs printing from one file
// at once take disjoint numbers.

// Reserves the numbers of a job of `labels` distinct labels, for each distinct
// `SerialFile` of def's serial fields (as advanceSerialFiles counts
// them), before the job's output is opened. A file that is held already with enough
// numbers left costs nothing; otherwise its store is advanced (on a PC by a block
// ahead when block reservation is on). Returns 1; 0 after a message that names the
// file and the cause when a file cannot take the advance (a folder, read-only, a
// value that would outgrow 30 characters or fall below zero, a failed write): the
// job must then not print. A missing file is reported as getSerialValue reports it,
// is not held, and the job prints "0" from it as before.
int reserveSerialNumbers(SerialSession& session, const label::LabelDefinition& def, int32_t labels,
                         console::MessageSink& messages);

// After the job reserved last: clears the display (messages.clearScreen) and counts `labels`
// distinct labels as printed (the whole job, also after a failure; fewer after an orderly stop)
// against the files that reservation took numbers of (after a reservation that failed: the held
// files among def's serial files). Numbers reserved and not counted stay held for the next job of
// the run. A file whose numbers are all used leaves the hold unless block reservation is on.
void settleSerialNumbers(SerialSession& session, const label::LabelDefinition& def, int32_t labels,
                         console::MessageSink& messages);

// Gives back the numbers of `labels` distinct labels of the loaded label that were
// counted as printed but never reached anyone (jobs cut out of the job file by a
// failed write): each held file of the label's serial files moves back by labels x
// its increment.
void returnUnprintedSerialNumbers(SerialSession& session, const label::LabelDefinition& def,
                                  int64_t labels);
// The files of the job settled last with their numbers, in the label's order; empty
// when it printed no serial number from a held file (batch runs hold every file).
const std::vector<PrintedSerials>& lastJobSerials(const SerialSession& session);

// After the job reserved last printed nothing (its output could not be opened): as
// settleSerialNumbers(0), the display left as it is.
void releaseSerialNumbers(SerialSession& session, const label::LabelDefinition& def);

// Block reservation for a long run of jobs (batch mode): a file's store is advanced
// by a block ahead (1,000 labels first, doubling up to 100,000, or the job when it is
// larger) instead of job by job, so that the run does not wait for the disk on every
// record. Off again: the holds are ended first (endSerialReservations).
void setSerialBlockReservation(SerialSession& session, int on, console::MessageSink& messages);
int serialBlockReservation(const SerialSession& session);

// Ends every hold of the run: the store of a file whose numbers were not all used is
// set to the exact next number, unless another program has moved it on meanwhile (it
// no longer holds what this run reserved), so a normal end leaves exactly the value
// that the printed labels lead to. A job still in flight counts whole. Returns 1, or
// 0 when a file could not be written (message 306 with its name).
int endSerialReservations(SerialSession& session, console::MessageSink& messages);

// Tells the session's observer of the numbers each job printed (see SerialPrintedObserver).
void setSerialPrintedObserver(SerialSession& session, SerialPrintedObserver observer);

}  // namespace sources

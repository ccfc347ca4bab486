// File opening and closing that report failures on the display, and the names of
// the files the program makes. File names are turned into lower case when they are
// opened (the label files come from a DOS memory card); a '\' in a name is taken as
// the directory separator. Stateless but for the temporary file name.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "console/messages.h"

namespace console {

// Longest file name accepted by openFileReporting; longer names are refused.
inline constexpr std::size_t kFileNameLimit = 255;

// Which names the opens of a run may reach. Unconfined, a name is opened as it is
// written (a user's own run reads with the user's rights). Confined (the print
// service, or "Confine Paths = 1"), a name must resolve inside the label set, the
// current directory: no absolute name, no ".." that leaves it, no symbolic link that
// leads out of it. The check is made by the open itself, below the folder's
// descriptor, so a link swapped in between a check and an open counts as well.
struct FileOpenState {
  int confined = 0;
  // The confined open walks the name one part at a time, as on a kernel without
  // openat2 (which refuses every link on the way, also one that stays inside).
  int walkOnly = 0;
};
FileOpenState& fileOpenState();
void resetFileOpenState();

// Opens the host name (as hostFileName gives it) with the open(2) flags and mode
// under the policy in force. Returns the descriptor, or -1 with errno; EXDEV when a
// confined name leads out of the label set.
int openHostFile(const std::string& host, int flags, mode_t mode = 0);
// Opens the folder that holds the host name, for reading (only as a path when it may
// not be listed), under the policy in force, and gives the name's last part in base: files beside
// it are then made and renamed below that descriptor. -1 with errno as openHostFile gives it.
int openHostFolderOf(const std::string& host, std::string& base);
// The report of a name that a confined open refused (EXDEV):
// "\nRefused: NAME lies outside the label set\n" on the teletype.
void reportOutsideName(std::string_view name);

// A file name as it is shown (status lines, logs, messages): control characters and
// DEL as "\n", "\r", "\t" or "\xHH", so that a name can never start a line
// of its own or hide a part of one.
std::string printableName(std::string_view name);

// The name as the host opens it: lower case, '\' turned into '/'; when no file of
// that name exists but one whose name differs only in letter case does (a label set
// copied from DOS with upper-case names), that file's name.
std::string hostFileName(std::string_view name);
// Opens the lower-cased name (under the policy of FileOpenState); on failure prints "\nError
// opening file (%s)\n" with the lower-cased name and waits for a key. Returns the open file or
// nullptr.
std::FILE* openFileReporting(std::string_view name, const char* mode);
// The same with the failure reported to messages.
std::FILE* openFileReporting(std::string_view name, const char* mode, MessageSink& messages);
// Adds ".extension" when the name has no '.', then openFileReporting.
std::FILE* openFileDefaultExtension(std::string_view name, std::string_view extension,
                                    const char* mode);
std::FILE* openFileDefaultExtension(std::string_view name, std::string_view extension,
                                    const char* mode, MessageSink& messages);
// 1 for nullptr, 0 when closed, otherwise the failure code (after a report
// "\nFailure closing file, return code = %d" and a wait for a key).
int closeFileReporting(std::FILE* file);
// The same with the failure reported to messages.
int closeFileReporting(std::FILE* file, MessageSink& messages);
// "TXXXXXXX.TMP": the one temporary file name, the same on every call (opened
// through the file utilities it is txxxxxxx.tmp on disk).
const char* makeTempFileName();
// 1 when the file can be opened for reading; 0 for a name ending in '\' or '/', a
// directory, or a file that cannot be read.
int fileExists(std::string_view name);

// What makes two names the same file: device and inode when the file exists,
// otherwise the absolute path with its folder's links resolved. Two names are the
// same file when both exist and share device and inode, or neither exists and
// their paths are equal (so a job file not yet created is compared by its path).
struct FileIdentity {
  bool exists = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  std::string path;
};
// The identity of the file a name opens (hostFileName applied).
FileIdentity fileIdentity(std::string_view name);
bool sameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace console

// The names of the label and serial-number files on the card, gathered for a list
// window: one table of fixed-size entries, sorted, ended by an empty entry. Stateless.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// Entries the callers' table holds: 499 names, room for "<all>" and the end mark.
inline constexpr int kFileListEntries = 501;
inline constexpr int kFileListNames = kFileListEntries - 2;
// Entry sizes: an 8-character base name, or a name of 8 + 1 + 3 with its extension.
inline constexpr int kFileEntrySize = 9;
inline constexpr int kFileEntrySizeWithExtension = 13;
// The widest entry a list window can show on the 40-column display: names of up to
// 36 characters (the window then stands at column 1 and ends at column 39).
inline constexpr int kWidestFileEntry = 37;

// A table of file names as listWindow takes it: entry i at i x entrySize.
struct FileList {
  int entrySize = kFileEntrySize;
  int count = 0;
  char entries[kFileListEntries * kWidestFileEntry] = {};
};

// The entry at index i (0 <= i < kFileListEntries).
const char* fileListEntry(const FileList& list, int i);
// Writes text (cut to the entry size) into entry i; does nothing outside the table.
void setFileListEntry(FileList& list, int i, std::string_view text);

// Fills list with the plain files of the current directory that match the pattern
// ("*.hdr") and whose last four characters are the pattern without its "*" (letter
// case ignored): lower case, without the extension (entries of 9 bytes) or with it
// (13 bytes, withExtension set), sorted in ascending byte order, an empty entry
// behind the last. Names that do not fit an entry, or that the cut at the first '.'
// would turn into another file's name, are left out. Of more than 499 names the
// first 499 in sorted order are kept. Returns the number of names.
int listFiles(std::string_view pattern, FileList& list, int withExtension);

// As listFiles without extensions, but with entries as wide as the longest name needs
// (9 bytes at least, kWidestFileEntry at most), so that longer names are listed in
// full. The files that match but still cannot be listed (names longer than the widest
// entry, names with a second '.', names beyond the 499 the table holds) are put into
// notListed under their names on the card, in sorted order. Returns the number of
// names listed.
int listFilesToFit(std::string_view pattern, FileList& list, std::vector<std::string>& notListed);

}  // namespace app

/*
 * Checks which files a pattern brings into the list and in what form, by creating files in a
 * temporary directory and reading the entries back. The names come out sorted, in lower case and
 * in entries of one fixed size; reading behind the last one gives an empty string. listFiles
 * leaves out names that do not fit, while listFilesToFit widens the entries and reports the rest.
 */
#include "app/file_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace {

// The stream is a temporary, so the file is written and closed before the function returns.
void touch(const std::string& name) {
  std::ofstream(name) << "x";
}

std::vector<std::string> names(const app::FileList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count; ++i) out.emplace_back(app::fileListEntry(list, i));
  return out;
}

TEST(ListFiles, KeepsTheMatchingPlainFilesInLowerCaseSorted) {
  apptest::TempDirectory dir("quillbox_list_files");
  // toolongname has more than the eight characters an entry takes, a.b.hdr has a second point, and
  // x.hdr.bak and notes.hdrx merely contain the extension.
  for (const char* n : {"label.hdr", "Zeta.HDR", "9lives.hdr", "_under.hdr", "other.txt",
                        "x.hdr.bak", "notes.hdrx", "toolongname.hdr", "a.b.hdr", "old.srl"}) {
    touch(n);
  }
  std::filesystem::create_directory("folder.hdr");
  app::FileList list;
  EXPECT_EQ(app::listFiles("*.hdr", list, 0), 4);
  EXPECT_EQ(list.entrySize, 9);
  // This order holds only if the lower-case names are compared: a capital Z would sort before the
  // underscore.
  EXPECT_EQ(names(list), (std::vector<std::string>{"9lives", "_under", "label", "zeta"}));
  EXPECT_STREQ(app::fileListEntry(list, 4), "");

  EXPECT_EQ(app::listFiles("*.hdr", list, 1), 4);
  // Eight characters, the point, three for the extension and the end mark.
  EXPECT_EQ(list.entrySize, 13);
  EXPECT_EQ(names(list),
            (std::vector<std::string>{"9lives.hdr", "_under.hdr", "label.hdr", "zeta.hdr"}));

  EXPECT_EQ(app::listFiles("*.srl", list, 0), 1);
  EXPECT_EQ(names(list), std::vector<std::string>{"old"});
}

TEST(ListFiles, EmptyDirectory) {
  apptest::TempDirectory dir("quillbox_list_files_empty");
  app::FileList list;
  EXPECT_EQ(app::listFiles("*.hdr", list, 0), 0);
  EXPECT_STREQ(app::fileListEntry(list, 0), "");
}

// The callers' table holds 499 names and room for "<all>" and the end mark.
TEST(ListFiles, MoreThan499NamesKeepTheFirst499InSortedOrder) {
  apptest::TempDirectory dir("quillbox_list_files_many");
  // The expected names come out only if all 600 are sorted before the list is cut at 499. Four
  // digits make the text order the same as the number order.
  for (int i = 600; i > 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "l%04d.hdr", i);
    touch(name);
  }
  app::FileList list;
  EXPECT_EQ(app::listFiles("*.hdr", list, 0), 499);
  EXPECT_STREQ(app::fileListEntry(list, 0), "l0001");
  EXPECT_STREQ(app::fileListEntry(list, 498), "l0499");
  EXPECT_STREQ(app::fileListEntry(list, 499), "");
  app::setFileListEntry(list, 499, "<all>");
  EXPECT_STREQ(app::fileListEntry(list, 499), "<all>");
  EXPECT_STREQ(app::fileListEntry(list, 500), "");
}

// The entries grow with the longest name, up to 36 characters; the files that still
// do not fit, or whose cut name would be another file's, are named under their names
// on the card. Hidden files (a download still being written) are no labels at all.
TEST(ListFilesToFit, WidensTheEntriesAndNamesWhatCannotBeListed) {
  apptest::TempDirectory dir("quillbox_list_fit");
  // Fills the widest entry: 36 characters and the end mark make 37. With the X added, the name
  // would be cut to these same 36, so that file is reported instead.
  const std::string widest(36, 'w');
  for (const std::string& n : {std::string("label.hdr"), std::string("Shipping-Large.HDR"),
                               widest + ".hdr", widest + "X.hdr", std::string("a.b.hdr"),
                               std::string(".partial.hdr"), std::string("other.srl")}) {
    touch(n);
  }
  app::FileList list;
  std::vector<std::string> notListed;
  EXPECT_EQ(app::listFilesToFit("*.hdr", list, notListed), 3);
  EXPECT_EQ(list.entrySize, 37);
  EXPECT_EQ(names(list), (std::vector<std::string>{"label", "shipping-large", widest}));
  EXPECT_STREQ(app::fileListEntry(list, 3), "");
  EXPECT_EQ(notListed, (std::vector<std::string>{"a.b.hdr", widest + "X.hdr"}));
}

TEST(ListFilesToFit, ShortNamesKeepTheNarrowEntries) {
  apptest::TempDirectory dir("quillbox_list_fit_short");
  touch("label.hdr");
  touch("pallet.hdr");
  app::FileList list;
  // The call has to empty this list first, not add to it.
  std::vector<std::string> notListed{"left from before"};
  EXPECT_EQ(app::listFilesToFit("*.hdr", list, notListed), 2);
  EXPECT_EQ(list.entrySize, 9);
  EXPECT_EQ(names(list), (std::vector<std::string>{"label", "pallet"}));
  EXPECT_TRUE(notListed.empty());
}

}  // namespace

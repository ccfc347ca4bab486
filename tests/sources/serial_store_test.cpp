// The serial-number store: how messages name it (the connection setting without its
// password, whichever form it is written in), and the values read and set in it.
#include "sources/serial_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sources/serial_numbers.h"
#include "sources_test_util.h"
#include "support/postgres_server.h"

namespace {

struct ShownCase {
  const char* setting;
  const char* shown;
};

const ShownCase kShownCases[] = {
    {"postgresql://quillbox:s3cret@db1:5433/labels", "postgresql://quillbox@db1:5433/labels"},
    {"postgres://quillbox@db1/labels?password=s3cret&sslmode=require",
     "postgresql://quillbox@db1/labels"},
    {"host=db1 user=quillbox password='s3 cret' dbname=labels", "postgresql://quillbox@db1/labels"},
    {"postgresql://quillbox:s3cret@/serials?host=/run/postgresql",
     "postgresql://quillbox@/serials?host=/run/postgresql"},
    {"postgresql://db1,db2:5433/labels", "postgresql://db1,db2:5433/labels"},
    {"host=db1 password=s3cret dbname", "(an unreadable connection setting)"},
    {"labels", "postgresql:///labels"},
};

TEST(SerialStoreName, ThePasswordIsNeverShown) {
  for (const ShownCase& c : kShownCases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(sources::serialStoreDisplayName(c.setting), c.shown);
  }
}

}  // namespace

namespace {

using sources_test::readFile;
using sources_test::writeFile;

// The serial-number operations on a PC with a store: against a server of the test's own.
class SerialStoreValues : public sources_test::SourcesTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new pgtest::PostgresServer;
    if (!server_->start(notStarted_) && notStarted_.empty()) notStarted_ = "it did not start";
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!notStarted_.empty()) GTEST_SKIP() << "no PostgreSQL server: " << notStarted_;
    server_->sql("DROP TABLE IF EXISTS quillbox_serials");
    SourcesTest::SetUp();
    desktopMode();
    console::settings().serialStore = server_->uri();
  }
  void TearDown() override {
    if (!notStarted_.empty()) return;
    serials_.store = sources::SerialStoreSession();
    SourcesTest::TearDown();
  }
  static std::string row(const std::string& name) {
    std::string out =
        server_->sql("SELECT value || '|' FROM quillbox_serials WHERE name = '" + name + "'");
    return out.empty() ? "(none)" : out.substr(0, out.find('|'));
  }
  static pgtest::PostgresServer* server_;
  static std::string notStarted_;
};
pgtest::PostgresServer* SerialStoreValues::server_ = nullptr;
std::string SerialStoreValues::notStarted_;

// A name starts from its file, which becomes its row; values set go to the row (any
// letter case of the name) and the file is left as it was; a name with neither a row
// nor a file is not made up.
TEST_F(SerialStoreValues, ValuesAreReadFromAndSetInTheRows) {
  writeFile("ser.srl", "0041\r\n");
  sources::SerialValue value;
  EXPECT_EQ(sources::getSerialValue(serials_, "SER", value, console::displaySink()), 4);
  EXPECT_EQ(value.view(), "0041");
  EXPECT_EQ(row("ser"), "0041");

  EXPECT_EQ(sources::putSerialValue(serials_, "Ser", "5", console::displaySink()), 1);
  EXPECT_EQ(row("ser"), "5");
  EXPECT_EQ(readFile("ser.srl"), "0041\r\n");
  EXPECT_EQ(sources::getSerialValue(serials_, "ser", value, console::displaySink()), 1);
  EXPECT_EQ(value.view(), "5");

  EXPECT_EQ(sources::putSerialValue(serials_, "none", "1", console::displaySink()), 0);
  EXPECT_EQ(row("none"), "(none)");
  EXPECT_FALSE(std::filesystem::exists("none.srl"));
}

// The terminal keeps its cache and files: the store is not asked.
TEST_F(SerialStoreValues, TheTerminalKeepsItsFiles) {
  terminalMode();
  writeFile("ser.srl", "0041");
  sources::SerialValue value;
  EXPECT_EQ(sources::getSerialValue(serials_, "ser", value, console::displaySink()), 4);
  EXPECT_EQ(value.view(), "0041");
  EXPECT_EQ(row("ser"), "(none)");
}

}  // namespace

// How messages name a serial-number store: the connection setting without its
// password, whichever form it is written in.
#include "sources/serial_store.h"

#include <gtest/gtest.h>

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
};

TEST(SerialStoreName, ThePasswordIsNeverShown) {
  for (const ShownCase& c : kShownCases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(sources::serialStoreDisplayName(c.setting), c.shown);
  }
}

}  // namespace

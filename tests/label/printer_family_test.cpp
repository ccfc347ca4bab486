/*
 * Sets one driver code after another in the shared label, asks all nine family tests about it and
 * compares the names of those that hold with the expected list. Case and length both count: "pz"
 * and "PZX" belong to no family, while "POT" belongs to PT.
 */
#include "label/printer_family.h"

#include <gtest/gtest.h>

#include <string>

#include "label/label_model.h"

namespace {

struct FamilyCase {
  const char* driver;
  const char* families;  // the tests that hold, in the order below
};

TEST(PrinterFamily, TestsCompareTheWholeDriverCode) {
  label::resetLabel();
  const FamilyCase cases[] = {
      {"PZ", "PZ"},   {"pz", ""},       {"PT", "PT"},    {"POT", "PT"},  {"PU", "PU"},
      {"PUDP", "PU"}, {"PIC", "PIC"},   {"PIPL", "PIC"}, {"PDX", "PDX"}, {"PS", "PS"},
      {"PE", "PE"},   {"PPGL", "PPGL"}, {"PIX", "PIX"},  {"PZX", ""},    {"", ""},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.driver);
    label::current().PrinterDriver = c.driver;
    std::string held;
    // Names are joined with a space, so a second family that wrongly held would give "PT PU" and
    // fail the comparison.
    auto add = [&](int holds, const char* name) {
      if (holds) held += held.empty() ? name : std::string(" ") + name;
    };
    add(label::isFamilyPZ(label::current()), "PZ");
    add(label::isFamilyPT(label::current()), "PT");
    add(label::isFamilyPU(label::current()), "PU");
    add(label::isFamilyPIC(label::current()), "PIC");
    add(label::isFamilyPDX(label::current()), "PDX");
    add(label::isFamilyPS(label::current()), "PS");
    add(label::isFamilyPE(label::current()), "PE");
    add(label::isFamilyPPGL(label::current()), "PPGL");
    add(label::isFamilyPIX(label::current()), "PIX");
    EXPECT_EQ(held, c.families);
  }
}

}  // namespace

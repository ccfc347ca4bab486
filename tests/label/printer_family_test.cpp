/*
 * Sets one driver code after another in the shared label definition and checks which of the family
 * tests hold for it. Codes are compared whole and by case, so PZX and pz belong to no family,
 * while PT also covers POT.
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
    // Gathers the names of the tests that hold, so a family too many fails the comparison just as
    // a missing one does.
    std::string held;
    auto add = [&](int holds, const char* name) {
      if (holds) held += held.empty() ? name : std::string(" ") + name;
    };
    add(label::isFamilyPZ(), "PZ");
    add(label::isFamilyPT(), "PT");
    add(label::isFamilyPU(), "PU");
    add(label::isFamilyPIC(), "PIC");
    add(label::isFamilyPDX(), "PDX");
    add(label::isFamilyPS(), "PS");
    add(label::isFamilyPE(), "PE");
    add(label::isFamilyPPGL(), "PPGL");
    add(label::isFamilyPIX(), "PIX");
    EXPECT_EQ(held, c.families);
  }
}

}  // namespace

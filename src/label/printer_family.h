// The printer-family tests: which printer language a label's
// `PrinterDriver` names. Several drivers share one family (PT and POT, PIC and
// PIPL, PU and PUDP). The field value commands ask them for every field: they are
// always inline (whatever the budget of a whole-program build's inliner), a
// comparison of the driver code's length and bytes with the family's.
#pragma once

#include <cstddef>

#include "label/label_model.h"

namespace label {

namespace detail {
// Whether the driver code is code (a literal): its length, then its bytes one by one,
// so that no library comparison is called.
template <std::size_t N>
[[gnu::always_inline]] inline bool driverIs(const LabelDefinition& def, const char (&code)[N]) {
  const auto& driver = def.PrinterDriver;
  if (driver.size() != N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (driver.data()[i] != code[i]) return false;
  }
  return true;
}
}  // namespace detail

[[gnu::always_inline]] inline int isFamilyPDX(const LabelDefinition& def) {
  return detail::driverIs(def, "PDX") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPS(const LabelDefinition& def) {
  return detail::driverIs(def, "PS") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPZ(const LabelDefinition& def) {
  return detail::driverIs(def, "PZ") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPT(const LabelDefinition& def) {
  return (detail::driverIs(def, "PT") || detail::driverIs(def, "POT")) ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPIC(const LabelDefinition& def) {
  return (detail::driverIs(def, "PIC") || detail::driverIs(def, "PIPL")) ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPU(const LabelDefinition& def) {
  return (detail::driverIs(def, "PU") || detail::driverIs(def, "PUDP")) ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPE(const LabelDefinition& def) {
  return detail::driverIs(def, "PE") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPPGL(const LabelDefinition& def) {
  return detail::driverIs(def, "PPGL") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPIX(const LabelDefinition& def) {
  return detail::driverIs(def, "PIX") ? 1 : 0;
}

}  // namespace label

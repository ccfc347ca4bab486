// The printer-family tests: which printer language the loaded label's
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
[[gnu::always_inline]] inline bool driverIs(const char (&code)[N]) {
  const auto& driver = current().PrinterDriver;
  if (driver.size() != N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (driver.data()[i] != code[i]) return false;
  }
  return true;
}
}  // namespace detail

[[gnu::always_inline]] inline int isFamilyPDX() {
  return detail::driverIs("PDX") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPS() {
  return detail::driverIs("PS") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPZ() {
  return detail::driverIs("PZ") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPT() {
  return (detail::driverIs("PT") || detail::driverIs("POT")) ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPIC() {
  return (detail::driverIs("PIC") || detail::driverIs("PIPL")) ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPU() {
  return (detail::driverIs("PU") || detail::driverIs("PUDP")) ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPE() {
  return detail::driverIs("PE") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPPGL() {
  return detail::driverIs("PPGL") ? 1 : 0;
}
[[gnu::always_inline]] inline int isFamilyPIX() {
  return detail::driverIs("PIX") ? 1 : 0;
}

}  // namespace label

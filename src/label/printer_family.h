// The printer-family tests: which printer language the loaded label's
// `PrinterDriver` names. Several drivers share one family (PT and POT, PIC and
// PIPL, PU and PUDP). The field value commands ask them for every field: they are
// inline, a comparison of the driver code's length and bytes with the family's.
#pragma once

#include <string_view>

#include "label/label_model.h"

namespace label {

namespace detail {
inline bool driverIs(std::string_view code) {
  return current().PrinterDriver.view() == code;
}
}  // namespace detail

inline int isFamilyPDX() {
  return detail::driverIs("PDX") ? 1 : 0;
}
inline int isFamilyPS() {
  return detail::driverIs("PS") ? 1 : 0;
}
inline int isFamilyPZ() {
  return detail::driverIs("PZ") ? 1 : 0;
}
inline int isFamilyPT() {
  return (detail::driverIs("PT") || detail::driverIs("POT")) ? 1 : 0;
}
inline int isFamilyPIC() {
  return (detail::driverIs("PIC") || detail::driverIs("PIPL")) ? 1 : 0;
}
inline int isFamilyPU() {
  return (detail::driverIs("PU") || detail::driverIs("PUDP")) ? 1 : 0;
}
inline int isFamilyPE() {
  return detail::driverIs("PE") ? 1 : 0;
}
inline int isFamilyPPGL() {
  return detail::driverIs("PPGL") ? 1 : 0;
}
inline int isFamilyPIX() {
  return detail::driverIs("PIX") ? 1 : 0;
}

}  // namespace label

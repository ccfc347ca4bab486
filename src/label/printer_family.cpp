/*
 * Compares the loaded label's driver code with fixed codes on every call, keeping no result, so
 * the answers follow a newly loaded label at once.
 */
#include "label/printer_family.h"

#include <string_view>

#include "label/label_model.h"

namespace label {

namespace {

// Whole codes must match, letter case included; an empty driver code therefore belongs to no
// family.
bool driverIs(std::string_view code) {
  return label::current().PrinterDriver.view() == code;
}

}  // namespace

int isFamilyPDX() {
  return driverIs("PDX") ? 1 : 0;
}
int isFamilyPS() {
  return driverIs("PS") ? 1 : 0;
}
int isFamilyPZ() {
  return driverIs("PZ") ? 1 : 0;
}
int isFamilyPT() {
  return (driverIs("PT") || driverIs("POT")) ? 1 : 0;
}
int isFamilyPIC() {
  return (driverIs("PIC") || driverIs("PIPL")) ? 1 : 0;
}
// "PUDP" needs its own comparison, since "PU" does not match as a prefix.
int isFamilyPU() {
  return (driverIs("PU") || driverIs("PUDP")) ? 1 : 0;
}
int isFamilyPE() {
  return driverIs("PE") ? 1 : 0;
}
int isFamilyPPGL() {
  return driverIs("PPGL") ? 1 : 0;
}
int isFamilyPIX() {
  return driverIs("PIX") ? 1 : 0;
}

}  // namespace label

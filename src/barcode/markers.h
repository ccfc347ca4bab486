// The marker bytes of prepared barcode data. Code 128 characters that have no
// printable form (function codes, start codes, code-set switches) travel inside a
// barcode value as single bytes above 127 until they are replaced by the printer's
// own command strings; human-readable texts never show them. Shared by the data
// preparation, the template's field rendering and the formula function "check128".
#pragma once

#include <cstdint>

namespace barcode {

enum Code128Marker : uint8_t {
  markerShift = 128,
  markerFnc1 = 129,  // also what the formula function "f1" produces
  markerFnc2 = 130,
  markerFnc3 = 131,
  markerFnc4 = 132,
  markerValue95 = 133,
  markerStartA = 250,
  markerStartB = 251,
  markerStartC = 252,
  markerSwitchA = 253,
  markerSwitchB = 254,
  markerSwitchC = 255,
};

// The Code 128 symbol value that a marker byte stands for; -1 for any other byte.
constexpr int code128MarkerValue(uint8_t byte) {
  switch (byte) {
    case markerShift:
      return 98;
    case markerFnc1:
      return 102;
    case markerFnc2:
      return 97;
    case markerFnc3:
      return 96;
    case markerFnc4:
      return 100;
    case markerValue95:
      return 95;
    case markerStartA:
      return 103;
    case markerStartB:
      return 104;
    case markerStartC:
      return 105;
    case markerSwitchA:
      return 101;
    case markerSwitchB:
      return 100;
    case markerSwitchC:
      return 99;
    default:
      return -1;
  }
}

// The marker byte that stands for the check symbol values 95 to 102 of a Code 128
// checksum (values 0 to 94 are the printable characters 32 to 126).
constexpr uint8_t code128CheckMarker(int value) {
  constexpr uint8_t kMarkers[8] = {markerValue95, markerFnc3, markerFnc2,    markerShift,
                                   markerSwitchC, markerFnc4, markerSwitchA, markerFnc1};
  return (value >= 95 && value <= 102) ? kMarkers[value - 95] : 0;
}

}  // namespace barcode

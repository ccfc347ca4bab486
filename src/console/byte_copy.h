// Copies of short byte strings (a field's value, a run of template bytes, a line of
// the display) done in place rather than through a call of the library's memcpy.
#pragma once

#include <cstddef>
#include <cstring>

namespace text {

// Copies n bytes from from to to (the two do not overlap). Two copies of a fixed
// size that overlap in the middle cover any length between that size and its double;
// longer copies go to memcpy.
inline void copyBytes(void* to, const void* from, std::size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  if (n < 4) {
    if (n > 0) {
      t[0] = f[0];
      t[n / 2] = f[n / 2];
      t[n - 1] = f[n - 1];
    }
  } else if (n < 8) {
    std::memcpy(t, f, 4);
    std::memcpy(t + n - 4, f + n - 4, 4);
  } else if (n <= 16) {
    std::memcpy(t, f, 8);
    std::memcpy(t + n - 8, f + n - 8, 8);
  } else if (n <= 32) {
    std::memcpy(t, f, 16);
    std::memcpy(t + n - 16, f + n - 16, 16);
  } else {
    std::memcpy(t, f, n);
  }
}

}  // namespace text

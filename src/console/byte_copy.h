// Copies and comparisons of short byte strings (a field's value, a run of template
// bytes, a line of the display, a file name) done in place rather than through a call
// of the library's memcpy or memcmp.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Whether the n bytes at a and at b are the same. As copyBytes: two comparisons of a
// fixed size that overlap in the middle cover any length between that size and its
// double; longer ones go to memcmp.
inline bool sameBytes(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  const auto same = [x, y](std::size_t at, auto word) {
    decltype(word) u;
    decltype(word) v;
    std::memcpy(&u, x + at, sizeof u);
    std::memcpy(&v, y + at, sizeof v);
    return u == v;
  };
  if (n < 4) {
    return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
  }
  if (n < 8) return same(0, uint32_t{}) && same(n - 4, uint32_t{});
  if (n <= 16) return same(0, uint64_t{}) && same(n - 8, uint64_t{});
  return std::memcmp(x, y, n) == 0;
}

}  // namespace text

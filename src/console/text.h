// Byte texts of fixed capacity. Every text member of the program's records has a
// capacity (a field value holds 179 characters, a name 20, ...); FixedText keeps the
// characters inline and cuts anything longer at the capacity, so no write can pass
// the end of its storage. Bytes 128 to 255 are ordinary characters: compare and
// classify them as unsigned char.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace text {

// Copies at most cap bytes of src into dst (replacing its content).
inline void assignCapped(std::string& dst, std::string_view src, std::size_t cap) {
  dst.assign(src.substr(0, std::min(src.size(), cap)));
}

// Appends as much of src as fits below cap bytes in total.
inline void appendCapped(std::string& dst, std::string_view src, std::size_t cap) {
  if (dst.size() >= cap) return;
  dst.append(src.substr(0, std::min(src.size(), cap - dst.size())));
}

inline unsigned char toLowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
inline unsigned char toUpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Byte-wise comparison ignoring the case of the letters A-Z (as the DOS library
// compares names); -1, 0 or 1 like strcmp.
inline int compareIgnoreCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = toLowerAscii(static_cast<unsigned char>(a[i]));
    const unsigned char cb = toLowerAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Texts of different lengths differ whatever their letters: looked at first, as
// the name searches of every record mostly meet names of other lengths.
inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && toLowerAscii(static_cast<unsigned char>(a[i])) !=
                            toLowerAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Byte-wise comparison as unsigned char; -1, 0 or 1.
inline int compareBytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

inline std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(toLowerAscii(static_cast<unsigned char>(c)));
  return out;
}

inline std::string upperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(toUpperAscii(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace text

// A text of at most N bytes, stored inline with its terminating zero.
template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t kCapacity = N;

  // Only the terminating zero is written: the bytes past the length are never read.
  // In a constant expression (a record set up before the program runs) every byte
  // is written, as constant expressions ask.
  constexpr FixedText() {
    if (std::is_constant_evaluated()) {
      for (char& c : data_) c = '\0';
    }
    data_[0] = '\0';
  }
  constexpr FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit by design
  constexpr FixedText(const char* s) {                    // NOLINT: implicit by design
    assign(s ? std::string_view(s) : std::string_view());
  }

  FixedText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  FixedText& operator=(const char* s) {
    assign(s ? std::string_view(s) : std::string_view());
    return *this;
  }

  // Replaces the content; bytes beyond the capacity are dropped.
  constexpr void assign(std::string_view s) {
    length_ = std::min(s.size(), N);
    if (std::is_constant_evaluated()) {
      for (std::size_t i = 0; i <= N; ++i) data_[i] = i < length_ ? s[i] : '\0';
    } else if (length_ > 0) {
      std::memmove(data_, s.data(), length_);
    }
    data_[length_] = '\0';
  }
  // Appends what fits; returns false when something was dropped.
  bool append(std::string_view s) {
    const std::size_t room = N - length_;
    const std::size_t n = std::min(room, s.size());
    if (n > 0) std::memmove(data_ + length_, s.data(), n);
    length_ += n;
    data_[length_] = '\0';
    return n == s.size();
  }
  bool push_back(char c) {
    if (length_ >= N) return false;
    data_[length_++] = c;
    data_[length_] = '\0';
    return true;
  }
  void clear() {
    length_ = 0;
    data_[0] = '\0';
  }
  // Cuts the text to at most n bytes (never lengthens it).
  void truncate(std::size_t n) {
    if (n < length_) {
      length_ = n;
      data_[length_] = '\0';
    }
  }

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* c_str() const { return data_; }
  const char* data() const { return data_; }
  std::string_view view() const { return std::string_view(data_, length_); }
  operator std::string_view() const { return view(); }  // NOLINT: implicit by design
  std::string str() const { return std::string(data_, length_); }

  // The byte at i as unsigned char; 0 past the end (the terminating zero).
  unsigned char byte(std::size_t i) const { return static_cast<unsigned char>((*this)[i]); }
  char operator[](std::size_t i) const { return view().substr(std::min(i, length_)).data()[0]; }
  // Writes one byte inside the present text; ignored past the end.
  void set(std::size_t i, char c) {
    if (i < length_) data_[i] = c;
  }

  friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
  template <std::size_t M>
  friend bool operator==(const FixedText& a, const FixedText<M>& b) {
    return a.view() == b.view();
  }

 private:
  std::size_t length_ = 0;
  char data_[N + 1];
};

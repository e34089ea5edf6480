#pragma once
// Fixed-width text fields: exactly N code page 437 bytes, blank padded, no terminator.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace data {

template <std::size_t N>
struct Str {
  std::array<char, N> c;

  Str() { c.fill(' '); }
  Str(std::string_view s) { Assign(s); }  // implicit on purpose: fields take text

  // Stores s, cut to N bytes or padded with blanks to N.
  void Assign(std::string_view s) {
    std::size_t n = std::min(s.size(), N);
    std::copy_n(s.data(), n, c.data());
    std::fill(c.begin() + n, c.end(), ' ');
  }
  Str& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }

  static constexpr std::size_t size() { return N; }
  std::string_view View() const { return {c.data(), N}; }
  std::string Text() const { return std::string(View()); }
  // The text without its trailing blanks.
  std::string_view Trimmed() const {
    std::size_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return {c.data(), n};
  }
  bool Blank() const { return Trimmed().empty(); }
  void Fill(char ch) { c.fill(ch); }

  char& operator[](std::size_t i) { return c[i]; }
  char operator[](std::size_t i) const { return c[i]; }
  bool operator==(const Str&) const = default;
  bool operator==(std::string_view s) const { return View() == Str(s).View(); }
};

}  // namespace data

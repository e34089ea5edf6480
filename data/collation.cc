#include "data/collation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/cp437.h"

namespace data {
namespace {

// Every code point that CP437 maps to lies below this bound.
constexpr uint32_t kTableLimit = 0x2700;

struct Tables {
  std::vector<int16_t> byte_of;  // code point -> CP437 byte, -1 when none
  std::array<uint8_t, 256> upper;
  std::array<uint8_t, 256> plain;  // bytes 0x20..0x7e, stored as themselves
};

const Tables& GetTables() {
  static const Tables tables = [] {
    Tables t;
    t.byte_of.assign(kTableLimit, -1);
    for (uint32_t cp = 0; cp < kTableLimit; ++cp) {
      t.byte_of[cp] = static_cast<int16_t>(UnicodeToCp437(cp));
    }
    for (int b = 0; b < 256; ++b) {
      t.upper[b] = Cp437Upper(static_cast<uint8_t>(b));
      t.plain[b] = Cp437ToUnicode(static_cast<uint8_t>(b)) == static_cast<uint32_t>(b);
    }
    return t;
  }();
  return tables;
}

// Reads one character of stored text as its CP437 byte and advances *p. Malformed input
// counts one '?' per byte, as the text would read back.
inline uint8_t NextByte(const Tables& t, const unsigned char*& p, const unsigned char* end) {
  unsigned char c = *p;
  if (c < 0x80) {
    ++p;
    return c;
  }
  uint32_t cp;
  int n = DecodeUtf8(std::string_view(reinterpret_cast<const char*>(p), end - p), &cp);
  if (n <= 0) {
    ++p;
    return '?';
  }
  p += n;
  if (cp >= kTableLimit || t.byte_of[cp] < 0) return '?';
  return static_cast<uint8_t>(t.byte_of[cp]);
}

}  // namespace

int CompareStoredText(const void* a, int a_len, const void* b, int b_len) {
  const Tables& t = GetTables();
  auto pa = static_cast<const unsigned char*>(a);
  auto pb = static_cast<const unsigned char*>(b);
  const unsigned char* ea = pa + a_len;
  const unsigned char* eb = pb + b_len;
  while (pa < ea || pb < eb) {
    uint8_t ca = pa < ea ? t.upper[NextByte(t, pa, ea)] : ' ';
    uint8_t cb = pb < eb ? t.upper[NextByte(t, pb, eb)] : ' ';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

void ToStoredText(std::string_view cp437, std::string* out) {
  const Tables& t = GetTables();
  for (char ch : cp437) {
    auto b = static_cast<uint8_t>(ch);
    if (t.plain[b]) {
      out->push_back(ch);
    } else {
      AppendUtf8(Cp437ToUnicode(b), out);
    }
  }
}

void FromStoredText(const unsigned char* utf8, int len, char* out, std::size_t width) {
  const Tables& t = GetTables();
  const unsigned char* end = utf8 + (utf8 ? len : 0);
  std::size_t i = 0;
  while (i < width && utf8 && utf8 < end) {
    // Most text is plain ASCII, which stands for itself: a run of it is copied whole,
    // found eight bytes at a time.
    const std::size_t room = std::min(width - i, static_cast<std::size_t>(end - utf8));
    std::size_t n = 0;
    for (uint64_t word = 0; n + sizeof word <= room; n += sizeof word) {
      std::memcpy(&word, utf8 + n, sizeof word);
      if (word & 0x8080808080808080u) break;
    }
    while (n < room && utf8[n] < 0x80) ++n;
    std::memcpy(out + i, utf8, n);
    i += n;
    utf8 += n;
    if (i < width && utf8 < end) out[i++] = static_cast<char>(NextByte(t, utf8, end));
  }
  if (i < width) std::memset(out + i, ' ', width - i);
}

}  // namespace data

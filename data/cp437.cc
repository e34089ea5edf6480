#include "data/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace data {
namespace {

constexpr std::array<uint16_t, 256> kToUnicode = {
    // 0x00: the controls show as their glyphs; NUL as the NUL symbol.
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20..0x7e: ASCII, filled in below; 0x7f the house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    // 0xa0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    // 0xc0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xe0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Look-alike code points that text from elsewhere uses for a CP437 glyph.
constexpr std::pair<uint16_t, uint8_t> kAliases[] = {
    {0x03B2, 0xE1},  // Greek beta for sharp s, as CP437 fonts draw it
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for omega
    {0x03D5, 0xED},  // phi symbol
    {0x2208, 0xEE},  // element of, drawn as epsilon
    {0x2205, 0xED},  // empty set, drawn as phi
};

struct ReverseEntry {
  uint32_t code_point;
  uint8_t byte;
};

// Sorted by code point for binary search; built once, never changed.
const std::array<ReverseEntry, 256>& Reverse() {
  static const std::array<ReverseEntry, 256> table = [] {
    std::array<ReverseEntry, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = {kToUnicode[b], static_cast<uint8_t>(b)};
    std::sort(t.begin(), t.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
      return a.code_point < b.code_point;
    });
    return t;
  }();
  return table;
}

constexpr std::array<uint8_t, 256> MakeUpper() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
  for (int b = 'a'; b <= 'z'; ++b) t[b] = static_cast<uint8_t>(b - 'a' + 'A');
  // Small letters with a capital of their own.
  t[0x81] = 0x9A;  // ü Ü
  t[0x82] = 0x90;  // é É
  t[0x84] = 0x8E;  // ä Ä
  t[0x86] = 0x8F;  // å Å
  t[0x87] = 0x80;  // ç Ç
  t[0x91] = 0x92;  // æ Æ
  t[0x94] = 0x99;  // ö Ö
  t[0xA4] = 0xA5;  // ñ Ñ
  t[0xE5] = 0xE4;  // σ Σ
  t[0xED] = 0xE8;  // φ Φ
  // Accented small letters without one: their plain capital.
  t[0x83] = 'A';  // â
  t[0x85] = 'A';  // à
  t[0xA0] = 'A';  // á
  t[0x88] = 'E';  // ê
  t[0x89] = 'E';  // ë
  t[0x8A] = 'E';  // è
  t[0x8B] = 'I';  // ï
  t[0x8C] = 'I';  // î
  t[0x8D] = 'I';  // ì
  t[0xA1] = 'I';  // í
  t[0x93] = 'O';  // ô
  t[0x95] = 'O';  // ò
  t[0xA2] = 'O';  // ó
  t[0x96] = 'U';  // û
  t[0x97] = 'U';  // ù
  t[0xA3] = 'U';  // ú
  t[0x98] = 'Y';  // ÿ
  return t;
}

constexpr std::array<uint8_t, 256> kUpper = MakeUpper();

}  // namespace

uint32_t Cp437ToUnicode(uint8_t byte) { return kToUnicode[byte]; }

int UnicodeToCp437(uint32_t code_point) {
  // ASCII, and the C0 controls as the bytes they are.
  if (code_point < 0x80) return static_cast<int>(code_point);
  const auto& table = Reverse();
  auto it = std::lower_bound(table.begin(), table.end(), code_point,
                             [](const ReverseEntry& e, uint32_t cp) { return e.code_point < cp; });
  if (it != table.end() && it->code_point == code_point) return it->byte;
  for (const auto& [alias, byte] : kAliases) {
    if (alias == code_point) return byte;
  }
  return -1;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int DecodeUtf8(std::string_view in, uint32_t* code_point) {
  if (in.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(in[0]);
  int length;
  uint32_t cp;
  uint32_t min;
  if (b0 < 0x80) {
    *code_point = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  // The second byte's range also rules out overlong forms, surrogates and values past
  // U+10FFFF, so a half character that can never be valid is not held.
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  for (int i = 1; i < length; ++i) {
    if (i >= static_cast<int>(in.size())) return 0;
    const auto b = static_cast<uint8_t>(in[i]);
    if (i == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min) return -1;
  *code_point = cp;
  return length;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), &out);
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    uint32_t cp = 0;
    int n = DecodeUtf8(utf8, &cp);
    if (n <= 0) {  // malformed or cut short: one '?' per bad byte
      out.push_back('?');
      utf8.remove_prefix(1);
      continue;
    }
    int byte = UnicodeToCp437(cp);
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    utf8.remove_prefix(n);
  }
  return out;
}

uint8_t Cp437Upper(uint8_t byte) { return kUpper[byte]; }

std::string Cp437UpperText(std::string_view cp437) {
  std::string out(cp437);
  for (char& c : out) c = static_cast<char>(kUpper[static_cast<uint8_t>(c)]);
  return out;
}

}  // namespace data

#include "data/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data/collation.h"

namespace data {
namespace {

TEST(Cp437, MappingIsABijectionWithoutNul) {
  std::set<uint32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const uint32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_NE(cp, 0u) << b;
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats U+" << std::hex << cp;
    EXPECT_EQ(UnicodeToCp437(cp), b) << b;
  }
  EXPECT_EQ(Cp437ToUnicode(0), kCp437NulCodePoint);
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    uint32_t cp;
  };
  for (const Case& c :
       {Case{0x01, 0x263A}, Case{0x03, 0x2665}, Case{0x1F, 0x25BC}, Case{0x41, 'A'},
        Case{0x7F, 0x2302}, Case{0x80, 0x00C7}, Case{0x82, 0x00E9}, Case{0x9E, 0x20A7},
        Case{0xB3, 0x2502}, Case{0xC9, 0x2554}, Case{0xDB, 0x2588}, Case{0xE1, 0x00DF},
        Case{0xFE, 0x25A0}, Case{0xFF, 0x00A0}}) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << int{c.byte};
  }
}

TEST(Cp437, ReverseOnlyForKnownCodePoints) {
  EXPECT_EQ(UnicodeToCp437(0), 0);          // NUL still maps to byte 0
  EXPECT_EQ(UnicodeToCp437(0x0A), 0x0A);    // controls stay themselves
  EXPECT_EQ(UnicodeToCp437(0x03B2), 0xE1);  // beta, as drawn for sharp s
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);    // euro sign
  EXPECT_EQ(UnicodeToCp437(0x4E2D), -1);
  EXPECT_EQ(UnicodeToCp437(0x1F600), -1);
}

TEST(Cp437, Utf8RoundTripOfAllBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = Cp437ToUtf8(all);
  EXPECT_EQ(utf8.find('\0'), std::string::npos);
  EXPECT_EQ(Utf8ToCp437(utf8), all);
}

TEST(Cp437, Utf8ToCp437ReplacesWhatItCannotMap) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : {
           Case{"plain", "plain"}, Case{"Caf\xC3\xA9", "Caf\x82"},
           Case{"\xE2\x94\x8C\xE2\x94\x80", "\xDA\xC4"},  // box corner and line
           Case{"\xE2\x82\xAC 5", "? 5"},                 // euro sign
           Case{"\xF0\x9F\x98\x80!", "?!"},               // emoji
           Case{"a\xC3", "a?"},                           // cut short
           Case{"\xFFx", "?x"},                           // never valid
           Case{"\xC0\xAF", "??"},                        // overlong '/'
           Case{"\xED\xA0\x80", "???"},                   // surrogate
       }) {
    EXPECT_EQ(Utf8ToCp437(c.in), c.out) << c.in;
  }
}

TEST(Cp437, DecodeUtf8TellsIncompleteFromInvalid) {
  uint32_t cp = 0;
  EXPECT_EQ(DecodeUtf8("\xE2\x94", &cp), 0);
  EXPECT_EQ(DecodeUtf8("\xE2\x94\x80", &cp), 3);
  EXPECT_EQ(cp, 0x2500u);
  EXPECT_EQ(DecodeUtf8("\xE2(", &cp), -1);
  EXPECT_EQ(DecodeUtf8("\xE0\x80", &cp), -1);  // overlong, known at the second byte
  EXPECT_EQ(DecodeUtf8("\x80", &cp), -1);
}

TEST(Cp437, UpperFold) {
  struct Case {
    uint8_t small;
    uint8_t capital;
  };
  for (const Case& c : {
           Case{'a', 'A'},   Case{'z', 'Z'},   Case{'A', 'A'},   Case{'1', '1'},   Case{'[', '['},
           Case{0x82, 0x90},                                     // é É
           Case{0x84, 0x8E},                                     // ä Ä
           Case{0x94, 0x99},                                     // ö Ö
           Case{0x81, 0x9A},                                     // ü Ü
           Case{0x87, 0x80},                                     // ç Ç
           Case{0x86, 0x8F},                                     // å Å
           Case{0x91, 0x92},                                     // æ Æ
           Case{0xA4, 0xA5},                                     // ñ Ñ
           Case{0x83, 'A'},  Case{0x85, 'A'},  Case{0xA0, 'A'},  // â à á
           Case{0x88, 'E'},  Case{0x89, 'E'},  Case{0x8A, 'E'},  // ê ë è
           Case{0x8B, 'I'},  Case{0x8C, 'I'},  Case{0x8D, 'I'},  Case{0xA1, 'I'},  Case{0x93, 'O'},
           Case{0x95, 'O'},  Case{0xA2, 'O'},  Case{0x96, 'U'},  Case{0x97, 'U'},  Case{0xA3, 'U'},
           Case{0x98, 'Y'},  Case{0x90, 0x90}, Case{0xE1, 0xE1}, Case{0xC4, 0xC4},  // É, ß, a line:
                                                                                    // as they are
       }) {
    EXPECT_EQ(Cp437Upper(c.small), c.capital) << int{c.small};
  }
  EXPECT_EQ(Cp437UpperText("Caf\x82 m\x81sli"), "CAF\x90 M\x9ASLI");
}

// Stored text is UTF-8 whose plain ASCII runs are copied eight bytes at a time: a
// character beyond ASCII at any place of a run, the width cutting a run short, and a
// text shorter than the width.
TEST(StoredText, ReadBackToTheWidthAtAnyPlaceOfARun) {
  for (size_t at = 0; at < 20; ++at) {
    for (size_t width : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{16}, size_t{24}}) {
      std::string cp437(19, 'a');
      cp437.insert(at, 1, '\x82');  // e acute: two bytes stored
      std::string stored;
      ToStoredText(cp437, &stored);
      std::string back(width, '#');
      FromStoredText(reinterpret_cast<const unsigned char*>(stored.data()),
                     static_cast<int>(stored.size()), back.data(), width);
      std::string want = cp437.substr(0, width);
      want.resize(width, ' ');
      EXPECT_EQ(back, want) << "at " << at << " width " << width;
    }
  }
  std::string back(4, '#');
  FromStoredText(nullptr, 0, back.data(), back.size());
  EXPECT_EQ(back, "    ");
}

}  // namespace
}  // namespace data

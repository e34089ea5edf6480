#include "ui/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/keys.h"

namespace ui {
namespace {

using Keys = std::vector<int>;

Keys Drain(KeyDecoder& d) {
  Keys keys;
  while (d.HasKey()) keys.push_back(d.TakeKey());
  return keys;
}

// Feeds the chunks as separate reads, then lets the Esc delay run out.
Keys Decode(const std::vector<std::string>& chunks) {
  KeyDecoder d;
  for (const std::string& c : chunks) d.Feed(c);
  d.Flush();
  return Drain(d);
}

Keys Decode(const std::string& bytes) { return Decode(std::vector<std::string>{bytes}); }

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "ESC ";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x ", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Case {
  std::string bytes;
  Keys keys;
};

// Each case is decoded whole, one byte per read, and split in two at every position:
// a terminal may hand over a sequence in any pieces.
void CheckCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(Decode(c.bytes), c.keys);
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(Decode(bytes), c.keys) << "one byte per read";
    for (size_t at = 1; at < c.bytes.size(); ++at) {
      EXPECT_EQ(Decode({c.bytes.substr(0, at), c.bytes.substr(at)}), c.keys) << "split at " << at;
    }
  }
}

TEST(KeyDecoder, PlainBytes) {
  CheckCases({
      {"a", {'a'}},
      {"Z~ ", {'Z', '~', ' '}},
      {"\r", {kEnter}},
      {"\n", {kCtrlEnter}},  // Ctrl-J stands in for Ctrl-Enter
      {"\t", {kTab}},
      {"\x7f", {kBackspace}},
      {"\x08", {kBackspace}},
      {"\x1d", {kCtrlEsc}},  // Ctrl-] stands in for Ctrl-Esc
      {"\x11", {CtrlKey('Q')}},
      {"\x01\x1a", {CtrlKey('A'), CtrlKey('Z')}},
      {std::string("\x00\x1c\x1e\x1f", 4), {}},
  });
}

TEST(KeyDecoder, LegacyXtermAndVte) {
  CheckCases({
      {"\x1b[A", {kUp}},          {"\x1b[B", {kDown}},
      {"\x1b[C", {kRight}},       {"\x1b[D", {kLeft}},
      {"\x1bOA", {kUp}},  // cursor-key mode
      {"\x1bOD", {kLeft}},        {"\x1b[H", {kHome}},
      {"\x1b[F", {kEnd}},         {"\x1bOH", {kHome}},
      {"\x1bOF", {kEnd}},         {"\x1b[5~", {kPgUp}},
      {"\x1b[6~", {kPgDn}},       {"\x1b[2~", {kIns}},
      {"\x1b[3~", {kDel}},        {"\x1b[Z", {kShiftTab}},
      {"\x1bOP", {kF1}},          {"\x1bOQ", {kF2}},
      {"\x1bOR", {kF3}},          {"\x1bOS", {kF4}},
      {"\x1b[15~", {kF5}},        {"\x1b[17~\x1b[21~", {kF6, kF10}},
      {"\x1b[24~", {kF12}},       {"\x1b[1;2P", {kShiftF1}},
      {"\x1bO2P", {kShiftF1}},    {"\x1b[5;5~", {kCtrlPgUp}},
      {"\x1b[6;5~", {kCtrlPgDn}}, {"\x1b[5^", {kCtrlPgUp}},  // rxvt
      {"\x1b[1;5A", {kUp}},  // modifiers without a code of their own are dropped
      {"\x1b[1;2Q", {kF2}},       {"\x1b[7~\x1b[8~", {kHome, kEnd}},
  });
}

TEST(KeyDecoder, LinuxConsole) {
  CheckCases({
      {"\x1b[[A", {kF1}},
      {"\x1b[[B", {kF2}},
      {"\x1b[[C", {kF3}},
      {"\x1b[[D", {kF4}},
      {"\x1b[[E", {kF5}},
      {"\x1b[1~", {kHome}},
      {"\x1b[4~", {kEnd}},
      {"\x1b[25~", {kShiftF1}},
      {"\x1b[23~", {kShiftF1}},
      {"\x1b\t", {kShiftTab}},
      {"\x1b[[Z", {}},
  });
}

TEST(KeyDecoder, XtermModifyOtherKeys) {
  CheckCases({
      {"\x1b[27;5;13~", {kCtrlEnter}},
      {"\x1b[27;5;27~", {kCtrlEsc}},
      {"\x1b[27;5;106~", {kCtrlEnter}},  // Ctrl-J
      {"\x1b[27;5;93~", {kCtrlEsc}},     // Ctrl-]
      {"\x1b[27;5;113~", {CtrlKey('Q')}},
      {"\x1b[27;6;81~", {CtrlKey('Q')}},  // with Shift
      {"\x1b[27;5;105~", {kTab}},         // Ctrl-I is Tab
      {"\x1b[27;2;9~", {kShiftTab}},
      {"\x1b[27;2;33~", {'!'}},
      {"\x1b[27;3;120~", {kAltChar + 'x'}},
      {"\x1b[27;5;50~", {}},  // Ctrl-2 has no key
  });
}

TEST(KeyDecoder, Kitty) {
  CheckCases({
      {"\x1b[27u", {kEsc}},
      {"\x1b[27;5u", {kCtrlEsc}},
      {"\x1b[13u", {kEnter}},
      {"\x1b[13;5u", {kCtrlEnter}},
      {"\x1b[9;2u", {kShiftTab}},
      {"\x1b[127u", {kBackspace}},
      {"\x1b[113;5u", {CtrlKey('Q')}},
      {"\x1b[106;5u", {kCtrlEnter}},
      {"\x1b[97;6u", {CtrlKey('A')}},
      {"\x1b[97;2u", {'A'}},
      {"\x1b[233u", {0x82}},  // é
      {"\x1b[P\x1b[Q\x1b[R", {kF1, kF2, kF3}},
      {"\x1b[13~", {kF3}},
      {"\x1b[57399u\x1b[57408u", {'0', '9'}},  // keypad digits
      {"\x1b[57409u\x1b[57412u\x1b[57413u", {'.', '-', '+'}},
      {"\x1b[57414u", {kEnter}},
      {"\x1b[57414;5u", {kCtrlEnter}},
      {"\x1b[57421;5u\x1b[57422u", {kCtrlPgUp, kPgDn}},
      {"\x1b[57441;2u", {}},  // the Shift key itself
      {"\x1b[97;5:3u", {}},   // a key release
      {"\x1b[97;5:1u", {CtrlKey('A')}},
      {"\x1b[97:65;2u", {'A'}},  // alternate keys as sub-fields
      {"\x1b[1114112u", {}},     // past Unicode
  });
}

TEST(KeyDecoder, KeypadInApplicationMode) {
  CheckCases({
      {"\x1bOp\x1bOq\x1bOy", {'0', '1', '9'}},
      {"\x1bOM", {kEnter}},
      {"\x1bO5M", {kCtrlEnter}},
      {"\x1bOk\x1bOm\x1bOj\x1bOn\x1bOo", {'+', '-', '*', '.', '/'}},
  });
}

TEST(KeyDecoder, AltAndUtf8) {
  CheckCases({
      {"\x1bx", {kAltChar + 'x'}},
      {"\x1b\xc3\xa9", {kAltChar + 0x82}},
      {"\xc3\xa9", {0x82}},
      {"\xe2\x94\x80", {0xC4}},
      {"\xc3\x9c"
       "ber",
       {0x9A, 'b', 'e', 'r'}},
      {"\xe2\x82\xac", {kUnstorable}},  // the euro sign is not in the code page
      {"\xf0\x9f\x98\x80!", {kUnstorable, '!'}},
      {"\xe2\x98\xba", {kLiteral + 1}},    // ☺ is byte 1, not Ctrl-A
      {"\xe2\x8c\x82", {kLiteral + 127}},  // ⌂
      {"\xc2\xa0", {kLiteral + 255}},
      {"\xff"
       "a",
       {'a'}},
      {"\xc3(", {'('}},
  });
}

TEST(KeyDecoder, CharacterCodeEntry) {
  CheckCases({
      {"\x16"
       "065",
       {kLiteral + 65}},
      {"\x16"
       "0651",
       {kLiteral + 65, '1'}},  // commits at the third digit
      {"\x16"
       "7x",
       {kLiteral + 7, 'x'}},
      {"\x16"
       "12\r",
       {kLiteral + 12, kEnter}},
      {"\x16"
       "255",
       {kLiteral + 255}},
      {"\x16"
       "256",
       {}},
      {"\x16"
       "x",
       {'x'}},
      {"\x16\x1b[A", {kUp}},
      {"\x16\x16"
       "1\r",
       {kLiteral + 1, kEnter}},
      {"\x16\x1bOq\x1bOu\x1bOu", {kLiteral + 155}},  // keypad digits
      {"\x1b"
       "2\x1b"
       "3\x1b"
       "4",
       {kLiteral + 234}},
      {"\x1b"
       "6\x1b"
       "5\r",
       {kLiteral + 65, kEnter}},
      {"\x1b"
       "2x",
       {kLiteral + 2, 'x'}},
      {"\x1b[50;3u\x1b[27;3;48~", {}},  // Alt-2, Alt-0: waiting for a third digit
      {"\x1b[50;3u\x1b[27;3;48~a", {kLiteral + 20, 'a'}},
  });
}

TEST(KeyDecoder, LoneEscNeedsTheTimeout) {
  KeyDecoder d;
  d.Feed("\x1b");
  EXPECT_TRUE(d.NeedsTimeout());
  EXPECT_FALSE(d.HasKey());
  d.Flush();
  EXPECT_FALSE(d.NeedsTimeout());
  EXPECT_EQ(Drain(d), (Keys{kEsc}));

  d.Feed("\x1b[");
  EXPECT_TRUE(d.NeedsTimeout());
  d.Flush();
  EXPECT_EQ(Drain(d), (Keys{kAltChar + '['}));

  d.Feed("\x1b[1;");  // a half sequence left by the timeout is dropped
  d.Flush();
  d.Feed("x");
  EXPECT_EQ(Drain(d), (Keys{'x'}));

  EXPECT_EQ(Decode("\x1b\x1b"), (Keys{kEsc, kEsc}));
  EXPECT_EQ(Decode("\x1b\x1b[A"), (Keys{kEsc, kUp}));
  EXPECT_EQ(Decode("\x1b\r"), (Keys{kEsc, kEnter}));
  EXPECT_EQ(Decode("\xc3"), Keys{});  // half a character
}

TEST(KeyDecoder, PeekDoesNotTake) {
  KeyDecoder d;
  EXPECT_EQ(d.PeekKey(), kNoKey);
  EXPECT_EQ(d.TakeKey(), kNoKey);
  d.Feed("ab");
  EXPECT_EQ(d.PeekKey(), 'a');
  EXPECT_EQ(d.TakeKey(), 'a');
  EXPECT_EQ(d.TakeKey(), 'b');
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  CheckCases({
      {"\x1b[99999999999999999999~x", {'x'}},
      {"\x1b[<0;10;5Mx", {'x'}},  // mouse report
      {"\x1b[?1ux", {'x'}},       // protocol flags reply
      {"\x1b[24;80Rx", {'x'}},    // cursor position report
      {"\x1b[Ix\x1b[O", {'x'}},   // focus in and out
      {"\x1b[1;2;3;4;5;6X", {}},
      {"\x1b[12\x1b[A", {kUp}},  // cut off by the next sequence
      {"\x1bO\x01", {CtrlKey('A')}},
      {"\x1b[" + std::string(200, '1') + "~x", {'x'}},
      {"\x1b[" + std::string(200, '1') + "\r", {kEnter}},
  });
}

// Dropping the rest of a sequence too long to be one lasts only until the terminal falls
// silent: the keys typed after that pause are keys again.
TEST(KeyDecoder, AnOverLongSequenceEndsAtTheTimeout) {
  KeyDecoder d;
  d.Feed("\x1b[" + std::string(200, '1'));
  EXPECT_TRUE(d.NeedsTimeout());
  d.Flush();
  EXPECT_FALSE(d.NeedsTimeout());
  d.Feed("1x");
  Keys keys;
  while (d.HasKey()) keys.push_back(d.TakeKey());
  EXPECT_EQ(keys, (Keys{'1', 'x'}));
}

// Every key the decoder can give is one the program knows how to name.
bool KnownKey(int k) {
  if (IsCharKey(k) || IsLiteralKey(k)) return true;
  if (k >= kCtrlLetter + 'A' && k <= kCtrlLetter + 'Z') return true;
  if (k >= kAltChar && k < kAltChar + 256) return true;
  if (k >= kF1 && k <= kF12) return true;
  switch (k) {
    case kUnstorable:
    case kEsc:
    case kEnter:
    case kBackspace:
    case kTab:
    case kLeft:
    case kRight:
    case kUp:
    case kPgUp:
    case kHome:
    case kEnd:
    case kShiftTab:
    case kDown:
    case kPgDn:
    case kIns:
    case kDel:
    case kCtrlEsc:
    case kCtrlEnter:
    case kCtrlPgUp:
    case kCtrlPgDn:
    case kShiftF1:
      return true;
    default:
      return false;
  }
}

TEST(KeyDecoder, RandomBytesGiveOnlyKnownKeysAndHoldLittle) {
  std::mt19937 rng(7);
  // Bytes weighted towards the ones sequences are made of.
  const std::string alphabet =
      "\x1b\x1b\x1b[[[O;;:0123456789~uPQRABZ\x16\r\n\xc3\xa9\xe2\x94\x80 a";
  KeyDecoder d;
  for (int round = 0; round < 20000; ++round) {
    std::string chunk;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      chunk.push_back(rng() % 4 == 0 ? static_cast<char>(rng() % 256)
                                     : alphabet[rng() % alphabet.size()]);
    }
    d.Feed(chunk);
    if (rng() % 3 == 0) d.Flush();
    while (d.HasKey()) {
      const int k = d.TakeKey();
      ASSERT_TRUE(KnownKey(k)) << k << " after " << Printable(chunk);
    }
  }
}

TEST(ApplyConsoleCtrl, AddsCtrlWhereTheConsoleDropsIt) {
  EXPECT_EQ(ApplyConsoleCtrl(kPgUp), kCtrlPgUp);
  EXPECT_EQ(ApplyConsoleCtrl(kPgDn), kCtrlPgDn);
  EXPECT_EQ(ApplyConsoleCtrl(kEnter), kCtrlEnter);
  EXPECT_EQ(ApplyConsoleCtrl(kEsc), kCtrlEsc);
  EXPECT_EQ(ApplyConsoleCtrl('a'), 'a');
  EXPECT_EQ(ApplyConsoleCtrl(kF1), kF1);
}

}  // namespace
}  // namespace ui

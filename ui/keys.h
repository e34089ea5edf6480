#pragma once
// Key codes as the program sees them. Characters 32 to 254 are their own code page 437
// codes; everything else is named here.

namespace ui {

enum KeyCode : int {
  kNoKey = 0,
  kEsc = 256,
  kEnter = 257,
  kBackspace = 258,
  kTab = 259,
  kLeft = 260,
  kRight = 261,
  kUp = 262,
  kPgUp = 263,
  kHome = 264,
  kEnd = 265,
  kShiftTab = 266,
  kDown = 269,
  kPgDn = 270,
  kIns = 271,
  kDel = 272,
  kCtrlEsc = 279,
  kCtrlEnter = 280,
  kCtrlPgUp = 284,
  kCtrlPgDn = 288,
  kF1 = 2049,
  kF2 = 2050,
  kF3 = 2051,
  kF4 = 2052,
  kF5 = 2053,
  kF6 = 2054,
  kF7 = 2055,
  kF8 = 2056,
  kF9 = 2057,
  kF10 = 2058,
  kF11 = 2059,
  kF12 = 2060,
  kShiftF1 = 2305,
  // Ctrl with a letter: kCtrlLetter + 'A' .. 'Z' (Ctrl-Q is kCtrlLetter + 'Q').
  kCtrlLetter = 1024,
  // Alt with a character: kAltChar + the character.
  kAltChar = 1536,
  // A character typed that code page 437 cannot hold (a Chinese character, a dash):
  // refused where text is typed, with a word on the status line.
  kUnstorable = 3840,
  // A character given by its code (Ctrl-V and up to three digits): kLiteral + 0..255.
  // Fields that take any byte accept it as that character; elsewhere it is ignored.
  kLiteral = 4096,
};

constexpr int CtrlKey(char letter) { return kCtrlLetter + letter; }
constexpr bool IsCharKey(int key) { return key >= 32 && key <= 254; }
constexpr bool IsLiteralKey(int key) { return key >= kLiteral && key < kLiteral + 256; }

}  // namespace ui

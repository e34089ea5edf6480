#pragma once
// The one seam between the screen services and the device they run on: the real
// terminal (terminal.h) or an in-memory screen with a scripted keyboard for tests
// (memory_backend.h). Procedures never know which one they run on.

#include <array>
#include <cstdint>
#include <cstdlib>

namespace ui {

constexpr int kRows = 25;
constexpr int kCols = 80;

// Colour attribute: foreground 0-15 in the low nibble, background 0-7 in the high one,
// in the classic text palette (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, 8 dark grey, 9 light blue, ... 14 yellow, 15 white).
using Attr = uint8_t;
constexpr Attr MakeAttr(int fg, int bg) { return static_cast<Attr>((fg & 15) | ((bg & 7) << 4)); }

struct Cell {
  uint8_t ch = ' ';  // code page 437
  Attr attr = MakeAttr(7, 0);
  bool operator==(const Cell&) const = default;
};

// The 80 x 25 screen, rows and columns counted from 1 in the accessors.
struct Grid {
  std::array<Cell, kRows * kCols> cells{};
  Cell& at(int row, int col) { return cells[(row - 1) * kCols + (col - 1)]; }
  const Cell& at(int row, int col) const { return cells[(row - 1) * kCols + (col - 1)]; }
};

struct Cursor {
  int row = 1;
  int col = 1;
  bool visible = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Makes the device show `grid` with the cursor; the terminal writes only what changed.
  virtual void Present(const Grid& grid, const Cursor& cursor) = 0;
  virtual void Beep() = 0;
  // Waits for the next key and returns its code (keys.h). timeout_ms < 0 waits for ever;
  // on a timeout returns kNoKey.
  virtual int ReadKey(int timeout_ms = -1) = 0;
  // The next key, if one is already waiting, without taking it; kNoKey if none.
  virtual int PeekKey() = 0;
  // Ends the program at the user's request (the stop box): the terminal is put back as
  // it was found and the process exits with status 1. A test back end records the
  // request and returns instead, and the caller then unwinds.
  virtual void EndProgram() { std::exit(1); }
};

}  // namespace ui

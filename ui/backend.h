#pragma once
// The one seam between the screen services and the device they run on: the real
// terminal (terminal.h) or an in-memory screen with a scripted keyboard for tests
// (memory_backend.h). Procedures never know which one they run on.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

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
  // Ends the program, at the user's request (the stop box) or on a fatal error whose
  // `message` is for stderr once the terminal is back. The program is not left from
  // here: the request is recorded, the terminal is put back as it was found, every
  // later key read is one that leaves every window, and the caller unwinds (the
  // station's `ending`), so that every file is closed and every hold dropped by the
  // code that took it. The entry procedure then exits with status 1.
  void EndProgram(std::string_view message = {}) {
    ended_ = true;
    if (end_message_.empty()) end_message_ = message;
    OnEnd();
  }
  bool ended() const { return ended_; }
  const std::string& end_message() const { return end_message_; }

 protected:
  // What the device does when the program is to end.
  virtual void OnEnd() = 0;

 private:
  bool ended_ = false;
  std::string end_message_;
};

// Thrown by a back end when the program goes on reading keys long after every key has
// told it to leave (a loop that ignores them): the last way out, caught by main.
class Unanswered : public std::runtime_error {
 public:
  Unanswered() : std::runtime_error("the program went on asking for keys after its end") {}
};

}  // namespace ui

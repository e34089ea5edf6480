#pragma once
// The real terminal: raw keyboard input through the key decoder and ANSI (ECMA-48)
// output of the 80 x 25 grid. The only code of the program that touches the tty.

#include <termios.h>

#include <array>
#include <bitset>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "ui/backend.h"
#include "ui/key_decoder.h"

namespace ui {

// How code page 437 reaches the terminal.
enum class Charset {
  kUtf8,    // every character as its Unicode glyph
  kLatin1,  // ISO 8859-1 terminals: Latin-1 letters as they are, line art in ASCII
  kAscii,   // anything else: ASCII approximations
};

// The charset that the locale environment (LC_ALL, LC_CTYPE, LANG) names.
Charset CharsetFromEnvironment();

// Turns successive frames into the bytes that change the terminal from the last frame
// to the next: only changed cells are written, the cursor is moved only where the next
// cell does not follow the last one, and colours are sent only when they change.
// It knows nothing of the tty, so it renders into any string (tests, benchmarks).
class Renderer {
 public:
  explicit Renderer(Charset charset = Charset::kUtf8);

  // Appends to *out what makes the terminal show `grid` with `cursor`.
  void Render(const Grid& grid, const Cursor& cursor, std::string* out);
  // The next Render clears the terminal and writes every cell (after a resize, or when
  // something else has written to the terminal).
  void Invalidate();
  // Whether a line the terminal scrolls in is blank in the colour set at that moment
  // (background colour erase) and exactly the screen's width: its blanks are then not
  // written again. Off (at first), a scrolled-in line comes in the default colours and
  // is written whole.
  void SetLineFill(bool on) { line_fill_ = on; }
  // On a terminal wider than the screen a scrolled-in line reaches past it, where it
  // must come in the default colours.
  void SetWider(bool on) { wider_ = on; }

 private:
  struct Glyph {
    char bytes[4];
    uint8_t size;
    // False when a terminal might not advance exactly one column for it: the next cell
    // is then placed with an explicit move.
    bool exact;
  };
  void BuildGlyphs(Charset charset);
  void MoveTo(int row, int col, const Grid& grid, std::string* out);
  void SetAttr(Attr attr, std::string* out);
  void Put(const Cell& cell, std::string* out);
  // Scrolls rows that moved up or down by one with the terminal's scroll region;
  // false when no run of rows is worth it.
  bool Scroll(const Grid& grid, std::string* out);
  // The colour most of the row's blank cells have.
  Attr BlankAttr(const Grid& grid, int row);

  std::array<Glyph, 256> glyphs_{};
  Grid last_;
  bool valid_ = false;            // last_ is what the terminal shows
  std::bitset<kRows + 2> dirty_;  // rows of last_ the terminal no longer shows
  int row_ = 0;                   // where the terminal's cursor is; 0 when not known
  int col_ = 0;
  bool attr_known_ = false;
  Attr attr_ = 0;
  bool cursor_shown_ = false;
  bool cursor_known_ = false;
  bool line_fill_ = false;
  bool wider_ = false;
};

// The SGR parameters of a colour attribute: foreground 30-37 or 90-97, background 40-47.
// The classic text palette counts blue as 1 and red as 4, ANSI the other way round.
int SgrForeground(Attr attr);
int SgrBackground(Attr attr);

// What is written to the terminal at start: the alternate screen, the kitty keyboard
// protocol (disambiguate), xterm modifyOtherKeys level 2, the application keypad,
// autowrap off, the cursor hidden and the screen cleared.
std::string_view StartSequence();
// What puts all of that back, in the reverse order, and the scroll region that a frame
// may have left set, on every way out: normal end, signals and the crash path.
std::string_view RestoreSequence();

class Terminal : public Backend {
 public:
  // Takes over the terminal on in_fd / out_fd (normally 0 and 1): full raw mode, the
  // start sequence, signal handlers that restore it. Returns nullptr with *error set
  // when either is not a terminal or another Terminal is open in this process.
  static std::unique_ptr<Terminal> Open(std::string* error, int in_fd = 0, int out_fd = 1);
  static std::unique_ptr<Terminal> Open(std::string* error, int in_fd, int out_fd, Charset charset);
  // Restores the terminal as it was found.
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Puts the terminal back as it was found (for a program that is about to end): from
  // then on nothing is shown and every key read leaves. Safe to call twice.
  void Restore();

  void Present(const Grid& grid, const Cursor& cursor) override;
  void Beep() override;
  int ReadKey(int timeout_ms = -1) override;
  int PeekKey() override;

  // The size that the terminal reports (0 when it reports none).
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  Terminal(int in_fd, int out_fd, Charset charset);
  void Write(std::string_view bytes);
  // Reads what the tty has, without waiting; false when the tty is gone.
  bool ReadInput();
  void TakeDecodedKeys(bool console_ctrl);
  void HandleResize();
  bool TooSmall() const;
  void ShowSizeMessage();
  int LostKey();
  // Restores the terminal; the keys read from then on leave every window.
  void OnEnd() override { Restore(); }

  int in_fd_;
  int out_fd_;
  Charset charset_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<int> keys_;
  Grid grid_;
  Cursor cursor_;
  bool presented_ = false;
  int rows_ = 0;
  int cols_ = 0;
  bool console_ = false;  // the Linux console, whose shift state can be read
  int esc_delay_ms_;      // how long a lone Esc waits for the rest of a sequence
  static constexpr std::chrono::milliseconds kPeekInterval{1};
  std::chrono::steady_clock::time_point last_empty_peek_;  // when PeekKey last found none
  bool lost_ = false;                                      // the tty hung up or failed
  int lost_reads_ = 0;
  bool restored_ = false;
};

}  // namespace ui

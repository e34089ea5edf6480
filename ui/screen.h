#pragma once
// The screen: an 80 x 25 grid of cells with a cursor, drawn through windows that restore
// what lay beneath them when they close, and the keyboard behind it. Everything reaches
// the device through a Backend; the grid is handed to it whenever the program waits for
// a key, so the device only redraws what changed since the last wait.
//
// Rows and columns count from 1: screen coordinates on Screen, window coordinates
// (row 1, column 1 = the window's top-left cell) on Window.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/backend.h"
#include "ui/keys.h"

namespace ui {

// A run of cells on one screen row: the area placement puts a new window next to.
struct Area {
  int row = 1;
  int col = 1;
  int width = 1;
  bool operator==(const Area&) const = default;
};

// Top-left corner of an `rows` x `cols` window placed next to `last`: below the area's
// row if it fits there, else above it, else centred vertically; right of the area if it
// fits there, else centred horizontally when the area starts left of the window's
// width, else with its right edge on the area's first column.
struct Position {
  int row = 1;
  int col = 1;
  bool operator==(const Position&) const = default;
};
Position PlaceNextTo(const Area& last, int rows, int cols);

enum class Frame { kNone, kSingle, kDouble };

// Line-drawing characters of code page 437.
namespace box {
inline constexpr uint8_t kHorizontal[] = {0, 196, 205};  // indexed by Frame
inline constexpr uint8_t kVertical[] = {0, 179, 186};
inline constexpr uint8_t kTopLeft[] = {0, 218, 201};
inline constexpr uint8_t kTopRight[] = {0, 191, 187};
inline constexpr uint8_t kBottomLeft[] = {0, 192, 200};
inline constexpr uint8_t kBottomRight[] = {0, 217, 188};
inline constexpr uint8_t kTeeRight[] = {0, 195, 204};  // ├: a rule leaving a left edge
inline constexpr uint8_t kTeeLeft[] = {0, 180, 185};   // ┤
inline constexpr uint8_t kTeeDown[] = {0, 194, 203};   // ┬
inline constexpr uint8_t kTeeUp[] = {0, 193, 202};     // ┴
inline constexpr uint8_t kCross[] = {0, 197, 206};
inline constexpr uint8_t kFullBlock = 219;
inline constexpr uint8_t kLowerHalf = 220;
inline constexpr uint8_t kUpperHalf = 223;
}  // namespace box

class Screen {
 public:
  // REQUIRES: backend outlives the screen.
  explicit Screen(Backend& backend);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Backend& backend() { return backend_; }
  Grid& grid() { return grid_; }
  const Grid& grid() const { return grid_; }
  const Cursor& cursor() const { return cursor_; }
  void set_cursor(const Cursor& cursor) { cursor_ = cursor; }

  // ---- Drawing in screen coordinates; everything is clipped to the screen. ----
  // Writes `text` (code page 437) from row, col.
  void Show(int row, int col, std::string_view text, Attr attr);
  // Writes `text` centred in `width` positions from row, col (outer blanks removed, an
  // odd spare blank before it).
  void ShowCentred(int row, int col, int width, std::string_view text, Attr attr);
  // Fills a rectangle with one character.
  void Fill(int row, int col, int rows, int cols, uint8_t ch, Attr attr);
  void Blank(int row, int col, int rows, int cols, Attr attr) {
    Fill(row, col, rows, cols, ' ', attr);
  }
  // Moves the rectangle's lines up (`lines` > 0) or down (< 0), blanking the lines left
  // behind with `attr`.
  void Scroll(int row, int col, int rows, int cols, int lines, Attr attr);
  // Sets the colour of a run of cells, keeping their characters.
  void Paint(int row, int col, int cols, Attr attr);
  // The characters of a run of cells.
  std::string Text(int row, int col, int cols) const;

  // ---- Cursor ----
  void HideCursor() { cursor_.visible = false; }
  void ShowCursor(int row, int col) { cursor_ = {row, col, true}; }

  // ---- Keyboard ----
  // Shows the grid on the device, then waits for a key (timeout_ms < 0: for ever;
  // kNoKey on a timeout).
  int ReadKey(int timeout_ms = -1);
  // Work for the next wait for a key, done once the screen is shown there and no key
  // has come for kIdleAfterMs (reading ahead what the next key will likely need); done
  // at most once. It must leave the screen as it found it.
  static constexpr int kIdleAfterMs = 5;
  void WhenIdle(std::function<void()> work) { idle_ = std::move(work); }
  // Called as each wait of ReadKey ends (a key, or its time up): what the program did
  // since the last wait is one action, the work that follows another.
  std::function<void()> on_wait_end;
  // How many keys ReadKey has handed out: a loop that sees it unchanged has waited for
  // nothing.
  uint64_t keys_read() const { return keys_read_; }
  // The key waiting to be read, without taking it; kNoKey if none.
  int PeekKey() { return backend_.PeekKey(); }
  void Beep() { backend_.Beep(); }
  // A note on the status line (row 25, centred): it stays until the next key is read,
  // and the line then shows again what it showed before.
  void Note(std::string_view text);
  // Shows the grid on the device now (for messages shown while the program works).
  void Refresh() { backend_.Present(grid_, cursor_); }

  // ---- Placement ----
  // The area edited or drawn last (a field being edited, a list's bar line, a menu
  // item); a window opened without a position is placed next to it.
  const Area& last_area() const { return last_area_; }
  void set_last_area(const Area& area) { last_area_ = area; }

  // ---- Typing mode shared by every entry field: Ins toggles it. ----
  bool insert_mode() const { return insert_mode_; }
  void set_insert_mode(bool on) { insert_mode_ = on; }

  // ---- Help ----
  // Called on F1 or Shift-F1 in accept with the field's, else the window's, topic
  // (never with an empty one). Left empty, help keys do nothing.
  std::function<void(Screen&, std::string_view topic)> help_handler;
  void ShowHelp(std::string_view topic);

 private:
  friend class Window;
  Backend& backend_;
  Grid grid_;
  Cursor cursor_;
  Area last_area_{1, 1, 1};
  bool insert_mode_ = false;
  uint64_t keys_read_ = 0;
  std::function<void()> idle_;
  std::vector<Cell> under_note_;  // row 25 before a note; empty when none is shown

  int WaitForKey(int timeout_ms);
  void EndNote();
};

struct WindowLayout {
  int rows = kRows;
  int cols = kCols;
  // Top-left corner on the screen; 0 = placed next to the screen's last area.
  int row = 0;
  int col = 0;
  Attr attr = MakeAttr(7, 0);  // the window's colour: its blank cells and default text
  Frame frame = Frame::kNone;  // drawn on the window's outer edge
  Attr frame_attr = 0;         // 0 = the window's colour
  // A shadow one row below and two columns right of the window, darkening what lies
  // there; it is restored with the window.
  bool shadow = false;
  std::string help = {};  // the window's help topic; empty = none
};

// A message box of `rows` x `cols` in `attr`, centred on the screen, in a double frame
// with a shadow.
WindowLayout CentredBox(int rows, int cols, Attr attr);

// An open window: what lay beneath it (and the cursor) is saved when it opens and put
// back when it is destroyed. Windows are opened and closed as a stack, innermost first.
class Window {
 public:
  Window(Screen& screen, const WindowLayout& layout);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Screen& screen() { return screen_; }
  int top() const { return top_; }    // screen row of window row 1
  int left() const { return left_; }  // screen column of window column 1
  int rows() const { return layout_.rows; }
  int cols() const { return layout_.cols; }
  Attr attr() const { return layout_.attr; }
  const std::string& help() const { return layout_.help; }
  void set_help(std::string topic) { layout_.help = std::move(topic); }
  int ScreenRow(int row) const { return top_ + row - 1; }
  int ScreenCol(int col) const { return left_ + col - 1; }

  // ---- Drawing in window coordinates, clipped to the window. ----
  void Show(int row, int col, std::string_view text) { Show(row, col, text, layout_.attr); }
  void Show(int row, int col, std::string_view text, Attr attr);
  void ShowCentred(int row, int col, int width, std::string_view text, Attr attr);
  void Fill(int row, int col, int rows, int cols, uint8_t ch, Attr attr);
  void Blank(int row, int col, int rows, int cols) {
    Fill(row, col, rows, cols, ' ', layout_.attr);
  }
  void Blank(int row, int col, int rows, int cols, Attr attr) {
    Fill(row, col, rows, cols, ' ', attr);
  }
  // Moves the rectangle's lines up (`lines` > 0) or down (< 0), blanking the lines
  // left behind in the window's colour.
  void Scroll(int row, int col, int rows, int cols, int lines);
  void Paint(int row, int col, int cols, Attr attr);
  std::string Text(int row, int col, int cols) const;
  // A frame around the rectangle, and single rules; a rule that ends on a frame of the
  // same kind joins it with a tee.
  void Box(int row, int col, int rows, int cols, Frame frame, Attr attr);
  void HLine(int row, int col, int cols, Frame frame, Attr attr);
  void VLine(int row, int col, int rows, Frame frame, Attr attr);
  // A raised text: `text` at row, col with a lower half block right of it and a row of
  // upper half blocks under it, shifted one column right, in `shadow`.
  void Raised(int row, int col, std::string_view text, Attr attr, Attr shadow);
  // The cursor at a window cell.
  void ShowCursor(int row, int col) { screen_.ShowCursor(ScreenRow(row), ScreenCol(col)); }
  // Marks a run of window cells as the area edited or drawn last.
  void MarkArea(int row, int col, int width);

 private:
  Screen& screen_;
  WindowLayout layout_;
  int top_ = 1;
  int left_ = 1;
  // Saved cells: rows [save_top_, save_top_ + save_rows_) x cols, row-major.
  int save_top_ = 1, save_left_ = 1, save_rows_ = 0, save_cols_ = 0;
  std::vector<Cell> saved_;
  Cursor saved_cursor_;
};

}  // namespace ui

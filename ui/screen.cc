#include "ui/screen.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "data/format.h"

namespace ui {

namespace {

constexpr Attr kShadowAttr = MakeAttr(8, 0);

bool OnScreen(int row, int col) { return row >= 1 && row <= kRows && col >= 1 && col <= kCols; }

}  // namespace

Position PlaceNextTo(const Area& last, int rows, int cols) {
  const int r = last.row, k = last.col, w = last.width;
  Position p;
  if (rows <= kRows - r) {
    p.row = r + 1;
  } else if (rows <= r - 1) {
    p.row = r - rows;
  } else {
    p.row = (kRows - rows) / 2 + 1;
  }
  if (cols <= kCols + 1 - k - w) {
    p.col = k + w;
  } else if (k < cols) {
    p.col = (kCols - cols) / 2 + 1;
  } else {
    p.col = k - cols + 1;
  }
  p.row = std::max(p.row, 1);
  p.col = std::max(p.col, 1);
  return p;
}

// ---- Screen ----------------------------------------------------------------------

Screen::Screen(Backend& backend) : backend_(backend) {}

void Screen::Show(int row, int col, std::string_view text, Attr attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (OnScreen(row, c)) grid_.at(row, c) = {static_cast<uint8_t>(text[i]), attr};
  }
}

void Screen::ShowCentred(int row, int col, int width, std::string_view text, Attr attr) {
  Show(row, col, data::Centre(text, width), attr);
}

void Screen::Fill(int row, int col, int rows, int cols, uint8_t ch, Attr attr) {
  for (int r = row; r < row + rows; ++r) {
    for (int c = col; c < col + cols; ++c) {
      if (OnScreen(r, c)) grid_.at(r, c) = {ch, attr};
    }
  }
}

void Screen::Scroll(int row, int col, int rows, int cols, int lines, Attr attr) {
  if (lines == 0 || rows <= 0 || cols <= 0) return;
  const int n = std::min(std::abs(lines), rows);
  auto copy_row = [&](int to, int from) {
    for (int c = col; c < col + cols; ++c) {
      if (OnScreen(to, c) && OnScreen(from, c)) grid_.at(to, c) = grid_.at(from, c);
    }
  };
  if (lines > 0) {
    for (int r = row; r + n < row + rows; ++r) copy_row(r, r + n);
    Fill(row + rows - n, col, n, cols, ' ', attr);
  } else {
    for (int r = row + rows - 1; r - n >= row; --r) copy_row(r, r - n);
    Fill(row, col, n, cols, ' ', attr);
  }
}

void Screen::Paint(int row, int col, int cols, Attr attr) {
  for (int c = col; c < col + cols; ++c) {
    if (OnScreen(row, c)) grid_.at(row, c).attr = attr;
  }
}

std::string Screen::Text(int row, int col, int cols) const {
  std::string text;
  for (int c = col; c < col + cols; ++c) {
    if (OnScreen(row, c)) text.push_back(static_cast<char>(grid_.at(row, c).ch));
  }
  return text;
}

int Screen::ReadKey(int timeout_ms) {
  const int key = WaitForKey(timeout_ms);
  if (key != kNoKey) EndNote();
  return key;
}

void Screen::Note(std::string_view text) {
  if (under_note_.empty()) {
    for (int col = 1; col <= kCols; ++col) under_note_.push_back(grid_.at(kRows, col));
  }
  Blank(kRows, 1, 1, kCols, MakeAttr(0, 7));
  ShowCentred(kRows, 1, kCols, text, MakeAttr(0, 7));
}

void Screen::EndNote() {
  for (int col = 1; col <= static_cast<int>(under_note_.size()); ++col) {
    grid_.at(kRows, col) = under_note_[col - 1];
  }
  under_note_.clear();
}

int Screen::WaitForKey(int timeout_ms) {
  backend_.Present(grid_, cursor_);
  if (auto work = std::exchange(idle_, nullptr); work && backend_.PeekKey() == kNoKey) {
    // Idle once no key has come for a moment: the terminal shows the frame first, and
    // keys typed in a burst are not held up.
    const int first = timeout_ms < 0 ? kIdleAfterMs : std::min(timeout_ms, kIdleAfterMs);
    const auto started = std::chrono::steady_clock::now();
    const int key = backend_.ReadKey(first);
    if (key != kNoKey) {
      ++keys_read_;
      if (on_wait_end) on_wait_end();
      return key;
    }
    work();
    if (timeout_ms >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      timeout_ms = std::max(0, timeout_ms - static_cast<int>(spent.count()));
      if (timeout_ms == 0) {
        if (on_wait_end) on_wait_end();
        return kNoKey;
      }
    }
  }
  const int key = backend_.ReadKey(timeout_ms);
  if (key != kNoKey) ++keys_read_;
  if (on_wait_end) on_wait_end();
  return key;
}

void Screen::ShowHelp(std::string_view topic) {
  if (help_handler && !topic.empty()) help_handler(*this, topic);
}

// ---- Window ----------------------------------------------------------------------

Window::Window(Screen& screen, const WindowLayout& layout) : screen_(screen), layout_(layout) {
  Position placed = PlaceNextTo(screen.last_area(), layout.rows, layout.cols);
  top_ = layout.row > 0 ? layout.row : placed.row;
  left_ = layout.col > 0 ? layout.col : placed.col;

  const int extra_rows = layout.shadow ? 1 : 0, extra_cols = layout.shadow ? 2 : 0;
  save_top_ = std::max(top_, 1);
  save_left_ = std::max(left_, 1);
  save_rows_ = std::max(0, std::min(top_ + layout.rows + extra_rows, kRows + 1) - save_top_);
  save_cols_ = std::max(0, std::min(left_ + layout.cols + extra_cols, kCols + 1) - save_left_);
  saved_.reserve(save_rows_ * save_cols_);
  for (int r = 0; r < save_rows_; ++r) {
    for (int c = 0; c < save_cols_; ++c)
      saved_.push_back(screen.grid_.at(save_top_ + r, save_left_ + c));
  }
  saved_cursor_ = screen.cursor_;

  screen.Fill(top_, left_, layout.rows, layout.cols, ' ', layout.attr);
  if (layout.frame != Frame::kNone) {
    Box(1, 1, layout.rows, layout.cols, layout.frame,
        layout.frame_attr ? layout.frame_attr : layout.attr);
  }
  if (layout.shadow) {
    auto darken = [&](int r, int c) {
      if (OnScreen(r, c)) screen.grid_.at(r, c).attr = kShadowAttr;
    };
    for (int c = left_ + 2; c < left_ + layout.cols + 2; ++c) darken(top_ + layout.rows, c);
    for (int r = top_ + 1; r < top_ + layout.rows; ++r) {
      darken(r, left_ + layout.cols);
      darken(r, left_ + layout.cols + 1);
    }
  }
}

Window::~Window() {
  std::size_t i = 0;
  for (int r = 0; r < save_rows_; ++r) {
    for (int c = 0; c < save_cols_; ++c)
      screen_.grid_.at(save_top_ + r, save_left_ + c) = saved_[i++];
  }
  screen_.cursor_ = saved_cursor_;
}

void Window::Show(int row, int col, std::string_view text, Attr attr) {
  if (row < 1 || row > rows()) return;
  int first = std::max(col, 1);
  int last = std::min(col + static_cast<int>(text.size()) - 1, cols());
  if (first > last) return;
  screen_.Show(ScreenRow(row), ScreenCol(first), text.substr(first - col, last - first + 1), attr);
}

void Window::ShowCentred(int row, int col, int width, std::string_view text, Attr attr) {
  Show(row, col, data::Centre(text, width), attr);
}

void Window::Fill(int row, int col, int rows, int cols, uint8_t ch, Attr attr) {
  int r0 = std::max(row, 1), c0 = std::max(col, 1);
  int r1 = std::min(row + rows - 1, this->rows()), c1 = std::min(col + cols - 1, this->cols());
  if (r0 > r1 || c0 > c1) return;
  screen_.Fill(ScreenRow(r0), ScreenCol(c0), r1 - r0 + 1, c1 - c0 + 1, ch, attr);
}

void Window::Scroll(int row, int col, int rows, int cols, int lines) {
  int r0 = std::max(row, 1), c0 = std::max(col, 1);
  int r1 = std::min(row + rows - 1, this->rows()), c1 = std::min(col + cols - 1, this->cols());
  if (r0 > r1 || c0 > c1) return;
  screen_.Scroll(ScreenRow(r0), ScreenCol(c0), r1 - r0 + 1, c1 - c0 + 1, lines, layout_.attr);
}

void Window::Paint(int row, int col, int cols, Attr attr) {
  if (row < 1 || row > rows()) return;
  int c0 = std::max(col, 1), c1 = std::min(col + cols - 1, this->cols());
  if (c0 > c1) return;
  screen_.Paint(ScreenRow(row), ScreenCol(c0), c1 - c0 + 1, attr);
}

std::string Window::Text(int row, int col, int cols) const {
  if (row < 1 || row > rows()) return {};
  int c0 = std::max(col, 1), c1 = std::min(col + cols - 1, this->cols());
  if (c0 > c1) return {};
  return screen_.Text(top_ + row - 1, left_ + c0 - 1, c1 - c0 + 1);
}

void Window::Box(int row, int col, int rows, int cols, Frame frame, Attr attr) {
  if (frame == Frame::kNone || rows < 2 || cols < 2) return;
  const int f = static_cast<int>(frame);
  const int bottom = row + rows - 1, right = col + cols - 1;
  auto put = [&](int r, int c, uint8_t ch) { Fill(r, c, 1, 1, ch, attr); };
  for (int c = col + 1; c < right; ++c) {
    put(row, c, box::kHorizontal[f]);
    put(bottom, c, box::kHorizontal[f]);
  }
  for (int r = row + 1; r < bottom; ++r) {
    put(r, col, box::kVertical[f]);
    put(r, right, box::kVertical[f]);
  }
  put(row, col, box::kTopLeft[f]);
  put(row, right, box::kTopRight[f]);
  put(bottom, col, box::kBottomLeft[f]);
  put(bottom, right, box::kBottomRight[f]);
}

void Window::HLine(int row, int col, int cols, Frame frame, Attr attr) {
  if (frame == Frame::kNone || cols < 1) return;
  const int f = static_cast<int>(frame);
  const int right = col + cols - 1;
  auto vertical_at = [&](int c) {
    std::string t = Text(row, c, 1);
    return !t.empty() && static_cast<uint8_t>(t[0]) == box::kVertical[f];
  };
  for (int c = col; c <= right; ++c) {
    uint8_t ch = box::kHorizontal[f];
    if (vertical_at(c)) {
      ch = c == col ? box::kTeeRight[f] : c == right ? box::kTeeLeft[f] : box::kCross[f];
    }
    Fill(row, c, 1, 1, ch, attr);
  }
}

void Window::VLine(int row, int col, int rows, Frame frame, Attr attr) {
  if (frame == Frame::kNone || rows < 1) return;
  const int f = static_cast<int>(frame);
  const int bottom = row + rows - 1;
  auto horizontal_at = [&](int r) {
    std::string t = Text(r, col, 1);
    return !t.empty() && static_cast<uint8_t>(t[0]) == box::kHorizontal[f];
  };
  for (int r = row; r <= bottom; ++r) {
    uint8_t ch = box::kVertical[f];
    if (horizontal_at(r)) {
      ch = r == row ? box::kTeeDown[f] : r == bottom ? box::kTeeUp[f] : box::kCross[f];
    }
    Fill(r, col, 1, 1, ch, attr);
  }
}

void Window::Raised(int row, int col, std::string_view text, Attr attr, Attr shadow) {
  const int n = static_cast<int>(text.size());
  Show(row, col, text, attr);
  Fill(row, col + n, 1, 1, box::kLowerHalf, shadow);
  Fill(row + 1, col + 1, 1, n, box::kUpperHalf, shadow);
}

void Window::MarkArea(int row, int col, int width) {
  screen_.set_last_area({ScreenRow(row), ScreenCol(col), width});
}

WindowLayout CentredBox(int rows, int cols, Attr attr) {
  WindowLayout layout;
  layout.rows = rows;
  layout.cols = cols;
  layout.row = (kRows - rows) / 2 + 1;
  layout.col = (kCols - cols) / 2 + 1;
  layout.attr = attr;
  layout.frame = Frame::kDouble;
  layout.shadow = true;
  return layout;
}

}  // namespace ui

#pragma once
// The small lists in windows of their own: the code tables, the actors, the printers and
// the tape batch. Each is a window placed next to what was edited last: an outer frame, a
// box one cell inside it around the title and the list, and the list on a rectangle of
// its own colour, with optional texts, a locator and the next free number.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browse/browse.h"
#include "browse/page_table.h"
#include "data/format.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/screen.h"

namespace browse {

// A small list's window and its first page. Rows and columns are window coordinates.
struct CodeWindow {
  int rows;
  int cols;
  ui::Attr attr;       // the window and its texts
  ui::Attr list_attr;  // the rectangle under the list
  std::string_view title;
  int title_row;
  int title_col;
  int list_row;
  int list_col;
  int list_width;
  int page_size;
  std::string_view help = {};
  // Whether passing the first stop builds the first page (rather than the start).
  bool first_page_on_first_stop = false;
};

// The bar of every small list: white on black.
inline constexpr ui::Attr kCodeListBarAttr = ui::MakeAttr(15, 0);

inline constexpr int kLocatorWidth = 15;

// A list line being built from texts at window columns.
class LineText {
 public:
  explicit LineText(const CodeWindow& w) : first_col_(w.list_col), text_(w.list_width, ' ') {}
  LineText& At(int col, std::string_view text) {
    const std::size_t at = static_cast<std::size_t>(col - first_col_);
    if (at < text_.size()) text_.replace(at, std::min(text.size(), text_.size() - at), text);
    return *this;
  }
  std::string Text() const { return text_; }

 private:
  int first_col_;
  std::string text_;
};

// A small list in a window of its own: its window and list over one key of one file, the
// file's form, and what it adds to the common behaviour (texts, locator, next free
// number, keys). `number` is the file's number field, of type Num, which an add on an
// empty list presets to 1 and the next free number reads; null for a list with neither.
// A `group` keeps the list to some records of the key.
template <typename Rec, typename Num, typename Row>
class CodeList {
 public:
  // REQUIRES: st and w outlive the list.
  CodeList(station::Station& st, const CodeWindow& w, data::File<Rec>& file, data::Key key,
           Num Rec::*number, RowDecl<Rec, Row> rows, station::Procedure station::Catalogue::*form,
           GroupDecl<Rec> group = {})
      : st_(st),
        w_(w),
        file_(file),
        number_(number),
        lines_(w.list_row, w.list_col, w.page_size, w.list_width, w.list_attr),
        pages_(file, key, w.page_size, std::move(rows), lines_, std::move(group)) {
    d_.window.rows = w.rows;
    d_.window.cols = w.cols;
    d_.window.row = 0;  // next to what was edited or drawn last
    d_.window.col = 0;
    d_.window.attr = w.attr;
    d_.window.frame = ui::Frame::kSingle;
    d_.window.help = std::string(w.help);
    d_.draw = [this](ui::Window& win) { Draw(win); };
    d_.bar_attr = kCodeListBarAttr;
    d_.lines = &lines_;
    d_.pages = &pages_;
    d_.file = &file;
    d_.form = [&st, form] { (st.call.*form)(st); };
    if (number != nullptr) d_.preset_empty = [this] { file_.*number_ = 1; };
    d_.first_stop_first_page = w.first_page_on_first_stop;
  }
  CodeList(const CodeList&) = delete;
  CodeList& operator=(const CodeList&) = delete;

  BrowseDecl& decl() { return d_; }
  PageTable<Rec, Row>& pages() { return pages_; }
  // The open window, while the list runs.
  ui::Window* window() { return window_; }

  // A text drawn with the window.
  void AddText(int row, int col, std::string text) {
    texts_.push_back({row, col, std::move(text)});
  }

  // The locator: `label` at row, label_col and the 15-position field at row, field_col.
  // `set_key` puts the key value of a typed text into the buffer.
  void AddLocator(int row, int label_col, std::string label, int field_col,
                  std::function<void(std::string_view)> set_key) {
    AddText(row, label_col, std::move(label));
    d_.locator = LocatorDecl{.row = row,
                             .col = field_col,
                             .width = kLocatorWidth,
                             .picture = data::Picture::Text(kLocatorWidth),
                             .set_key = std::move(set_key)};
  }

  // The next free number after "HIGH:" at row, col, through `picture`: one past the
  // highest number in `number_key`. REQUIRES: the list has a number field. Worked out when the
  // start's page is built, at every Ins, where it becomes the new record's number, and after every
  // add and delete. Afterwards the buffer is clear and `rest_key` stands at its start.
  void AddNextFree(int row, int col, data::Picture picture, data::Key number_key,
                   data::Key rest_key) {
    AddText(row, col, "HIGH: ");
    high_ = {.row = row,
             .col = col + 6,
             .picture = picture,
             .number_key = number_key,
             .rest_key = rest_key};
    d_.preset_ins = [this] {
      WorkOutNextFree();
      file_.*number_ = NumberFor(next_free_);
    };
    d_.after_add_or_delete = [this] { WorkOutNextFree(); };
  }

  void Run() {
    RunBrowse(st_, d_);
    window_ = nullptr;
  }

 private:
  struct Text {
    int row;
    int col;
    std::string text;
  };
  struct High {
    int row = 0;
    int col = 0;
    data::Picture picture = data::Picture::Number(1);
    data::Key number_key{0};
    data::Key rest_key{0};
  };

  void Draw(ui::Window& win) {
    window_ = &win;
    win.Box(2, 2, w_.rows - 2, w_.cols - 2, ui::Frame::kSingle, w_.attr);
    win.Show(w_.title_row, w_.title_col, w_.title);
    for (const Text& t : texts_) win.Show(t.row, t.col, t.text);
    win.Blank(w_.list_row, w_.list_col, w_.page_size, w_.list_width, w_.list_attr);
  }

  void WorkOutNextFree() {
    next_free_ = 1;
    if (file_.Records() > 0) {
      file_.Clear(1);
      if (file_.SetAt(high_.number_key).ok() && file_.Previous().ok())
        next_free_ = int64_t{file_.*number_} + 1;
    }
    file_.Clear();
    (void)file_.Set(high_.rest_key);  // fails only as the reads after it do
    if (window_) window_->Show(high_.row, high_.col, high_.picture.Format(next_free_));
  }

  // A number past the field's range (the highest number taken) leaves the new record
  // without one, for the form to ask, rather than one turned negative.
  static Num NumberFor(int64_t n) {
    return n <= std::numeric_limits<Num>::max() ? static_cast<Num>(n) : Num{0};
  }

  station::Station& st_;
  const CodeWindow& w_;
  data::File<Rec>& file_;
  Num Rec::*number_;
  AreaLines lines_;
  PageTable<Rec, Row> pages_;
  BrowseDecl d_;
  std::vector<Text> texts_;
  High high_;
  int64_t next_free_ = 1;
  ui::Window* window_ = nullptr;
};

}  // namespace browse

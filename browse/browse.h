#pragma once
// The browse procedure that every list of the program runs: a window with three stops
// (a first stop and a pre-list stop that pass at once, then the list), the loop that
// waits on them and acts on the key, Ins / Enter / Del through the file's update form
// with the request protocol, scrolling and paging through the page operations, the
// locator, and select mode for pick lists.
//
// A list is a BrowseDecl: what it shows, its page table, its form, its presets, its
// locator and its extra keys. Everything else is the same for every list.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/page_table.h"
#include "data/format.h"
#include "station/station.h"
#include "ui/fields.h"
#include "ui/screen.h"

namespace browse {

// The list area of a window: N lines of a list width at a window row and column. It
// draws for the page operations once the browse has opened its window.
class AreaLines : public ListLines {
 public:
  AreaLines(int row, int col, int lines, int width, ui::Attr attr)
      : row_(row), col_(col), lines_(lines), width_(width), attr_(attr) {}
  void Attach(ui::Window* window) { window_ = window; }

  int Count() const override { return lines_; }
  void BlankAll() override;
  void Write(int line, std::string_view text) override;
  void ScrollUp() override;
  void ScrollDown() override;

  int row() const { return row_; }
  int col() const { return col_; }
  int width() const { return width_; }
  ui::Attr attr() const { return attr_; }

 private:
  ui::Window* window_ = nullptr;
  int row_, col_, lines_, width_;
  ui::Attr attr_;
};

// The locator of a list: a field that shows what the user types on the list, and the
// key value that the typed text stands for.
struct LocatorDecl {
  int row = 0;  // window coordinates of the field
  int col = 0;
  int width = 0;  // characters it takes
  data::Picture picture = data::Picture::Text(1);
  // Puts the key value searched for into the file's buffer: the located part from the
  // text, the parts after it at their lowest values (and the group, where there is one).
  std::function<void(std::string_view text)> set_key;
};

// An extra key of a list (F2, F3, ...), alerted at every wait.
struct ListKey {
  enum class When {
    kAnyStop,   // acts from whatever stop; the next pass follows
    kThenList,  // acts from whatever stop, then counts as a list key with no action
    kOnList,    // acts on the list stop once the page is known not to be empty
  };
  int key = 0;
  When when = When::kAnyStop;
  // Returns the last key it read (an edit's Enter or Esc), 0 when it read none: that
  // key, not the function key, is the one an empty list then completes with.
  std::function<int()> action;
};

struct BrowseDecl {
  ui::WindowLayout window;
  // Draws the window's texts once it is open.
  std::function<void(ui::Window&)> draw;
  // Runs once the window is drawn, before the first page is built: for what a list must
  // settle over its own window before it can show anything (which printer it lists).
  std::function<void(ui::Window&)> on_open;
  ui::Attr bar_attr = ui::MakeAttr(15, 1);
  // The colour of the lines whose rows warn (RowDecl::warns), off the bar.
  std::optional<ui::Attr> warn_attr;
  AreaLines* lines = nullptr;
  Pages* pages = nullptr;
  data::DataFile* file = nullptr;
  // The file's update form (called with GLO.REQUEST 1, 2 or 3).
  std::function<void()> form;
  // Fields preset in the cleared buffer before the form adds a record: at Ins, and when
  // the list is empty.
  std::function<void()> preset_ins;
  std::function<void()> preset_empty;
  // Whether passing the first stop builds the first page (else it does nothing).
  bool first_stop_first_page = true;
  std::optional<LocatorDecl> locator;
  std::vector<ListKey> keys;
  // Runs after the form has added or changed a record, with the record as written in
  // the buffer, before the page is built around it: for a group that follows it.
  std::function<void()> after_save;
  // Runs before every wait (the record count ...).
  std::function<void()> before_wait;
  // Runs once the page of the start is built, and after every add or delete that the
  // form made, once the page is built again: for what follows the file's records rather
  // than the page (the next free number). Not after a change.
  std::function<void()> after_add_or_delete;
};

// The leading digits of a locator text as a number, blanks before them skipped; 0 when it
// starts with none.
int64_t LeadingNumber(std::string_view text);
// A half-typed locator text read through a date or time picture: the value of its
// longest leading part that reads ("1:3" is 1:03:00, "25" is 2:00:00); 0 when none does.
int64_t ReadTyped(const data::Picture& picture, std::string_view text);

// Runs the browse until the user leaves it. On return GLO.REQUEST is what it was on
// entry, or 0 when the list ran in select mode (GLO.REQUEST 4) and the user picked a
// line with Enter: the picked record is then in the file's buffer and is its current
// record.
void RunBrowse(station::Station& st, const BrowseDecl& decl);

}  // namespace browse

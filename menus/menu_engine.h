#pragma once
// The one menu loop behind every menu window of the program. A menu is a declaration of
// its window, its texts and its items; RunMenu opens it and runs the loop: a first stop
// that leaves on Esc, an optional text entry, a pre-menu stop that goes back one field on
// Esc and on to the menu otherwise, and the bar menu, whose items call their procedures
// through the station's catalogue (or are handed back to the caller).

#include <functional>
#include <string_view>
#include <vector>

#include "data/fixed_string.h"
#include "data/records.h"
#include "station/catalogue.h"
#include "ui/screen.h"

namespace menus {

// A text of the window, optionally underlined by a row of upper half blocks.
struct MenuText {
  int row;
  int col;
  std::string_view text;
  ui::Attr attr;
  ui::Attr underline = 0;  // colour of the half blocks under the text; 0 = none
};

struct MenuItemDef {
  int row;
  int col;
  std::string_view text;
  // The catalogue slot the item calls; null for the item that leaves the menu (Quit).
  station::Procedure station::Catalogue::*calls = nullptr;
};

// A one-line text entry between the first stop and the pre-menu stop.
struct MenuEntry {
  int row;
  int col;
  data::Str<30> data::Globals::*var;
  ui::Attr attr;
};

struct MenuDef {
  ui::WindowLayout window;
  // Frames, boxes and shadows, drawn once when the window opens, before the texts.
  std::function<void(ui::Window&)> art = nullptr;
  std::vector<MenuText> texts = {};
  // Today's date as a short date, refreshed every time the menu is shown again.
  bool date = false;
  int date_row = 0;
  int date_col = 0;
  ui::Attr date_attr = 0;
  const MenuEntry* entry = nullptr;
  std::vector<MenuItemDef> items = {};
  ui::Attr normal = 0;  // 0 = the window's colour
  ui::Attr highlight = 0;
  // What kReturn mode returns when the menu is left without an item taken (Esc from the
  // first stop, Ctrl-Esc): a menu whose last item means "leave" gives that item's number.
  int left = 0;
};

// How a taken item is acted on.
enum class MenuMode {
  kCall,    // call the item's procedure and show the menu again; Quit returns
  kReturn,  // return the item's number at once
};

// Runs the menu until it is left. Returns the number of the item taken in kReturn mode,
// def.left when the menu was left with Esc (from the first stop) or Ctrl-Esc; always 0
// in kCall mode.
int RunMenu(station::Station& st, const MenuDef& def, MenuMode mode = MenuMode::kCall);

// Draws `text` at window row and column with a row of upper half blocks beneath it.
void ShowUnderlined(ui::Window& win, int row, int col, std::string_view text, ui::Attr attr,
                    ui::Attr underline);

}  // namespace menus

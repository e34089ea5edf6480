#include "menus/menu_engine.h"

#include <string>

#include "data/format.h"
#include "station/station.h"
#include "ui/fields.h"

namespace menus {

using station::Station;

void ShowUnderlined(ui::Window& win, int row, int col, std::string_view text, ui::Attr attr,
                    ui::Attr underline) {
  win.Show(row, col, text, attr);
  if (underline != 0) {
    win.Fill(row + 1, col, 1, static_cast<int>(text.size()), ui::box::kUpperHalf, underline);
  }
}

int RunMenu(Station& st, const MenuDef& def, MenuMode mode) {
  ui::Window win(st.screen, def.window);
  st.screen.HideCursor();
  if (def.art) def.art(win);
  for (const MenuText& t : def.texts)
    ShowUnderlined(win, t.row, t.col, t.text, t.attr, t.underline);

  // The item chosen last lives only as long as the window: the highlight starts on the
  // first item.
  data::Str<32> chosen;
  std::vector<ui::MenuItem> items;
  for (const MenuItemDef& item : def.items) {
    items.push_back({item.row, item.col, std::string(item.text)});
  }
  const ui::Attr normal = def.normal != 0 ? def.normal : def.window.attr;

  ui::Fields f(win);
  const int first_stop = f.PassThrough().number();
  if (def.entry != nullptr) {
    f.Entry(def.entry->row, def.entry->col, data::Picture::Text(30), st.GLO.*(def.entry->var), 0,
            def.entry->attr);
  }
  const int pre_menu = f.PassThrough(items.front().row, items.front().col).number();
  ui::MenuField& menu = f.Menu(items, chosen, normal, def.highlight);
  const int menu_stop = menu.number();
  f.Display();

  for (;;) {
    if (def.date) {
      win.Show(def.date_row, def.date_col, data::Picture::ShortDate().Format(data::Today()),
               def.date_attr);
    }
    f.ClearAlerts();
    f.Alert(ui::kCtrlEsc);
    f.Alert(ui::kCtrlEnter);
    f.Accept();
    const int key = f.keycode();
    const int left = mode == MenuMode::kReturn ? def.left : 0;
    if (key == ui::kCtrlEsc) return left;
    if (key == ui::kCtrlEnter) {
      // Complete the whole window: whatever was typed is kept and every field from here
      // on completes as if Enter were pressed, so the menu takes its highlighted item.
      f.Update();
      f.Select(f.field());
      f.StartAutoPass();
      continue;
    }
    const int field = f.field();
    if (field == first_stop) {
      if (key == ui::kEsc) return left;
      // Up or Shift-Tab out of the entry after it end here too: back into the window.
      f.Select(first_stop + 1);
    } else if (field == pre_menu) {
      if (key == ui::kEsc) {
        f.Select(pre_menu - 1);
      } else if (!f.auto_pass()) {
        // Up from the first item arrives here backwards: straight back into the menu.
        f.Select(menu_stop);
      }
    } else if (field == menu_stop) {
      const int n = menu.item();
      if (n < 1 || n > static_cast<int>(def.items.size())) continue;
      if (mode == MenuMode::kReturn) return n;
      const MenuItemDef& item = def.items[n - 1];
      if (item.calls == nullptr) return 0;
      // A window the procedure opens without a position is placed next to this item.
      win.MarkArea(item.row, item.col, static_cast<int>(item.text.size()));
      (st.call.*item.calls)(st);
      if (st.ending) return 0;
      f.Select(menu_stop);
    }
  }
}

}  // namespace menus

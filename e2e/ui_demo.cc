// A small program on the screen services, for the end-to-end scenarios (not the
// product): one window with two entry fields and a list; every key that ends accept is
// named on the status row, so a scenario can tell what arrived. F10 ends normally,
// Ctrl-Q opens the stop box, Esc backing out of the first field is only reported.

#include <cstdio>
#include <string>

#include "data/fixed_string.h"
#include "data/format.h"
#include "ui/fields.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/stop_box.h"
#include "ui/terminal.h"

namespace {

// Turns each key that ends an Accept into a readable status line, so a test reading the pane can
// wait for one exact report. Main opens the terminal, then builds the screen and the help on it;
// Run draws the window, loops on Accept and passes every key it reports through KeyName. Run's
// result becomes the exit status: 0 after F10, 1 after a confirmed stop, while main itself gives 2
// when no terminal opens.
std::string KeyName(int key) {
  switch (key) {
    case 0:
      return "NONE";
    case ui::kEsc:
      return "ESC";
    case ui::kEnter:
      return "ENTER";
    case ui::kBackspace:
      return "BACKSPACE";
    case ui::kTab:
      return "TAB";
    case ui::kShiftTab:
      return "SHIFT-TAB";
    case ui::kLeft:
      return "LEFT";
    case ui::kRight:
      return "RIGHT";
    case ui::kUp:
      return "UP";
    case ui::kDown:
      return "DOWN";
    case ui::kPgUp:
      return "PGUP";
    case ui::kPgDn:
      return "PGDN";
    case ui::kHome:
      return "HOME";
    case ui::kEnd:
      return "END";
    case ui::kIns:
      return "INS";
    case ui::kDel:
      return "DEL";
    case ui::kCtrlEsc:
      return "CTRL-ESC";
    case ui::kCtrlEnter:
      return "CTRL-ENTER";
    case ui::kCtrlPgUp:
      return "CTRL-PGUP";
    case ui::kCtrlPgDn:
      return "CTRL-PGDN";
    case ui::kShiftF1:
      return "SHIFT-F1";
    default:
      break;
  }
  // Counts from kF1, so kF1 + 9 gives "F10".
  if (key >= ui::kF1 && key <= ui::kF12) return "F" + std::to_string(key - ui::kF1 + 1);
  if (ui::IsLiteralKey(key)) return "CODE " + std::to_string(key - ui::kLiteral);
  // The offset is the character itself: kCtrlLetter + 81 gives "CTRL-Q". Offset 0 is left out, as
  // it would put a NUL into the name.
  if (key > ui::kCtrlLetter && key < ui::kCtrlLetter + 128) {
    return std::string("CTRL-") + static_cast<char>(key - ui::kCtrlLetter);
  }
  if (key > ui::kAltChar && key < ui::kAltChar + 256) {
    return std::string("ALT-") + static_cast<char>(key - ui::kAltChar);
  }
  if (ui::IsCharKey(key)) return std::string("'") + static_cast<char>(key) + "'";
  return "KEY " + std::to_string(key);
}

int Run(ui::Screen& screen) {
  constexpr ui::Attr kWindow = ui::MakeAttr(15, 1);
  constexpr ui::Attr kEntry = ui::MakeAttr(0, 7);
  constexpr ui::Attr kStatus = ui::MakeAttr(14, 4);
  ui::WindowLayout layout;
  layout.row = 1;
  layout.col = 1;
  layout.attr = kWindow;
  layout.frame = ui::Frame::kDouble;
  layout.help = "DEMO";
  ui::Window w(screen, layout);
  w.Raised(2, 30, " TAPEDEX UI DEMO ", ui::MakeAttr(14, 4), ui::MakeAttr(0, 1));
  w.Show(5, 4, "Name  :");
  w.Show(7, 4, "Number:");
  w.Show(9, 4, "List  :");
  const char* items[] = {"Item 1", "Item 2", "Item 3", "Item 4", "Item 5"};
  for (int i = 0; i < 5; ++i) w.Show(9 + i, 12, items[i], kEntry);
  w.Show(22, 4, "F10 ends, Ctrl-Q stops, F1 help", ui::MakeAttr(11, 1));

  data::Str<20> name;
  int32_t number = 0;
  ui::Fields f(w);
  // The trailing numbers are what Accept returns for each field; the tests wait for them as "FIELD
  // n", so a field added in between shifts them.
  f.PassThrough(5, 12);                                                     // 1
  f.Entry(5, 12, data::Picture::Text(20), name, 0, kEntry);                 // 2
  f.Entry(7, 12, data::Picture::Number(6), number, 0, kEntry);              // 3
  // Covers rows 9 to 13, where the five items were drawn above; the two must change together.
  ui::ListField& list = f.List(9, 12, 5, 20, kEntry, ui::MakeAttr(15, 4));  // 4
  list.PaintBar();
  f.Display();

  int count = 0;
  for (;;) {
    f.ClearAlerts();
    // int{} gives the braced list the single element type it needs. Enter and Esc are not here:
    // they come back when a field is completed or backed out of.
    for (int key : {int{ui::kCtrlEsc}, int{ui::kCtrlEnter}, int{ui::kF2}, int{ui::kF3},
                    int{ui::kF10}, int{ui::kPgUp}, int{ui::kPgDn}, int{ui::kCtrlPgUp},
                    int{ui::kCtrlPgDn}, ui::CtrlKey('Q')}) {
      f.Alert(key);
    }
    int field = f.Accept();
    int key = f.keycode();
    // Skipped before the count rises, so the first real key is reported as #1.
    if (field == 1 && key == 0) continue;  // the first field passed as the window opens
    if (key == ui::kF10) return 0;
    // When the box returns true the loop goes on, and Ctrl-Q is reported like other keys.
    if (key == ui::CtrlKey('Q') && !ui::StopBox(screen, "Demo stopped by Ctrl-Q")) return 1;
    std::string status = "KEY #" + std::to_string(++count) + ": " + KeyName(key) + "  FIELD " +
                         std::to_string(field) + "  LINE " + std::to_string(list.bar_row());
    // Without this a shorter report would leave the tail of a longer one.
    w.Blank(24, 2, 1, 78, kStatus);
    w.Show(24, 3, status, kStatus);
    // Backing out to the pass-through field would otherwise leave no entry field current; this
    // returns to the name.
    if (field == 1) f.Select(2);
    list.PaintBar();
  }
}

}  // namespace

int main() {
  std::string error;
  std::unique_ptr<ui::Terminal> terminal = ui::Terminal::Open(&error);
  if (terminal == nullptr) {
    std::fprintf(stderr, "ui_demo: %s\n", error.c_str());
    return 2;
  }
  // Declared after the terminal, so it is destroyed before the terminal it refers to.
  ui::Screen screen(*terminal);
  // A relative name: the file is looked for in the directory the program runs in.
  ui::Help help("Kassett.Hlp");
  help.Attach(screen);
  return Run(screen);
}

#include "reports/range_prompts.h"

#include <string>
#include <vector>

#include "data/format.h"
#include "station/station.h"
#include "ui/fields.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace reports {

using station::Station;

namespace {

constexpr ui::Attr kLightGreenOnBlue = ui::MakeAttr(10, 1);
constexpr int kWindowCols = 49;
constexpr int kTitleRow = 4;
constexpr int kTitleCol = 5;
constexpr int kTitleWidth = 40;
constexpr int kPauseCol = 12;
constexpr std::string_view kPausePrompt = "Press Any Key to Continue";
// The help that tells how ranges are entered.
constexpr std::string_view kHelpTopic = "REP_FORM";

constexpr unsigned kLetter = ui::kUpperCase | ui::kLeftJustified | ui::kNumLock;
constexpr unsigned kTapeNumber = ui::kInsertMode | ui::kNumLock;

// One prompt text and the entry field after it, in window coordinates.
struct Prompt {
  std::string_view text;
  int row;
  int text_col;
  int entry_col;
  data::Picture picture;
  ui::Var var;
  unsigned flags;
};

struct RangeWindow {
  int rows;
  int pause_row;
  std::vector<Prompt> prompts;
};

// Runs the window; true when it was finished at the pause or with Ctrl-Enter.
bool RunRangeWindow(Station& st, std::string_view title, const RangeWindow& w) {
  for (const Prompt& p : w.prompts) ui::Var(p.var).Clear();
  ui::Window win(st.screen, {.rows = w.rows,
                             .cols = kWindowCols,
                             .attr = kLightGreenOnBlue,
                             .help = std::string(kHelpTopic)});
  win.Box(1, 2, w.rows, kWindowCols - 2, ui::Frame::kSingle, kLightGreenOnBlue);
  win.Box(2, 4, w.rows - 2, kWindowCols - 6, ui::Frame::kSingle, kLightGreenOnBlue);
  win.ShowCentred(kTitleRow, kTitleCol, kTitleWidth, title, kLightGreenOnBlue);
  for (const Prompt& p : w.prompts) win.Show(p.row, p.text_col, p.text);

  // A lead stop ahead of the entries: Esc out of the first entry arrives there and
  // leaves the window.
  ui::Fields f(win);
  const int lead = f.PassThrough(w.prompts.front().row, w.prompts.front().entry_col).number();
  for (const Prompt& p : w.prompts) f.Entry(p.row, p.entry_col, p.picture, p.var, p.flags);
  const int pause = f.Pause(w.pause_row, kPauseCol, kPausePrompt).number();
  f.Display();

  for (;;) {
    f.ClearAlerts();
    f.Alert(ui::kCtrlEsc);
    f.Alert(ui::kCtrlEnter);
    f.Accept();
    const int key = f.keycode();
    if (st.ending || key == ui::kCtrlEsc) return false;
    if (key == ui::kCtrlEnter) {
      f.Update();
      return true;
    }
    if (f.field() == lead) {
      if (key == ui::kEsc) return false;
      // Up out of the first entry also lands here; left alone, the lead would keep
      // completing backwards without ever reading a key.
      f.Select(lead + 1);
    }
    // Esc or Up at the pause have sent the cursor back to the last entry.
    if (f.field() == pause && key != ui::kEsc && key != ui::kUp) return true;
  }
}

}  // namespace

bool FROM_TO(Station& st, std::string_view title, data::Str<1>& alpha, int32_t& start,
             int32_t& end) {
  const data::Picture number = data::Picture::Number(6);
  const RangeWindow w{
      .rows = 14,
      .pause_row = 11,
      .prompts = {{"Enter Alpha1         :", 6, 10, 34, data::Picture::Text(1), alpha, kLetter},
                  {"Starting Tape Number :", 8, 10, 34, number, start, kTapeNumber},
                  {"Ending   Tape Number :", 9, 10, 34, number, end, kTapeNumber}},
  };
  return RunRangeWindow(st, title, w);
}

bool FROM_TO_AZ(Station& st, std::string_view title, data::Str<1>& start, data::Str<1>& end) {
  const data::Picture letter = data::Picture::Text(1);
  const unsigned flags = kLetter | ui::kInsertMode;
  const RangeWindow w{
      .rows = 13,
      .pause_row = 10,
      .prompts = {{"Title Starting Letter :", 7, 12, 36, letter, start, flags},
                  {"Title Ending   Letter :", 8, 12, 36, letter, end, flags}},
  };
  return RunRangeWindow(st, title, w);
}

}  // namespace reports

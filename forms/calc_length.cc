// The length calculator: a small window with the start time, the end time, the length
// between them and a prompt that takes it.

#include <string>

#include "data/format.h"
#include "forms/update_form.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/fields.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace forms {

using station::Station;

namespace {

using data::Picture;

constexpr ui::Attr kWindowAttr = ui::MakeAttr(15, 5);  // white on magenta
constexpr ui::Attr kRaisedAttr = ui::MakeAttr(0, 3);
constexpr ui::Attr kShadowAttr = ui::MakeAttr(0, 5);
constexpr unsigned kTimeFlags = ui::kInsertMode | ui::kNumLock;

constexpr int kStartField = 1;
constexpr int kEndField = 2;
constexpr int kPromptField = 3;

// end - start + 1 as a 32-bit machine counts: no overflow trap for values that no
// valid time has (a damaged record's start, say).
int32_t LengthBetween(int32_t start, int32_t end) {
  return static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start) + 1u);
}

}  // namespace

int32_t CALCLENGTH(Station& st, int32_t start) {
  ui::Window win(st.screen, forms::FormWindow(12, 39, kWindowAttr));
  win.Raised(2, 13, " CALC LENGTH ", kRaisedAttr, kShadowAttr);
  win.Show(4, 10, "Start Time :");
  win.Show(5, 10, "End   Time :");
  win.Show(7, 10, "Length ==>");

  // The end time outlives the calculator for the rest of the station's run, so that a
  // tape's videos can be timed one after the other against the same end.
  int32_t& end = st.calc_end_time;
  int32_t length = 0;
  ui::Fields fields(win);
  fields.Entry(4, 23, Picture::Time(), start, kTimeFlags);
  fields.Entry(5, 23, Picture::Time(), end, kTimeFlags);
  fields.Pause(9, 8, "Press Any Key to Continue");
  auto work_out = [&] {
    fields.Update(kStartField);
    fields.Update(kEndField);
    length = LengthBetween(start, end);
    win.Show(7, 23, Picture::Time().Format(length));
  };
  fields.Display();
  win.Show(7, 23, Picture::Time().Format(length));

  for (;;) {
    fields.ClearAlerts();
    fields.Alert(ui::kCtrlEnter);
    fields.Alert(ui::kEsc);
    const int n = fields.Accept();
    const int key = fields.keycode();
    if (key == ui::kEsc) return 0;
    if (key == ui::kCtrlEnter) {
      work_out();
      return length;
    }
    if (n == kEndField) {
      work_out();
    } else if (n == kPromptField) {
      if (key == ui::kEnter) return length;
      // Up has taken the cursor back to the end time already.
      if (key != ui::kUp) fields.Select(kStartField);
    }
  }
}

}  // namespace forms

// The videos by tape number and time, one tape letter at a time.

#include "app/catalogue.h"
#include "app/station.h"
#include "browse/browse.h"
#include "browse/video_rows.h"
#include "data/cp437.h"
#include "data/format.h"
#include "ui/fields.h"
#include "ui/keys.h"

namespace app {
namespace {

constexpr ui::Attr kScreenAttr = ui::MakeAttr(0, 7);  // black on light grey
constexpr int kLocatorWidth = 5;
constexpr int kGroupCol = 17;

uint8_t Folded(const data::Str<1>& letter) { return data::Cp437Upper(uint8_t(letter[0])); }

// The letter group shown: the videos whose tape letter is the group letter.
class TapeTimeList {
 public:
  explicit TapeTimeList(Station& st)
      : st_(st),
        lines_(browse::kVideoListRow, browse::kVideoListCol, browse::kVideoPageSize,
               browse::kVideoListWidth, kScreenAttr),
        pages_(st.VID, st.VID.TAPETIME_KEY, browse::kVideoPageSize, browse::TapeTimeRows(st),
               lines_, Group()) {}

  void Run() {
    browse::BrowseDecl d;
    d.window = browse::VideoWindow(kScreenAttr);
    d.draw = [this](ui::Window& w) { Draw(w); };
    d.bar_attr = ui::MakeAttr(15, 0);
    d.lines = &lines_;
    d.pages = &pages_;
    d.file = &st_.VID;
    d.form = [this] { st_.call.UPD_VIDEO(st_); };
    d.preset_ins = d.preset_empty = [this] { st_.VID.ALPHA = letter_; };
    d.first_stop_first_page = true;
    d.locator = browse::LocatorDecl{
        .row = 2,
        .col = 13,
        .width = kLocatorWidth,
        .picture = data::Picture::Number(kLocatorWidth),
        .set_key =
            [this](std::string_view text) {
              st_.VID.ALPHA = letter_;
              st_.VID.TAPENUM = static_cast<int32_t>(browse::LeadingNumber(text));
              st_.VID.DUP = " ";
              st_.VID.TIME = 0;
            },
    };
    d.keys.push_back({.key = ui::kF2, .when = browse::ListKey::When::kAnyStop,
                      .action = [this] { return EditGroupLetter(); }});
    d.before_wait = [this] { ShowCount(); };
    browse::RunBrowse(st_, d);
  }

 private:
  browse::GroupDecl<data::VideoRecord> Group() {
    return {
        .bound = [this](data::VideoRecord& v) { v.ALPHA = letter_; },
        .forward = [this](data::VideoRecord& v) { return Folded(v.ALPHA) <= Folded(letter_); },
        .backward = [this](data::VideoRecord& v) { return Folded(v.ALPHA) >= Folded(letter_); },
    };
  }

  void Draw(ui::Window& w) {
    window_ = &w;
    browse::DrawTitle(w, 28, "Show Video By Tape Time");
    browse::DrawLocatorBox(w, 3, kLocatorWidth);
    browse::DrawStandardHeadings(w);
    w.Show(25, 4, " <F2> ALPHA1=");
    w.Show(25, kGroupCol, letter_.View());
  }

  // The record count of the whole file, whatever the letter.
  void ShowCount() {
    const int64_t count = st_.VID.Records(st_.VID.TAPETIME_KEY);
    window_->Show(25, 35, data::Picture::ZeroFilled(6).Format(count) + " LINES");
  }

  // Edits the letter in place on the bottom line; Esc keeps the old one. The first page
  // of the group follows either way. Returns the key that ended the edit.
  int EditGroupLetter() {
    const data::Str<1> old = letter_;
    ui::Fields edit(*window_);
    edit.Entry(25, kGroupCol, data::Picture::Text(1), letter_, ui::kUpperCase);
    edit.Alert(ui::kEsc);
    edit.Alert(ui::kCtrlEsc);
    edit.Display();
    edit.Accept();
    if (edit.keycode() == ui::kEsc || edit.keycode() == ui::kCtrlEsc) letter_ = old;
    letter_[0] = static_cast<char>(Folded(letter_));
    window_->Show(25, kGroupCol, letter_.View());
    pages_.FirstPage();
    return edit.keycode();
  }

  Station& st_;
  browse::AreaLines lines_;
  browse::PageTable<data::VideoRecord, browse::VideoRow> pages_;
  ui::Window* window_ = nullptr;
  data::Str<1> letter_;
};

}  // namespace

void BY_TAPE_TIME(Station& st) { TapeTimeList(st).Run(); }

}  // namespace app

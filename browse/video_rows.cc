#include "browse/video_rows.h"

#include "data/cp437.h"
#include "data/format.h"
#include "ui/fields.h"

namespace browse {
namespace {

constexpr int kGroupCol = 17;

uint8_t Folded(const data::Str<1>& letter) { return data::Cp437Upper(uint8_t(letter[0])); }

// Writes `text` into `line` from screen column `col` (the line starts at column 2).
void Put(std::string& line, int col, std::string_view text) {
  line.replace(static_cast<std::size_t>(col - 2), text.size(), text);
}

}  // namespace

VideoRow MakeVideoRow(app::Station& st, const data::VideoRecord& v) {
  VideoRow row;
  row.alpha = v.ALPHA;
  row.tapenum = v.TAPENUM;
  row.dup = v.DUP;
  row.time = v.TIME;
  row.location = v.LOCATION;
  row.title = v.TITLE;
  row.year = v.YEAR;
  row.length = v.LENGTH;
  row.ratenum = v.RATENUM;
  row.typenum = v.TYPENUM;
  row.memo_mark = v.DESCRIPTION.Blank() ? ' ' : kMemoMark;
  // The lookups read other files only; the video buffer stays as it was read.
  row.rate_text = app::FILL_RATE(st, v.RATENUM);
  row.type_text = app::FILL_TYPE(st, v.TYPENUM);
  return row;
}

std::string StandardLine(const VideoRow& row) {
  static const data::Picture kTape = data::Picture::ZeroFilled(6);
  static const data::Picture kTime = data::Picture::Time();
  static const data::Picture kYear = data::Picture::Number(4);
  std::string line(78, ' ');
  Put(line, 2, row.alpha.View());
  Put(line, 3, kTape.Format(row.tapenum));
  Put(line, 9, row.dup.View());
  Put(line, 11, kTime.Format(row.time));
  Put(line, 20, row.title.View().substr(0, 32));
  Put(line, 53, row.rate_text.View());
  Put(line, 59, kYear.Format(row.year));
  Put(line, 63, kTime.Format(row.length));
  Put(line, 72, row.type_text.View().substr(0, 6));
  line[79 - 2] = row.memo_mark;
  return line;
}

ui::WindowSpec VideoWindow(ui::Attr attr) {
  ui::WindowSpec layout;
  layout.rows = ui::kRows;
  layout.cols = ui::kCols;
  layout.row = 1;
  layout.col = 1;
  layout.attr = attr;
  layout.frame = ui::Frame::kSingle;
  layout.help = "VIDEO_LK";
  return layout;
}

AreaLines VideoLines(ui::Attr attr) {
  return AreaLines(kVideoListRow, kVideoListCol, kVideoPageSize, kVideoListWidth, attr);
}

BrowseDecl VideoListDecl(app::Station& st, ui::Attr attr, AreaLines& lines, Pages& pages) {
  BrowseDecl d;
  d.window = VideoWindow(attr);
  d.bar_attr = ui::MakeAttr(15, 0);
  d.lines = &lines;
  d.pages = &pages;
  d.file = &st.VID;
  d.form = [&st] { st.call.UPD_VIDEO(st); };
  d.first_stop_first_page = true;
  return d;
}

void DrawTitle(ui::Window& w, int col, std::string_view title) {
  std::string text = " ";
  text += title;
  text += ' ';
  w.Raised(1, col, text, kRaisedAttr, kShadowAttr);
}

int DrawLocatorBox(ui::Window& w, int col, int width) {
  std::string text = " Locator: ";
  text.append(static_cast<std::size_t>(width) + 1, ' ');
  w.Raised(2, col, text, kRaisedAttr, kShadowAttr);
  return col + 10;
}

void DrawStandardHeadings(ui::Window& w) {
  w.Show(2, 79, "M");
  w.Show(3, 79, "E");
  w.Show(4, 79, "M");
  w.Show(4, 3, "Tape #");
  w.Show(4, 13, "Time");
  w.ShowCentred(4, 20, 32, "Title", w.attr());
  w.Show(4, 54, "Rate");
  w.Show(4, 59, "Year");
  w.Show(4, 65, "Length");
  w.Show(4, 73, "TYPE");
}

GroupDecl<data::VideoRecord> LetterGroup::Decl() const {
  return {
      .bound = [this](data::VideoRecord& v) { v.ALPHA = letter_; },
      .forward = [this](data::VideoRecord& v) { return Folded(v.ALPHA) <= Folded(letter_); },
      .backward = [this](data::VideoRecord& v) { return Folded(v.ALPHA) >= Folded(letter_); },
  };
}

void LetterGroup::Draw(ui::Window& w) {
  window_ = &w;
  w.Show(25, 4, " <F2> ALPHA1=");
  w.Show(25, kGroupCol, letter_.View());
}

void LetterGroup::ShowCount(app::Station& st, data::Key key) {
  window_->Show(25, 35, data::Picture::ZeroFilled(6).Format(st.VID.Records(key)) + " LINES");
}

int LetterGroup::Edit() {
  const data::Str<1> old = letter_;
  ui::Fields edit(*window_);
  edit.Entry(25, kGroupCol, data::Picture::Text(1), letter_, ui::kUpperCase);
  edit.Alert(ui::kEsc);
  edit.Alert(ui::kCtrlEsc);
  // Ctrl-Enter completes the whole edit, as it does a window: it takes what was typed.
  edit.Alert(ui::kCtrlEnter);
  edit.Display();
  edit.Accept();
  if (edit.keycode() == ui::kCtrlEnter) edit.Update();
  if (edit.keycode() == ui::kEsc || edit.keycode() == ui::kCtrlEsc) letter_ = old;
  letter_[0] = static_cast<char>(Folded(letter_));
  window_->Show(25, kGroupCol, letter_.View());
  return edit.keycode();
}

RowDecl<data::VideoRecord, VideoRow> TapeTimeRows(app::Station& st) {
  return {
      .make = [&st](const data::VideoRecord& v) { return MakeVideoRow(st, v); },
      .restore =
          [](const VideoRow& row, data::VideoRecord& v) {
            v.ALPHA = row.alpha;
            v.TAPENUM = row.tapenum;
            v.DUP = row.dup;
            v.TIME = row.time;
          },
      .line = StandardLine,
  };
}

}  // namespace browse

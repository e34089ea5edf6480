#include "browse/video_rows.h"

#include <initializer_list>
#include <memory>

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

const data::Picture kTape = data::Picture::ZeroFilled(6);
const data::Picture kTime = data::Picture::Time();
const data::Picture kYear = data::Picture::Number(4);

// A blank line with the tape identifier and the memo mark, which every line shows.
std::string LineOf(const VideoRow& row) {
  std::string line(78, ' ');
  Put(line, 2, row.alpha.View());
  Put(line, 3, kTape.Format(row.tapenum));
  Put(line, 9, row.dup.View());
  line[79 - 2] = row.memo_mark;
  return line;
}

struct Heading {
  int col;
  std::string_view text;
};

// Headings on row 4, the title centred over its columns, and the memo column's MEM.
void DrawHeadings(ui::Window& w, std::initializer_list<Heading> headings, int title_col,
                  int title_width, bool memo) {
  for (const Heading& h : headings) w.Show(4, h.col, h.text);
  w.ShowCentred(4, title_col, title_width, "Title", w.attr());
  if (!memo) return;
  w.Show(2, 79, "M");
  w.Show(3, 79, "E");
  w.Show(4, 79, "M");
}

int BackgroundOf(ui::Attr attr) { return (attr >> 4) & 7; }

template <typename V>
auto& StarOf(V& v, int slot) {
  switch (slot) {
    case 2:
      return v.STAR2;
    case 3:
      return v.STAR3;
    case 4:
      return v.STAR4;
    default:
      return v.STAR1;
  }
}

}  // namespace

int16_t& StarField(data::VideoRecord& v, int slot) { return StarOf(v, slot); }
int16_t StarField(const data::VideoRecord& v, int slot) { return StarOf(v, slot); }

data::Key StarKey(int slot) {
  switch (slot) {
    case 2:
      return data::VideoRecord::STAR2_KEY;
    case 3:
      return data::VideoRecord::STAR3_KEY;
    case 4:
      return data::VideoRecord::STAR4_KEY;
    default:
      return data::VideoRecord::STAR1_KEY;
  }
}

namespace {

// A row of the record, its texts looked up through `lookups`.
template <typename Lookups>
VideoRow MakeRow(station::Station& st, Lookups& lookups, const data::VideoRecord& v,
                 int star_slot) {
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
  row.rate_text = lookups.Rate(v.RATENUM);
  if (star_slot == 0) {
    row.type_text = lookups.Type(v.TYPENUM);
    return row;
  }
  row.star = StarField(v, star_slot);
  row.star_name = lookups.Actor(row.star);
  // The age counts from the actor the lookup has just read; without a valid birth date
  // the birth year counts as 0.
  const auto birth = data::DateOfDay(st.ACT.BIRTH);
  row.age = int32_t{v.YEAR} - (birth ? birth->year : 0);
  return row;
}

// The lookups called one by one, each a read of its table.
struct Direct {
  station::Station& st;
  std::string Rate(uint8_t code) { return st.call.FILL_RATE(st, code); }
  std::string Type(int16_t code) { return st.call.FILL_TYPE(st, code); }
  std::string Actor(int16_t number) { return st.call.FILL_ACTORS(st, number); }
};

}  // namespace

VideoRow MakeVideoRow(station::Station& st, const data::VideoRecord& v, int star_slot) {
  Direct direct{st};
  return MakeRow(st, direct, v, star_slot);
}

VideoRow MakeVideoRow(station::Station& st, station::CodeTexts& codes, const data::VideoRecord& v,
                      int star_slot) {
  return MakeRow(st, codes, v, star_slot);
}

std::string StandardLine(const VideoRow& row) {
  std::string line = LineOf(row);
  Put(line, 11, kTime.Format(row.time));
  Put(line, 20, row.title.View().substr(0, 32));
  Put(line, 53, row.rate_text.View());
  Put(line, 59, kYear.Format(row.year));
  Put(line, 63, kTime.Format(row.length));
  Put(line, 72, row.type_text.View().substr(0, 6));
  return line;
}

std::string TapeLocationLine(const VideoRow& row) {
  std::string line = LineOf(row);
  Put(line, 11, data::Picture::Number(5).Format(row.location));
  Put(line, 17, row.title.View().substr(0, 35));
  Put(line, 53, row.rate_text.View());
  Put(line, 59, kYear.Format(row.year));
  Put(line, 63, kTime.Format(row.length));
  Put(line, 72, row.type_text.View().substr(0, 6));
  return line;
}

std::string StarLine(const VideoRow& row) {
  std::string line = LineOf(row);
  Put(line, 10, kTime.Format(row.time));
  Put(line, 19, row.title.View().substr(0, 29));
  Put(line, 49, row.rate_text.View());
  Put(line, 55, kYear.Format(row.year));
  Put(line, 60, data::Picture::Number(3).Format(row.age));
  Put(line, 64, row.star_name.View());
  return line;
}

ui::WindowLayout VideoWindow(ui::Attr attr) {
  ui::WindowLayout layout;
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

namespace {

// F4 lends the bar's video's tape or takes it back; F5 lists the tapes out. The page is
// built again after either, from its first line: its rows show nothing of the loans.
void AddLoanKeys(station::Station& st, Pages& pages, BrowseDecl* d) {
  d->keys.push_back({.key = ui::kF4, .when = ListKey::When::kOnList, .action = [&st, &pages] {
                       if (pages.GetRecord()) st.call.LEND_TAPE(st);
                       pages.SamePage();
                       return 0;
                     }});
  d->keys.push_back({.key = ui::kF5, .when = ListKey::When::kOnList, .action = [&st, &pages] {
                       st.call.LOANS_OUT(st);
                       pages.SamePage();
                       return 0;
                     }});
}

}  // namespace

BrowseDecl VideoListDecl(station::Station& st, ui::Attr attr, AreaLines& lines, Pages& pages) {
  BrowseDecl d;
  d.window = VideoWindow(attr);
  // White on black, or black on light grey where the screen itself is black.
  d.bar_attr = BackgroundOf(attr) == 0 ? ui::MakeAttr(0, 7) : ui::MakeAttr(15, 0);
  d.lines = &lines;
  d.pages = &pages;
  d.file = &st.VID;
  d.form = [&st] { st.call.UPD_VIDEO(st); };
  d.first_stop_first_page = true;
  AddLoanKeys(st, pages, &d);
  return d;
}

// Black on cyan, except on a cyan screen, where the box would not stand out.
ui::Attr RaisedAttr(ui::Attr window) {
  return BackgroundOf(window) == 3 ? ui::MakeAttr(0, 7) : ui::MakeAttr(0, 3);
}

// A black shadow, dark grey on a black screen.
ui::Attr ShadowAttr(ui::Attr window) {
  const int bg = BackgroundOf(window);
  return ui::MakeAttr(bg == 0 ? 8 : 0, bg);
}

void DrawTitle(ui::Window& w, int col, std::string_view title) {
  std::string text = " ";
  text += title;
  text += ' ';
  w.Raised(1, col, text, RaisedAttr(w.attr()), ShadowAttr(w.attr()));
}

int DrawLocatorBox(ui::Window& w, int col, int width) {
  std::string text = " Locator: ";
  text.append(static_cast<std::size_t>(width) + 1, ' ');
  w.Raised(2, col, text, RaisedAttr(w.attr()), ShadowAttr(w.attr()));
  return col + 10;
}

void DrawStandardHeadings(ui::Window& w) {
  DrawHeadings(
      w, {{3, "Tape #"}, {13, "Time"}, {54, "Rate"}, {59, "Year"}, {65, "Length"}, {73, "TYPE"}},
      20, 32, /*memo=*/true);
}

void DrawTapeLocationHeadings(ui::Window& w) {
  DrawHeadings(
      w, {{3, "Tape #"}, {12, "Loc"}, {53, "Rate"}, {59, "Year"}, {65, "Length"}, {73, "TYPE"}}, 17,
      35, /*memo=*/true);
}

void DrawStarHeadings(ui::Window& w) {
  DrawHeadings(w, {{3, "Tape #"}, {12, "Time"}, {50, "Rate"}, {55, "Year"}, {60, "Age"}}, 19, 29,
               /*memo=*/false);
  w.ShowCentred(4, 64, 15, "Star", w.attr());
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

void LetterGroup::ShowCount(station::Station& st) {
  window_->Show(25, 35, data::Picture::ZeroFilled(6).Format(st.VID.RecentRecords()) + " LINES");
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

void LetterGroup::StartIn(data::File<data::VideoRecord>& file, data::Key key) {
  file.Clear(-1);
  file.ALPHA = " ";
  const bool blank_holds_videos =
      file.SetAt(key).ok() && file.Next().ok() && Folded(file.ALPHA) == ' ';
  if (!blank_holds_videos && file.Set(key).ok() && file.Next().ok()) Follow(file.ALPHA);
  file.Clear();
}

void LetterGroup::Follow(const data::Str<1>& letter) {
  letter_[0] = static_cast<char>(Folded(letter));
  if (window_) window_->Show(25, kGroupCol, letter_.View());
}

RowDecl<data::VideoRecord, VideoRow> VideoRows(station::Station& st,
                                               std::string (*line)(const VideoRow&),
                                               const int* star_slot) {
  auto codes = std::make_shared<station::CodeTexts>(st);
  return {
      .make =
          [&st, codes, star_slot](const data::VideoRecord& v) {
            return MakeVideoRow(st, *codes, v, star_slot ? *star_slot : 0);
          },
      .restore =
          [star_slot](const VideoRow& row, data::VideoRecord& v) {
            v.ALPHA = row.alpha;
            v.TAPENUM = row.tapenum;
            v.DUP = row.dup;
            v.TIME = row.time;
            v.LOCATION = row.location;
            v.TITLE = row.title;
            v.LENGTH = row.length;
            v.YEAR = row.year;
            v.RATENUM = row.ratenum;
            v.TYPENUM = row.typenum;
            if (star_slot) StarField(v, *star_slot) = row.star;
          },
      .line = line,
      .settle = [codes] { codes->Settle(); },
  };
}

RowDecl<data::VideoRecord, VideoRow> TapeTimeRows(station::Station& st) {
  return VideoRows(st, StandardLine);
}

}  // namespace browse

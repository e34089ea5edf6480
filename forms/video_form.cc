// The update form of the videos. The coded fields (type, rating, speed, colour, status)
// show and take their codes by description: each has its code table's pick list behind
// it, opened with F2 or by completing the field while its text is blank, and only a pick
// changes the number. The four stars show the actors' names, with the actor list behind
// F2; blanking a name removes the star. F2 on the length opens the length calculator.

#include <array>
#include <string>
#include <string_view>

#include "data/fixed_string.h"
#include "data/format.h"
#include "data/loans.h"
#include "data/records.h"
#include "forms/update_form.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/fields.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace forms {

using station::Catalogue;
using station::Procedure;
using station::Station;

namespace {

using data::Picture;

constexpr ui::Attr kWindowAttr = ui::MakeAttr(15, 0);  // white on black
constexpr ui::Attr kRaisedAttr = ui::MakeAttr(0, 3);
constexpr ui::Attr kShadowAttr = ui::MakeAttr(8, 0);

constexpr unsigned kTapePart = ui::kUpperCase | ui::kLeftJustified | ui::kInsertMode | ui::kNumLock;
constexpr unsigned kNumber = ui::kInsertMode | ui::kNumLock;
constexpr unsigned kCodeText = ui::kUpperCase | ui::kLeftJustified | ui::kNumLock;

// The texts the form shows for the record's codes and stars; typing into them changes
// nothing in the record.
struct CodeTexts {
  data::Str<15> type;
  data::Str<5> rate;
  data::Str<2> speed;
  data::Str<3> color;
  data::Str<4> status;
  std::array<data::Str<31>, 4> stars;
};

// Opens a pick list with GLO.REQUEST 4 and puts the caller's request back; true when
// the user picked a record, which is then in the table's buffer.
bool Pick(Station& st, Procedure Catalogue::*list) {
  const int16_t saved = st.GLO.REQUEST;
  st.GLO.REQUEST = data::kSelect;
  (st.call.*list)(st);
  const bool picked = st.GLO.REQUEST == data::kNoRequest;
  st.GLO.REQUEST = saved;
  return picked;
}

bool AllBlank(std::string_view text) { return text.find_first_not_of(' ') == text.npos; }

// A coded field: its pick list, the number taken from a picked record, and the text
// filled again from the number.
struct Coded {
  Procedure Catalogue::*list;
  void (*take)(Station&);
  void (*fill)(Station&, CodeTexts&);
};

// A blank text cannot be passed forward without a pick; a filled one is passed, and what
// was typed over it stays on the screen only until the text is filled again.
FormHook CodedHook(Coded coded, CodeTexts& texts, ui::Var text) {
  return [coded, &texts, text](Form& f) {
    if (!AllBlank(text.Text()) && f.key() != ui::kF2) return;
    Station& st = f.station();
    if (!Pick(st, coded.list)) {
      f.Stay();
      return;
    }
    coded.take(st);
    coded.fill(st, texts);
    f.Display(f.field());
  };
}

void FillType(Station& st, CodeTexts& t) {
  t.type = data::Centre(FILL_TYPE(st, st.VID.TYPENUM), 15);
}
void FillRate(Station& st, CodeTexts& t) { t.rate = FILL_RATE(st, st.VID.RATENUM); }
void FillSpeed(Station& st, CodeTexts& t) { t.speed = FILL_SPEED(st, st.VID.SPEEDNUM); }
void FillColor(Station& st, CodeTexts& t) { t.color = FILL_COLOR(st, st.VID.COLORNUM); }
void FillStatus(Station& st, CodeTexts& t) { t.status = FILL_STAT(st, st.VID.STATUSNUM); }

constexpr Coded kType{&Catalogue::GET_TYPE, [](Station& st) { st.VID.TYPENUM = st.TYP.TYPENUM; },
                      FillType};
constexpr Coded kRate{&Catalogue::GET_RATE, [](Station& st) { st.VID.RATENUM = st.RAT.RATENUM; },
                      FillRate};
constexpr Coded kSpeed{&Catalogue::ENT_SPEED,
                       [](Station& st) { st.VID.SPEEDNUM = st.SPE.SPEEDNUM; }, FillSpeed};
constexpr Coded kColor{&Catalogue::GET_COLOR,
                       [](Station& st) { st.VID.COLORNUM = st.COL.COLORNUM; }, FillColor};
constexpr Coded kStatus{&Catalogue::ENT_STATUS,
                        [](Station& st) { st.VID.STATUSNUM = st.STA.STATUSNUM; }, FillStatus};

// F2 asks the actor list (a pick replaces the star, anything else keeps it); a name
// blanked and completed removes the star, and stays blank until the form is shown again.
FormHook StarHook(int16_t& star, data::Str<31>& name) {
  return [&star, &name](Form& f) {
    Station& st = f.station();
    if (f.key() == ui::kF2) {
      if (Pick(st, &Catalogue::GET_ACTORS)) star = st.ACT.ACTORSNUM;
      name = FILL_ACTORS(st, star);
      f.Display(f.field());
    } else if (name.Blank()) {
      star = 0;
    }
  };
}

// F2 works the length out from the time position in the record, not from what may have
// been typed there; leaving the calculator with Esc keeps the length.
void LengthHook(Form& f) {
  if (f.key() != ui::kF2) return;
  Station& st = f.station();
  if (const int32_t length = CALCLENGTH(st, st.VID.TIME); length != 0) {
    st.VID.LENGTH = length;
    f.Display(f.field());
  }
}

void FillTexts(Station& st, CodeTexts& t) {
  FillType(st, t);
  FillRate(st, t);
  FillSpeed(st, t);
  FillColor(st, t);
  FillStatus(st, t);
  const int16_t stars[] = {st.VID.STAR1, st.VID.STAR2, st.VID.STAR3, st.VID.STAR4};
  for (int i = 0; i < 4; ++i) t.stars[i] = FILL_ACTORS(st, stars[i]);
}

// The title, the frame with the rules between the boxes of the fields, and the message
// box. The rules join each other and the frame where they meet.
void DrawVideoWindow(ui::Window& w) {
  constexpr auto kSingle = ui::Frame::kSingle;
  const ui::Attr a = w.attr();
  w.Raised(1, 36, "  Video  ", kRaisedAttr, kShadowAttr);
  w.Box(3, 1, 16, 80, kSingle, a);
  for (int row : {7, 9, 14, 16}) w.HLine(row, 1, 80, kSingle, a);
  w.HLine(5, 22, 59, kSingle, a);
  for (int col : {42, 56}) w.VLine(3, col, 3, kSingle, a);      // row 4
  for (int col : {37, 50, 64}) w.VLine(5, col, 3, kSingle, a);  // row 6
  w.VLine(3, 22, 5, kSingle, a);                                // rows 4 to 6
  w.Fill(5, 22, 1, 1, ui::box::kTeeRight[1], a);                // the row-5 rule starts here
  w.VLine(14, 41, 5, kSingle, a);                               // rows 15 to 17
  w.Raised(19, 25, std::string(32, ' '), kRaisedAttr, kShadowAttr);
}

// When the video's tape is out, the loan on the window's last row, below the message
// box: who has it, since when, and when it is due.
void ShowLoan(Station& st, ui::Window& w) {
  data::LoanBook book(st.collection, st);
  if (!book.FindOut(data::TapeOf(st.VID)).ok()) return;
  const data::LoanRecord loan = st.LOA.Buffer();
  const std::string who = book.FindBorrower(loan.BORRNUM).ok() ? data::BorrowerName(st.BOR) : "?";
  auto date = [](int32_t day) {
    const std::string text = Picture::LongDate().Format(day);
    return text.substr(text[0] == ' ' ? 1 : 0);
  };
  std::string line = "OUT: lent to " + who + " since " + date(loan.LENT);
  if (loan.DUE != 0) line += ", due " + date(loan.DUE);
  line.resize(76, ' ');
  w.Show(20, 3, line);
}

}  // namespace

void UPD_VIDEO(Station& st) {
  auto& vid = st.VID;
  CodeTexts texts;
  auto coded = [&texts](int row, int col, Picture picture, ui::Var text, const Coded& c) {
    return EntryAt(row, col, picture, text, kCodeText).Then(CodedHook(c, texts, text));
  };
  auto star = [&texts](int row, int col, int i, int16_t& number) {
    return EntryAt(row, col, Picture::Text(31), texts.stars[i], kCodeText)
        .Then(StarHook(number, texts.stars[i]));
  };

  forms::FormDecl d;
  d.window = forms::FormWindow(20, 80, kWindowAttr, "VIDEO_FR");
  d.draw = [&st](ui::Window& w) {
    DrawVideoWindow(w);
    ShowLoan(st, w);
  };
  d.message_at = {19, 26};
  d.message_attr = kRaisedAttr;
  d.file = forms::OnFile(vid, "VIDEO");
  d.lead_at = {2, 31};
  d.completion_at = {19, 60};
  d.confirm_at = {2, 15};
  d.keys = {ui::kF2};
  d.fill_texts = [&texts](Form& f) { FillTexts(f.station(), texts); };
  d.fields = {
      EntryAt(4, 14, Picture::Text(1), vid.ALPHA, kTapePart).Labelled(" Tape   # : ", 2),
      EntryAt(4, 15, Picture::Number(6), vid.TAPENUM, ui::kRequired | kNumber),
      EntryAt(4, 21, Picture::Text(1), vid.DUP, kTapePart),
      EntryAt(5, 14, Picture::Time(), vid.TIME, kNumber).Labelled(" Time Pos : ", 2),
      EntryAt(6, 14, Picture::Number(5), vid.LOCATION, kNumber).Labelled("Location :", 3),
      EntryAt(8, 11, Picture::Text(68), vid.TITLE,
              ui::kRequired | ui::kLeftJustified | ui::kNumLock)
          .Labelled("Title :", 3),
      EntryAt(4, 33, Picture::Time(), vid.LENGTH, kNumber)
          .Labelled("Length :", 24)
          .Then(LengthHook),
      EntryAt(4, 51, Picture::Number(4), vid.YEAR, kNumber).Labelled("Year :", 44),
      coded(4, 65, Picture::Text(15), texts.type, kType).Labelled("Type :", 58),
      coded(6, 32, Picture::Text(5), texts.rate, kRate).Labelled("Rating :", 23),
      coded(6, 47, Picture::Text(2), texts.speed, kSpeed).Labelled("Speed :", 39),
      coded(6, 60, Picture::Text(3), texts.color, kColor).Labelled("Color :", 52),
      coded(6, 75, Picture::Text(4), texts.status, kStatus).Labelled("Status :", 66),
      forms::MemoAt(10, 14, 4, 66, vid.DESCRIPTION, ui::kInsertMode).Labelled("Description", 2),
      star(15, 9, 0, vid.STAR1).Labelled("Star1:", 2),
      star(15, 49, 1, vid.STAR2).Labelled("Star2:", 42),
      star(17, 9, 2, vid.STAR3).Labelled("Star3:", 2),
      star(17, 49, 3, vid.STAR4).Labelled("Star4:", 42),
  };
  forms::RunUpdateForm(st, d);
}

}  // namespace forms

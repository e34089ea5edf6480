// The video form: its window, the coded fields with their pick lists, the stars, the
// length calculator, Ctrl-Enter over the pick lists, and the message line during an
// automatic pass.

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "data/files.h"
#include "data/format.h"
#include "gtest/gtest.h"
#include "station/catalogue.h"
#include "tests/forms/form_fixture.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace forms {
namespace {

using station::Catalogue;
using station::Procedure;
using station::Station;

using namespace ui;  // key codes

using Place = std::pair<int, int>;  // window row and column

// Where the fields stand in the window.
constexpr Place kTapeLetter{4, 14};
constexpr Place kTapeNumber{4, 15};
constexpr Place kLength{4, 33};
constexpr Place kType{4, 65};
constexpr Place kTitle{8, 11};
constexpr Place kRating{6, 32};
constexpr Place kSpeed{6, 47};
constexpr Place kMemo{10, 14};
constexpr Place kStar1{15, 9};
constexpr Place kStar2{15, 49};
constexpr Place kMessage{19, 26};

int32_t Time(int h, int m, int s = 0) { return data::TimeValue(h, m, s).value(); }

class VideoFormTest : public testing::FormTest {
 protected:
  // The form is opened from a list line, as a browse opens it: the window then stands on
  // screen rows 3 to 22 across the whole width, so window row r, column c is screen row
  // r + 2, column c.
  static constexpr ui::Area kListLine{10, 2, 78};

  void SetUp() override {
    FormTest::SetUp();
    ASSERT_TRUE(st().VID.Create().ok());
    ASSERT_TRUE(st().VID.Share().ok());
    Add(st().TYP, [](auto& r) { r.TYPENUM = 3, r.TYPEDESC = "DRAMA"; });
    Add(st().TYP, [](auto& r) { r.TYPENUM = 7, r.TYPEDESC = "COMEDY"; });
    Add(st().RAT, [](auto& r) { r.RATENUM = 1, r.RATEDESC = "G"; });
    Add(st().RAT, [](auto& r) { r.RATENUM = 2, r.RATEDESC = "PG"; });
    Add(st().RAT, [](auto& r) { r.RATENUM = 3, r.RATEDESC = "R"; });
    Add(st().SPE, [](auto& r) { r.SPEEDNUM = 1, r.SPEEDDESC = "SP"; });
    Add(st().SPE, [](auto& r) { r.SPEEDNUM = 3, r.SPEEDDESC = "EP"; });
    Add(st().COL, [](auto& r) { r.COLORNUM = 1, r.COLORDESC = "COL"; });
    Add(st().COL, [](auto& r) { r.COLORNUM = 2, r.COLORDESC = "B/W"; });
    Add(st().STA, [](auto& r) { r.STATUSNUM = 1, r.STATUSDESC = "HOME"; });
    Add(st().STA, [](auto& r) { r.STATUSNUM = 2, r.STATUSDESC = "LENT"; });
    Add(st().ACT, [](auto& r) { r.ACTORSNUM = 1, r.LASTN = "SMITH", r.FIRSTN = "JOHN"; });
    Add(st().ACT, [](auto& r) { r.ACTORSNUM = 2, r.LASTN = "DOE", r.FIRSTN = "JANE"; });
  }

  // A video with every field filled; star 2 is none, star 3 an actor that does not exist.
  data::RecNo AddVideo() {
    return Add(st().VID, [](data::VideoRecord& v) {
      v.ALPHA = "A", v.TAPENUM = 12, v.DUP = "B";
      v.TIME = Time(1, 0), v.LOCATION = 345;
      v.TITLE = "The Third Man";
      v.LENGTH = Time(1, 44), v.YEAR = 1949;
      v.TYPENUM = 3, v.RATENUM = 2, v.SPEEDNUM = 1, v.COLORNUM = 2, v.STATUSNUM = 1;
      v.STAR1 = 1, v.STAR2 = 0, v.STAR3 = 99, v.STAR4 = 2;
      v.DESCRIPTION = std::string("Vienna after the war") + std::string(46, ' ') + "zither";
    });
  }
  data::VideoRecord Stored(data::RecNo recno) {
    st().VID.Clear();
    EXPECT_TRUE(st().VID.Get(recno).ok());
    return st().VID.Buffer();
  }

  void OpenAdd() {
    AskAdd(st().VID);
    st().screen.set_last_area(kListLine);
  }
  void OpenChange(data::RecNo recno) {
    AskChange(st().VID, recno);
    st().screen.set_last_area(kListLine);
  }

  // The screen as it stands now (also while a pick list runs, with no key awaited).
  std::string At(int row, int col, int length) const {
    return st_->screen.Text(row + 2, col, length);
  }
  std::string At(Place p, int length) const { return At(p.first, p.second, length); }
  std::string Message() const { return At(kMessage, 30); }
  Place CursorAt() const { return {backend_->cursor().row - 2, backend_->cursor().col}; }

  // Enter through `n` fields.
  void Next(int n) {
    for (int i = 0; i < n; ++i) keys().PushKey(kEnter);
  }
  // From the first data field of a filled record to star 1: the fields up to the
  // description, then Tab out of the description.
  void ToStar1() {
    Next(13);
    Press({kTab});
  }

  // Puts a pick list into `slot` that notes its name, the request it was called with and
  // the form's message line, then picks what `pick` puts into the table's buffer (or,
  // without `pick`, is left without a pick).
  void FakeList(Procedure Catalogue::*slot, const std::string& name,
                const std::function<void(Station&)>& pick = nullptr) {
    st().call.*slot = [this, name, pick](Station& st) {
      calls_.push_back(name);
      requests_.push_back(st.GLO.REQUEST);
      lines_.push_back(Message());
      if (pick) {
        pick(st);
        st.GLO.REQUEST = 0;
      }
    };
  }
  static auto PickType(int16_t n) {
    return [n](Station& st) { st.TYP.TYPENUM = n; };
  }
  static auto PickRate(uint8_t n) {
    return [n](Station& st) { st.RAT.RATENUM = n; };
  }
  static auto PickActor(int16_t n) {
    return [n](Station& st) { st.ACT.ACTORSNUM = n; };
  }

  std::vector<int> requests_;
  std::vector<std::string> lines_;  // the message line as each list opened
};

// ---- The window ---------------------------------------------------------------------

TEST_F(VideoFormTest, TheWindowShowsTheRecordWithItsCodeTextsAndStarNames) {
  const data::RecNo recno = AddVideo();
  std::vector<std::string> topics;
  st().screen.help_handler = [&](Screen&, std::string_view topic) { topics.emplace_back(topic); };
  OpenChange(recno);
  struct Shown {
    int row, col;
    std::string text;
  };
  const std::vector<Shown> expected = {
      {1, 36, "  Video  "},
      {4, 2, " Tape   # : A    12B"},
      {4, 24, "Length :  1:44:00"},
      {4, 44, "Year : 1949"},
      {4, 58, "Type :      DRAMA     "},
      {5, 2, " Time Pos :  1:00:00"},
      {6, 3, "Location :   345"},
      {6, 23, "Rating :   PG "},
      {6, 39, "Speed : SP"},
      {6, 52, "Color : B/W"},
      {6, 66, "Status : HOME"},
      {8, 3, "Title : The Third Man "},
      {10, 2, "Description Vienna after the war "},
      {11, 14, "zither "},
      {15, 2, "Star1: SMITH,JOHN "},
      {15, 42, "Star2: , "},
      {17, 2, "Star3: , "},
      {17, 42, "Star4: DOE,JANE "},
      {19, 25, " " + data::Centre("Record will be Changed", 30) + " "},
  };
  std::vector<std::string> shown;
  std::vector<uint8_t> marks;
  Attr window_attr = 0;
  Look([&] {
    for (const Shown& s : expected) {
      shown.push_back(At(s.row, s.col, static_cast<int>(s.text.size())));
    }
    // The raised title, the frame and where the rules meet it and each other.
    const std::vector<Place> cells = {{1, 45},  {2, 37}, {2, 45},  {3, 1},  {3, 80}, {18, 1},
                                      {18, 80}, {7, 1},  {7, 80},  {5, 22}, {3, 22}, {5, 42},
                                      {5, 37},  {7, 64}, {16, 41}, {20, 57}};
    for (Place p : cells) marks.push_back(static_cast<uint8_t>(At(p, 1)[0]));
    window_attr = backend_->AttrAt(2 + 12, 40);
  });
  Press({kF1});
  Look([&] { EXPECT_EQ(CursorAt(), kTapeLetter); });
  Press({kEsc});
  UPD_VIDEO(st());

  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shown[i], expected[i].text) << "row " << expected[i].row;
  }
  const std::vector<uint8_t> expected_marks = {220, 223, 223, 218, 191, 192, 217, 195,
                                               180, 195, 194, 193, 194, 193, 197, 223};
  EXPECT_EQ(marks, expected_marks);
  EXPECT_EQ(window_attr, MakeAttr(15, 0));
  EXPECT_EQ(topics, std::vector<std::string>{"VIDEO_FR"});
  EXPECT_EQ(st().GLO.REQUEST, data::kChange);
  EXPECT_FALSE(keys().ran_dry());
}

// ---- Coded fields -------------------------------------------------------------------

// A new video: each blank code opens its list as it is completed, and a pick stores the
// number and shows its text; the stars show "," until an actor is picked.
TEST_F(VideoFormTest, AddingAVideoPicksEachCodeFromItsList) {
  FakeList(&Catalogue::GET_TYPE, "GET_TYPE", PickType(7));
  FakeList(&Catalogue::GET_RATE, "GET_RATE", PickRate(1));
  FakeList(&Catalogue::ENT_SPEED, "ENT_SPEED", [](Station& st) { st.SPE.SPEEDNUM = 3; });
  FakeList(&Catalogue::GET_COLOR, "GET_COLOR", [](Station& st) { st.COL.COLORNUM = 1; });
  FakeList(&Catalogue::ENT_STATUS, "ENT_STATUS", [](Station& st) { st.STA.STATUSNUM = 2; });
  FakeList(&Catalogue::GET_ACTORS, "GET_ACTORS", PickActor(2));
  OpenAdd();
  std::vector<std::string> blank_texts, picked_texts, stars;
  Look([&] {
    for (auto [p, n] : std::vector<std::pair<Place, int>>{{kType, 15}, {kRating, 5}}) {
      blank_texts.push_back(At(p, n));
    }
  });
  Type("a");
  Press({kEnter});
  Type("12");
  Next(2);  // the number and the empty suffix
  Type("1:00");
  Press({kEnter});
  Type("7");
  Press({kEnter});
  Type("Casablanca");
  Next(2);  // the title and the empty length
  Type("1942");
  Press({kEnter});
  Next(5);  // type, rating, speed, colour, status: each a pick
  Look([&] {
    picked_texts = {At(kType, 15), At(kRating, 5), At(kSpeed, 2), At(6, 60, 3), At(6, 75, 4)};
    stars = {At(kStar1, 31), At(kStar2, 31)};
    EXPECT_EQ(CursorAt(), kMemo);
    EXPECT_EQ(st().GLO.REQUEST, data::kAdd) << "the form's request is back after each list";
  });
  Type("Play it again");
  Press({kTab, kF2});
  Look([&] { stars.push_back(At(kStar1, 31)); });
  Next(3);
  UPD_VIDEO(st());

  EXPECT_EQ(blank_texts, (std::vector<std::string>{std::string(15, ' '), "     "}));
  const std::vector<std::string> lists = {"GET_TYPE",  "GET_RATE",   "ENT_SPEED",
                                          "GET_COLOR", "ENT_STATUS", "GET_ACTORS"};
  EXPECT_EQ(calls_, lists);
  EXPECT_EQ(requests_, std::vector<int>(6, data::kSelect));
  EXPECT_EQ(picked_texts,
            (std::vector<std::string>{data::Centre("COMEDY", 15), "  G  ", "EP", "COL", "LENT"}));
  EXPECT_EQ(stars, (std::vector<std::string>{data::Str<31>(",").Text(), data::Str<31>(",").Text(),
                                             data::Str<31>("DOE,JANE").Text()}));
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_FALSE(keys().ran_dry());
  ASSERT_EQ(st().VID.Records(), 1);
  const data::VideoRecord v = Stored(st().VID.Pointer());
  EXPECT_EQ(v.ALPHA, "A");
  EXPECT_EQ(v.TAPENUM, 12);
  EXPECT_EQ(v.TIME, Time(1, 0));
  EXPECT_EQ(v.LOCATION, 7);
  EXPECT_EQ(v.TITLE, "Casablanca");
  EXPECT_EQ(v.YEAR, 1942);
  EXPECT_EQ(v.TYPENUM, 7);
  EXPECT_EQ(v.RATENUM, 1);
  EXPECT_EQ(v.SPEEDNUM, 3);
  EXPECT_EQ(v.COLORNUM, 1);
  EXPECT_EQ(v.STATUSNUM, 2);
  EXPECT_EQ(v.DESCRIPTION.Trimmed(), "Play it again");
  EXPECT_EQ(v.STAR1, 2);
  EXPECT_EQ(v.STAR2 | v.STAR3 | v.STAR4, 0);
}

// A list left without a pick keeps the number, and the cursor on the field: a blank text
// asks again at every completion.
TEST_F(VideoFormTest, AListLeftWithoutAPickKeepsTheNumberAndTheCursor) {
  FakeList(&Catalogue::GET_RATE, "GET_RATE");
  const data::RecNo recno = AddVideo();
  struct Case {
    const char* name;
    uint8_t rating;  // in the record when the form opens
    std::vector<int> keys;
    int lists;
  };
  const Case cases[] = {
      {"F2 on a filled rating", 2, {kF2}, 1},
      {"Enter on a blank rating, twice", 0, {kEnter, kEnter}, 2},
      {"Tab on a blank rating, then F2", 0, {kTab, kF2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    EXPECT_TRUE(st().VID.Get(recno).ok());
    st().VID.RATENUM = c.rating;
    ASSERT_TRUE(st().VID.Put().ok());
    OpenChange(recno);
    const std::string text = c.rating ? "  PG " : "     ";
    Next(9);  // to the rating
    for (int k : c.keys) keys().PushKey(k);
    Place cursor;
    std::string shown;
    int request = 0;
    Look([&] {
      cursor = CursorAt();
      shown = At(kRating, 5);
      request = st().GLO.REQUEST;
    });
    Press({kCtrlEsc});
    UPD_VIDEO(st());
    EXPECT_EQ(static_cast<int>(calls_.size()), c.lists);
    EXPECT_EQ(cursor, kRating);
    EXPECT_EQ(shown, text);
    EXPECT_EQ(request, data::kChange);
    EXPECT_EQ(st().VID.RATENUM, c.rating);
    EXPECT_EQ(Stored(recno).RATENUM, c.rating);
  }
}

// The real rating list, through the catalogue: it opens next to the field on the
// video's rating, and Enter there picks.
TEST_F(VideoFormTest, F2OnAFilledRatingOpensTheRatingList) {
  st().call.GET_RATE = browse::GET_RATE;
  const data::RecNo recno = AddVideo();
  struct Case {
    std::vector<int> keys;  // in the list
    uint8_t rating;
    std::string text;
    Place cursor;
  };
  const Case cases[] = {
      {{kDown, kEnter}, 3, "  R  ", kSpeed},
      {{kEnter}, 2, "  PG ", kSpeed},
      {{kDown, kEsc}, 2, "  PG ", kRating},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(st().VID.Get(recno).ok());
    st().VID.RATENUM = 2;
    ASSERT_TRUE(st().VID.Put().ok());
    OpenChange(recno);
    Next(9);
    Press({kF2});
    std::string list_title, bar_line;
    Look([&] {
      // The list stands below the field and right of it; its first line is the
      // video's rating, with the bar.
      list_title = st().screen.Text(8 + 1 + 2, 32 + 5 + 5, 7);
      for (int row = 13; row <= 17; ++row) {
        if (st().screen.grid().at(row, 41).attr == MakeAttr(15, 0)) {
          bar_line = st().screen.Text(row, 41, 9);
        }
      }
    });
    for (int k : c.keys) keys().PushKey(k);
    std::string shown;
    Place cursor;
    Look([&] {
      shown = At(kRating, 5);
      cursor = CursorAt();
    });
    Press({kCtrlEnter});
    UPD_VIDEO(st());
    EXPECT_EQ(list_title, "Ratings");
    EXPECT_EQ(bar_line, " 2  PG   ");
    EXPECT_EQ(shown, c.text);
    EXPECT_EQ(cursor, c.cursor);
    EXPECT_EQ(st().GLO.REQUEST, 0);
    EXPECT_EQ(Stored(recno).RATENUM, c.rating);
  }
}

// Text typed into a coded field, or into any field left with F2, is not taken.
TEST_F(VideoFormTest, TypedCodeTextsAndFieldsLeftWithF2TakeNothing) {
  FakeList(&Catalogue::GET_TYPE, "GET_TYPE", PickType(7));
  const data::RecNo recno = AddVideo();
  OpenChange(recno);
  Next(5);  // to the title
  Type("Harry Lime");
  Press({kF2});
  Place after_f2;
  Look([&] { after_f2 = CursorAt(); });
  Next(2);  // length, year
  Press({kDel, kDel, kDel, kDel, kDel});
  Type("WESTERN");
  Press({kEnter});
  std::string type_shown, title_shown;
  Place after_type;
  Look([&] {
    type_shown = At(kType, 15);
    title_shown = At(kTitle, 13);
    after_type = CursorAt();
  });
  Press({kCtrlEsc});
  UPD_VIDEO(st());

  EXPECT_EQ(after_f2, kLength) << "F2 moved on";
  EXPECT_EQ(title_shown, "Harry LimeMan") << "the typed text stays on the screen";
  EXPECT_EQ(st().VID.TITLE, "The Third Man");
  EXPECT_TRUE(calls_.empty()) << "a filled text completed with Enter opens no list";
  EXPECT_EQ(type_shown, "WESTERN        ");
  EXPECT_EQ(after_type, kRating);
  EXPECT_EQ(st().VID.TYPENUM, 3);
  EXPECT_EQ(Stored(recno).TITLE, "The Third Man");
}

// ---- Stars --------------------------------------------------------------------------

TEST_F(VideoFormTest, StarsChangeOnlyByAPickOrByBlankingTheName) {
  const data::RecNo recno = AddVideo();
  struct Case {
    const char* name;
    std::vector<int> keys;  // in star 1
    int16_t pick;           // the actor the list picks; 0: none
    int16_t star;
    std::string shown;  // star 1 after its completion
    int lists;
  };
  std::vector<int> blanked(31, kDel);
  blanked.push_back(kEnter);
  const Case cases[] = {
      {"F2 and a pick", {kF2}, 2, 2, "DOE,JANE", 1},
      {"typing, then F2 and Esc in the list", {'X', kF2}, 0, 1, "SMITH,JOHN", 1},
      {"typing a name", {'X', kEnter}, 0, 1, "XMITH,JOHN", 0},
      {"the name blanked", blanked, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    FakeList(&Catalogue::GET_ACTORS, "GET_ACTORS",
             c.pick ? std::function<void(Station&)>(PickActor(c.pick)) : nullptr);
    EXPECT_TRUE(st().VID.Get(recno).ok());
    st().VID.STAR1 = 1;
    ASSERT_TRUE(st().VID.Put().ok());
    OpenChange(recno);
    ToStar1();
    for (int k : c.keys) keys().PushKey(k);
    std::string shown;
    Place cursor;
    Look([&] {
      shown = At(kStar1, 31);
      cursor = CursorAt();
    });
    Press({kCtrlEnter});
    UPD_VIDEO(st());
    EXPECT_EQ(shown, data::Str<31>(c.shown).Text());
    EXPECT_EQ(cursor, kStar2);
    EXPECT_EQ(static_cast<int>(calls_.size()), c.lists);
    EXPECT_EQ(st().GLO.REQUEST, 0);
    EXPECT_EQ(Stored(recno).STAR1, c.star);
  }

  // The removed star shows "," when the video is opened again.
  OpenChange(recno);
  std::string reopened;
  Look([&] { reopened = At(kStar1, 31); });
  Press({kEsc});
  UPD_VIDEO(st());
  EXPECT_EQ(reopened, data::Str<31>(",").Text());
}

// ---- The length calculator ----------------------------------------------------------

class CalcLengthTest : public VideoFormTest {
 protected:
  // The calculator opened under the screen's top-left cell: its row r, column c is then
  // screen row r + 1, column c + 1.
  int32_t Calc(int32_t start) {
    st().screen.set_last_area({1, 1, 1});
    return CALCLENGTH(st(), start);
  }
  std::string CalcAt(int row, int col, int length) const {
    return st_->screen.Text(row + 1, col + 1, length);
  }
};

TEST_F(CalcLengthTest, WorksTheLengthOutFromStartToEnd) {
  struct Case {
    const char* name;
    std::string end;
    std::vector<int> keys;  // after the end time is typed
    int32_t result;
    std::string shown;  // the length display before the last key
  };
  const Case cases[] = {
      {"half past two", "2:30", {kEnter, kEnter}, Time(1, 30), " 1:30:00"},
      {"the end at the start", "1:00", {kEnter, kEnter}, 1, "24:00:00"},
      {"an end before the start",
       "0:30",
       {kEnter, kEnter},
       Time(0, 30) - Time(1, 0) + 1,
       "  :  :  "},
      {"Ctrl-Enter in the end time", "2:00", {kCtrlEnter}, Time(1, 0), "  :  :  "},
      {"Esc on the prompt", "2:00", {kEnter, kEsc}, 0, " 1:00:00"},
      {"Esc in the end time", "2:00", {kEsc}, 0, "  :  :  "},
      {"another key on the prompt",
       "2:00",
       {kEnter, 'x', kEnter, kEnter, kEnter},
       Time(1, 0),
       " 1:00:00"},
      {"Up on the prompt",
       "2:00",
       {kEnter, kUp, '3', ':', '0', '0', kEnter, kEnter},
       Time(2, 0),
       " 2:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Press({kEnter});  // past the start time
    Type(c.end);
    for (std::size_t i = 0; i + 1 < c.keys.size(); ++i) keys().PushKey(c.keys[i]);
    std::string shown;
    Look([&] { shown = CalcAt(7, 23, 8); });
    keys().PushKey(c.keys.back());
    EXPECT_EQ(Calc(Time(1, 0)), c.result);
    EXPECT_EQ(shown, c.shown);
    EXPECT_FALSE(keys().ran_dry());
    EXPECT_EQ(keys().KeysLeft(), 0);
  }
}

// The window, where the prompt sends the cursor, and the end time kept from one use to
// the next within a station's run.
TEST_F(CalcLengthTest, ThePromptAndTheEndTimeKeptForTheNextUse) {
  std::vector<std::string> texts;
  Place after_other_key, after_up;
  auto cursor = [&] { return Place{backend_->cursor().row - 1, backend_->cursor().col - 1}; };
  Look([&] {
    texts = {CalcAt(2, 13, 13), CalcAt(4, 10, 21), CalcAt(5, 10, 21), CalcAt(7, 10, 21),
             CalcAt(9, 8, 25)};
  });
  Press({kEnter});
  Type("2:15");
  Press({kEnter, 'x'});
  Look([&] { after_other_key = cursor(); });
  Press({kEnter, kEnter, kUp});
  Look([&] { after_up = cursor(); });
  Press({kEsc});
  EXPECT_EQ(Calc(Time(0, 45)), 0);
  EXPECT_EQ(texts, (std::vector<std::string>{" CALC LENGTH ", "Start Time :  0:45:00",
                                             "End   Time :   :  :  ", "Length ==>     :  :  ",
                                             "Press Any Key to Continue"}));
  EXPECT_EQ(after_other_key, Place(4, 23));
  EXPECT_EQ(after_up, Place(5, 23));

  std::string end_again;
  Look([&] { end_again = CalcAt(5, 23, 8); });
  Press({kCtrlEnter});
  EXPECT_EQ(Calc(Time(2, 0)), Time(0, 15)) << "the end time entered last";
  EXPECT_EQ(end_again, " 2:15:00");

  // Another station in the same process starts with its own, empty end time.
  data::Collection other_collection(dir(), kOwner);
  Station other(other_collection, st().screen);
  std::string other_end;
  Look([&] { other_end = CalcAt(5, 23, 8); });
  Press({kEsc});
  st().screen.set_last_area({1, 1, 1});
  EXPECT_EQ(CALCLENGTH(other, Time(1, 0)), 0);
  EXPECT_EQ(other_end, "  :  :  ");
}

// F2 on the length opens the calculator beside it with the time position as its start;
// its result replaces the length, Esc keeps it. A length typed before F2 is not taken,
// but Ctrl-Enter later takes it from the screen.
TEST_F(VideoFormTest, F2OnTheLengthOpensTheCalculator) {
  const data::RecNo recno = AddVideo();  // at 1:00:00, 1:44:00 long
  struct Case {
    const char* name;
    std::string typed;      // into the length before F2
    std::vector<int> calc;  // keys in the calculator
    std::string shown;      // the length field after the calculator
    int32_t length;         // VID.LENGTH then
    int32_t stored;         // after a Ctrl-Enter
  };
  const Case cases[] = {
      {"a length worked out",
       "",
       {kEnter, '2', ':', '3', '0', kEnter, kEnter},
       " 1:30:00",
       Time(1, 30),
       Time(1, 30)},
      {"Esc in the calculator", "", {kEsc}, " 1:44:00", Time(1, 44), Time(1, 44)},
      {"a length typed before F2", "2:00", {kEsc}, "2:00    ", Time(1, 44), Time(2, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(st().VID.Get(recno).ok());
    st().VID.LENGTH = Time(1, 44);
    ASSERT_TRUE(st().VID.Put().ok());
    OpenChange(recno);
    Next(6);  // to the length
    Type(c.typed);
    Press({kF2});
    std::string start, title;
    Look([&] {
      // Below the length field and right of it: screen row 7, column 41 on.
      title = st().screen.Text(7 + 1, 41 + 12, 13);
      start = st().screen.Text(7 + 3, 41 + 22, 8);
    });
    for (int k : c.calc) keys().PushKey(k);
    std::string shown;
    int32_t length = 0;
    Place cursor;
    Look([&] {
      shown = At(kLength, 8);
      length = st().VID.LENGTH;
      cursor = CursorAt();
    });
    Press({kCtrlEnter});
    UPD_VIDEO(st());
    EXPECT_EQ(title, " CALC LENGTH ");
    EXPECT_EQ(start, " 1:00:00");
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(cursor, Place(4, 51)) << "on the year";
    EXPECT_EQ(st().GLO.REQUEST, 0);
    EXPECT_EQ(Stored(recno).LENGTH, c.stored);
  }
}

// ---- Ctrl-Enter ---------------------------------------------------------------------

TEST_F(VideoFormTest, CtrlEnterStopsOnAnEmptyTapeNumberOrTitle) {
  struct Case {
    const char* name;
    std::string typed;  // from the first field, before Ctrl-Enter
    Place stop;
  };
  const Case cases[] = {
      {"no tape number", "A", kTapeNumber},
      {"no title", "A\r5", kTitle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    FakeList(&Catalogue::GET_TYPE, "GET_TYPE");
    OpenAdd();
    for (char ch : c.typed) keys().PushKey(ch == '\r' ? int{kEnter} : static_cast<uint8_t>(ch));
    Press({kCtrlEnter});
    Place stop;
    Look([&] { stop = CursorAt(); });
    Press({kCtrlEsc});
    UPD_VIDEO(st());
    EXPECT_EQ(stop, c.stop);
    EXPECT_TRUE(calls_.empty()) << "the pass did not reach the coded fields";
    EXPECT_EQ(st().VID.Records(), 0);
    EXPECT_EQ(st().GLO.REQUEST, data::kAdd);
  }
}

// The pass stops at the first blank code with its list open; a pick lets it go on, a
// list left without a pick stops it on that field.
TEST_F(VideoFormTest, CtrlEnterOverBlankCodesOpensTheirListsInTurn) {
  FakeList(&Catalogue::GET_TYPE, "GET_TYPE", PickType(7));
  FakeList(&Catalogue::GET_RATE, "GET_RATE");
  FakeList(&Catalogue::ENT_SPEED, "ENT_SPEED");
  OpenAdd();
  Press({kEnter});
  Type("12");
  Press({kEnter});
  Next(3);  // suffix, time, location
  Type("Casablanca");
  Press({kCtrlEnter});
  Place stop;
  std::string type_shown;
  Look([&] {
    stop = CursorAt();
    type_shown = At(kType, 15);
  });
  Press({kCtrlEsc});
  UPD_VIDEO(st());
  EXPECT_EQ(calls_, (std::vector<std::string>{"GET_TYPE", "GET_RATE"}));
  EXPECT_EQ(stop, kRating);
  EXPECT_EQ(type_shown, data::Centre("COMEDY", 15));
  EXPECT_EQ(st().VID.TYPENUM, 7);
  EXPECT_EQ(st().VID.Records(), 0);
}

// While an automatic pass moves forward the message line keeps what it showed when the
// pass began, though a pick list's own form has set another message meanwhile: here the
// real rating list, empty, adds a rating through its form, and the user picks it.
TEST_F(VideoFormTest, TheMessageLineStaysDuringAnAutomaticPass) {
  st().call.GET_RATE = browse::GET_RATE;
  st().call.UPD_RATING = forms::UPD_RATING;
  FakeList(&Catalogue::ENT_SPEED, "ENT_SPEED", [](Station& st) { st.SPE.SPEEDNUM = 3; });
  ASSERT_TRUE(st().RAT.Empty().ok());
  const data::RecNo recno = AddVideo();
  EXPECT_TRUE(st().VID.Get(recno).ok());
  st().VID.RATENUM = 0;
  st().VID.SPEEDNUM = 0;
  ASSERT_TRUE(st().VID.Put().ok());
  OpenChange(recno);
  Press({kCtrlEnter});
  // The rating form opens at once on the empty list, with number 1.
  std::string rating_form;
  Look([&] { rating_form = st().GLO.MESSAGE.Text(); });
  Press({kEnter});
  Type("pg");
  Press({kEnter});
  std::string message_in_list;
  Look([&] { message_in_list = data::Centre(st().GLO.MESSAGE.View(), 30); });
  Press({kEnter});  // picks the new rating
  UPD_VIDEO(st());

  EXPECT_EQ(rating_form, data::Centre("Record will be Added", 30));
  EXPECT_EQ(message_in_list, data::Centre("Record will be Added", 30));
  EXPECT_EQ(calls_, std::vector<std::string>{"ENT_SPEED"});
  EXPECT_EQ(lines_, std::vector<std::string>{data::Centre("Record will be Changed", 30)});
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_FALSE(keys().ran_dry());
  EXPECT_EQ(st().RAT.Records(), 1);
  const data::VideoRecord v = Stored(recno);
  EXPECT_EQ(v.RATENUM, 1);
  EXPECT_EQ(v.SPEEDNUM, 3);
}

// ---- Other stations -----------------------------------------------------------------

// Another station's change to the description alone is a change: the form shows the
// stored video, its code texts filled again, and a second completion writes.
TEST_F(VideoFormTest, AnotherStationsChangeToTheDescriptionIsNotOverwritten) {
  const data::RecNo recno = AddVideo();
  data::Collection other(dir(), kOwner);
  data::Files there(other);
  ASSERT_TRUE(there.VID.Share().ok());
  OpenChange(recno);
  Look([&] {
    ASSERT_TRUE(there.VID.Get(recno).ok());
    there.VID.DESCRIPTION = "Remade";
    there.VID.RATENUM = 3;
    ASSERT_TRUE(there.VID.Put().ok());
  });
  Next(5);
  Press({kDel});
  Type("A");
  Press({kCtrlEnter});
  std::string message, memo, rating, title;
  Place cursor;
  Look([&] {
    message = Message();
    memo = At(kMemo, 8);
    rating = At(kRating, 5);
    title = At(kTitle, 13);
    cursor = CursorAt();
  });
  Press({kCtrlEnter});
  UPD_VIDEO(st());

  EXPECT_EQ(message, data::Centre("CHANGED BY ANOTHER STATION", 30));
  EXPECT_EQ(memo, "Remade  ");
  EXPECT_EQ(rating, "  R  ");
  EXPECT_EQ(title, "The Third Man");
  EXPECT_EQ(cursor, kTapeLetter);
  EXPECT_EQ(st().GLO.REQUEST, 0);
  const data::VideoRecord v = Stored(recno);
  EXPECT_EQ(v.DESCRIPTION.Trimmed(), "Remade");
  EXPECT_EQ(v.RATENUM, 3);
  EXPECT_EQ(v.TITLE, "The Third Man");
}

}  // namespace
}  // namespace forms

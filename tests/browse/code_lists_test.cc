// The code-table and actor lists as the user meets them: their windows, the pick-list
// contract, the start on the caller's code, the locators, the actor orders and the next
// free number.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/format.h"
#include "station/catalogue.h"
#include "tests/app/app_fixture.h"
#include "ui/keys.h"

namespace browse::testing {
namespace {

using app::testing::AppTest;
using station::Catalogue;
using station::Procedure;
using station::Station;
using ui::kCtrlEnter;
using ui::kDel;
using ui::kDown;
using ui::kEnter;
using ui::kEsc;
using ui::kF2;
using ui::kIns;

constexpr ui::Attr kBar = ui::MakeAttr(15, 0);

// What a form was handed.
struct FormCall {
  int request;
  data::RecNo pointer;
  data::RatingRecord rat;
  data::TypeRecord typ;
  data::ActorsRecord act;
};

class CodeListTest : public AppTest {
 protected:
  void SetUp() override {
    for (data::DataFile* f : std::initializer_list<data::DataFile*>{
             &st().ACT, &st().STA, &st().SPE, &st().RAT, &st().COL, &st().TYP}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
  }

  // Opens a list with its window placed under the screen's top-left cell: window row r,
  // column c is then screen row r + 1, column c + 1.
  void Run(const Procedure& list) {
    st().screen.set_last_area({1, 1, 1});
    list(st());
  }
  std::string At(int row, int col, int length) const {
    return backend_->Text(row + 1, col + 1, length);
  }
  ui::Attr AttrAt(int row, int col) const { return backend_->AttrAt(row + 1, col + 1); }
  // The window line (from list_row on, `lines` of them) that carries the bar, 0 if none.
  int BarLine(int list_row, int list_col, int lines) const {
    for (int i = 0; i < lines; ++i) {
      if (AttrAt(list_row + i, list_col) == kBar) return i + 1;
    }
    return 0;
  }

  // Puts a fake form in `slot` that records what it was handed, then runs `act` (a form
  // that does nothing leaves the request as it was: cancelled).
  void FakeForm(Procedure Catalogue::*slot, const std::function<void(Station&)>& act = nullptr) {
    st().call.*slot = [this, act](Station& st) {
      calls_.push_back({st.GLO.REQUEST, forms_file_ ? forms_file_->Pointer() : data::RecNo{0},
                        st.RAT.Buffer(), st.TYP.Buffer(), st.ACT.Buffer()});
      if (act) act(st);
    };
  }

  void AddRating(uint8_t number, std::string_view desc) {
    st().RAT.Clear();
    st().RAT.RATENUM = number;
    st().RAT.RATEDESC = desc;
    ASSERT_TRUE(st().RAT.Add().ok());
  }
  void AddType(int16_t number, std::string_view desc) {
    st().TYP.Clear();
    st().TYP.TYPENUM = number;
    st().TYP.TYPEDESC = desc;
    ASSERT_TRUE(st().TYP.Add().ok());
  }
  void AddActor(int16_t number, std::string_view last, std::string_view first, int year,
                int month = 6, int day = 15) {
    st().ACT.Clear();
    st().ACT.ACTORSNUM = number;
    st().ACT.LASTN = last;
    st().ACT.FIRSTN = first;
    st().ACT.BIRTH = data::DayNumber(year, month, day).value();
    ASSERT_TRUE(st().ACT.Add().ok());
  }

  std::vector<FormCall> calls_;
  data::DataFile* forms_file_ = nullptr;
};

// ---- Windows ----------------------------------------------------------------------

struct WindowCase {
  std::string name;
  Procedure list;
  int rows, cols;
  ui::Attr attr;
  std::string title;
  int title_row, title_col;
  int list_row, list_col, width;
  std::string first_line;  // with code 1 "AB" (actor 1 SMITH JOHN 15 June 1950)
  std::string help;
  std::vector<std::pair<std::pair<int, int>, std::string>> texts = {};
};

TEST_F(CodeListTest, Windows) {
  st().STA.STATUSNUM = 1, st().STA.STATUSDESC = "AB";
  ASSERT_TRUE(st().STA.Add().ok());
  st().SPE.SPEEDNUM = 1, st().SPE.SPEEDDESC = "AB";
  ASSERT_TRUE(st().SPE.Add().ok());
  AddRating(1, "AB");
  st().COL.COLORNUM = 1, st().COL.COLORDESC = "AB";
  ASSERT_TRUE(st().COL.Add().ok());
  AddType(1, "AB");
  AddActor(1, "SMITH", "JOHN", 1950);
  const std::vector<WindowCase> cases = {
      {"status", ENT_STATUS, 11, 20, ui::MakeAttr(11, 1), "Get Status", 3, 6, 5, 6, 10,
       "  1   AB  ", ""},
      {"speed", ENT_SPEED, 8, 19, ui::MakeAttr(14, 5), "Entry VCR Speed", 2, 3, 4, 5, 10,
       "   1   AB ", ""},
      {"rating", GET_RATE, 12, 17, ui::MakeAttr(14, 7), "Ratings", 3, 6, 5, 5, 9, " 1  AB   ", ""},
      {"colour", GET_COLOR, 9, 19, ui::MakeAttr(14, 7), "Video Color", 3, 5, 5, 6, 8, " 1  AB  ",
       ""},
      {"type",
       GET_TYPE,
       24,
       29,
       ui::MakeAttr(11, 1),
       "GET TYPE",
       2,
       11,
       6,
       6,
       19,
       " 1  AB             ",
       "TYPE_LKU",
       {{{4, 5}, "LOC: "}, {{23, 9}, "HIGH:       2"}}},
      {"actors",
       GET_ACTORS,
       23,
       58,
       ui::MakeAttr(15, 4),
       "ACTOR BY",
       2,
       23,
       6,
       6,
       48,
       "    1 SMITH           JOHN             6/15/1950",
       "ACTOR_LK",
       {{{2, 23}, "ACTOR BY LNAME"},
        {{2, 43}, "<F2> Key"},
        {{4, 18}, "LOCATOR: "},
        {{21, 24}, "HIGH:     2"}}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> topics;
    st().screen.help_handler = [&](ui::Screen&, std::string_view topic) {
      topics.emplace_back(topic);
    };
    std::string title, first_line, corner, inner, right;
    std::vector<std::string> texts;
    ui::Attr window_attr = 0, list_attr = 0, below_list_attr = 0;
    keys().PushKey(ui::kF1);
    keys().PushAction([&] {
      title = At(c.title_row, c.title_col, static_cast<int>(c.title.size()));
      first_line = At(c.list_row, c.list_col, c.width);
      corner = At(1, 1, 1) + At(1, c.cols, 1) + At(c.rows, 1, 1) + At(c.rows, c.cols, 1);
      inner = At(2, 2, 1) + At(c.rows - 1, c.cols - 1, 1);
      right = At(1, c.cols + 1, 1);
      window_attr = AttrAt(c.rows - 1, 3);
      list_attr = AttrAt(c.list_row + 1, c.list_col + c.width - 1);
      below_list_attr = AttrAt(c.list_row + 1, c.list_col + c.width);
      for (const auto& [at, text] : c.texts) {
        texts.push_back(At(at.first, at.second, static_cast<int>(text.size())));
      }
    });
    keys().PushKey(kEsc);
    Run(c.list);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(first_line, c.first_line);
    EXPECT_EQ(corner, "\xDA\xBF\xC0\xD9");  // the outer frame on the window's edge
    EXPECT_EQ(inner, "\xDA\xD9");           // and the box inside it
    EXPECT_EQ(right, " ");                  // the window ends there
    EXPECT_EQ(window_attr, c.attr);
    EXPECT_NE(list_attr, c.attr);  // the list on a rectangle of its own
    EXPECT_EQ(below_list_attr, c.attr);
    for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(texts[i], c.texts[i].second);
    EXPECT_EQ(topics,
              c.help.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.help});
    EXPECT_FALSE(keys().ran_dry());  // the list closed on the first Esc
  }
}

// ---- The pick-list contract ----------------------------------------------------------

TEST_F(CodeListTest, EmptyRatingTableAddsThenPicks) {
  forms_file_ = &st().RAT;
  ui::Area form_beside;
  FakeForm(&Catalogue::UPD_RATING, [&form_beside](Station& st) {
    form_beside = st.screen.last_area();
    st.RAT.RATEDESC = "PG";
    if (st.RAT.Add().ok()) st.GLO.REQUEST = 0;
  });
  std::string line;
  st().GLO.REQUEST = data::kSelect;
  keys().PushAction([&] { line = At(5, 5, 9); });
  keys().PushKey(kEnter);
  Run(GET_RATE);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kAdd);
  EXPECT_EQ(calls_[0].rat.RATENUM, 1);
  EXPECT_TRUE(calls_[0].rat.RATEDESC.Blank());
  EXPECT_EQ(calls_[0].pointer, 0);
  // The form opens beside the empty list's first line, as it would beside a bar.
  EXPECT_EQ(form_beside, (ui::Area{.row = 6, .col = 6, .width = 9}));
  EXPECT_EQ(line, " 1  PG   ");
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_EQ(st().RAT.RATENUM, 1);
  EXPECT_EQ(st().RAT.RATEDESC, "PG");
  EXPECT_NE(st().RAT.Pointer(), 0);
  EXPECT_FALSE(keys().ran_dry());
}

TEST_F(CodeListTest, CancelledAddOnAnEmptyPickListReturnsSelect) {
  FakeForm(&Catalogue::UPD_RATING);
  st().GLO.REQUEST = data::kSelect;
  Run(GET_RATE);
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(st().GLO.REQUEST, data::kSelect);
  EXPECT_FALSE(keys().ran_dry());  // the list ended by itself
}

TEST_F(CodeListTest, InsOnASmallListPresetsNothing) {
  AddRating(4, "R");
  FakeForm(&Catalogue::UPD_RATING);
  keys().PushKeys({kIns, kEsc});
  Run(GET_RATE);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kAdd);
  EXPECT_EQ(calls_[0].rat.RATENUM, 0);
}

TEST_F(CodeListTest, CtrlEnterOnAPickListChangesAndDoesNotPick) {
  AddRating(1, "G");
  AddRating(2, "PG");
  FakeForm(&Catalogue::UPD_RATING);
  st().RAT.Clear();
  (void)st().RAT.Get(data::RecNo{0});  // no current rating: the list opens on the first
  st().GLO.REQUEST = data::kSelect;
  keys().PushKeys({kDown, kCtrlEnter, kEsc});
  Run(GET_RATE);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kChange);
  EXPECT_EQ(calls_[0].rat.RATENUM, 2);
  EXPECT_EQ(st().GLO.REQUEST, data::kSelect);
  EXPECT_FALSE(keys().ran_dry());
}

// ---- Where a pick list opens ----------------------------------------------------------

struct StartCase {
  std::string name;
  std::function<void(Station&)> before;  // what the caller did last to the table
  Procedure list;
  int list_row, list_col, lines;
  int bar;
  std::function<std::string(Station&)> picked;  // the description in the buffer
  std::string expected;
};

TEST_F(CodeListTest, PickListsOpenOnTheCallersCode) {
  constexpr const char* kTypes[] = {"ACTION",  "ADVENTURE", "ANIMATION", "COMEDY", "CRIME",
                                    "DRAMA",   "FAMILY",    "FANTASY",   "HORROR", "MUSICAL",
                                    "MYSTERY", "ROMANCE",   "SCIFI",     "SPORT",  "THRILLER",
                                    "WAR",     "WESTERN",   "MUSIC",     "NATURE", "NEWS"};
  for (int i = 0; i < 20; ++i) AddType(static_cast<int16_t>(i + 1), kTypes[i]);
  for (uint8_t i = 1; i <= 3; ++i) AddRating(i, std::string(1, char('A' + i)));
  for (uint8_t i = 1; i <= 3; ++i) {
    st().COL.COLORNUM = i;
    st().COL.COLORDESC = std::string(1, char('A' + i));
    ASSERT_TRUE(st().COL.Add().ok());
  }
  auto type = [](Station& st) { return std::string(st.TYP.TYPEDESC.Trimmed()); };
  auto rating = [](Station& st) { return std::string(st.RAT.RATEDESC.Trimmed()); };
  auto colour = [](Station& st) { return std::string(st.COL.COLORDESC.Trimmed()); };
  const std::vector<StartCase> cases = {
      // On the looked-up type, in description order: the page starts there.
      {"type", [](Station& st) { forms::FILL_TYPE(st, 4); }, GET_TYPE, 6, 6, 17, 1, type, "COMEDY"},
      // Near the end of the key: the last page, the bar on the type's line.
      {"late type", [](Station& st) { forms::FILL_TYPE(st, 16); }, GET_TYPE, 6, 6, 17, 16, type,
       "WAR"},
      // No current record: the first entry not less than the buffer's key value.
      {"no current type",
       [](Station& st) {
         (void)st.TYP.Get(data::RecNo{0});  // reads nothing
         st.TYP.TYPEDESC = "B";
       },
       GET_TYPE, 6, 6, 17, 1, type, "COMEDY"},
      {"rating", [](Station& st) { forms::FILL_RATE(st, 3); }, GET_RATE, 5, 5, 5, 3, rating, "D"},
      // The colours always open on their first page.
      {"colour", [](Station& st) { forms::FILL_COLOR(st, 3); }, GET_COLOR, 5, 6, 3, 1, colour, "B"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.before(st());
    st().GLO.REQUEST = data::kSelect;
    int bar = 0;
    keys().PushAction([&] { bar = BarLine(c.list_row, c.list_col, c.lines); });
    keys().PushKey(kEnter);
    Run(c.list);
    EXPECT_EQ(bar, c.bar);
    EXPECT_EQ(st().GLO.REQUEST, 0);
    EXPECT_EQ(c.picked(st()), c.expected);
  }
}

// ---- Locators ---------------------------------------------------------------------------

struct LocatorCase {
  std::vector<int> keys;
  std::string on_bar;  // the bar line's type description or actor number
};

TEST_F(CodeListTest, TypeLocatorFindsTheFirstLettersInEitherCase) {
  int16_t number = 0;
  for (const char* t : {"WESTERN", "CRIME", "ACTION", "MUSIC", "DRAMA", "COMEDY"}) {
    AddType(++number, t);
  }
  const std::vector<LocatorCase> cases = {
      {{'c', 'o'}, "COMEDY"}, {{'C', 'R'}, "CRIME"},
      {{'d', 'R'}, "DRAMA"},  {{'m', 'x'}, "WESTERN"},  // the first description not less than MX
      {{'z'}, "WESTERN"},                               // past the end: the last one
  };
  for (const LocatorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    std::string on_bar;
    for (int key : c.keys) keys().PushKey(key);
    keys().PushAction([&] { on_bar = At(5 + BarLine(6, 6, 17), 10, 15); });
    Run(GET_TYPE);
    EXPECT_EQ(std::string(data::Str<15>(on_bar).Trimmed()), c.on_bar);
  }
}

TEST_F(CodeListTest, ActorLocatorSearchesInTheShownOrder) {
  AddActor(5, "SMITH", "JOHN", 1949, 12, 31);
  AddActor(3, "BROWN", "ANN", 1950, 1, 1);
  AddActor(9, "adams", "TOM", 1951, 2, 2);
  AddActor(1, "JONES", "AMY", 1930);
  AddActor(7, "MILLER", "BOB", 1960);
  const std::vector<LocatorCase> cases = {
      {{'s', 'm'}, "5"},                 // by last name, regardless of case
      {{'A'}, "9"},                      //
      {{kF2, '1', '9', '5', '0'}, "3"},  // born on or after 1 January 1950
      {{kF2, '5', '0'}, "3"},            // 50 is 1950
      {{kF2, '1', '9', '4', '9'}, "5"},
      {{kF2, '1', '9', '5', '2'}, "7"},
      {{kF2, '2', '2', '0', '0'}, "7"},  // past the last date: the last actor
      {{kF2, kF2, '7'}, "7"},            // by number
      {{kF2, kF2, '6'}, "7"},            // the first number not less than 6
  };
  for (const LocatorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    std::string on_bar;
    for (int key : c.keys) keys().PushKey(key);
    keys().PushAction([&] { on_bar = At(5 + BarLine(6, 6, 15), 6, 5); });
    Run(GET_ACTORS);
    EXPECT_EQ(std::to_string(std::stoi(on_bar)), c.on_bar);
  }
}

// ---- The actor orders ------------------------------------------------------------------

TEST_F(CodeListTest, ActorOrdersKeepTheFirstLinesActor) {
  // 30 actors whose numbers, names and birthdays sort three different ways.
  for (int i = 1; i <= 30; ++i) {
    const int name = i * 7 % 31, born = i * 11 % 31;
    AddActor(static_cast<int16_t>(i), "N" + std::to_string(100 + name), "A", 1900 + born);
  }
  auto numbers = [this] {
    std::vector<int> v;
    for (int line = 1; line <= 15; ++line) v.push_back(std::stoi(At(5 + line, 6, 5)));
    return v;
  };
  std::vector<std::string> names;
  std::vector<std::vector<int>> pages;
  auto snap = [&] {
    keys().PushAction([&] {
      names.push_back(At(2, 32, 5));
      pages.push_back(numbers());
    });
  };
  keys().PushKeys({'n', '1', '1', '2'});  // actor 15 on the first line
  snap();
  for (int i = 0; i < 3; ++i) {
    keys().PushKey(kF2);
    snap();
  }
  Run(GET_ACTORS);
  EXPECT_EQ(names, (std::vector<std::string>{"LNAME", "BIRTH", " NUM ", "LNAME"}));
  ASSERT_EQ(pages.size(), 4u);
  for (const std::vector<int>& page : pages) EXPECT_EQ(page.front(), 15);
  EXPECT_EQ(pages[0], pages[3]);
  // By birthday: 15 was born in 1910 (15 * 11 % 31 = 10), actor 1 in 1911, 18 in 1912.
  EXPECT_EQ(pages[1][1], 1);
  EXPECT_EQ(pages[1][2], 18);
  std::vector<int> by_number;
  for (int i = 15; i < 30; ++i) by_number.push_back(i);
  EXPECT_EQ(pages[2], by_number);
}

// ---- The next free number -----------------------------------------------------------------

TEST_F(CodeListTest, NextFreeActorNumber) {
  AddActor(1, "ONE", "A", 1950);
  AddActor(2, "TWO", "A", 1950);
  AddActor(7, "SEVEN", "A", 1950);
  forms_file_ = &st().ACT;
  FakeForm(&Catalogue::UPD_ACTORS, [](Station& st) {
    switch (st.GLO.REQUEST) {
      case data::kAdd:
        st.ACT.LASTN = "ZED";
        if (st.ACT.Add().ok()) st.GLO.REQUEST = 0;
        break;
      case data::kChange:
        st.ACT.ACTORSNUM = 20;
        if (st.ACT.Put().ok()) st.GLO.REQUEST = 0;
        break;
      default:
        if (st.ACT.Delete().ok()) st.GLO.REQUEST = 0;
    }
  });
  std::vector<std::string> high;
  std::string added_line;
  auto snap = [&] { keys().PushAction([&] { high.push_back(At(21, 30, 5)); }); };
  snap();
  keys().PushKey(kIns);  // adds 8
  snap();
  keys().PushAction([&] { added_line = At(5 + BarLine(6, 6, 15), 6, 20); });
  keys().PushKey(kEnter);  // 8 becomes 20: the number is not worked out again
  snap();
  keys().PushKey(kDel);  // deletes 20
  snap();
  Run(GET_ACTORS);
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].request, data::kAdd);
  EXPECT_EQ(calls_[0].act.ACTORSNUM, 8);
  EXPECT_TRUE(calls_[0].act.LASTN.Blank());
  EXPECT_EQ(calls_[0].pointer, 0);
  EXPECT_EQ(added_line, "    8 ZED           ");
  EXPECT_EQ(calls_[1].request, data::kChange);
  EXPECT_EQ(calls_[2].request, data::kDelete);
  EXPECT_EQ(calls_[2].act.ACTORSNUM, 20);
  EXPECT_EQ(high, (std::vector<std::string>{"    8", "    9", "    9", "    8"}));
}

TEST_F(CodeListTest, TypePresets) {
  forms_file_ = &st().TYP;
  FakeForm(&Catalogue::UPD_TYPE, [this](Station& st) {
    if (calls_.size() > 1) return;  // only the first call adds
    st.TYP.TYPEDESC = "ACTION";
    if (st.TYP.Add().ok()) st.GLO.REQUEST = 0;
  });
  std::string after_first_add, at_ins;
  keys().PushAction([&] { after_first_add = At(23, 9, 13); });
  keys().PushKey(kEsc);
  Run(GET_TYPE);  // empty: the add form at once, with number 1
  AddType(5, "DRAMA");
  keys().PushKey(kIns);
  keys().PushAction([&] { at_ins = At(23, 9, 13); });
  keys().PushKey(kEsc);
  Run(GET_TYPE);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].request, data::kAdd);
  EXPECT_EQ(calls_[0].typ.TYPENUM, 1);
  EXPECT_EQ(after_first_add, "HIGH:       2");
  EXPECT_EQ(calls_[1].request, data::kAdd);
  EXPECT_EQ(calls_[1].typ.TYPENUM, 6);
  EXPECT_TRUE(calls_[1].typ.TYPEDESC.Blank());
  EXPECT_EQ(at_ins, "HIGH:       6");
}

// A table whose highest number is the largest the field holds: the number shown is one
// past it, and the new record gets none rather than a negative one.
TEST_F(CodeListTest, NextFreeNumberPastTheFieldsRange) {
  AddActor(32767, "LAST", "A", 1950);
  FakeForm(&Catalogue::UPD_ACTORS);
  std::string high;
  keys().PushAction([&] { high = At(21, 30, 5); });
  keys().PushKeys({kIns, kEsc});
  Run(GET_ACTORS);
  EXPECT_EQ(high, "32768");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].act.ACTORSNUM, 0);
}

}  // namespace
}  // namespace browse::testing

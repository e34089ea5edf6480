// The orders of the collection besides tape and time, as the user meets them: their
// screens and lines, the locators, F3 between orders and star slots, F2 through a pick
// list, and the calls of the video form. Where the lists behave alike the cases are
// tables, checked against a model of the keys: the collection sorted in memory.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "browse/browse.h"
#include "data/format.h"
#include "tests/browse/browse_fixture.h"

namespace browse::testing {
namespace {

using ui::kCtrlPgDn;
using ui::kDel;
using ui::kDown;
using ui::kEnter;
using ui::kEsc;
using ui::kF2;
using ui::kF3;
using ui::kIns;
using ui::kPgDn;

int32_t Clock(int h, int m, int s) { return *data::TimeValue(h, m, s); }

// A key value as the model compares it: up to three numbers, then the title (titles are
// capitals, so they compare as the case-blind keys do).
using KeyValue = std::tuple<int, int, int, std::string>;
using KeyOf = std::function<KeyValue(const Video&)>;

const KeyOf kByTapeLoca = [](const Video& v) { return KeyValue{v.tape, v.location, 0, ""}; };
const KeyOf kByTitle = [](const Video& v) { return KeyValue{0, 0, 0, v.title}; };
const KeyOf kByLength = [](const Video& v) { return KeyValue{v.length, 0, 0, v.title}; };
const KeyOf kByYearRate = [](const Video& v) { return KeyValue{v.year, v.rate, 0, v.title}; };
const KeyOf kByYear = [](const Video& v) { return KeyValue{v.year, 0, 0, v.title}; };
const KeyOf kByRateYear = [](const Video& v) { return KeyValue{v.rate, v.year, 0, v.title}; };
const KeyOf kByRate = [](const Video& v) { return KeyValue{v.rate, 0, 0, v.title}; };
const KeyOf kByTypeLength = [](const Video& v) { return KeyValue{v.type, v.length, 0, v.title}; };
const KeyOf kByType = [](const Video& v) { return KeyValue{v.type, 0, 0, v.title}; };
KeyOf ByStar(int slot) {
  return [slot](const Video& v) { return KeyValue{v.stars[slot - 1], v.rate, v.year, v.title}; };
}

// One video of the model and its record number.
struct Entry {
  Video v;
  data::RecNo recno;
};

// The collection in one key's order.
class Model {
 public:
  Model(std::vector<Entry> entries, KeyOf key)
      : key_(std::move(key)), entries_(std::move(entries)) {
    std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
      return std::make_tuple(key_(a.v), a.recno) < std::make_tuple(key_(b.v), b.recno);
    });
  }
  // The index of the first entry at or after a key value and record number.
  int At(const KeyValue& value, data::RecNo recno = 0) const {
    int i = 0;
    while (i < Size() && std::make_tuple(key_(entries_[i].v), entries_[i].recno) <
                             std::make_tuple(value, recno)) {
      ++i;
    }
    return i;
  }
  int Size() const { return static_cast<int>(entries_.size()); }
  const Entry& operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }

  // The titles of the page built from entry i: the 20 from it, or the last 20.
  std::vector<std::string> PageFrom(int i) const { return Titles(Start(i)); }
  // The bar's line on that page.
  int BarOn(int i) const { return std::min(i, Size() - 1) - Start(i) + 1; }
  std::vector<std::string> Titles(int first) const {
    std::vector<std::string> titles;
    for (int j = first; j < std::min(first + 20, Size()); ++j) titles.push_back((*this)[j].v.title);
    return titles;
  }

 private:
  int Start(int i) const { return std::max(0, std::min(i, Size() - 20)); }
  KeyOf key_;
  std::vector<Entry> entries_;
};

// What a video list is called and where its line shows the title.
struct List {
  const char* name;
  void (*proc)(Station&);
  int title_col;
  KeyOf key;
};

const List kTapeLoca{"BY_TAPE_LOCA", BY_TAPE_LOCA, 17, kByTapeLoca};
const List kTitle{"BY_TITLE", BY_TITLE, 20, kByTitle};
const List kLength{"BY_LENGTITL", BY_LENGTITL, 20, kByLength};
const List kYearRate{"BY_YEARRATE", BY_YEARRATE, 20, kByYearRate};
const List kRateYear{"BY_RATEYEAR", BY_RATEYEAR, 20, kByRateYear};
const List kTypeLength{"BY_TYP_LEN", BY_TYP_LEN, 20, kByTypeLength};
const List kStar{"BY_STAR1", BY_STAR1, 19, ByStar(1)};
const List kAllLists[] = {kTapeLoca, kTitle, kLength, kYearRate, kRateYear, kTypeLength, kStar};

// What the video form was handed.
struct FormCall {
  int request;
  data::VideoRecord buffer;
  data::RecNo pointer;
};

class VideoBrowsesTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    for (auto [number, desc] : {std::pair{1, "G"}, {2, "PG13"}, {4, "R"}}) {
      st().RAT.Clear();
      st().RAT.RATENUM = static_cast<uint8_t>(number);
      st().RAT.RATEDESC = desc;
      ASSERT_TRUE(st().RAT.Add().ok());
    }
    for (auto [number, desc] : {std::pair{1, "DRAMA"}, {2, "COMEDY"}, {3, "HORROR"}}) {
      st().TYP.Clear();
      st().TYP.TYPENUM = static_cast<int16_t>(number);
      st().TYP.TYPEDESC = desc;
      ASSERT_TRUE(st().TYP.Add().ok());
    }
    AddActor(1, "WAYNE", "JOHN", 1907);
    AddActor(2, "HEPBURN", "AUDREY", 1929);
    AddActor(3, "GRANT", "CARY", 1904);
    AddActor(4, "KELLY", "GRACE", 0);  // no valid birth date
    AddActor(5, "SMITH", "JOHN", 1930);
  }

  void AddActor(int16_t number, std::string_view last, std::string_view first, int year) {
    st().ACT.Clear();
    st().ACT.ACTORSNUM = number;
    st().ACT.LASTN = last;
    st().ACT.FIRSTN = first;
    st().ACT.BIRTH = year ? *data::DayNumber(year, 6, 1) : 0;
    ASSERT_TRUE(st().ACT.Add().ok());
  }

  // Forty videos of the blank tape letter whose fields spread over the keys, each key
  // ordering them differently; star slot 2 leaves some videos without a star.
  void AddCollection() {
    for (int i = 1; i <= 40; ++i) {
      char title[8];
      std::snprintf(title, sizeof title, "V%02d", (i * 17) % 40 + 1);
      Video v{.tape = i,
              .time = Clock(0, i, 0),
              .location = static_cast<int16_t>((i * 13) % 50),
              .title = title,
              .length = Clock(1, (i * 11) % 60, 0),
              .year = static_cast<int16_t>(1980 + (i * 7) % 6),
              .rate = static_cast<uint8_t>(1 + (i * 3) % 4),
              .type = static_cast<int16_t>(1 + (i * 5) % 3),
              .stars = {static_cast<int16_t>(1 + i % 4), static_cast<int16_t>((i * 3) % 5),
                        static_cast<int16_t>(1 + (i * 2) % 4), 0}};
      collection_.push_back({v, AddVideo(v)});
    }
  }
  Model ModelOf(const KeyOf& key) const { return Model(collection_, key); }

  // The titles on the list lines of the presented screen, from column `col`.
  std::vector<std::string> TitlesOn(int col) const {
    std::vector<std::string> titles;
    for (int line = 1; line <= 20; ++line) {
      std::string text = backend_->Text(4 + line, col, 3);
      if (text != "   ") titles.push_back(text);
    }
    return titles;
  }
  // The line that carries the bar: painted unlike the screen's own colour.
  int Bar() const {
    for (int line = 1; line <= 20; ++line) {
      if (backend_->AttrAt(4 + line, 2) != backend_->AttrAt(3, 40)) return line;
    }
    return 0;
  }
  struct Look {
    std::vector<std::string> titles;
    int bar = 0;
    std::string row1;
  };
  // Queues a look at the list at this point of the script.
  void Snap(Look* look, int title_col) {
    keys().PushAction([this, look, title_col] {
      look->titles = TitlesOn(title_col);
      look->bar = Bar();
      look->row1 = backend_->RowText(1);
    });
  }
  void FakeForm(const std::function<void(Station&)>& act = nullptr) {
    st().call.UPD_VIDEO = [this, act](Station& st) {
      calls_.push_back({st.GLO.REQUEST, st.VID.Buffer(), st.VID.Pointer()});
      if (act) act(st);
    };
  }

  std::vector<Entry> collection_;
  std::vector<FormCall> calls_;
};

// ---- Screens ----

struct Piece {
  int row;
  int col;
  std::string text;
};

struct ScreenCase {
  const char* name;
  void (*proc)(Station&);
  ui::Attr attr;
  std::vector<Piece> pieces;
  std::vector<Piece> line;  // row 5, by column
};

const std::string kLongTitle = "THE MAGNIFICENT SEVEN RIDE AGAIN AT DAWN";  // 40 characters
const std::string kMark(1, char(251));

std::vector<Piece> StandardHeadings() {
  return {{4, 3, "Tape #"},  {4, 13, "Time"}, {4, 34, "Title"}, {4, 54, "Rate"}, {4, 59, "Year"},
          {4, 65, "Length"}, {4, 73, "TYPE"}, {2, 79, "M"},     {3, 79, "E"},    {4, 79, "M"}};
}
std::vector<Piece> With(std::vector<Piece> a, const std::vector<Piece>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<Piece> kStandardLine = {
    {5, 2, " 000012B"}, {5, 11, " 1:02:03"}, {5, 20, kLongTitle.substr(0, 32) + " "},
    {5, 53, "  PG "},   {5, 59, "1960"},     {5, 63, " 2:08:00 WESTER "},
    {5, 79, kMark}};

TEST_F(VideoBrowsesTest, Screens) {
  AddVideo({.tape = 12,
            .dup = 'B',
            .time = Clock(1, 2, 3),
            .location = 345,
            .title = kLongTitle,
            .length = Clock(2, 8, 0),
            .year = 1960,
            .rate = 3,
            .type = 7,
            .stars = {5, 0, 0, 0},
            .memo = "seen"});
  const std::vector<ScreenCase> cases = {
      {"BY_TAPE_LOCA",
       BY_TAPE_LOCA,
       ui::MakeAttr(0, 3),
       {{1, 27, " Show Video By Tape Location "},
        {2, 2, " Locator: "},
        {4, 3, "Tape #"},
        {4, 12, "Loc"},
        {4, 32, "Title"},
        {4, 53, "Rate"},
        {4, 59, "Year"},
        {4, 65, "Length"},
        {4, 73, "TYPE"},
        {2, 79, "M"},
        {25, 4, " <F2> ALPHA1= "},
        {25, 35, "000001 LINES"}},
       {{5, 2, " 000012B   345 "},
        {5, 17, kLongTitle.substr(0, 35) + " "},
        {5, 53, "  PG "},
        {5, 59, "1960 2:08:00 WESTER "},
        {5, 79, kMark}}},
      {"BY_TITLE", BY_TITLE, ui::MakeAttr(10, 0),
       With({{1, 31, " Show Video By Title "}, {2, 2, " Locator: "}}, StandardHeadings()),
       kStandardLine},
      {"BY_LENGTITL", BY_LENGTITL, ui::MakeAttr(0, 2),
       With({{1, 27, " Show Video By Length Title "}, {2, 2, " Locator: "}}, StandardHeadings()),
       kStandardLine},
      {"BY_YEARRATE", BY_YEARRATE, ui::MakeAttr(12, 0),
       With({{1, 28, " Show Video By Year Rate  "}, {1, 67, " <F3> Key "}, {2, 2, " Locator: "}},
            StandardHeadings()),
       kStandardLine},
      {"BY_RATEYEAR", BY_RATEYEAR, ui::MakeAttr(14, 1),
       With({{1, 4, " <F2> Rate "},
             {1, 28, " Show Video By Rate Year  "},
             {1, 67, " <F3> Key "},
             {2, 5, std::string(11, char(223))}},
            StandardHeadings()),
       kStandardLine},
      {"BY_TYP_LEN", BY_TYP_LEN, ui::MakeAttr(14, 1),
       With({{1, 3, " <F2> Type "}, {1, 28, " Show Video By Type Length "}, {1, 67, " <F3> Key "}},
            StandardHeadings()),
       kStandardLine},
      {"BY_STAR1",
       BY_STAR1,
       ui::MakeAttr(15, 4),
       {{1, 4, " <F2> STAR "},
        {1, 31, " Show Video By Star1 "},
        {1, 60, " <F3> Change STAR "},
        {4, 3, "Tape #"},
        {4, 12, "Time"},
        {4, 31, "Title"},
        {4, 50, "Rate"},
        {4, 55, "Year"},
        {4, 60, "Age"},
        {4, 70, "Star"}},
       {{5, 2, " 000012B 1:02:03 "},
        {5, 19, kLongTitle.substr(0, 29) + " "},
        {5, 49, "  PG  1960  30 SMITH,JOHN     "},
        {5, 79, kMark}}},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> topics;
    st().screen.help_handler = [&](ui::Screen&, std::string_view topic) {
      topics.emplace_back(topic);
    };
    std::vector<std::string> rows(26);
    ui::Attr attr = 0;
    keys().PushKey(ui::kF1);
    keys().PushAction([&] {
      for (int r = 1; r <= 25; ++r) rows[r] = backend_->RowText(r);
      attr = backend_->AttrAt(15, 40);
    });
    c.proc(st());
    EXPECT_EQ(topics, std::vector<std::string>{"VIDEO_LK"});
    EXPECT_EQ(attr, c.attr);
    for (const std::vector<Piece>* pieces : {&c.pieces, &c.line}) {
      for (const Piece& p : *pieces) {
        EXPECT_EQ(rows[p.row].substr(p.col - 1, p.text.size()), p.text)
            << "row " << p.row << ", column " << p.col;
      }
    }
  }
}

TEST_F(VideoBrowsesTest, StarLineOfAMissingOrUndatedActor) {
  // Slot 1 empty: sorts first, the name of no actor and the video's year as age (too
  // wide for three positions, so it shows as such). An actor without a birth date: the
  // year as age as well.
  AddVideo({.tape = 1, .title = "UNDATED", .year = 85, .stars = {4, 0, 0, 0}});
  AddVideo({.tape = 2, .title = "NOBODY", .year = 1990});
  std::vector<std::string> lines;
  keys().PushAction([&] {
    for (int row = 5; row <= 6; ++row) lines.push_back(backend_->Text(row, 19, 60));
  });
  BY_STAR1(st());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 6), "NOBODY");
  EXPECT_EQ(lines[0].substr(41, 19), "### ," + std::string(14, ' '));
  EXPECT_EQ(lines[1].substr(0, 7), "UNDATED");
  EXPECT_EQ(lines[1].substr(41, 19), " 85 KELLY,GRACE    ");
}

// ---- Keys, pages and the form ----

TEST_F(VideoBrowsesTest, PagesFollowEachKey) {
  AddCollection();
  for (const List& list : kAllLists) {
    SCOPED_TRACE(list.name);
    const Model model = ModelOf(list.key);
    Look first, second, last;
    Snap(&first, list.title_col);
    keys().PushKey(kPgDn);
    Snap(&second, list.title_col);
    keys().PushKeys({ui::kCtrlPgUp, kDown, kDown, kPgDn, kPgDn});
    Snap(&last, list.title_col);
    list.proc(st());
    EXPECT_EQ(first.titles, model.Titles(0));
    EXPECT_EQ(first.bar, 1);
    EXPECT_EQ(second.titles, model.Titles(20));
    EXPECT_EQ(last.titles, model.Titles(20));
    EXPECT_EQ(last.bar, 3);
  }
}

struct LocatorCase {
  List list;
  std::vector<int> keys;
  KeyValue found;
  int field_col;
  std::string field;
};

TEST_F(VideoBrowsesTest, Locators) {
  AddCollection();
  const std::vector<LocatorCase> cases = {
      {kTapeLoca, {'1', '7'}, {17, 0, 0, ""}, 12, "    17"},
      {kTapeLoca, {'1', '2', '3', '4', '5', '6', '7'}, {123456, 0, 0, ""}, 12, "123456"},
      // Either case; the first title that starts so.
      {kTitle, {'v', '1'}, {0, 0, 0, "V1"}, 12, "v1" + std::string(18, ' ')},
      {kLength, {'0', '1', '3', '0'}, {Clock(1, 30, 0), 0, 0, ""}, 12, " 1:30:00"},
      // Half typed: what is typed so far reads from the left.
      {kLength, {'1', ':', '3'}, {Clock(1, 3, 0), 0, 0, ""}, 12, " 1:03:00"},
      {kLength, {'1', '7'}, {Clock(17, 0, 0), 0, 0, ""}, 12, "17:00:00"},
      {kYearRate, {'1', '9', '8', '3'}, {1983, 0, 0, ""}, 12, "1983"},
  };
  for (const LocatorCase& c : cases) {
    SCOPED_TRACE(std::string(c.list.name) + " " + ::testing::PrintToString(c.keys));
    const Model model = ModelOf(c.list.key);
    const int found = model.At(c.found);
    Look look;
    std::string field;
    for (int key : c.keys) keys().PushKey(key);
    Snap(&look, c.list.title_col);
    keys().PushAction([&] { field = backend_->Text(2, c.field_col, int(c.field.size())); });
    c.list.proc(st());
    EXPECT_EQ(look.titles, model.PageFrom(found));
    EXPECT_EQ(look.bar, model.BarOn(found));
    EXPECT_EQ(field, c.field);
  }
}

TEST_F(VideoBrowsesTest, ReadTypedTakesWhatReadsFromTheLeft) {
  const data::Picture time = data::Picture::Time();
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"1", Clock(1, 0, 0)},     {"0130", Clock(1, 30, 0)},   {"1:3", Clock(1, 3, 0)},
      {"25", Clock(2, 0, 0)},    {"1:30:4", Clock(1, 30, 4)}, {"x", 0},
      {"12:7x", Clock(12, 7, 0)}};
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(browse::ReadTyped(time, text), value) << text;
  }
}

struct SwitchCase {
  List list;
  int name_col;
  std::string first_name, second_name;
  KeyOf second_key;
};

// F3 keeps the first line's video on the first line and lists what follows it in the
// other order (the last page where fewer than 20 follow); F3 again switches back.
TEST_F(VideoBrowsesTest, OrderSwitch) {
  AddCollection();
  const std::vector<SwitchCase> cases = {
      {kYearRate, 48, "Rate ", "Title", kByYear},
      {kRateYear, 48, "Year ", "Title", kByRate},
      {kTypeLength, 48, "Length", "Title ", kByType},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.list.name);
    const Model first = ModelOf(c.list.key), second = ModelOf(c.second_key);
    const std::size_t width = c.first_name.size();
    for (int downs : {0, 5, 12}) {
      SCOPED_TRACE(downs);
      Look before, switched, back;
      // The first line's video: `downs` lines into the key.
      for (int i = 0; i < downs + 19; ++i) keys().PushKey(kDown);
      Snap(&before, c.list.title_col);
      keys().PushKey(kF3);
      Snap(&switched, c.list.title_col);
      keys().PushKey(kF3);
      Snap(&back, c.list.title_col);
      c.list.proc(st());
      const Entry& top = first[downs];
      ASSERT_EQ(before.titles.front(), top.v.title);
      const int at = second.At(c.second_key(top.v), top.recno);
      EXPECT_EQ(switched.titles, second.PageFrom(at));
      EXPECT_EQ(switched.row1.substr(c.name_col - 1, width), c.second_name);
      const Entry& new_top = second[std::min(at, second.Size() - 20)];
      EXPECT_EQ(back.titles, first.PageFrom(first.At(c.list.key(new_top.v), new_top.recno)));
      EXPECT_EQ(back.row1.substr(c.name_col - 1, width), c.first_name);
    }
  }
}

TEST_F(VideoBrowsesTest, OrderSwitchEmptiesTheLocator) {
  AddCollection();
  std::string field;
  keys().PushKeys({'1', '9', '8', '3', kF3});
  keys().PushAction([&] { field = backend_->Text(2, 12, 4); });
  BY_YEARRATE(st());
  EXPECT_EQ(field, "   0");
}

// F3 runs through the slots and goes on with the first line's star in the new slot, at
// or after the first line's rating, year and title.
TEST_F(VideoBrowsesTest, StarSlots) {
  AddCollection();
  std::vector<Look> looks(5);
  keys().PushKeys({kDown, kDown, kDown});  // stays on the first page
  Snap(&looks[0], kStar.title_col);
  for (int i = 1; i <= 4; ++i) {
    keys().PushKey(kF3);
    Snap(&looks[static_cast<std::size_t>(i)], kStar.title_col);
  }
  BY_STAR1(st());
  const Model slot1 = ModelOf(ByStar(1));
  ASSERT_EQ(looks[0].titles, slot1.Titles(0));
  Entry top = slot1[0];
  int slot = 1;
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const int next = slot % 4 + 1;
    const Model model = ModelOf(ByStar(next));
    const Video& v = top.v;
    const int at = model.At({v.stars[slot - 1], v.rate, v.year, v.title}, top.recno);
    EXPECT_EQ(looks[static_cast<std::size_t>(i)].row1.substr(31, 19),
              "Show Video By Star" + std::to_string(next));
    EXPECT_EQ(looks[static_cast<std::size_t>(i)].titles, model.PageFrom(at));
    top = model[std::max(0, std::min(at, model.Size() - 20))];
    slot = next;
  }
}

struct PickCase {
  List list;
  Procedure Catalogue::*pick;
  std::function<void(Station&, int)> set_code;
  int code;
  KeyValue found;
};

// F2 picks a code in select mode and goes to the first video at or after it, whether or
// not a video has it; leaving the pick list, or a code of 0, changes nothing.
TEST_F(VideoBrowsesTest, PickListSearch) {
  AddCollection();
  auto rate = [](Station& st, int code) { st.RAT.RATENUM = static_cast<uint8_t>(code); };
  auto type = [](Station& st, int code) { st.TYP.TYPENUM = static_cast<int16_t>(code); };
  auto actor = [](Station& st, int code) { st.ACT.ACTORSNUM = static_cast<int16_t>(code); };
  const std::vector<PickCase> cases = {
      {kRateYear, &Catalogue::GET_RATE, rate, 3, {3, 0, 0, ""}},
      {kRateYear, &Catalogue::GET_RATE, rate, 4, {4, 0, 0, ""}},
      {kRateYear, &Catalogue::GET_RATE, rate, 9, {9, 0, 0, ""}},  // past every video
      {kTypeLength, &Catalogue::GET_TYPE, type, 2, {2, 0, 0, ""}},
      {kStar, &Catalogue::GET_ACTORS, actor, 3, {3, 0, 0, ""}},
      {kStar, &Catalogue::GET_ACTORS, actor, 0, {}},
  };
  for (const PickCase& c : cases) {
    for (bool picks : {true, false}) {
      SCOPED_TRACE(std::string(c.list.name) + " " + std::to_string(c.code) +
                   (picks ? " picked" : " left"));
      int request_seen = -1;
      st().call.*c.pick = [&](Station& st) {
        request_seen = st.GLO.REQUEST;
        c.set_code(st, c.code);
        if (picks) st.GLO.REQUEST = 0;
      };
      Look look;
      keys().PushKeys({kDown, kDown, kF2});
      Snap(&look, c.list.title_col);
      st().GLO.REQUEST = 0;
      c.list.proc(st());
      EXPECT_EQ(request_seen, data::kSelect);
      EXPECT_EQ(st().GLO.REQUEST, 0);
      const Model model = ModelOf(c.list.key);
      if (picks && c.code != 0) {
        const int found = model.At(c.found);
        EXPECT_EQ(look.titles, model.PageFrom(found));
        EXPECT_EQ(look.bar, model.BarOn(found));
      } else {
        EXPECT_EQ(look.titles, model.Titles(0));
        EXPECT_EQ(look.bar, 3);
      }
    }
  }
}

// The real rating list opens on the rating of the video read last into the page; Enter
// there picks it.
TEST_F(VideoBrowsesTest, RatingListOpensOnTheLastReadVideosRating) {
  AddCollection();
  const Model model = ModelOf(kByRateYear);
  Look look;
  keys().PushKey(kF2);
  keys().PushKey(kEnter);
  Snap(&look, kRateYear.title_col);
  keys().PushKeys({kF2, kEsc});  // and Esc there changes nothing
  Look after_esc;
  Snap(&after_esc, kRateYear.title_col);
  BY_RATEYEAR(st());
  const int rate = model[19].v.rate;
  const int found = model.At({rate, 0, 0, ""});
  EXPECT_EQ(look.titles, model.PageFrom(found));
  EXPECT_EQ(look.bar, model.BarOn(found));
  EXPECT_EQ(after_esc.titles, look.titles);
}

TEST_F(VideoBrowsesTest, FormCalls) {
  AddCollection();
  for (const List& list : kAllLists) {
    SCOPED_TRACE(list.name);
    const Model model = ModelOf(list.key);
    calls_.clear();
    FakeForm();  // cancels every time
    keys().PushKeys({kIns, kDown, kEnter, kDel});
    Look look;
    Snap(&look, list.title_col);
    list.proc(st());
    ASSERT_EQ(calls_.size(), 3u);
    EXPECT_EQ(calls_[0].request, data::kAdd);
    EXPECT_EQ(calls_[0].pointer, 0);
    EXPECT_TRUE(calls_[0].buffer.ALPHA.Blank());
    EXPECT_TRUE(calls_[0].buffer.TITLE.Blank());
    EXPECT_EQ(calls_[0].buffer.TAPENUM, 0);
    EXPECT_EQ(calls_[0].buffer.YEAR, 0);
    EXPECT_EQ(calls_[0].buffer.STAR1, 0);
    EXPECT_EQ(calls_[1].request, data::kChange);
    EXPECT_EQ(calls_[1].pointer, model[1].recno);
    EXPECT_EQ(calls_[1].buffer.TITLE, model[1].v.title);
    EXPECT_EQ(calls_[2].request, data::kDelete);
    EXPECT_EQ(calls_[2].pointer, model[1].recno);
    EXPECT_EQ(look.titles, model.Titles(0));  // cancelled forms change nothing
  }
}

TEST_F(VideoBrowsesTest, AChangedRecordIsFoundInTheListsOwnKey) {
  AddCollection();
  const Model model = ModelOf(kByTitle);
  FakeForm([](Station& st) {
    st.VID.TITLE = "AAA";
    if (st.VID.Put().ok()) st.GLO.REQUEST = 0;
  });
  Look look;
  keys().PushKeys({kCtrlPgDn, kEnter});
  Snap(&look, kTitle.title_col);
  BY_TITLE(st());
  ASSERT_EQ(look.titles.size(), 20u);
  EXPECT_EQ(look.titles.front(), "AAA");
  EXPECT_EQ(look.bar, 1);
}

TEST_F(VideoBrowsesTest, EmptyFileOpensTheAddFormAndEndsWhenCancelled) {
  for (const List& list : kAllLists) {
    SCOPED_TRACE(list.name);
    calls_.clear();
    FakeForm();
    st().GLO.REQUEST = 0;
    list.proc(st());
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].request, data::kAdd);
    EXPECT_TRUE(calls_[0].buffer.ALPHA.Blank());
    EXPECT_EQ(st().GLO.REQUEST, 0);
    EXPECT_FALSE(keys().ran_dry());
  }
}

// A locator character typed ahead defers only the search of the character before it:
// Enter, Del and the page keys before it still act.
TEST_F(VideoBrowsesTest, KeysBeforeTypedAheadCharactersStillAct) {
  AddCollection();
  const Model model = ModelOf(kByTitle);
  FakeForm();
  Look look;
  keys().PushKeys({kDel, 'v', ui::kCtrlPgDn, 'v', '3'});
  Snap(&look, kTitle.title_col);
  BY_TITLE(st());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kDelete);
  const int found = model.At({0, 0, 0, "V3"});
  EXPECT_EQ(look.titles, model.PageFrom(found));
}

// ---- The tape-letter group of the location list ----

TEST_F(VideoBrowsesTest, TapeLocationGroups) {
  for (int t = 1; t <= 30; ++t) AddVideo({.alpha = 'A', .tape = t, .location = 5});
  AddVideo({.alpha = 'A', .tape = 7, .location = 2});
  AddVideo({.tape = 3, .location = 1});
  for (int t = 1; t <= 4; ++t) AddVideo({.alpha = 'B', .tape = t});
  FakeForm();
  auto tapes = [this] {
    std::vector<int> found;
    for (int line = 1; line <= 20; ++line) {
      const std::string text = backend_->Text(4 + line, 3, 6);
      if (text != "      ") found.push_back(std::stoi(text));
    }
    return found;
  };
  std::vector<int> blank, last_a, located;
  std::string letter, count, location;
  keys().PushAction([&] { blank = tapes(); });
  keys().PushKeys({kF2, 'a', kEnter, kCtrlPgDn});
  keys().PushAction([&] {
    last_a = tapes();
    letter = backend_->Text(25, 17, 1);
    count = backend_->Text(25, 35, 12);
  });
  keys().PushKeys({'7'});
  keys().PushAction([&] {
    located = tapes();
    location = backend_->Text(5, 11, 5);
  });
  keys().PushKey(kIns);
  BY_TAPE_LOCA(st());
  EXPECT_EQ(blank, std::vector<int>{3});
  EXPECT_EQ(letter, "A");
  EXPECT_EQ(count, "000036 LINES");
  ASSERT_EQ(last_a.size(), 20u);
  EXPECT_EQ(last_a.front(), 11);
  EXPECT_EQ(last_a.back(), 30);
  ASSERT_EQ(located.size(), 20u);
  EXPECT_EQ(located.front(), 7);
  EXPECT_EQ(location, "    2");  // the lower location first
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].buffer.ALPHA, "A");
}

}  // namespace
}  // namespace browse::testing

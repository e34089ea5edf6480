// Moving through the tape-and-time list a line and a page at a time.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "browse/page_table.h"
#include "browse/video_rows.h"
#include "data/files.h"
#include "tests/browse/browse_fixture.h"

namespace browse::testing {
namespace {

using ui::kCtrlPgDn;
using ui::kCtrlPgUp;
using ui::kDown;
using ui::kPgDn;
using ui::kPgUp;
using ui::kUp;

std::vector<int> Times(int key, int n) { return std::vector<int>(n, key); }
std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  int records;  // tapes 1..records, one video each
  std::vector<int> keys;
  std::vector<int> tapes;  // on the list afterwards, top down
  int bar;
};

TEST_F(BrowseTest, PageOperations) {
  const std::vector<Case> cases = {
      // Fewer records than lines: paging redisplays the page.
      {5, {}, Range(1, 5), 1},
      {5, {kPgDn}, Range(1, 5), 1},
      {5, {kPgUp}, Range(1, 5), 1},
      {5, Times(kDown, 4), Range(1, 5), 5},
      // Down on the last row runs on to line 20; nothing follows, and the bar comes back
      // on the top line.
      {5, Times(kDown, 5), Range(1, 5), 1},
      {5, {kCtrlPgDn}, Range(1, 5), 5},
      {5, {kCtrlPgDn, kCtrlPgUp}, Range(1, 5), 1},
      // Exactly a page.
      {20, Times(kDown, 19), Range(1, 20), 20},
      {20, Times(kDown, 20), Range(1, 20), 20},
      {20, {kPgDn}, Range(1, 20), 1},
      // One line at a time past the page's edges.
      {30, Times(kDown, 20), Range(2, 21), 20},
      {30, Times(kDown, 25), Range(7, 26), 20},
      {30, Then(Times(kDown, 20), Times(kUp, 20)), Range(1, 20), 1},
      {30, Then(Times(kDown, 20), Times(kUp, 21)), Range(1, 20), 1},
      // PgDn near the end moves by fewer lines, keeps the page full and the bar's line.
      {30, {kDown, kDown, kPgDn}, Range(11, 30), 3},
      {45, {kPgDn}, Range(21, 40), 1},
      {45, {kPgDn, kPgDn}, Range(26, 45), 1},
      {45, {kPgDn, kPgDn, kPgUp}, Range(6, 25), 1},
      {45, {kPgDn, kPgUp, kPgUp}, Range(1, 20), 1},
      {45, {kCtrlPgDn}, Range(26, 45), 20},
      {45, {kCtrlPgDn, kCtrlPgUp}, Range(1, 20), 1},
  };
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.records << " records, case keys " << ::testing::PrintToString(c.keys));
    AddTapes(added + 1, c.records);
    added = std::max(added, c.records);
    for (int key : c.keys) keys().PushKey(key);
    std::vector<int> tapes;
    int bar = 0;
    Snap(&tapes, &bar);
    RunByTapeTime();
    EXPECT_EQ(tapes, c.tapes);
    EXPECT_EQ(bar, c.bar);
  }
}

TEST_F(BrowseTest, DuplicateKeysAreEachListedOnce) {
  for (int i = 1; i <= 25; ++i) {
    char title[8];
    std::snprintf(title, sizeof title, "R%02d", i);
    AddVideo({.tape = 1, .time = 1, .title = title});
  }
  auto titles = [this] {
    std::string s;
    for (int line = 1; line <= 20; ++line) s += backend_->Text(4 + line, 20, 3) + " ";
    return s;
  };
  std::string after_down, at_end, after_pgup;
  for (int i = 0; i < 20; ++i) keys().PushKey(kDown);
  keys().PushAction([&] { after_down = titles(); });
  for (int i = 0; i < 5; ++i) keys().PushKey(kDown);  // the last one finds nothing
  keys().PushAction([&] { at_end = titles(); });
  keys().PushKey(kPgUp);
  keys().PushAction([&] { after_pgup = titles(); });
  RunByTapeTime();

  auto expected = [](int first) {
    std::string s;
    for (int i = first; i < first + 20; ++i) {
      char t[8];
      std::snprintf(t, sizeof t, "R%02d ", i);
      s += t;
    }
    return s;
  };
  EXPECT_EQ(after_down, expected(2));
  EXPECT_EQ(at_end, expected(6));
  EXPECT_EQ(after_pgup, expected(1));
}

// Down scrolls the list and draws one line: the rest of the screen is moved, not
// rebuilt, so nothing else may change.
TEST_F(BrowseTest, DownScrollsByOneLine) {
  AddTapes(1, 21);
  ui::Grid before, after;
  for (int i = 0; i < 19; ++i) keys().PushKey(kDown);
  keys().PushAction([&] { before = backend_->grid(); });
  keys().PushKey(kDown);
  keys().PushAction([&] { after = backend_->grid(); });
  RunByTapeTime();
  for (int line = 1; line < 20; ++line) {
    for (int col = 3; col <= 78; ++col) {
      ASSERT_EQ(after.at(4 + line, col).ch, before.at(5 + line, col).ch) << line << "," << col;
    }
  }
  std::string bottom;
  for (int col = 3; col <= 8; ++col) bottom += static_cast<char>(after.at(24, col).ch);
  EXPECT_EQ(bottom, "000021");
}

// A list line that a page operation writes: every column of the standard line.
TEST_F(BrowseTest, StandardLineShowsEveryColumn) {
  auto& vid = st().VID;
  vid.Clear();
  vid.TAPENUM = 42;
  vid.DUP = "B";
  vid.TIME = 360000 * 1 + 6000 * 2 + 100 * 3 + 1;  // 1:02:03
  vid.TITLE = std::string("A TITLE LONGER THAN THIRTY-TWO CHARACTERS, SHOWN CUT");
  vid.RATENUM = 3;
  vid.YEAR = 1987;
  vid.LENGTH = 360000 * 2 + 1;  // 2:00:00
  vid.TYPENUM = 7;
  vid.DESCRIPTION = "has a memo";
  ASSERT_TRUE(vid.Add().ok());
  AddVideo({.tape = 43, .time = 1, .rate = 9, .type = 99});  // codes not in their tables

  std::string line1, line2;
  keys().PushAction([&] {
    line1 = backend_->Text(5, 2, 78);
    line2 = backend_->Text(6, 2, 78);
  });
  RunByTapeTime();
  std::string expected =
      " 000042B  1:02:03 A TITLE LONGER THAN THIRTY-TWO C   PG  1987 2:00:00 WESTER ";
  expected += static_cast<char>(251);
  EXPECT_EQ(line1, expected);
  EXPECT_EQ(line2,
            " 000043  24:00:00" + std::string(43, ' ') + "0" + "  :  :  " + std::string(9, ' '));
}

// Rows keep the whole title, so a title-keyed page moves correctly past titles that
// share their first 38 characters.
class FakeLines : public browse::ListLines {
 public:
  explicit FakeLines(int n) : lines(n) {}
  int Count() const override { return static_cast<int>(lines.size()); }
  void BlankAll() override { std::fill(lines.begin(), lines.end(), ""); }
  void Write(int line, std::string_view text) override { lines[line - 1] = text; }
  void ScrollUp() override {
    lines.erase(lines.begin());
    lines.push_back("");
  }
  void ScrollDown() override {
    lines.pop_back();
    lines.insert(lines.begin(), "");
  }
  std::vector<std::string> lines;
};

TEST_F(BrowseTest, TitlesSharingTheirFirst38CharactersPageCorrectly) {
  const std::string common(40, 'P');
  for (const char* end : {"A", "B", "C"}) AddVideo({.tape = 1, .title = common + end});
  AddVideo({.tape = 1, .title = "ZZZ"});
  FakeLines lines(2);
  browse::RowDecl<data::VideoRecord, browse::VideoRow> rows{
      .make = [this](const data::VideoRecord& v) { return browse::MakeVideoRow(st(), v); },
      .restore = [](const browse::VideoRow& r, data::VideoRecord& v) { v.TITLE = r.title; },
      .line =
          [](const browse::VideoRow& r) {
            std::string_view t = r.title.Trimmed();
            return std::string(t.size() > 40 ? t.substr(40) : "");
          },
  };
  browse::PageTable<data::VideoRecord, browse::VideoRow> pages(
      st().VID, data::VideoRecord::TITLE_KEY, 2, rows, lines);
  using L = std::vector<std::string>;
  pages.FirstPage();
  EXPECT_EQ(lines.lines, (L{"A", "B"}));
  EXPECT_TRUE(pages.LineDown());
  EXPECT_EQ(lines.lines, (L{"B", "C"}));
  EXPECT_TRUE(pages.LineDown());
  EXPECT_EQ(lines.lines, (L{"C", ""}));  // "ZZZ" shows nothing after column 40
  EXPECT_FALSE(pages.LineDown());
  EXPECT_TRUE(pages.LineUp());
  EXPECT_EQ(lines.lines, (L{"B", "C"}));
  pages.SetPrevious();
  pages.PreviousPage();
  EXPECT_EQ(lines.lines, (L{"A", "B"}));
  pages.SetNext();
  pages.NextPage();
  EXPECT_EQ(lines.lines, (L{"C", ""}));
  pages.SamePage();
  EXPECT_EQ(lines.lines, (L{"C", ""}));
  EXPECT_EQ(pages.Rows(), 2);
}

// The tape numbers of the page's rows, top down.
std::vector<int> RowTapes(const browse::PageTable<data::VideoRecord, browse::VideoRow>& pages) {
  std::vector<int> tapes;
  for (int row = 1; row <= pages.Rows(); ++row) tapes.push_back(pages.RowAt(row).tapenum);
  return tapes;
}

// A line moved reads the one record that comes in, a page moved the records of the new
// page, and nothing is read again.
TEST_F(BrowseTest, MovesReadOnlyTheRecordsThatComeIn) {
  AddTapes(1, 45);
  FakeLines lines(20);
  browse::PageTable<data::VideoRecord, browse::VideoRow> pages(
      st().VID, data::VideoRecord::TAPETIME_KEY, 20, browse::TapeTimeRows(st()), lines);
  pages.FirstPage();
  struct Move {
    const char* what;
    std::function<void()> run;
    int reads;
    int top;  // tape on the first row afterwards
  };
  const std::vector<Move> moves = {
      {"Down", [&] { EXPECT_TRUE(pages.LineDown()); }, 1, 2},
      {"Down", [&] { EXPECT_TRUE(pages.LineDown()); }, 1, 3},
      {"Up", [&] { EXPECT_TRUE(pages.LineUp()); }, 1, 2},
      {"PgDn", [&] { pages.SetNext(), pages.NextPage(); }, 20, 22},
      {"PgUp", [&] { pages.SetPrevious(), pages.PreviousPage(); }, 20, 2},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    const int64_t before = st().VID.reads();
    m.run();
    EXPECT_EQ(st().VID.reads() - before, m.reads);
    EXPECT_EQ(RowTapes(pages), Range(m.top, m.top + 19));
  }
}

// Another station deletes the record of the bottom (top) row: Down (Up) still brings in
// the record that follows (precedes) that row.
TEST_F(BrowseTest, LineMovesPastARowWhoseRecordWasDeletedElsewhere) {
  std::vector<data::RecNo> recnos = {0};  // by tape number
  for (int t = 1; t <= 30; ++t) recnos.push_back(AddVideo({.tape = t, .time = 1}));
  data::Collection other_collection(dir(), kOwner);
  data::Files other(other_collection);
  ASSERT_TRUE(other.VID.Share().ok());
  auto delete_tape = [&](int tape) {
    ASSERT_TRUE(other.VID.Get(recnos[tape]).ok());
    ASSERT_TRUE(other.VID.Delete().ok());
  };
  FakeLines lines(20);
  browse::PageTable<data::VideoRecord, browse::VideoRow> pages(
      st().VID, data::VideoRecord::TAPETIME_KEY, 20, browse::TapeTimeRows(st()), lines);
  pages.FirstPage();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pages.LineDown());
  ASSERT_EQ(RowTapes(pages), Range(4, 23));

  delete_tape(23);
  ASSERT_TRUE(pages.LineDown());
  EXPECT_EQ(pages.RowAt(20).tapenum, 24);
  delete_tape(5);
  ASSERT_TRUE(pages.LineUp());
  EXPECT_EQ(pages.RowAt(1).tapenum, 4);
  delete_tape(24);
  pages.SetNext();
  ASSERT_TRUE(pages.FillForward());
  EXPECT_EQ(pages.RowAt(pages.Rows()).tapenum, 25) << "the next page begins right after";
}

// A short page has nothing after it, unless another station adds a record meanwhile:
// Down at the foot of the list then takes it onto the next free line.
TEST_F(BrowseTest, DownOnAShortPageTakesARecordAddedElsewhere) {
  AddTapes(1, 5);
  data::Collection other_collection(dir(), kOwner);
  data::Files other(other_collection);
  ASSERT_TRUE(other.VID.Share().ok());
  std::vector<int> tapes;
  int bar = 0;
  for (int i = 0; i < 4; ++i) keys().PushKey(kDown);
  keys().PushAction([&] {
    other.VID.Clear();
    other.VID.TAPENUM = 6;
    ASSERT_TRUE(other.VID.Add().ok());
  });
  keys().PushKey(kDown);
  Snap(&tapes, &bar);
  RunByTapeTime();
  EXPECT_EQ(tapes, Range(1, 6));  // in order, on lines 1 to 6
  EXPECT_EQ(bar, 6);
}

}  // namespace
}  // namespace browse::testing

// The tape-and-time list as the user meets it: its screen, the locator, the tape-letter
// group, the calls of the video form and select mode.

#include <memory>
#include <string>
#include <vector>

#include "data/files.h"
#include "tests/browse/browse_fixture.h"

namespace browse::testing {
namespace {

using ui::kBackspace;
using ui::kCtrlEnter;
using ui::kCtrlPgDn;
using ui::kDel;
using ui::kDown;
using ui::kEnd;
using ui::kEnter;
using ui::kEsc;
using ui::kF2;
using ui::kHome;
using ui::kIns;
using ui::kUp;

// What the video form was handed.
struct FormCall {
  int request;
  data::VideoRecord buffer;
  data::RecNo pointer;
};

class ByTapeTimeTest : public BrowseTest {
 protected:
  // Puts a fake video form in the catalogue: it records what it was handed, then runs
  // `act` (a form that does nothing leaves the request as it was: cancelled).
  void FakeForm(const std::function<void(Station&)>& act = nullptr) {
    st().call.UPD_VIDEO = [this, act](Station& st) {
      calls_.push_back({st.GLO.REQUEST, st.VID.Buffer(), st.VID.Pointer()});
      if (act) act(st);
    };
  }
  // A form that adds the buffer with `change` applied.
  static std::function<void(Station&)> Adds(const std::function<void(data::VideoRecord&)>& change) {
    return [change](Station& st) {
      change(st.VID);
      if (st.VID.Add().ok()) st.GLO.REQUEST = 0;
    };
  }
  std::string Locator() const { return backend_->Text(2, 13, 5); }
  std::string GroupLetter() const { return backend_->Text(25, 17, 1); }
  std::string TitleOn(int line) const { return backend_->Text(4 + line, 20, 6); }

  std::vector<FormCall> calls_;
};

TEST_F(ByTapeTimeTest, Screen) {
  AddTapes(1, 3);
  AddTapes(1, 2, 'A');
  std::vector<std::string> topics;
  st().screen.help_handler = [&](ui::Screen&, std::string_view topic) {
    topics.emplace_back(topic);
  };
  std::vector<std::string> rows(26);
  keys().PushKey(ui::kF1);
  keys().PushAction([&] {
    for (int r = 1; r <= 25; ++r) rows[r] = backend_->RowText(r);
  });
  RunByTapeTime();
  EXPECT_EQ(topics, std::vector<std::string>{"VIDEO_LK"});
  EXPECT_EQ(rows[1].substr(27, 25), " Show Video By Tape Time ");
  EXPECT_EQ(uint8_t(rows[1][52]), 220);                           // shadow right
  EXPECT_EQ(rows[2].substr(28, 25), std::string(25, char(223)));  // and below
  EXPECT_EQ(rows[2].substr(2, 10), " Locator: ");
  EXPECT_EQ(uint8_t(rows[2][18]), 220);
  EXPECT_EQ(rows[3].substr(3, 16), std::string(16, char(223)));
  EXPECT_EQ(std::string() + rows[2][78] + rows[3][78] + rows[4][78], "MEM");
  EXPECT_EQ(rows[4].substr(2, 6), "Tape #");
  EXPECT_EQ(rows[4].substr(12, 4), "Time");
  EXPECT_EQ(rows[4].substr(19, 32), std::string(14, ' ') + "Title" + std::string(13, ' '));
  EXPECT_EQ(rows[4].substr(53, 4), "Rate");
  EXPECT_EQ(rows[4].substr(58, 4), "Year");
  EXPECT_EQ(rows[4].substr(64, 6), "Length");
  EXPECT_EQ(rows[4].substr(72, 4), "TYPE");
  EXPECT_EQ(rows[25].substr(4, 13), "<F2> ALPHA1= ");
  EXPECT_EQ(rows[25].substr(34, 12), "000005 LINES");  // every letter counts
  EXPECT_EQ(uint8_t(rows[25][0]), 192);                // on the bottom frame line
  EXPECT_EQ(backend_->AttrAt(10, 40), ui::MakeAttr(0, 7));
}

struct LocatorCase {
  std::vector<int> keys;
  std::vector<int> tapes;
  int bar;
  std::string field;
};

TEST_F(ByTapeTimeTest, Locator) {
  AddTapes(1, 45);
  const std::vector<LocatorCase> cases = {
      // Typed ahead: one search for "12", the found tape on the first line.
      {{'1', '2'}, Range(12, 31), 1, "   12"},
      // A sixth character does not fit.
      {{'0', '0', '0', '0', '2', '5'}, Range(2, 21), 1, "    2"},
      // Past the last record: the last record of the key is the target.
      {{'9', '9'}, Range(26, 45), 20, "   99"},
      // Backspace searches again for what is left; to empty, it searches nothing.
      {{'2', '5', kHome, kBackspace}, Range(2, 21), 1, "    2"},
      {{'2', '5', kHome, kBackspace, kHome, kBackspace}, Range(2, 21), 1, "    0"},
      // An arrow empties the locator, then moves; the next digit starts afresh.
      {{'2', '5', kHome, kUp}, Range(24, 43), 1, "    0"},
      {{'2', '5', kHome, kUp, '7'}, Range(7, 26), 1, "    7"},
      // Back through the pre-list stop: the old text stays until the next character,
      // which starts a new one.
      {{'2', '5', kHome, ui::kShiftTab}, Range(25, 44), 1, "   25"},
      {{'2', '5', kHome, ui::kShiftTab, '7'}, Range(7, 26), 1, "    7"},
      // Ctrl-U empties the locator: what is typed next is a new text.
      {{'2', '5', kHome, ui::CtrlKey('U'), '7'}, Range(7, 26), 1, "    7"},
      // Blanks before the digits are no part of the number.
      {{' ', '1', '2'}, Range(12, 31), 1, "   12"},
      // Letters are no digits: the number is 0, the first tape of the group.
      {{'X', kHome, kEnd}, Range(1, 20), 20, "    0"},
  };
  for (const LocatorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    for (int key : c.keys) keys().PushKey(key);
    std::vector<int> tapes;
    int bar = 0;
    std::string field;
    Snap(&tapes, &bar);
    keys().PushAction([&] { field = Locator(); });
    RunByTapeTime();
    EXPECT_EQ(tapes, c.tapes);
    EXPECT_EQ(bar, c.bar);
    EXPECT_EQ(field, c.field);
  }
}

// A tape past the group's last lands in the next group: the group's last page shows, and
// the bar keeps its line.
TEST_F(ByTapeTimeTest, LocatorPastTheGroupShowsItsLastPage) {
  AddTapes(1, 2);
  AddTapes(1, 30, 'A');
  AddTapes(1, 3, 'B');
  std::vector<int> tapes;
  int bar = 0;
  keys().PushKeys({kF2, 'a', kEnter, kDown, kDown, '9', '9'});
  Snap(&tapes, &bar);
  RunByTapeTime();
  EXPECT_EQ(tapes, Range(11, 30));
  EXPECT_EQ(bar, 3);
}

TEST_F(ByTapeTimeTest, LocatorShowsItsCursorAndKeepsTheOldTextUntilTyping) {
  AddTapes(1, 45);
  ui::Cursor at_start, after_typing;
  std::string kept;
  keys().PushAction([&] { at_start = backend_->cursor(); });
  keys().PushKeys({'2', '5', kHome});
  keys().PushAction([&] { after_typing = backend_->cursor(); });
  keys().PushKey(kEsc);  // out through the pre-list stop: the browse ends
  RunByTapeTime();
  EXPECT_TRUE(at_start.visible);
  EXPECT_EQ(at_start.row, 2);
  EXPECT_EQ(at_start.col, 13);
  EXPECT_EQ(after_typing.col, 15);
  EXPECT_FALSE(keys().ran_dry());  // one Esc closed the list
}

TEST_F(ByTapeTimeTest, GroupLetter) {
  AddTapes(1, 3);
  AddVideo({.alpha = 'A', .tape = 12, .time = 200, .title = "SECOND"});
  AddVideo({.alpha = 'A', .tape = 12, .time = 100, .title = "FIRST"});
  AddVideo({.alpha = 'a', .tape = 5, .time = 100});  // letters compare regardless of case
  AddTapes(1, 2, 'B');
  std::vector<int> blank, group_a, located, last_a, after_esc;
  int bar = 0, located_bar = 0, last_bar = 0;
  std::string letter, located_title, count;
  Snap(&blank, &bar);
  keys().PushKeys({kF2, 'a', kEnter});
  Snap(&group_a, &bar);
  keys().PushAction([&] { letter = GroupLetter(); });
  keys().PushKeys({'1', '2'});
  Snap(&located, &located_bar);
  keys().PushAction([&] {
    located_title = TitleOn(located_bar);
    count = backend_->Text(25, 35, 6);
  });
  keys().PushKey(kCtrlPgDn);
  Snap(&last_a, &last_bar);
  keys().PushKeys({kF2, 'b', kEsc});  // Esc keeps the old letter; the first page follows
  Snap(&after_esc, &bar);
  RunByTapeTime();
  EXPECT_EQ(blank, Range(1, 3));
  EXPECT_EQ(letter, "A");
  EXPECT_EQ(group_a, (std::vector<int>{5, 12, 12}));
  EXPECT_EQ(located, (std::vector<int>{5, 12, 12}));  // fewer than 20 follow: last page
  EXPECT_EQ(located_title, "FIRST ");
  EXPECT_EQ(count, "000008");
  EXPECT_EQ(last_a, (std::vector<int>{5, 12, 12}));
  EXPECT_EQ(last_bar, 3);
  EXPECT_EQ(after_esc, (std::vector<int>{5, 12, 12}));
  EXPECT_EQ(bar, 1);
}

TEST_F(ByTapeTimeTest, GroupEditTakesTheLetterOnEveryCompletingKey) {
  AddTapes(1, 3);
  AddTapes(1, 2, 'A');
  for (int end : {int{kEnter}, int{ui::kTab}, int{kDown}, int{kCtrlEnter}}) {
    SCOPED_TRACE(end);
    std::vector<int> tapes;
    int bar = 0;
    keys().PushKeys({kF2, 'a', end});
    Snap(&tapes, &bar);
    keys().PushKey(kEsc);
    RunByTapeTime();
    EXPECT_EQ(tapes, Range(1, 2));
    EXPECT_FALSE(keys().ran_dry());
  }
}

TEST_F(ByTapeTimeTest, EmptyGroupOpensTheAddFormWithTheLetter) {
  AddTapes(1, 3);
  FakeForm();  // cancels
  st().GLO.REQUEST = 0;
  keys().PushKeys({kF2, 'z', kEnter});
  RunByTapeTime();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kAdd);
  EXPECT_EQ(calls_[0].buffer.ALPHA, "Z");
  EXPECT_EQ(calls_[0].buffer.TAPENUM, 0);
  EXPECT_TRUE(calls_[0].buffer.TITLE.Blank());
  EXPECT_EQ(calls_[0].pointer, 0);
  EXPECT_FALSE(keys().ran_dry());  // the browse ended by itself
  EXPECT_EQ(st().GLO.REQUEST, 0);
}

TEST_F(ByTapeTimeTest, EmptyFileAddsItsFirstRecord) {
  FakeForm(Adds([](data::VideoRecord& v) {
    v.TAPENUM = 9;
    v.TIME = 1;
  }));
  std::vector<int> tapes;
  int bar = 0;
  Snap(&tapes, &bar);
  RunByTapeTime();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kAdd);
  EXPECT_EQ(calls_[0].buffer.ALPHA, " ");
  EXPECT_EQ(tapes, std::vector<int>{9});
  EXPECT_EQ(bar, 1);
}

// The first record added to an empty list has another letter: the list follows it to
// its group, the bar on it.
TEST_F(ByTapeTimeTest, FirstRecordOfAnotherLetterShowsItsGroup) {
  FakeForm(Adds([](data::VideoRecord& v) {
    v.ALPHA = "b";
    v.TAPENUM = 9;
  }));
  std::vector<int> tapes;
  int bar = 0;
  std::string letter;
  Snap(&tapes, &bar);
  keys().PushAction([&] { letter = GroupLetter(); });
  keys().PushKey(kEsc);
  RunByTapeTime();
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(tapes, std::vector<int>{9});
  EXPECT_EQ(bar, 1);
  EXPECT_EQ(letter, "B");
  EXPECT_FALSE(keys().ran_dry());
}

// No video has the blank letter: the list starts on the first letter that holds videos,
// shown on the bottom line; with one blank-letter video it starts on the blank letter.
TEST_F(ByTapeTimeTest, StartsOnTheFirstLetterThatHoldsVideos) {
  AddTapes(4, 6, 'C');
  AddTapes(1, 2, 'a');
  FakeForm();
  std::vector<int> tapes, with_blank;
  int bar = 0;
  std::string letter, blank_letter;
  Snap(&tapes, &bar);
  keys().PushAction([&] { letter = GroupLetter(); });
  keys().PushKey(kEsc);
  RunByTapeTime();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(tapes, Range(1, 2));
  EXPECT_EQ(letter, "A");

  AddVideo({.tape = 30, .time = 1});
  Snap(&with_blank, &bar);
  keys().PushAction([&] { blank_letter = GroupLetter(); });
  keys().PushKey(kEsc);
  RunByTapeTime();
  EXPECT_EQ(with_blank, std::vector<int>{30});
  EXPECT_EQ(blank_letter, " ");
}

// A video added or changed to another letter takes the list to that letter's group,
// the bar on it.
TEST_F(ByTapeTimeTest, TheGroupFollowsASavedVideoOfAnotherLetter) {
  AddTapes(1, 3, 'A');
  AddTapes(1, 25, 'B');
  FakeForm(Adds([](data::VideoRecord& v) {
    v.ALPHA = "B";
    v.TAPENUM = 14;
    v.TIME = 2;
  }));
  std::vector<int> added, changed;
  int added_bar = 0, changed_bar = 0;
  std::string added_letter, changed_letter;
  keys().PushKey(kIns);
  Snap(&added, &added_bar);
  keys().PushAction([&] { added_letter = GroupLetter(); });
  keys().PushKey(kEsc);
  RunByTapeTime();
  // Fewer than 20 follow the new video: the group's last page.
  std::vector<int> expected = Range(7, 14);
  expected.push_back(14);
  for (int t = 15; t <= 25; ++t) expected.push_back(t);
  EXPECT_EQ(added, expected);
  EXPECT_EQ(added_bar, 9);
  EXPECT_EQ(added_letter, "B");

  FakeForm([](Station& st) {
    st.VID.ALPHA = "C";
    if (st.VID.Put().ok()) st.GLO.REQUEST = 0;
  });
  keys().PushKey(kEnter);  // tape A 1, the first line
  Snap(&changed, &changed_bar);
  keys().PushAction([&] { changed_letter = GroupLetter(); });
  keys().PushKey(kEsc);
  RunByTapeTime();
  EXPECT_EQ(changed, std::vector<int>{1});
  EXPECT_EQ(changed_bar, 1);
  EXPECT_EQ(changed_letter, "C");
}

TEST_F(ByTapeTimeTest, InsAddsAndPutsTheBarOnTheNewRecord) {
  AddTapes(1, 3);
  AddTapes(20, 21, 'A');
  FakeForm(Adds([](data::VideoRecord& v) {
    v.TAPENUM = 7;
    v.TIME = 1;
  }));
  std::vector<int> tapes, cancelled;
  int bar = 0, cancelled_bar = 0;
  keys().PushKeys({kF2, 'A', kEnter, kIns});
  Snap(&tapes, &bar);
  RunByTapeTime();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kAdd);
  EXPECT_EQ(calls_[0].buffer.ALPHA, "A");
  EXPECT_EQ(calls_[0].pointer, 0);
  EXPECT_EQ(tapes, (std::vector<int>{7, 20, 21}));
  EXPECT_EQ(bar, 1);

  FakeForm();  // cancelled: the page stays as it was
  keys().PushKeys({kDown, kIns});
  Snap(&cancelled, &cancelled_bar);
  RunByTapeTime();
  EXPECT_EQ(cancelled, Range(1, 3));
  EXPECT_EQ(cancelled_bar, 2);
}

TEST_F(ByTapeTimeTest, EnterChangesTheLinesRecord) {
  AddTapes(1, 30);
  const data::RecNo second = 2;  // tape 2 was added second
  FakeForm([](Station& st) {
    st.VID.TAPENUM = 40;
    if (st.VID.Put().ok()) st.GLO.REQUEST = 0;
  });
  std::vector<int> tapes;
  int bar = 0;
  keys().PushKeys({kDown, kEnter});
  Snap(&tapes, &bar);
  RunByTapeTime();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kChange);
  EXPECT_EQ(calls_[0].buffer.TAPENUM, 2);
  EXPECT_EQ(calls_[0].pointer, second);
  // The changed record is the last of the key: the last page, the bar on it.
  std::vector<int> expected = Range(12, 30);
  expected.push_back(40);
  EXPECT_EQ(tapes, expected);
  EXPECT_EQ(bar, 20);
}

TEST_F(ByTapeTimeTest, CancelledChangeRedrawsNothing) {
  AddTapes(1, 30);
  FakeForm([](Station& st) { st.VID.TAPENUM = 99; });  // changes the buffer, writes nothing
  std::vector<int> tapes;
  int bar = 0;
  keys().PushKeys({kDown, kDown, ui::kCtrlEnter});
  Snap(&tapes, &bar);
  RunByTapeTime();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kChange);
  EXPECT_EQ(tapes, Range(1, 20));
  EXPECT_EQ(bar, 3);
}

TEST_F(ByTapeTimeTest, DeletingTheLastLineOfAShortPage) {
  AddTapes(1, 5);
  FakeForm([](Station& st) {
    if (st.GLO.REQUEST == data::kDelete && st.VID.Delete().ok()) st.GLO.REQUEST = 0;
  });
  std::vector<int> tapes;
  int bar = 0;
  keys().PushKeys({kEnd, kDel});
  Snap(&tapes, &bar);
  RunByTapeTime();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kDelete);
  EXPECT_EQ(calls_[0].buffer.TAPENUM, 5);
  EXPECT_EQ(tapes, Range(1, 4));
  EXPECT_EQ(bar, 1);  // its line is empty now
}

TEST_F(ByTapeTimeTest, DeletingKeepsTheBarsLine) {
  AddTapes(1, 30);
  FakeForm([](Station& st) {
    if (st.VID.Delete().ok()) st.GLO.REQUEST = 0;
  });
  std::vector<int> tapes;
  int bar = 0;
  keys().PushKeys({kDown, kDown, kDel});
  Snap(&tapes, &bar);
  RunByTapeTime();
  std::vector<int> expected = {1, 2};
  for (int t = 4; t <= 21; ++t) expected.push_back(t);
  EXPECT_EQ(tapes, expected);
  EXPECT_EQ(bar, 3);
}

TEST_F(ByTapeTimeTest, RecordDeletedByAnotherStationIsSkipped) {
  AddTapes(1, 5);
  FakeForm();
  data::Collection other_collection(dir(), kOwner);
  data::Files other(other_collection);
  ASSERT_TRUE(other.VID.Share().ok());
  auto delete_tape_2 = [&] {
    ASSERT_TRUE(other.VID.Get(data::RecNo{2}).ok());
    ASSERT_TRUE(other.VID.Delete().ok());
  };
  std::vector<int> after_enter, after_del;
  int bar = 0;
  keys().PushKey(kDown);
  keys().PushAction(delete_tape_2);
  keys().PushKey(kEnter);
  Snap(&after_enter, &bar);
  RunByTapeTime();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(after_enter, (std::vector<int>{1, 3, 4, 5}));

  // Del on a line whose record has gone does nothing at all.
  AddVideo({.tape = 2, .time = 1});
  keys().PushKey(kDown);
  keys().PushAction([&] {
    ASSERT_TRUE(other.VID.Get(data::RecNo{6}).ok());
    ASSERT_TRUE(other.VID.Delete().ok());
  });
  keys().PushKey(kDel);
  Snap(&after_del, &bar);
  RunByTapeTime();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(after_del, Range(1, 5));
}

// PgUp on the first page and PgDn on the last read nothing new, yet draw the page again:
// what they draw is what is stored, another station's save included.
TEST_F(ByTapeTimeTest, PageKeysAtTheEndsShowAnotherStationsSave) {
  AddTapes(1, 25);
  data::Collection other_collection(dir(), kOwner);
  data::Files other(other_collection);
  ASSERT_TRUE(other.VID.Share().ok());
  auto retitle = [&](data::RecNo recno, const char* title) {
    ASSERT_TRUE(other.VID.Get(recno).ok());
    other.VID.TITLE = title;
    ASSERT_TRUE(other.VID.Put().ok());
  };
  std::string at_top, at_end, after_scroll;
  int bar = 0;
  std::vector<int> tapes;
  keys().PushAction([&] { retitle(1, "FIRST"); });
  keys().PushKey(ui::kPgUp);
  keys().PushAction([&] { at_top = TitleOn(1); });
  keys().PushKey(kCtrlPgDn);
  keys().PushAction([&] { retitle(25, "LAST"); });
  keys().PushKey(ui::kPgDn);
  keys().PushAction([&] { at_end = TitleOn(20); });
  Snap(&tapes, &bar);
  keys().PushKey(kEsc);
  RunByTapeTime();
  EXPECT_EQ(at_top, "FIRST ");
  EXPECT_EQ(at_end, "LAST  ");
  EXPECT_EQ(tapes, Range(6, 25));
  EXPECT_EQ(bar, 20);
}

TEST_F(ByTapeTimeTest, SelectModeEnterPicks) {
  AddTapes(1, 45);
  FakeForm();
  // The caller's current record does not place the list: passing the first stop
  // builds the first page.
  ASSERT_TRUE(st().VID.Get(data::RecNo{30}).ok());
  st().GLO.REQUEST = data::kSelect;
  std::vector<int> tapes;
  int bar = 0;
  Snap(&tapes, &bar);
  keys().PushKeys({kDown, kEnter});
  RunByTapeTime();
  EXPECT_EQ(tapes, Range(1, 20));
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_EQ(st().VID.TAPENUM, 2);
  EXPECT_EQ(st().VID.Pointer(), 2);
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(keys().ran_dry());
}

TEST_F(ByTapeTimeTest, SelectModeEscAndCtrlEnterDoNotPick) {
  AddTapes(1, 5);
  FakeForm();
  st().GLO.REQUEST = data::kSelect;
  keys().PushKey(kEsc);
  RunByTapeTime();
  EXPECT_EQ(st().GLO.REQUEST, data::kSelect);
  EXPECT_FALSE(keys().ran_dry());

  keys().PushKeys({kDown, kCtrlEnter, kEsc});
  RunByTapeTime();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request, data::kChange);
  EXPECT_EQ(calls_[0].buffer.TAPENUM, 2);
  EXPECT_EQ(st().GLO.REQUEST, data::kSelect);
}

TEST_F(ByTapeTimeTest, SelectModeDoesNotPickARecordThatHasGone) {
  AddTapes(1, 5);
  data::Collection other_collection(dir(), kOwner);
  data::Files other(other_collection);
  ASSERT_TRUE(other.VID.Share().ok());
  st().GLO.REQUEST = data::kSelect;
  std::vector<int> tapes;
  int bar = 0;
  keys().PushKey(kDown);
  keys().PushAction([&] {
    ASSERT_TRUE(other.VID.Get(data::RecNo{2}).ok());
    ASSERT_TRUE(other.VID.Delete().ok());
  });
  keys().PushKey(kEnter);
  Snap(&tapes, &bar);
  RunByTapeTime();
  EXPECT_EQ(tapes, (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(st().GLO.REQUEST, data::kSelect);
}

TEST_F(ByTapeTimeTest, CtrlEscLeavesAtOnceAndRestoresTheRequest) {
  AddTapes(1, 5);
  for (const std::vector<int>& keys_in :
       {std::vector<int>{ui::kCtrlEsc}, std::vector<int>{kF2, 'b', ui::kCtrlEsc}}) {
    SCOPED_TRACE(keys_in.size());
    st().GLO.REQUEST = 2;
    for (int key : keys_in) keys().PushKey(key);
    RunByTapeTime();
    EXPECT_EQ(st().GLO.REQUEST, 2);
    EXPECT_FALSE(keys().ran_dry());
  }
}

}  // namespace
}  // namespace browse::testing

// The word search of the video lists: Ctrl-F and F7 open it over the list, each
// character narrows the videos found, Enter puts the list's bar on the video in the
// list's own order (in its letter group), Esc leaves the list as it was.

#include <string>
#include <vector>

#include "data/format.h"
#include "tests/browse/browse_fixture.h"

namespace browse::testing {
namespace {

class WordFindTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    for (int t = 1; t <= 30; ++t) {
      AddVideo({.tape = t, .time = 1, .title = "TAPE " + std::to_string(t), .year = 1990});
    }
    AddVideo({.alpha = 'B',
              .tape = 77,
              .time = *data::TimeValue(1, 2, 3),
              .title = "THE NIGHT OF THE ESCAPE",
              .year = 1985,
              .memo = "recorded over a cartoon"});
    AddVideo({.alpha = 'B', .tape = 78, .time = 1, .title = "ESCAPES", .year = 1960});
  }
  // The text of result line `line` (1 to 16), as the window shows it.
  std::string Result(int line) const { return backend_->Text(5 + line, 4, 74); }
  // The whole screen's text.
  std::string Screen() const {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += backend_->Text(row, 1, 80) + "\n";
    return all;
  }
};

TEST_F(WordFindTest, EachCharacterNarrowsAndEnterGoesToTheVideo) {
  std::vector<std::string> seen;
  // A key that is no character ends a burst of typing (Up on the first result moves
  // nothing), then a look at the results.
  auto look = [&] {
    keys().PushKey(ui::kUp);
    keys().PushAction([&] { seen.push_back(Result(1) + "|" + Result(2) + "|" + Result(3)); });
  };
  keys().PushKey(ui::CtrlKey('F'));
  keys().PushText("e");
  look();
  keys().PushText("sc");
  look();
  keys().PushText("apes");
  look();
  keys().PushKey(ui::kBackspace);
  keys().PushKey(ui::kDown);
  std::vector<int> tapes;
  int bar = 0;
  keys().PushKey(ui::kEnter);
  Snap(&tapes, &bar);
  keys().PushKey(ui::kEsc);
  RunByTapeTime();

  ASSERT_EQ(seen.size(), 3u);
  auto line = [](const std::string& tape_time, std::string title, const std::string& year,
                 std::string word) {
    title.resize(36, ' ');
    word.resize(14, ' ');
    return tape_time + " " + title + " " + year + " " + word;
  };
  const std::string escapes = line("B000078  24:00:00", "ESCAPES", "1960", "ESCAPES");
  const std::string night = line("B000077   1:02:03", "THE NIGHT OF THE ESCAPE", "1985", "ESCAPE");
  EXPECT_EQ(seen[0], escapes + "|" + night + "|" + std::string(74, ' '));
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], escapes + "|" + std::string(74, ' ') + "|" + std::string(74, ' '));
  // "escape": the whole word first; Down and Enter took the second, ESCAPES, whose tape
  // letter the list moved to.
  EXPECT_EQ(tapes, (std::vector<int>{77, 78}));
  EXPECT_EQ(bar, 2);
}

TEST_F(WordFindTest, EscLeavesTheListAsItWasAndF7OpensItToo) {
  std::string before, during, after;
  keys().PushKey(ui::kDown);
  keys().PushKey(ui::kDown);
  keys().PushAction([&] { before = Screen(); });
  keys().PushKey(ui::kF7);
  keys().PushText("tape 2");
  keys().PushAction([&] { during = Screen(); });
  keys().PushKey(ui::kEsc);
  keys().PushAction([&] { after = Screen(); });
  keys().PushKey(ui::kEsc);
  RunByTapeTime();
  EXPECT_NE(during.find("Find: tape 2"), std::string::npos) << during;
  EXPECT_NE(during.find("TAPE 2 "), std::string::npos) << during;
  EXPECT_NE(during.find("TAPE 29"), std::string::npos) << during;
  EXPECT_EQ(after, before);
}

TEST_F(WordFindTest, NothingFoundAndEnterThereBeeps) {
  bool nothing = false;
  keys().PushKey(ui::CtrlKey('F'));
  keys().PushText("zebra");
  keys().PushAction([&] { nothing = Screen().find("Nothing found") != std::string::npos; });
  keys().PushKey(ui::kEnter);
  keys().PushKey(ui::kEsc);
  keys().PushKey(ui::kEsc);
  RunByTapeTime();
  EXPECT_TRUE(nothing);
  EXPECT_EQ(keys().KeysLeft(), 0);
  EXPECT_GT(keys().beeps(), 0);
}

}  // namespace
}  // namespace browse::testing

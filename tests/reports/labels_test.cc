// Tape labels, the menu that chooses their tapes, and the batch list with its form.

#include <string>
#include <vector>

#include "data/format.h"
#include "station/catalogue.h"
#include "tests/reports/catalogue_fixture.h"

namespace reports {
namespace {

using testing::At;
using testing::CatalogueTest;
using testing::Paper;
using namespace ui;  // key codes

// The result of TimeValue is dereferenced unchecked, so h, m and s must form a time it accepts.
int32_t Clock(int h, int m, int s = 0) { return *data::TimeValue(h, m, s); }

// The corners stand at 12 and 75, ten positions right of the 2 and 65 in the other lines, because
// the ten-character sequence goes out first on the same line. seq10 must be padded to its full
// width to match byte for byte.
std::string Top(std::string_view seq10) {
  return At().Put(1, seq10).Put(12, "+").Dashes(13, 74).Put(75, "+").Band();
}
// tape8 is the letter, six digits and the suffix, as in "A000005A"; a tape without a suffix keeps
// a trailing blank.
std::string TapeLine(std::string_view tape8) {
  return At().Put(2, "|").Put(3, "TAPE #:").Put(11, tape8).Put(65, "|").Band();
}
// Layout of the labels by time. The title column runs from 12 to 45, 34 characters, and the length
// follows at 46 with no gap, so a longer title passed here would be overwritten from there on.
std::string Entry(std::string_view time, std::string_view title, std::string_view length,
                  std::string_view year, std::string_view rating) {
  return At()
      .Put(2, "|")
      .Put(3, time)
      .Put(12, title)
      .Put(46, length)
      .Put(55, year)
      .Put(60, rating)
      .Put(65, "|")
      .Band();
}
const std::string kBottom = At().Put(2, "+").Dashes(3, 64).Put(65, "+").Band();
// The end of a page after its last band. The fill and the footer's own line feed bring a page to
// 60, so fill is 59 less the lines printed: 8 lines need 51, a lone bottom border needs 58.
std::string FillAndFooter(int fill) { return "\r" + std::string(fill, '\n') + "\r\n\r\f\r"; }

// Each printed line of each page as one letter: T top border, N tape line, E entry,
// B bottom border; empty lines at a page's end left out.
std::vector<std::string> Shape(const std::string& out) {
  std::vector<std::string> shapes;
  const Paper paper(out);
  for (const auto& page : paper.pages) {
    std::string s;
    for (const std::string& line : page) {
      // The order of these tests matters. Paper has stripped trailing blanks, so empty lines go
      // first; a tape line also has '|' in column 2 and must be caught before entries; a top
      // border is known by column 12, since its first ten columns hold the label sequence.
      if (line.empty()) {
        s += '.';
      } else if (line.find("TAPE #:") != std::string::npos) {
        s += 'N';
      } else if (line.size() > 11 && line[11] == '+') {
        s += 'T';
      } else if (line[1] == '+') {
        s += 'B';
      } else if (line[1] == '|') {
        s += 'E';
      } else {
        s += '?';
      }
    }
    // For a page of nothing but dots find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // leaves an empty string. Dots between printed lines stay.
    shapes.push_back(s.substr(0, s.find_last_not_of('.') + 1));
  }
  return shapes;
}

std::string Letters(char c, int n) { return std::string(static_cast<size_t>(n), c); }

class LabelsTest : public CatalogueTest {
 protected:
  // Queues the keys before the report runs: Enter takes the menu's first choice, and the range
  // prompt reads the rest.
  void Sequentially(std::string_view alpha, std::string_view start, std::string_view end) {
    Press({kEnter});
    TypeTapeRange(alpha, start, end);
  }
};

TEST_F(LabelsTest, SequentialLabelsByteForByte) {
  // The hex escape ends before 'L', which is no hex digit. The report pads the two characters to
  // ten.
  st().GLO.LABEL_SEQ = "\x1bL";
  AddVideo({.alpha = 'A', .tape = 4, .title = "BEFORE THE RANGE"});
  AddVideo({.alpha = 'A',
            .tape = 5,
            .dup = 'A',
            .time = Clock(0, 10),
            .title = "FIRST ON FIVE",
            .length = Clock(0, 45),
            .year = 1990,
            .rate = 3});
  // This entry has the earlier time, 0:05 against 0:10, yet is expected second: time does not sort
  // across suffixes.
  AddVideo({.alpha = 'A', .tape = 5, .dup = 'B', .time = Clock(0, 5), .title = "SECOND ON FIVE"});
  // The last entry of the file, a tape of its own: it gets its label. Tape 6 gets none.
  AddVideo({.alpha = 'A',
            .tape = 7,
            .time = Clock(12, 0),
            .title = "A TITLE THAT IS LONGER THAN THIRTY-FOUR CHARACTERS",
            .year = 2001});
  Sequentially("A", "5", "7");
  reports::LAB_TAPETIME(st());
  // One label per tape, showing its first entry's suffix.
  EXPECT_EQ(Out(), "\r" + Top("\x1bL        ") + TapeLine("A000005A") +
                       Entry(" 0:10:00", "FIRST ON FIVE", " 0:45:00", "1990", "  PG ") +
                       Entry(" 0:05:00", "SECOND ON FIVE", "  :  :  ", "   0", "     ") +
                       Top("\x1bL        ") + TapeLine("A000007 ") +
                       Entry("12:00:00", "A TITLE THAT IS LONGER THAN THIRTY", "  :  :  ", "2001",
                             "     ") +
                       kBottom + FillAndFooter(51));
  EXPECT_EQ(keys().KeysLeft(), 0);
}

TEST_F(LabelsTest, LocationLabelsInCounterOrder) {
  // Forty characters, so the cut at 38 drops just the two dots. This layout has a four-character
  // counter at 3, the title at 8 and no rating, which leaves the title four more columns than on
  // the labels by time.
  const std::string title = "A TITLE OF FORTY CHARACTERS, CUT AT 38..";
  AddVideo({.alpha = 'A',
            .tape = 3,
            .location = 42,
            .title = title,
            .length = Clock(1, 40),
            .year = 1977});
  AddVideo({.alpha = 'A', .tape = 3, .location = 7, .title = "SEVEN"});
  Sequentially("A", "3", "3");
  reports::LAB_TAPELOC(st());
  const Paper paper(Out());
  ASSERT_EQ(paper.pages.size(), 1u);
  const std::vector<std::string>& page = paper.pages[0];
  EXPECT_EQ(page.at(2), At().Put(2, "|")
                            .Put(3, "   7")
                            .Put(8, "SEVEN")
                            .Put(46, "  :  :  ")
                            .Put(55, "   0")
                            .Put(65, "|")
                            .str());
  EXPECT_EQ(page.at(3), At().Put(2, "|")
                            .Put(3, "  42")
                            .Put(8, title.substr(0, 38))
                            .Put(46, " 1:40:00")
                            .Put(55, "1977")
                            .Put(65, "|")
                            .str());
  EXPECT_EQ(paper.line_feeds.at(0), 60);
}

TEST_F(LabelsTest, LabelsThatDoNotFitStartTheNextPage) {
  struct Case {
    const char* name;
    char alpha;
    int first, second;  // entries on tapes 1 and 2
    std::vector<std::string> shape;
  };
  // Three stands for the label's top border and tape line and the page's bottom border. Ten
  // entries on tape 1 use 12 lines, so 44 more give 12 + 44 + 3 = 59 and fit, while 45 give 60 and
  // move to a new page. On an empty page 56 is the most: 0 + 56 + 3 = 59.
  const Case cases[] = {
      {"used lines + n + 3 = 59 fits",
       'A',
       10,
       44,
       {"TN" + Letters('E', 10) + "TN" + Letters('E', 44) + "B"}},
      {"one more ends the page with a bottom border",
       'B',
       10,
       45,
       {"TN" + Letters('E', 10) + "B", "TN" + Letters('E', 45) + "B"}},
      // More than 56 never fit: the page ends first, even empty, and the label runs over
      // the next page's end.
      {"a tape of 60 entries", 'C', 60, 0, {"B", "TN" + Letters('E', 57), Letters('E', 3) + "B"}},
  };
  // All cases share one video file and are kept apart by their letter, which the typed range then
  // selects. Each entry of a tape gets its own time; a count of 0 adds no tape.
  for (const Case& c : cases) {
    for (int i = 0; i < c.first; ++i) AddVideo({.alpha = c.alpha, .tape = 1, .time = i + 1});
    for (int i = 0; i < c.second; ++i) AddVideo({.alpha = c.alpha, .tape = 2, .time = i + 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs append to the output file, so the pages of the case before would otherwise be counted
    // again.
    std::filesystem::remove(dir() / kOut);
    Sequentially(std::string(1, c.alpha), "1", "2");
    reports::LAB_TAPETIME(st());
    EXPECT_EQ(Shape(Out()), c.shape);
    const Paper paper(Out());
    // The length holds for the page with a lone border and for the one a label runs over as well.
    for (int feeds : paper.line_feeds) EXPECT_EQ(feeds, 60);
  }
}

TEST_F(LabelsTest, RangeWithoutEntriesPrintsOnlyTheBottomBorder) {
  // Tape 2 lies within 1 to 3, so the letter alone keeps it out.
  AddVideo({.alpha = 'B', .tape = 2, .title = "OTHER LETTER"});
  Sequentially("A", "1", "3");
  reports::LAB_TAPETIME(st());
  EXPECT_EQ(Out(), "\r" + kBottom + FillAndFooter(58));
}

TEST_F(LabelsTest, CtrlEscLeavesTheLastLabelWithoutItsBorder) {
  AddVideo({.alpha = 'A', .tape = 1, .title = "ONE"});
  AddVideo({.alpha = 'A', .tape = 1, .time = 5, .title = "ONE MORE"});
  AddVideo({.alpha = 'A', .tape = 2, .title = "TWO"});
  Sequentially("A", "1", "2");
  // Queued behind the range's keys, so the run meets it once printing has begun: the first entry
  // is out, the second and tape 2 are not. The page is still fed to its full 60 lines.
  Press({kCtrlEsc});
  reports::LAB_TAPETIME(st());
  EXPECT_EQ(Shape(Out()), std::vector<std::string>{"TNE"});
  EXPECT_EQ(Paper(Out()).line_feeds.at(0), 60);
  EXPECT_EQ(keys().KeysLeft(), 0);
}

TEST_F(LabelsTest, BatchedLabelsInBatchOrder) {
  AddVideo({.alpha = 'A', .tape = 3, .dup = 'X', .title = "THREE X"});
  AddVideo({.alpha = 'A', .tape = 3, .dup = 'Y', .title = "THREE Y"});
  AddVideo({.alpha = 'A', .tape = 12, .title = "TWELVE"});
  AddVideo({.alpha = 'A', .tape = 13, .title = "THIRTEEN"});
  // Neither -1 nor the 2 set below is the expected 0, so the check fails if the batch list is not
  // called or if REQUEST is not reset before the call.
  int16_t request = -1;
  // Replaces the form with one that writes the records itself, out of order on purpose: 12 goes in
  // before 3, but tape 3 must print first.
  st().call.BATCH_ENTRY = [&](station::Station& s) {
    request = s.GLO.REQUEST;
    AddBatch('A', 12);
    // Listed with two suffixes: labelled twice, each with every suffix of the tape.
    AddBatch('A', 3, 'Y');
    AddBatch('A', 3, 'X');
    AddBatch('A', 20);  // no entries, no label
  };
  st().GLO.REQUEST = 2;
  Press({kDown, kEnter});
  reports::LAB_TAPETIME(st());
  EXPECT_EQ(request, 0);
  EXPECT_EQ(Shape(Out()), std::vector<std::string>{"TNEETNEETNEB"});
  std::vector<std::string> tapes, titles;
  const Paper paper(Out());
  for (const std::string& line : paper.pages.at(0)) {
    if (line.find("TAPE #:") != std::string::npos) {
      // Print position 11 is index 10 here; the title at position 12 is likewise index 11.
      tapes.push_back(line.substr(10, 8));
    } else if (line[1] == '|') {
      std::string title = line.substr(11, 34);
      titles.push_back(title.erase(title.find_last_not_of(' ') + 1));
    }
  }
  // Both labels of tape 3 show X, though one batch record says Y: the suffix comes from the tape's
  // first entry, not from the batch.
  EXPECT_EQ(tapes, (std::vector<std::string>{"A000003X", "A000003X", "A000012 "}));
  EXPECT_EQ(titles,
            (std::vector<std::string>{"THREE X", "THREE Y", "THREE X", "THREE Y", "TWELVE"}));
}

TEST_F(LabelsTest, EmptyBatchOrQuitPrintNothing) {
  int batches = 0;
  st().call.BATCH_ENTRY = [&](station::Station&) { ++batches; };
  Press({kDown, kEnter});
  reports::LAB_TAPELOC(st());
  Press({kEnd, kEnter});
  reports::LAB_TAPELOC(st());
  Press({kEsc});
  reports::LAB_TAPETIME(st());
  // Just the first run reaches the batch list; End with Enter, and Esc, leave from the menu.
  EXPECT_EQ(batches, 1);
  EXPECT_FALSE(AnyOutput());
  EXPECT_FALSE(keys().ran_dry());
}

TEST_F(LabelsTest, BatchMenu) {
  // The action sits in the key queue ahead of the first case's keys, so it looks at the screen
  // while the first menu below is open.
  keys().PushAction([&] {
    // At screen row 5, column 20.
    EXPECT_EQ(keys().Text(7, 28, 24), " Print them Which Way ? ");
    EXPECT_EQ(keys().AttrAt(7, 28), MakeAttr(14, 4));
    EXPECT_EQ(keys().CharAt(8, 28), box::kUpperHalf);
    EXPECT_EQ(keys().Text(9, 33, 14), " Sequentially ");
    EXPECT_EQ(keys().Text(11, 35, 9), " Batched ");
    EXPECT_EQ(keys().Text(13, 36, 6), " Quit ");
    EXPECT_EQ(keys().AttrAt(10, 25), MakeAttr(15, 1));
  });
  struct Case {
    std::vector<int> keys;
    int result;
  };
  // Esc and Ctrl-Esc give the same 3 as Quit. Three Downs need no Enter: two reach Quit and the
  // third, going past the end, completes it. Up on the first choice stays there, so the Down after
  // it lands on 2.
  const Case cases[] = {
      {{kEnter}, 1},       {{kDown, kEnter}, 2},          {{'b', kEnter}, 2},
      {{kEnd, kEnter}, 3}, {{kDown, kDown, kDown}, 3},    {{kEsc}, 3},
      {{kCtrlEsc}, 3},     {{kUp, kDown, kCtrlEnter}, 2},
  };
  for (const Case& c : cases) {
    for (int key : c.keys) keys().PushKey(key);
    EXPECT_EQ(BATCH_MENU(st()), c.result) << ::testing::PrintToString(c.keys);
    // A key left over would be read by the next case's menu.
    EXPECT_EQ(keys().KeysLeft(), 0);
  }
  EXPECT_FALSE(keys().ran_dry());
}

TEST_F(LabelsTest, BatchEntryAndItsForm) {
  st().screen.set_last_area({1, 1, 1});
  // Captured by reference, because the actions that set and compare it run later, inside the
  // BATCH_ENTRY call.
  int beeps = 0;
  // The list is empty: the form opens at once. The suffix completes by itself.
  Type("a");
  Press({kEnter});
  Type("12");
  Press({kEnter});
  Type("b");
  keys().PushAction([&] {
    // The window at screen row 2, column 2.
    EXPECT_EQ(keys().Text(4, 6, 11), "Batch Entry");
    EXPECT_EQ(keys().Text(19, 7, 10), "<INS> Adds");
    EXPECT_EQ(keys().Text(20, 6, 13), "<DEL> Deletes");
    EXPECT_EQ(keys().Text(6, 7, 10), " A    12B ");
  });
  // The same tape again is refused at the write.
  Press({kIns});
  Type("A");
  Press({kEnter});
  Type("12");
  Press({kEnter});
  Type("B");
  keys().PushAction([&] {
    EXPECT_NE(keys().Dump().find("CREATES DUPLICATE KEY"), std::string::npos) << keys().Dump();
    EXPECT_NE(keys().Dump().find("Update Batch Tape Number"), std::string::npos);
  });
  // The refused form is still open with its values: "c" replaces the letter, the first Enter
  // leaves that field, the second keeps 12, and "b" completes the form as C 12B.
  Type("c");
  Press({kEnter, kEnter});
  Type("b");
  // Tape 0 is no tape number: beep, and the cursor stays.
  Press({kIns});
  Type("D");
  Press({kEnter});
  Type("0");
  keys().PushAction([&] { beeps = keys().beeps(); });
  Press({kEnter});
  keys().PushAction([&] { EXPECT_EQ(keys().beeps(), beeps + 1); });
  Type("7");
  // Ctrl-Enter completes the form with the suffix left blank, hence the two blanks after the 7 in
  // the list.
  Press({kEnter, kCtrlEnter});
  keys().PushAction([&] {
    EXPECT_EQ(keys().Text(6, 7, 10), " A    12B ");
    EXPECT_EQ(keys().Text(7, 7, 10), " C    12B ");
    EXPECT_EQ(keys().Text(8, 7, 10), " D     7  ");
  });
  Press({kEsc});
  st().GLO.REQUEST = 0;
  // Everything above was only queued; the whole script plays out within this call.
  reports::BATCH_ENTRY(st());
  // A 12B, C 12B and D 7: the refused duplicate left no record of its own.
  EXPECT_EQ(st().BTN.Records(), 3);
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_FALSE(keys().ran_dry()) << keys().Dump();
}

}  // namespace
}  // namespace reports

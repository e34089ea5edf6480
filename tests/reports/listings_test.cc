// The three catalogue listings and their range prompts.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data/format.h"
#include "reports/range_prompts.h"
#include "station/catalogue.h"
#include "tests/reports/catalogue_fixture.h"

namespace reports {
namespace {

using testing::At;
using testing::CatalogueTest;
using testing::Paper;
using namespace ui;  // key codes

// The result is dereferenced without a check, so pass only times that TimeValue accepts.
int32_t Clock(int h, int m, int s = 0) { return *data::TimeValue(h, m, s); }

// Sets an exact width: shorter text gets trailing blanks, and longer text is cut without notice,
// so an expected line that is too long loses its end.
std::string Padded(std::string_view text, size_t width) {
  std::string s(text);
  s.resize(width, ' ');
  return s;
}

// A detail, continuation or actors line: 147 positions.
std::string Line147(const At& line) { return Padded(line.str(), 147) + "\r\n\r"; }

// The page number is right-aligned to end at position 78: "1" is put at 79 - 1 = 78, "12" at 79 -
// 2 = 77. The leading line feed leaves a blank line above the PAGE line.
std::string Footer(int page) {
  const std::string number = std::to_string(page);
  return "\n\r" + At().Put(71, "PAGE").Put(79 - number.size(), number).Band() + "\f\r";
}

class ListingsTest : public CatalogueTest {};

TEST_F(ListingsTest, TapeTimePageByteForByte) {
  // The literal is split because E is a hex digit: in one piece the escape would run on and
  // swallow it.
  st().GLO.REPORT_SEQ =
      "\x1b"
      "E";
  // The memo prints in pieces of 66 characters from position 28, so the 132 characters before LINE
  // THREE make two lines: LINE ONE and a blank one, which still takes its line on paper.
  const std::string memo = Padded("LINE ONE", 132) + "LINE THREE";
  AddVideo({.alpha = 'A',
            .tape = 5,
            .time = Clock(1, 0),
            .title = "FIRST",
            .length = Clock(1, 30),
            .year = 1999,
            .status = 1,
            .speed = 2,
            .rate = 3,
            .color = 1,
            .type = 7,
            .stars = {1, 0, 3, 0},
            .memo = memo});
  AddVideo({.alpha = 'A', .tape = 5, .dup = 'B', .time = Clock(2, 0), .title = "SECOND"});
  // Has no time, length or year, which pins down how unset values print: colons without digits,
  // and a right-aligned 0 for the year.
  AddVideo({.alpha = 'A', .tape = 7, .title = "THIRD", .stars = {0, 99, 0, 0}});
  // This video and the next two each miss the range A 5 to 7 in one way: tape 6 fits but has the
  // wrong letter, 8 is one past the end and 4 one before the start.
  AddVideo({.alpha = 'B', .tape = 6, .title = "OTHER LETTER"});
  AddVideo({.alpha = 'A', .tape = 8, .title = "PAST THE END"});
  AddVideo({.alpha = 'A', .tape = 4, .title = "BEFORE THE START"});
  // The keys are queued before the listing runs; its prompt then takes them from the queue.
  TypeTapeRange("a", "5", "7");
  reports::REP_TAPETIME(st());

  // The heading is five lines: the title, TAPEDEX LISTING, a blank one from the doubled line feed,
  // the column names and the dashes. The printer sequence takes up print positions of its own, and
  // the title still begins at 67.
  const std::string header = At().Put(1,
                                      "\x1b"
                                      "E        ")
                                 .Put(67, "TPDX VIDEO COLLECTION Ver 7.0 (By Tape, Time)")
                                 .str() +
                             "\n\r" + At().Put(68, "TAPEDEX LISTING").str() + "\n\n\r" +
                             At().Put(11, "TAPE #")
                                 .Put(21, "TIME")
                                 .Put(61, "TITLE")
                                 .Put(98, "LENGTH")
                                 .Put(106, "YEAR")
                                 .Put(111, "SPD")
                                 .Put(115, "RATING")
                                 .Put(127, "TYPE")
                                 .Put(139, "STAT")
                                 .Put(144, "COLOR")
                                 .str() +
                             "\n\r" +
                             At().Dashes(10, 17)
                                 .Dashes(19, 26)
                                 .Dashes(28, 95)
                                 .Dashes(97, 104)
                                 .Dashes(106, 109)
                                 .Dashes(111, 113)
                                 .Dashes(115, 120)
                                 .Dashes(122, 136)
                                 .Dashes(139, 142)
                                 .Dashes(144, 148)
                                 .Band();
  // The body area is 52 lines. The first video takes five (detail, actors, three of memo), the
  // second one and the third two. That makes 8 and leaves the 44 line feeds expected below.
  const std::string body =
      Line147(At().Put(10, "A000005 ")
                  .Put(19, " 1:00:00")
                  .Put(28, "FIRST")
                  .Put(97, " 1:30:00")
                  .Put(106, "1999")
                  .Put(112, "SP")
                  .Put(115, "  PG ")
                  .Put(122, "    WESTERN")
                  .Put(139, "OWN")
                  .Put(145, "CLR")) +
      Line147(At().Put(28, "WAYNE,JOHN/KELLY,GRACE")) + Padded(At().Put(28, "LINE ONE").str(), 93) +
      "\r\n\r" + std::string(93, ' ') + "\r\n\r" + Padded(At().Put(28, "LINE THREE").str(), 93) +
      "\r\n\r" +
      // Same tape number: the tape columns stay blank, whatever the suffix.
      Line147(At().Put(19, " 2:00:00").Put(28, "SECOND").Put(97, "  :  :  ").Put(106, "   0")) +
      Line147(At().Put(10, "A000007 ")
                  .Put(19, "  :  :  ")
                  .Put(28, "THIRD")
                  .Put(97, "  :  :  ")
                  .Put(106, "   0")) +
      // The second star is no actor: "," after its "/".
      Line147(At().Put(28, "/,"));
  // The empty band's CR ends the listing, then the page is filled.
  EXPECT_EQ(Out(), header + body + "\r\r" + std::string(44, '\n') + Footer(1));
  EXPECT_EQ(keys().KeysLeft(), 0);
}

TEST_F(ListingsTest, RangesThatPrintNothing) {
  // Lies within tapes 1 to 9 and within titles A to Z, so in the cases with those ranges the empty
  // output comes from leaving the prompt, not from a lack of matches.
  AddVideo({.alpha = 'A', .tape = 5, .title = "ON TAPE 5"});
  struct Case {
    const char* name;
    void (*listing)(station::Station&);
    std::vector<std::string> typed;  // one text per field, each completed with Enter
    std::vector<int> then;           // the keys after them
  };
  // Each Esc goes back one stop. The tape prompt has three fields and a pause, so it takes four to
  // get out from the end; the title prompt has two fields and a pause, so it takes three.
  const Case cases[] = {
      {"start and end 0", reports::REP_TAPETIME, {"A", "0", "0"}, {kEnter}},
      {"end below start", reports::REP_TAPELOC, {"A", "7", "5"}, {kEnter}},
      {"Esc in the first field", reports::REP_TAPETIME, {}, {kEsc}},
      // Backing out of a complete range leaves the window: that is no range to print.
      {"Esc back out of a whole range",
       reports::REP_TAPETIME,
       {"A", "1", "9"},
       {kEsc, kEsc, kEsc, kEsc}},
      {"Ctrl-Esc at the pause", reports::REP_TAPELOC, {"A", "1", "9"}, {kCtrlEsc}},
      {"end letter blank", reports::REP_DESCRIP, {"A", ""}, {kEnter}},
      {"end letter before start letter", reports::REP_DESCRIP, {"C", "A"}, {kEnter}},
      {"title range left with Esc", reports::REP_DESCRIP, {"A", "Z"}, {kEsc, kEsc, kEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Output left by an earlier case would make AnyOutput true for this one. Removing a file that
    // does not exist is no error.
    std::filesystem::remove(dir() / kOut);
    for (const std::string& text : c.typed) {
      Type(text);
      Press({kEnter});
    }
    for (int key : c.then) keys().PushKey(key);
    c.listing(st());
    EXPECT_FALSE(AnyOutput());
    // Together the two checks show that the prompt took exactly the queued keys: none left over,
    // and no read after the last one.
    EXPECT_EQ(keys().KeysLeft(), 0);
    EXPECT_FALSE(keys().ran_dry());
  }
}

// The titles printed on the first page, top down, from print position `at`.
std::vector<std::string> Titles(const std::string& out, size_t at, size_t width = 68) {
  std::vector<std::string> titles;
  const Paper paper(out);
  // Throws if nothing was printed, which fails the calling test instead of returning an empty
  // list.
  const std::vector<std::string>& page = paper.pages.at(0);
  // The body: the 52 lines under the five of the heading.
  for (size_t i = 5; i < std::min<size_t>(page.size(), 5 + 52); ++i) {
    // Print positions count from 1 and string offsets from 0. A line that ends before the title
    // column is skipped, since substr throws when it starts past the end.
    if (page[i].size() <= at - 1) continue;
    // The default width of 68 spans the title column of both layouts: 28 to 95 by tape, 31 to 98
    // by description.
    std::string t = page[i].substr(at - 1, width);
    // For a piece of blanks alone find_last_not_of returns npos, and npos + 1 wraps to 0, so the
    // whole piece is erased.
    t.erase(t.find_last_not_of(' ') + 1);
    // Actors and memo lines start in the title column too and would be taken for titles, so use
    // this with videos that have neither.
    if (!t.empty()) titles.push_back(t);
  }
  return titles;
}

TEST_F(ListingsTest, TapeRangeKeepsToItsLetterAndEnd) {
  AddVideo({.alpha = 'A', .tape = 0, .title = "ZERO"});
  AddVideo({.alpha = 'A', .tape = 1, .title = "ONE"});
  // A small letter is the same tape letter to the key and to the range.
  AddVideo({.alpha = 'a', .tape = 2, .title = "TWO"});
  AddVideo({.alpha = 'A', .tape = 5, .title = "FIVE"});
  AddVideo({.alpha = 'A', .tape = 6, .title = "SIX"});
  // Tapes 1 and 3 of letter B fit the number range 0 to 5, so the letter alone must keep them out.
  AddVideo({.alpha = 'B', .tape = 1, .title = "B ONE"});
  AddVideo({.alpha = 'B', .tape = 3, .title = "B THREE"});
  // Ctrl-Enter takes the end tape as it stands on the screen, not yet completed.
  Type("a");
  Press({kEnter});
  Type("0");
  Press({kEnter});
  Type("5");
  Press({kCtrlEnter});
  reports::REP_TAPETIME(st());
  const std::string out = Out();
  EXPECT_EQ(Titles(out, 28), (std::vector<std::string>{"ZERO", "ONE", "TWO", "FIVE"}));
  // Tape 0 right at the start is taken for the tape before it: its tape columns are blank.
  const Paper paper(out);
  // Index 5 is the first line under the heading, and offset 9 with length 8 is the tape column,
  // positions 10 to 17.
  EXPECT_EQ(paper.pages.at(0).at(5).substr(9, 8), std::string(8, ' '));
  EXPECT_EQ(paper.pages.at(0).at(6).substr(9, 8), "A000001 ");
  // The letter prints as it was stored, small, although it sorts and matches as a capital.
  EXPECT_EQ(paper.pages.at(0).at(7).substr(9, 8), "a000002 ");
  EXPECT_EQ(paper.pages.size(), 1u);
  // A full page even with four titles: 5 heading lines, 52 of body, then the blank line and the
  // PAGE line make 59.
  EXPECT_EQ(paper.line_feeds.at(0), 59);
}

TEST_F(ListingsTest, TapeLocationColumns) {
  AddVideo({.alpha = 'A', .tape = 3, .time = Clock(0, 5), .location = 42, .title = "LOCATED"});
  TypeTapeRange("A", "1", "3");
  reports::REP_TAPELOC(st());
  const Paper paper(Out());
  const std::vector<std::string>& page = paper.pages.at(0);
  EXPECT_EQ(page.at(0), At().Put(67, "TPDX VIDEO COLLECTION Ver 7.0 (By Tape, Location)").str());
  EXPECT_EQ(page.at(3).substr(0, 26), At().Put(11, "TAPE #").Put(19, "LOCATION").str());
  EXPECT_EQ(page.at(4).substr(0, 30), At().Dashes(10, 17).Dashes(19, 26).Dashes(28, 30).str());
  // The location prints with four digits, 42 as 0042, where the other tape listing has the time.
  // The comparison stops at position 34, the end of LOCATED, so columns further right are not
  // checked here.
  EXPECT_EQ(page.at(5).substr(0, 34),
            At().Put(10, "A000003").Put(21, "0042").Put(28, "LOCATED").str());
}

TEST_F(ListingsTest, DescriptionByTitleInitials) {
  AddVideo({.alpha = 'A', .tape = 4, .time = Clock(0, 30), .location = 7, .title = "apple"});
  AddVideo({.alpha = 'C',
            .tape = 12,
            .dup = 'X',
            .time = Clock(1, 15),
            .location = 1234,
            .title = "Banana",
            .length = Clock(2, 0),
            .year = 1984,
            .rate = 3});
  AddVideo({.alpha = 'A', .tape = 2, .title = "cherry"});
  AddVideo({.alpha = 'A', .tape = 2, .title = "Date"});
  // Added last but expected first: digits come before letters in the title order, and a blank
  // start letter does not leave them out.
  AddVideo({.alpha = 'A', .tape = 2, .title = "2001"});

  // A blank start letter lists from the start of the title order.
  keys().PushAction([&] {
    // The window stands next to the area drawn last: rows 2 to 14, columns 2 to 50.
    EXPECT_EQ(keys().Text(5, 6, 40), data::Centre("Reports by Description", 40));
    EXPECT_EQ(keys().Text(8, 13, 23), "Title Starting Letter :");
    EXPECT_EQ(keys().Text(9, 13, 23), "Title Ending   Letter :");
    EXPECT_EQ(keys().Text(11, 13, 25), "Press Any Key to Continue");
    EXPECT_EQ(keys().AttrAt(5, 6), MakeAttr(10, 1));
  });
  Press({kEnter});
  Type("c");
  // The Enter completes the end letter; the x answers the pause, which accepts an ordinary key as
  // well.
  Press({kEnter, 'x'});
  reports::REP_DESCRIP(st());
  // Upper and lower case sort together, so Banana stands between apple and cherry. The end letter
  // c includes titles that begin with it; Date is past it.
  EXPECT_EQ(Titles(Out(), 31), (std::vector<std::string>{"2001", "apple", "Banana", "cherry"}));

  // Clears away the first listing, so what is read below comes from the second run.
  std::filesystem::remove(dir() / kOut);
  Type("b");
  Press({kEnter});
  Type("C");
  Press({kEnter, kEnter});
  reports::REP_DESCRIP(st());
  const Paper paper(Out());
  const std::vector<std::string>& page = paper.pages.at(0);
  EXPECT_EQ(page.at(0), At().Put(64, "TAPEDEX VIDEO COLLECTION Ver 7.0 (By Description)").str());
  EXPECT_EQ(page.at(3), At().Put(9, "TAPE #")
                            .Put(17, "TIME/LOCATION")
                            .Put(64, "TITLE")
                            .Put(101, "LENGTH")
                            .Put(109, "YEAR")
                            .Put(114, "SPD")
                            .Put(118, "RATING")
                            .Put(130, "TYPE")
                            .Put(142, "STAT")
                            .Put(147, "COLOR")
                            .str());
  EXPECT_EQ(page.at(4), At().Dashes(8, 15)
                            .Dashes(17, 29)
                            .Dashes(31, 98)
                            .Dashes(100, 107)
                            .Dashes(109, 112)
                            .Dashes(114, 116)
                            .Dashes(118, 123)
                            .Dashes(125, 139)
                            .Dashes(142, 145)
                            .Dashes(147, 151)
                            .str());
  // Time and location share one column: 8 positions of time, a slash and 4 digits fill 17 to 29.
  // The suffix X follows the six-digit tape number directly. Speed, type, status and colour were
  // not set and show nothing.
  EXPECT_EQ(page.at(5), At().Put(8, "C000012X")
                            .Put(17, " 1:15:00/1234")
                            .Put(31, "Banana")
                            .Put(100, " 2:00:00")
                            .Put(109, "1984")
                            .Put(118, "  PG")
                            .str());
  EXPECT_EQ(Titles(Out(), 31), (std::vector<std::string>{"Banana", "cherry"}));
}

TEST_F(ListingsTest, RangePromptKeys) {
  // The arguments start with values other than blank and 0, so the cleared fields seen on the
  // screen cannot be mere leftovers.
  data::Str<1> alpha("Z");
  int32_t start = 9, end = 9;
  st().screen.set_last_area({10, 20, 15});
  keys().PushAction([&] {
    // Below the area, centred across: window row 1 is screen row 11, column 1 is 16.
    EXPECT_EQ(keys().Text(14, 20, 40), data::Centre("Ranged", 40));
    EXPECT_EQ(keys().Text(16, 25, 22), "Enter Alpha1         :");
    EXPECT_EQ(keys().Text(18, 25, 22), "Starting Tape Number :");
    EXPECT_EQ(keys().Text(19, 25, 22), "Ending   Tape Number :");
    EXPECT_EQ(keys().Text(21, 27, 25), "Press Any Key to Continue");
    // The values start cleared.
    EXPECT_EQ(keys().Text(16, 49, 1), " ");
    EXPECT_EQ(keys().Text(18, 49, 6), "     0");
  });
  Press({kUp});  // Up in the first entry goes nowhere
  Type("b");
  Press({kEnter});
  Type("12");
  Press({kEnter});
  Press({kEsc});  // from the end back to the start
  // Typing in a field that was gone back to replaces its value: 15 takes the place of 12, and
  // later 40 that of 30.
  Type("15");
  Press({kEnter});
  Type("30");
  Press({kEnter});
  Press({kUp});  // from the pause back to the end
  Type("40");
  Press({kEnter, 'x'});
  EXPECT_TRUE(reports::FROM_TO(st(), "Ranged", alpha, start, end));
  EXPECT_EQ(alpha, "B");
  EXPECT_EQ(start, 15);
  EXPECT_EQ(end, 40);
  EXPECT_EQ(keys().KeysLeft(), 0);

  // Ctrl-Esc leaves at once with what was completed; the typed end is not taken.
  Type("c");
  Press({kEnter});
  Type("12");
  Press({kEnter});
  Type("3");
  Press({kCtrlEsc});
  // The arguments are changed even when the result is false, so a caller must test the result
  // before using the range.
  EXPECT_FALSE(reports::FROM_TO(st(), "Ranged", alpha, start, end));
  EXPECT_EQ(alpha, "C");
  EXPECT_EQ(start, 12);
  // Neither the 3 that was typed without Enter nor the 40 of the first call: the values are
  // cleared at the start of each call.
  EXPECT_EQ(end, 0);
  EXPECT_FALSE(keys().ran_dry());
}

}  // namespace
}  // namespace reports

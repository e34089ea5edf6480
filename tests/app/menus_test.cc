#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/format.h"
#include "menus/menu_engine.h"
#include "station/catalogue.h"
#include "tests/app/app_fixture.h"

namespace app {
namespace {

using station::Catalogue;
using station::Procedure;
using station::Station;

using testing::AppTest;
using ui::kCtrlEnter, ui::kCtrlEsc, ui::kDown, ui::kEnd, ui::kEnter, ui::kEsc, ui::kHome, ui::kLeft,
    ui::kRight, ui::kUp;
using ui::MakeAttr;

struct KeyCase {
  const char* name;
  std::vector<int> script;
  std::vector<std::string> calls;
};

class MenusTest : public AppTest {
 protected:
  MenusTest() { RecordAll(); }

  // Every procedure a menu item calls records its name.
  void RecordAll() {
    const std::pair<Procedure Catalogue::*, const char*> slots[] = {
        {&Catalogue::BY_TAPE_TIME, "BY_TAPE_TIME"}, {&Catalogue::BY_TAPE_LOCA, "BY_TAPE_LOCA"},
        {&Catalogue::BY_TITLE, "BY_TITLE"},         {&Catalogue::BY_LENGTITL, "BY_LENGTITL"},
        {&Catalogue::BY_YEARRATE, "BY_YEARRATE"},   {&Catalogue::BY_RATEYEAR, "BY_RATEYEAR"},
        {&Catalogue::BY_TYP_LEN, "BY_TYP_LEN"},     {&Catalogue::BY_STAR1, "BY_STAR1"},
        {&Catalogue::ENT_STATUS, "ENT_STATUS"},     {&Catalogue::ENT_SPEED, "ENT_SPEED"},
        {&Catalogue::GET_RATE, "GET_RATE"},         {&Catalogue::GET_COLOR, "GET_COLOR"},
        {&Catalogue::GET_TYPE, "GET_TYPE"},         {&Catalogue::GET_ACTORS, "GET_ACTORS"},
        {&Catalogue::PRT_SETUP, "PRT_SETUP"},       {&Catalogue::REP_TAPETIME, "REP_TAPETIME"},
        {&Catalogue::REP_TAPELOC, "REP_TAPELOC"},   {&Catalogue::REP_DESCRIP, "REP_DESCRIP"},
        {&Catalogue::LAB_TAPETIME, "LAB_TAPETIME"}, {&Catalogue::LAB_TAPELOC, "LAB_TAPELOC"},
    };
    for (const auto& [slot, name] : slots) Record(slot, name);
  }

  // Runs `menu` on the script; the calls made, in order. The script must end the menu
  // itself (it does not run dry).
  std::vector<std::string> Run(void (*menu)(Station&), const std::vector<int>& script) {
    for (int key : script) keys().PushKey(key);
    menu(st());
    EXPECT_FALSE(keys().ran_dry()) << "the menu did not end on its script\n" << keys().Dump();
    return calls_;
  }

  // Each case on a fresh station, run from the main menu: the procedures it called.
  void RunFromMain(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(c.name);
      calls_.clear();
      Restart();
      RecordAll();
      EXPECT_EQ(Run(MAIN, c.script), c.calls);
    }
  }

  // Screen text at a row and column.
  std::string At(int row, int col, int len) { return keys().Text(row, col, len); }
};

TEST_F(MenusTest, MainMenuLayout) {
  keys().PushAction([&] {
    // The window at screen row 5, column 20: window row r is screen row r + 4.
    EXPECT_EQ(At(6, 26, 28), " TAPEDEX'S VIDEO COLLECTION ");
    EXPECT_EQ(keys().AttrAt(6, 26), MakeAttr(14, 1));
    EXPECT_EQ(At(8, 33, 14), " VERSION " TAPEDEX_VERSION " ");
    EXPECT_EQ(keys().AttrAt(8, 33), MakeAttr(15, 1));
    EXPECT_EQ(At(10, 36, 8), data::Picture::ShortDate().Format(data::Today()));
    EXPECT_EQ(keys().AttrAt(10, 36), MakeAttr(14, 7));
    EXPECT_EQ(At(12, 33, 13), " SHOW VIDEOS ");
    EXPECT_EQ(At(14, 33, 13), " Maintenance ");
    EXPECT_EQ(At(16, 35, 9), " Reports ");
    EXPECT_EQ(At(18, 36, 6), " Quit ");
    EXPECT_EQ(At(20, 31, 17).size(), 17u);
    EXPECT_NE(At(20, 31, 17).find_first_not_of(' '), std::string::npos);
    // The highlight starts on the first item; the others stand in the window's colour.
    EXPECT_EQ(keys().AttrAt(12, 33), MakeAttr(14, 1));
    EXPECT_EQ(keys().AttrAt(14, 33), MakeAttr(15, 7));
    // The outer frame on the window's edge.
    EXPECT_EQ(keys().CharAt(5, 20), ui::box::kTopLeft[1]);
    EXPECT_EQ(keys().CharAt(22, 59), ui::box::kBottomRight[1]);
  });
  keys().PushKey(kEsc);
  MAIN(st());
  EXPECT_FALSE(keys().ran_dry());
}

// Every script ends the main menu by itself: Esc, Quit, Down on Quit or Ctrl-Esc.
TEST_F(MenusTest, MainMenuKeys) {
  const std::vector<KeyCase> cases = {
      {"Esc ends", {kEsc}, {}},
      {"Ctrl-Esc ends", {kCtrlEsc}, {}},
      {"Enter on Quit ends", {kEnd, kEnter}, {}},
      {"Down on Quit ends", {kDown, kDown, kDown, kDown}, {}},
      {"letter jumps, Enter takes", {'m', kEnter, kEnter, kEsc, kEsc}, {"ENT_STATUS"}},
      {"Ctrl-Enter takes the highlight",
       {kDown, kCtrlEnter, kCtrlEnter, kEsc, kEsc},
       {"ENT_STATUS"}},
      {"Up on the first item comes straight back",
       {kUp, kDown, kEnter, kEnter, kEsc, kEsc},
       {"ENT_STATUS"}},
      {"Home and End", {kEnd, kHome, kEnter, kEnter, kEsc, kEsc}, {"BY_TAPE_TIME"}},
  };
  RunFromMain(cases);
}

TEST_F(MenusTest, SubmenuItemsCallTheirProcedures) {
  // From the main menu: SHOWVIDEO is the first item, MAINTENANCE the second, REPORTS the
  // third. In each submenu one item is taken, then the submenu and the main menu left.
  const std::vector<KeyCase> cases = {
      {"by title", {kEnter, kDown, kDown, kEnter, kEsc, kEsc}, {"BY_TITLE"}},
      {"right column", {kEnter, kRight, kDown, kEnter, kEsc, kEsc}, {"BY_RATEYEAR"}},
      {"stars, left back", {kEnter, kRight, kEnd, kUp, kLeft, kEnter, kEsc, kEsc}, {"BY_LENGTITL"}},
      {"show videos Quit", {kEnter, kEnd, kEnter, kEsc}, {}},
      {"printer setup", {kDown, kEnter, 'p', kEnter, kEsc, kEsc}, {"PRT_SETUP"}},
      {"actors", {kDown, kEnter, 'a', kEnter, kEsc, kEsc}, {"GET_ACTORS"}},
      {"maintenance Quit by Down", {kDown, kEnter, kEnd, kDown, kEsc}, {}},
      {"reports: Down on the last item takes it",
       {kEnd, kUp, kEnter, kEnter, kEnd, kDown, kEsc, kEsc, kEsc},
       {"LAB_TAPELOC"}},
      {"reports: Ctrl-Enter in the device entry",
       {kEnd, kUp, kEnter, kCtrlEnter, kEsc, kEsc, kEsc},
       {"REP_TAPETIME"}},
  };
  RunFromMain(cases);
}

TEST_F(MenusTest, HighlightReturnsToTheItemChosenLast) {
  // After the browse returns, the show menu stands on its item; after Esc from the show
  // menu, the main menu stands on " SHOW VIDEOS ".
  keys().PushKeys({kEnter, kDown, kDown, kEnter});
  keys().PushAction([&] {
    // SHOWVIDEO is centred on the screen: rows 4 to 21, columns 11 to 69.
    EXPECT_EQ(keys().CharAt(4, 11), ui::box::kTopLeft[1]);
    EXPECT_EQ(keys().CharAt(21, 69), ui::box::kBottomRight[1]);
    EXPECT_EQ(At(13, 18, 10), " BY TITLE ");
    EXPECT_EQ(keys().AttrAt(13, 18), MakeAttr(15, 4));
    EXPECT_EQ(keys().AttrAt(11, 18), MakeAttr(1, 3));
    EXPECT_EQ(At(8, 36, 8), data::Picture::ShortDate().Format(data::Today()));
  });
  keys().PushKey(kEsc);
  keys().PushAction([&] {
    EXPECT_EQ(keys().AttrAt(12, 33), MakeAttr(14, 1));  // " SHOW VIDEOS "
    EXPECT_EQ(keys().AttrAt(14, 33), MakeAttr(15, 7));
  });
  keys().PushKey(kEsc);
  EXPECT_EQ(Run(MAIN, {}), std::vector<std::string>{"BY_TITLE"});
}

TEST_F(MenusTest, CtrlEscLeavesFromTheDeviceEntry) {
  keys().PushText("LPT2");
  EXPECT_EQ(Run(REPORTS, {kCtrlEsc}), std::vector<std::string>{});
  // An alerted key stores nothing of what was typed.
  EXPECT_TRUE(st().GLO.DEVICE.Blank());
}

TEST_F(MenusTest, DeviceEntryKeepsItsTextAcrossVisits) {
  keys().PushAction([&] {
    EXPECT_EQ(At(10, 26, 30), std::string(30, ' '));  // row 6, column 7 of the window
    EXPECT_EQ(keys().AttrAt(10, 26), MakeAttr(9, 7));
  });
  keys().PushText("/tmp/list.txt");
  // Enter moves on to the menu; Esc there goes back to the entry, Esc again leaves.
  keys().PushKeys({kEnter, kEsc, kEsc});
  Run(REPORTS, {});
  EXPECT_EQ(st().GLO.DEVICE.Trimmed(), "/tmp/list.txt");

  keys().PushAction([&] { EXPECT_EQ(At(10, 26, 13), "/tmp/list.txt"); });
  keys().PushKeys({kEnter, kDown, kEnter, kEsc, kEsc});
  EXPECT_EQ(Run(REPORTS, {}), std::vector<std::string>{"REP_TAPELOC"});
  EXPECT_EQ(st().GLO.DEVICE.Trimmed(), "/tmp/list.txt");
}

TEST_F(MenusTest, HelpTopicsOfTheMainAndReportsMenus) {
  std::vector<std::string> topics;
  screen_->help_handler = [&](ui::Screen&, std::string_view topic) { topics.emplace_back(topic); };
  // F1 on the main menu, in the Reports menu's device entry and on its menu; the show
  // menu has no topic.
  Run(MAIN, {ui::kF1, kEnter, ui::kF1, kEsc, kEnd, kUp, kEnter, ui::kF1, kEnter, ui::kF1, kEsc,
             kEsc, kEsc});
  EXPECT_EQ(topics, (std::vector<std::string>{"MAIN", "REP_FORM", "REP_FORM"}));
}

TEST_F(MenusTest, ReturnModeHandsBackTheItemNumber) {
  const menus::MenuDef def{
      .window = {.rows = 12, .cols = 40, .row = 5, .col = 20, .attr = MakeAttr(15, 1), .help = ""},
      .items = {{5, 14, " Sequentially "}, {7, 16, " Batched "}, {9, 17, " Quit "}},
      .highlight = MakeAttr(14, 4),
  };
  const std::vector<std::pair<std::vector<int>, int>> cases = {
      {{kEnter}, 1}, {{kDown, kEnter}, 2}, {{kDown, kDown, kDown}, 3},
      {{kEsc}, 0},   {{kCtrlEsc}, 0},      {{kDown, kCtrlEnter}, 2},
  };
  for (const auto& [script, expected] : cases) {
    Restart();
    for (int key : script) keys().PushKey(key);
    EXPECT_EQ(menus::RunMenu(st(), def, menus::MenuMode::kReturn), expected);
    EXPECT_FALSE(keys().ran_dry());
  }
  // A menu that gives its Quit item's number when it is left.
  menus::MenuDef quits = def;
  quits.left = 3;
  for (const std::vector<int>& script : {std::vector<int>{kEsc}, std::vector<int>{kCtrlEsc}}) {
    Restart();
    for (int key : script) keys().PushKey(key);
    EXPECT_EQ(menus::RunMenu(st(), quits, menus::MenuMode::kReturn), 3);
  }
}

}  // namespace
}  // namespace app

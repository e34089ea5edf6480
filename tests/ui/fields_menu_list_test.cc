/*
 * Drives menus and lists with scripted keys on an in-memory screen, and checks which item or field
 * comes back, the last key, the beeps and the painted attributes. Keys are queued in the backend
 * before the call that reads them. Menu tests use either ChooseFromMenu, which is one whole choice
 * per call, or a Fields object whose Accept returns at one stop at a time. List tests rebuild the
 * window and its fields for each run, while the backend and its beep count last for the whole
 * test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/fixed_string.h"
#include "ui/fields.h"
#include "ui/memory_backend.h"
#include "ui/screen.h"

namespace ui {
namespace {

// The two attributes must differ, or the checks could not tell the highlighted item from the
// others.
constexpr Attr kNormal = MakeAttr(1, 3);
constexpr Attr kHigh = MakeAttr(15, 4);

// Two columns of four, and Quit below them, as on the show menu.
std::vector<MenuItem> TwoColumns() {
  // Row, column and text, with row and column relative to the window. Results count items from 1
  // in this order: 1 to 4 are the left column, 5 to 8 the right one, and 9 is Quit.
  return {{8, 8, " BY TAPE, TIME "},
          {9, 8, " BY TAPE, LOCATION "},
          {10, 8, " BY TITLE "},
          {11, 8, " BY LENGTH, TITLE "},
          {8, 30, " BY YEAR RATING/TITLE "},
          {9, 30, " BY RATING YEAR/TITLE "},
          {10, 30, " BY TYPE LENGTH/TITLE "},
          {11, 30, " BY STARS 1/2/3/4"},
          {15, 26, " Quit "}};
}

std::vector<MenuItem> MainItems() {
  return {{8, 14, " SHOW VIDEOS "},
          {10, 14, " Maintenance "},
          {12, 16, " Reports "},
          {14, 17, " Quit "}};
}

class MenuTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_FALSE(backend_.ran_dry()) << backend_.Dump(); }
  // Keep this order: screen_ is built on backend_ and win_ on screen_, and members are constructed
  // from the top down and destroyed in reverse.
  MemoryBackend backend_;
  Screen screen_{backend_};
  Window win_{screen_, {.rows = 18, .cols = 59, .row = 4, .col = 11, .attr = kNormal}};
};

// List order alone does not decide a move: Down from item 4 gives 9, not 5, and Right from item 1
// gives 5. Where an arrow finds no target, as Left on item 2, the highlight stays put.
TEST_F(MenuTest, ArrowsMoveByScreenPosition) {
  struct Case {
    int from;
    int key;
    int to;  // the item taken by the Enter that follows
  };
  const Case cases[] = {
      {1, kDown, 2},  {4, kDown, 9}, {9, kUp, 8},    {2, kUp, 1},   {1, kRight, 5}, {6, kLeft, 2},
      {6, kRight, 6}, {9, kLeft, 4}, {9, kRight, 9}, {2, kLeft, 2}, {5, kHome, 1},  {3, kEnd, 9},
  };
  const auto items = TwoColumns();
  for (const Case& c : cases) {
    // The text in chosen places the starting highlight, so it is set afresh for each case; from
    // counts from 1 and the vector from 0.
    data::Str<32> chosen(items[c.from - 1].text);
    backend_.PushKeys({c.key, kEnter});
    EXPECT_EQ(ChooseFromMenu(win_, items, chosen, 0, kHigh), c.to)
        << "from " << c.from << " key " << c.key;
  }
}

TEST_F(MenuTest, EdgesLeaveOrTakeAndOtherKeysBeep) {
  const auto items = TwoColumns();
  data::Str<32> chosen(items[0].text);
  backend_.PushKeys({kUp});
  // A result of 0 means the menu was left without taking an item.
  EXPECT_EQ(ChooseFromMenu(win_, items, chosen, 0, kHigh), 0) << "Up on the top item leaves";
  backend_.PushKeys({kEsc});
  EXPECT_EQ(ChooseFromMenu(win_, items, chosen, 0, kHigh), 0);
  EXPECT_EQ(chosen, items[0].text) << "leaving forgets nothing";

  chosen = items[8].text;
  backend_.PushKeys({kTab, kF5, kDown});
  EXPECT_EQ(ChooseFromMenu(win_, items, chosen, 0, kHigh), 9) << "Down with nothing below takes";
  // The beeps come from Tab and F5. Leaving with Up or Esc, and taking Quit with Down, make no
  // sound.
  EXPECT_EQ(backend_.beeps(), 2);
}

TEST_F(MenuTest, LetterJumpsToTheNextItemWithThatInitialAndWraps) {
  const auto items = MainItems();
  data::Str<32> chosen;
  // The item text starts with a blank and a capital M, so the match has to skip the blank and
  // ignore case.
  backend_.PushKeys({'m', kEnter});
  EXPECT_EQ(ChooseFromMenu(win_, items, chosen, 0, kHigh), 2);
  EXPECT_EQ(chosen, " Maintenance ");
  backend_.PushKeys({kEnd, 'S', kEnter});  // from Quit round to the first item
  EXPECT_EQ(ChooseFromMenu(win_, items, chosen, 0, kHigh), 1);
  backend_.PushKeys({'x', 'q', kEnter});
  EXPECT_EQ(ChooseFromMenu(win_, items, chosen, 0, kHigh), 4);
  // Only 'x' beeps, as no item starts with it. The menu goes on after that, and 'q' still finds
  // Quit.
  EXPECT_EQ(backend_.beeps(), 1);
}

TEST_F(MenuTest, HighlightStartsOnTheRememberedItemAndMarksItsArea) {
  const auto items = MainItems();
  data::Str<32> chosen(" Reports ");
  Fields f(win_);
  MenuField& menu = f.Menu(items, chosen, 0, kHigh);
  // No Accept has run yet: creating the field is enough to place and paint the highlight.
  EXPECT_EQ(menu.highlight(), 3);
  // Window and screen positions both count from 1, so window row 12, column 16 is screen row 4 +
  // 11 = 15, column 11 + 15 = 26. The next check looks at the first item, at window row 8, column
  // 14.
  EXPECT_EQ(screen_.grid().at(4 + 11, 11 + 15).attr, kHigh);
  EXPECT_EQ(screen_.grid().at(4 + 7, 11 + 13).attr, kNormal);
  EXPECT_EQ(screen_.last_area(), (Area{15, 26, 9}));
}

// The loop every menu runs: a first stop, a pre-menu stop, the menu.
TEST_F(MenuTest, MenuLeavesBackwardsThroughThePreMenuStop) {
  const auto items = MainItems();
  data::Str<32> chosen;
  Fields f(win_);
  f.PassThrough();
  f.PassThrough(8, 14);
  MenuField& menu = f.Menu(items, chosen, 0, kHigh);
  // The two pass-through stops complete without reading a key, so the queue can still be empty
  // here and keycode stays 0.
  EXPECT_EQ(f.Accept(), 1);
  EXPECT_EQ(f.Accept(), 2);
  EXPECT_EQ(f.keycode(), 0);
  backend_.PushKeys({kUp});
  EXPECT_EQ(f.Accept(), 2) << "Up on the first item reaches the pre-menu stop";
  EXPECT_EQ(f.keycode(), kUp);
  EXPECT_EQ(menu.item(), 0);
  f.Select(3);
  // Esc leaves from the second item just as Up does from the first. The move is not kept: on the
  // next entry one Down leads to item 2 again, not 3.
  backend_.PushKeys({kDown, kEsc});
  EXPECT_EQ(f.Accept(), 2);
  EXPECT_EQ(f.keycode(), kEsc);

  // Ctrl-Enter takes the highlighted item through the automatic pass.
  f.Select(3);
  // With the alert set, Ctrl-Enter ends Accept on the menu itself, with item() still 0. The item
  // is taken only by the automatic pass below, which needs no key and so reports keycode 0.
  f.Alert(kCtrlEnter);
  backend_.PushKeys({kDown, kCtrlEnter});
  EXPECT_EQ(f.Accept(), 3);
  EXPECT_EQ(f.keycode(), kCtrlEnter);
  EXPECT_EQ(menu.item(), 0);
  f.Select(3);
  f.StartAutoPass();
  EXPECT_EQ(f.Accept(), 3);
  EXPECT_EQ(f.keycode(), 0);
  EXPECT_EQ(menu.item(), 2);
  EXPECT_EQ(chosen, " Maintenance ");
  EXPECT_EQ(f.selected(), 3) << "the menu is entered again after its item";
}

// ---- The list stop ----------------------------------------------------------------

constexpr Attr kBar = MakeAttr(0, 7);

class ListTest : public ::testing::Test {
 protected:
  // A five-line list with `filled` lines of text; field 1 is a pre-list stop.
  void Build(int filled) {
    // The fields refer to the window, so they go first. Resetting win_ as well closes the old
    // window before the new one is built; the assignment alone would build the new one first.
    fields_.reset();
    win_.reset();
    win_ = std::make_unique<Window>(
        screen_, WindowLayout{.rows = 25, .cols = 80, .row = 1, .col = 1, .attr = kNormal});
    // The list covers rows 5 to 9 and columns 2 to 11, so line l stands on row 4 + l. Lines past
    // filled stay blank, which is how the list knows where its text ends.
    for (int l = 1; l <= filled; ++l) win_->Show(4 + l, 3, "line " + std::to_string(l));
    fields_ = std::make_unique<Fields>(*win_);
    fields_->PassThrough();
    list_ = &fields_->List(5, 2, 5, 10, kNormal, kBar);
    // Starts on the list itself, so the first Accept does not stop at field 1.
    fields_->Select(2);
  }
  void TearDown() override { EXPECT_FALSE(backend_.ran_dry()) << backend_.Dump(); }

  MemoryBackend backend_;
  Screen screen_{backend_};
  std::unique_ptr<Window> win_;
  std::unique_ptr<Fields> fields_;
  ListField* list_ = nullptr;
};

TEST_F(ListTest, KeysMoveTheBarOverFilledLinesWithoutWrapping) {
  struct Case {
    const char* name;
    int filled, start;
    std::vector<int> keys;
    int field, key, bar;
  };
  // Field 2 means the list completed, field 1 that it was left backwards. With 3 of 5 lines
  // filled, three Tabs move the bar 1, 2, 3 and then to 5, where the list completes.
  const Case cases[] = {
      {"down then enter", 3, 1, {kDown, kEnter}, 2, kEnter, 2},
      {"up on the top line completes", 3, 1, {kUp}, 2, kUp, 1},
      {"down from the last filled line runs to line N", 3, 1, {kEnd, kDown}, 2, kDown, 5},
      {"down on line N of a full page", 5, 5, {kDown}, 2, kDown, 5},
      {"home", 3, 3, {kHome, kDel}, 2, kDel, 1},
      {"tab runs on like down", 3, 1, {kTab, kTab, kTab}, 2, kTab, 5},
      {"left moves up", 3, 2, {kLeft, kIns}, 2, kIns, 1},
      {"shift-tab on the top line leaves backwards", 3, 1, {kShiftTab}, 1, kShiftTab, 1},
      {"esc leaves backwards", 3, 2, {kEsc}, 1, kEsc, 2},
      {"entering on an empty line takes the first filled", 3, 4, {kPgDn}, 2, kPgDn, 1},
      {"a character completes", 3, 2, {'7'}, 2, '7', 2},
      {"character 255 completes", 3, 2, {255}, 2, 255, 2},
  };
  for (const Case& c : cases) {
    Build(c.filled);
    list_->set_bar_row(c.start);
    for (int k : c.keys) backend_.PushKey(k);
    EXPECT_EQ(fields_->Accept(), c.field) << c.name;
    EXPECT_EQ(fields_->keycode(), c.key) << c.name;
    EXPECT_EQ(list_->bar_row(), c.bar) << c.name;
    // An empty queue shows that the last key ended the call and no earlier one did.
    EXPECT_EQ(backend_.KeysLeft(), 0) << c.name;
  }
}

TEST_F(ListTest, CompletingKeysAndBeeps) {
  for (int key : std::vector<int>{kEnter, kBackspace, kPgUp, kPgDn, kIns, kDel, kCtrlPgUp,
                                  kCtrlPgDn, int{' '}}) {
    Build(2);
    backend_.PushKey(key);
    EXPECT_EQ(fields_->Accept(), 2);
    EXPECT_EQ(fields_->keycode(), key);
  }
  // The backend outlives each Build, so this covers all the keys of the loop.
  EXPECT_EQ(backend_.beeps(), 0);
  Build(2);
  backend_.PushKeys({kF5, kCtrlEnter, kEnter});
  fields_->Accept();
  EXPECT_EQ(backend_.beeps(), 2);
}

TEST_F(ListTest, AnEmptyListCompletesAtOnceKeepingTheLastKey) {
  Build(0);
  // Coming from field 1, no key has been read when the list completes, so the last key is still 0.
  fields_->Select(1);
  fields_->Accept();
  EXPECT_EQ(fields_->Accept(), 2);
  EXPECT_EQ(fields_->keycode(), 0);
  list_->set_bar_row(3);
  backend_.PushKey(kEsc);  // left in the queue: the list must not read it
  fields_->Select(2);
  EXPECT_EQ(fields_->Accept(), 2);
  EXPECT_EQ(backend_.KeysLeft(), 1);
  // Takes out the Esc that the list left alone, so the test ends with an empty queue.
  backend_.ReadKey();
}

TEST_F(ListTest, TheBarIsPaintedOverItsLineAndMarksTheArea) {
  Build(3);
  list_->set_bar_row(2);
  backend_.PushKeys({kDown, kEnter});
  fields_->Accept();
  for (int l = 1; l <= 5; ++l) {
    for (int c = 2; c <= 11; ++c) {
      EXPECT_EQ(screen_.grid().at(4 + l, c).attr, l == 3 ? kBar : kNormal) << l << "," << c;
    }
  }
  EXPECT_EQ(screen_.grid().at(7, 12).attr, kNormal) << "the bar covers the list width only";
  EXPECT_EQ(screen_.last_area(), (Area{7, 2, 10}));
}

}  // namespace
}  // namespace ui

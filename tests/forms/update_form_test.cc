// The update-form frame, driven through UPD_STATUS and UPD_RATING: the request protocol,
// the keys of the form, Ctrl-Enter, duplicate keys, file errors and other stations.

#include "forms/update_form.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/files.h"
#include "data/format.h"
#include "gtest/gtest.h"
#include "station/catalogue.h"
#include "tests/data/fault_vfs.h"
#include "tests/data/test_server.h"
#include "tests/forms/form_fixture.h"
#include "ui/keys.h"

namespace forms {
namespace {

using namespace ui;  // key codes

// UPD_STATUS's window: the message line and its two fields.
constexpr int kMessageRow = 4, kMessageCol = 6;
// Row and column counted within the window, like the message line's, so they can be compared
// directly with CursorAt() and split into arguments for WindowText.
constexpr std::pair<int, int> kNumberField{5, 20};
constexpr std::pair<int, int> kDescField{6, 20};

// Each test queues a whole session before it calls the form: Type and Press add keys, and Look
// adds a callback that runs once the form has used the keys before it and waits for the next. What
// a Look saves is checked after the form returns, so the locals it captures must outlive that
// call.
class UpdateFormTest : public testing::FormTest {
 protected:
  data::RecNo AddStatus(uint8_t number, const char* desc) {
    return Add(st().STA, [&](auto& r) {
      r.STATUSNUM = number;
      r.STATUSDESC = desc;
    });
  }
  // The stored record `recno`, read into the buffer.
  data::StatusRecord Stored(data::RecNo recno) {
    // Clearing first keeps values left over from the form from passing for stored ones if the Get
    // fails. It also replaces the buffer, so a test has to check the form's own buffer and
    // Pointer() before it calls this.
    st().STA.Clear();
    EXPECT_TRUE(st().STA.Get(recno).ok());
    return st().STA.Buffer();
  }
  std::string Message() const { return WindowText(kMessageRow, kMessageCol, 30); }
  // Blanks the description field (four positions) and types `text` into it.
  void Retype(const std::string& text) {
    // Typing overwrites position by position: "OUT" typed over "LENT" without these deletions
    // would leave "OUTT".
    Press({kDel, kDel, kDel, kDel});
    Type(text);
  }
};

TEST_F(UpdateFormTest, AddWritesTheRecordAndMakesItCurrent) {
  AskAdd(st().STA);
  std::string message;
  // Queued ahead of the first key, so it sees the message the form opened with.
  Look([&] { message = Message(); });
  Type("5");
  Press({kEnter});
  Type("lent");
  Press({kEnter});
  UPD_STATUS(st());

  EXPECT_EQ(message, data::Centre("Record will be Added", 30));
  EXPECT_FALSE(keys().ran_dry());
  EXPECT_EQ(st().GLO.REQUEST, 0);
  // An add leaves the new record current, which is how its number is learned; it is taken before
  // Stored reads into the buffer.
  const data::RecNo recno = st().STA.Pointer();
  ASSERT_NE(recno, 0);
  // Typed as "lent", the description is held and stored in capitals.
  EXPECT_EQ(st().STA.STATUSDESC, "LENT") << "the buffer holds the record as written";
  EXPECT_EQ(st().STA.Records(), 1);
  EXPECT_EQ(Stored(recno).STATUSNUM, 5);
  EXPECT_EQ(Stored(recno).STATUSDESC, "LENT");
}

TEST_F(UpdateFormTest, ChangeShowsTheRecordAndRewritesIt) {
  const data::RecNo recno = AddStatus(5, "LENT");
  AskChange(st().STA, recno);
  std::string message, number, desc;
  Look([&] {
    message = Message();
    number = WindowText(kNumberField.first, kNumberField.second, 3);
    desc = WindowText(kDescField.first, kDescField.second, 4);
  });
  // This Enter completes the number unchanged; the one after Retype completes the last field and
  // with it the form.
  Press({kEnter});
  Retype("OUT");
  Press({kEnter});
  UPD_STATUS(st());

  EXPECT_EQ(message, data::Centre("Record will be Changed", 30));
  // A one-digit number stands right-aligned in its three positions.
  EXPECT_EQ(number, "  5");
  EXPECT_EQ(desc, "LENT");
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_EQ(st().STA.Pointer(), recno);
  EXPECT_EQ(st().STA.Records(), 1);
  EXPECT_EQ(Stored(recno).STATUSDESC, "OUT");
}

TEST_F(UpdateFormTest, OpensNextToTheAreaDrawnLast) {
  AskAdd(st().STA);
  const ui::Area bar{12, 3, 60};
  st().screen.set_last_area(bar);
  // The expected place comes from ui::PlaceNextTo itself, so the test covers which area the form
  // opens beside, not the rule of placement.
  const ui::Position at = ui::PlaceNextTo(bar, 9, 39);
  uint8_t corner = 0;
  // Window column 1 is screen column at.col, so column 2 is at.col + 1. No leaving key is queued
  // after this; the form returns because the script has run out.
  Look([&] { corner = keys().CharAt(at.row, at.col + 1); });
  UPD_STATUS(st());
  EXPECT_EQ(corner, ui::box::kTopLeft[1]) << "the outer frame starts at window column 2";
}

// Leaving without writing: the request stays, the buffer keeps the completed fields
// but not what was typed into the field being edited.
TEST_F(UpdateFormTest, EscFromTheFirstFieldAndCtrlEscLeaveWithoutWriting) {
  struct Case {
    const char* name;
    data::Request request;
    std::vector<int> keys;
    int number;  // in the buffer afterwards
    const char* desc;
  };
  const Case cases[] = {
      {"Esc at once", data::kChange, {kEsc}, 5, "LENT"},
      {"Esc back from the second field", data::kChange, {kEnter, kEsc, kEsc}, 5, "LENT"},
      {"Ctrl-Esc while typing", data::kChange, {'9', kEnter, kDel, 'X', kCtrlEsc}, 9, "LENT"},
      {"Ctrl-Esc in an add", data::kAdd, {'7', kEnter, 'A', 'B', kCtrlEsc}, 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(st().STA.Empty().ok());
    const data::RecNo recno = AddStatus(5, "LENT");
    if (c.request == data::kAdd) {
      AskAdd(st().STA);
    } else {
      AskChange(st().STA, recno);
    }
    for (int k : c.keys) keys().PushKey(k);
    UPD_STATUS(st());
    EXPECT_FALSE(keys().ran_dry());
    EXPECT_EQ(st().GLO.REQUEST, c.request);
    EXPECT_EQ(st().STA.STATUSNUM, c.number);
    EXPECT_EQ(st().STA.STATUSDESC, c.desc);
    EXPECT_EQ(st().STA.Records(), 1);
    EXPECT_EQ(Stored(recno).STATUSNUM, 5);
    EXPECT_EQ(Stored(recno).STATUSDESC, "LENT");
  }
}

TEST_F(UpdateFormTest, DeleteAsksForConfirmationFirst) {
  struct Case {
    std::vector<int> keys;
    bool deleted;
    int beeps;
  };
  const Case cases[] = {
      {{kEnter}, true, 0},          {{kCtrlEnter}, true, 0},  {{kEsc}, false, 0},
      {{'x', kEnter}, true, 1},     {{kUp, kEnter}, true, 0}, {{kUp, kEsc}, false, 0},
      {{kF2, 'y', kEsc}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    EXPECT_TRUE(st().STA.Empty().ok());
    const data::RecNo recno = AddStatus(5, "LENT");
    AskDelete(st().STA, recno);
    std::string message;
    Look([&] { message = Message(); });
    for (int k : c.keys) keys().PushKey(k);
    const int beeps_before = keys().beeps();
    UPD_STATUS(st());
    EXPECT_EQ(message, data::Centre("Press Enter to Delete", 30));
    EXPECT_FALSE(keys().ran_dry());
    EXPECT_EQ(keys().KeysLeft(), 0);
    EXPECT_EQ(keys().beeps() - beeps_before, c.beeps);
    EXPECT_EQ(st().STA.Records(), c.deleted ? 0 : 1);
    EXPECT_EQ(st().GLO.REQUEST, c.deleted ? 0 : data::kDelete);
    if (c.deleted) {
      EXPECT_EQ(st().STA.STATUSDESC, "LENT") << "the buffer keeps the values";
    }
  }
}

TEST_F(UpdateFormTest, CtrlEnterTakesTheScreenAndPassesOnUntilAFieldStopsIt) {
  // The description is required: the pass stops there; Ctrl-Enter there writes.
  AskAdd(st().RAT);
  std::pair<int, int> stopped_at;
  Type("7");
  Press({kCtrlEnter});
  // The pass needs no keys of its own, so the next wait for a key, where this runs, is where it
  // stopped.
  Look([&] { stopped_at = CursorAt(); });
  Type("g");
  Press({kCtrlEnter});
  UPD_RATING(st());
  // Row 7, column 18 is where the description starts in the rating form's window.
  EXPECT_EQ(stopped_at, std::make_pair(7, 18));
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_FALSE(keys().ran_dry());
  ASSERT_EQ(st().RAT.Records(), 1);
  EXPECT_EQ(st().RAT.RATENUM, 7);
  EXPECT_EQ(st().RAT.RATEDESC, "G");
}

TEST_F(UpdateFormTest, AFailedCheckStopsTheAutomaticPassAndNothingIsWritten) {
  AskAdd(st().COL);
  std::pair<int, int> stopped_at;
  Type("5");
  Press({kCtrlEnter});
  // No correction follows: the form returns with the script at its end, its request still an add
  // and the file still empty.
  Look([&] { stopped_at = CursorAt(); });
  UPD_COLOR(st());
  EXPECT_EQ(stopped_at, std::make_pair(6, 19)) << "on the number";
  EXPECT_EQ(keys().beeps(), 1);
  EXPECT_EQ(st().COL.Records(), 0);
  EXPECT_EQ(st().GLO.REQUEST, data::kAdd);
}

// UPD_STATUS has no duplicate check of its own: the write refuses, the message says so,
// the cursor waits on the number and the form does not try again by itself.
TEST_F(UpdateFormTest, ADuplicateKeyAtTheWriteGoesBackToTheNumber) {
  AddStatus(5, "LENT");
  AskAdd(st().STA);
  std::string message;
  std::pair<int, int> cursor;
  Type("5");
  Press({kEnter});
  Type("OUT");
  Press({kCtrlEnter});
  // By now the write has been tried and refused, and the form is waiting for a key again.
  Look([&] {
    message = Message();
    cursor = CursorAt();
  });
  UPD_STATUS(st());
  EXPECT_EQ(message, data::Centre("CREATES DUPLICATE KEY", 30));
  EXPECT_EQ(cursor, kNumberField);
  EXPECT_EQ(st().STA.Records(), 1);
  EXPECT_EQ(st().GLO.REQUEST, data::kAdd);
  EXPECT_EQ(st().STA.STATUSDESC, "OUT") << "the user's values stay";
}

TEST_F(UpdateFormTest, ChangingTheNumberToAnothersIsRefusedAtTheWrite) {
  AddStatus(5, "LENT");
  const data::RecNo six = AddStatus(6, "OUT");
  // A second collection on the same directory acts as another station. The files are built on it,
  // so they are declared after it and destroyed before it.
  data::Collection other(dir(), kOwner);
  data::Files there(other);
  ASSERT_TRUE(there.STA.Share().ok());

  AskChange(st().STA, six);
  std::string message;
  bool other_can_hold = false;
  Type("5");
  // One Enter completes the number, the other the unchanged description, which starts the write.
  Press({kEnter, kEnter});
  Look([&] {
    message = Message();
    // With Hold set, the Get asks for the record with a hold and succeeds only if the form has let
    // go of it. Release then gives the hold back, so that the probe does not block the form
    // itself.
    there.STA.Hold(0);
    other_can_hold = there.STA.Get(six).ok();
    there.STA.Release();
  });
  UPD_STATUS(st());
  EXPECT_EQ(message, data::Centre("CREATES DUPLICATE KEY", 30));
  EXPECT_TRUE(other_can_hold) << "the change released its hold";
  EXPECT_EQ(st().GLO.REQUEST, data::kChange);
  // The 5 typed on the screen never reached the file; the record keeps its 6.
  EXPECT_EQ(Stored(six).STATUSNUM, 6);
}

// After the write refused a repeated number, the corrected record is written by the next
// completion: the refused write left no hold and no stale copy behind.
TEST_F(UpdateFormTest, ACorrectedChangeIsWrittenAfterADuplicateKey) {
  AddStatus(5, "LENT");
  const data::RecNo six = AddStatus(6, "OUT");
  AskChange(st().STA, six);
  std::string message;
  Type("5");
  Press({kEnter, kEnter});
  Look([&] { message = Message(); });
  // No key is needed to get back to the number, because the refusal has already put the cursor
  // there.
  Type("7");
  Press({kEnter, kEnter});
  UPD_STATUS(st());
  EXPECT_EQ(message, data::Centre("CREATES DUPLICATE KEY", 30));
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_FALSE(keys().ran_dry());
  // The same record number and a count of 2 show that the record was rewritten in place, not added
  // a second time.
  EXPECT_EQ(st().STA.Pointer(), six);
  EXPECT_EQ(Stored(six).STATUSNUM, 7);
  EXPECT_EQ(st().STA.Records(), 2);
}

// The stop box names the error and the operation; Enter there reports done, Esc ends
// the program (the last case: the program is then over).
TEST_F(UpdateFormTest, AnUnexpectedFileErrorShowsTheStopBox) {
  struct Case {
    data::Request request;
    int key;
    const char* operation;
  };
  const Case cases[] = {
      {data::kAdd, kEnter, "Adding to STATUS"},
      {data::kChange, kEnter, "Changing STATUS"},
      {data::kDelete, kEnter, "Deleting from STATUS"},
      {data::kAdd, kEsc, "Adding to STATUS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    if (!st().STA.IsOpen()) {
      ASSERT_TRUE(st().STA.Share().ok());
    }
    ASSERT_TRUE(st().STA.Empty().ok());
    const data::RecNo recno = AddStatus(5, "LENT");
    if (c.request == data::kAdd) {
      AskAdd(st().STA);
      Type("6");
      Press({kEnter});
      Type("OUT");
    } else if (c.request == data::kChange) {
      AskChange(st().STA, recno);
      Press({kEnter});
    } else {
      AskDelete(st().STA, recno);
    }
    // The file goes away under the form: its write (or re-read) cannot succeed.
    Look([&] { st().STA.Close(); });
    // One Enter brings each request to its file operation: it completes the description of an add
    // or a change, and it confirms a delete.
    Press({kEnter});
    bool box = false;
    const std::string text = "'Error: " + data::ErrorText(data::kNotOpen) + " " + c.operation + "'";
    Look([&] { box = Shows(text); });
    Press({c.key});
    UPD_STATUS(st());
    EXPECT_TRUE(box) << text << "\n" << keys().Dump();
    // Enter clears the request although nothing was written, so a request of 0 does not by itself
    // prove a write.
    if (c.key == kEnter) {
      EXPECT_EQ(st().GLO.REQUEST, 0);
      EXPECT_FALSE(keys().ended());
    } else {
      EXPECT_TRUE(keys().ended());
      EXPECT_TRUE(st().ending);
    }
    // The file was closed during the form and has to be open again before its records can be
    // counted.
    ASSERT_TRUE(st().STA.Share().ok());
    EXPECT_EQ(st().STA.Records(), 1) << "nothing was written";
  }
}

// The hooks a form beyond the code tables builds on: an extra alerted key that moves on
// without taking the field's text and reaches the field's hook, a memo box, and the
// display texts filled before the form shows its fields.
TEST_F(UpdateFormTest, ExtraKeysHooksAndDisplayTexts) {
  const data::RecNo recno = AddStatus(5, "LENT");
  // The field shows this variable and fill_texts writes to it, so it has to live until
  // RunUpdateForm returns.
  data::Str<8> shown;  // a display text of the form's own
  int fills = 0;
  std::vector<std::pair<int, int>> completions;  // field and key
  forms::FormDecl d;
  d.window = forms::FormWindow(10, 40, MakeAttr(15, 0));
  d.message_at = {1, 2};
  d.file = forms::OnFile(st().STA, "STATUS");
  d.keys = {kF2};
  auto note = [&](forms::Form& f) { completions.emplace_back(f.field(), f.key()); };
  d.fields = {
      forms::EntryAt(3, 2, data::Picture::Number(3), st().STA.STATUSNUM).Then(note),
      forms::MemoAt(4, 2, 2, 2, st().STA.STATUSDESC).Then(note),
      forms::EntryAt(7, 2, data::Picture::Text(8), shown).Then([&](forms::Form& f) {
        note(f);
        // Stay cancels the move that F2 would otherwise make, as it does from the first two
        // fields' kind of hook.
        if (f.key() == kF2) f.Stay();
      }),
  };
  d.fill_texts = [&](forms::Form&) {
    ++fills;
    // Seven characters and the digit of record 5 give "NUMBER 5", which fills the eight positions
    // exactly.
    shown = "NUMBER " + std::to_string(st().STA.STATUSNUM);
  };
  AskChange(st().STA, recno);
  std::string text;
  std::pair<int, int> memo_cursor, stayed;
  // The 9 is on the screen when F2 leaves the field, yet STATUSNUM stays 5, because F2 does not
  // take the text.
  Type("9");
  Press({kF2});
  Look([&] { memo_cursor = CursorAt(); });
  Press({kTab, kF2});
  Look([&] {
    stayed = CursorAt();
    text = WindowText(7, 2, 8);
  });
  Press({kCtrlEsc});
  forms::RunUpdateForm(st(), d);

  EXPECT_EQ(fills, 1);
  EXPECT_EQ(text, "NUMBER 5");
  EXPECT_EQ(memo_cursor, std::make_pair(4, 2)) << "F2 moved on";
  EXPECT_EQ(stayed, std::make_pair(7, 2)) << "the hook kept the cursor";
  EXPECT_EQ(st().STA.STATUSNUM, 5) << "F2 took nothing from the screen";
  // The first entry counts as field 2. The closing Ctrl-Esc is absent, since leaving the form runs
  // no field hook.
  const std::vector<std::pair<int, int>> expected = {{2, kF2}, {3, kTab}, {4, kF2}};
  EXPECT_EQ(completions, expected);
  EXPECT_EQ(st().GLO.REQUEST, data::kChange);
}

// ---- Several stations ---------------------------------------------------------------

class StationsTest : public UpdateFormTest {
 protected:
  void SetUp() override {
    UpdateFormTest::SetUp();
    other_ = std::make_unique<data::Collection>(dir(), kOwner);
    there_ = std::make_unique<data::Files>(*other_);
    ASSERT_TRUE(there_->STA.Share().ok());
  }
  void TearDown() override {
    // The files are built on the collection and so go first.
    there_.reset();
    other_.reset();
  }
  data::Files& there() { return *there_; }

  std::unique_ptr<data::Collection> other_;
  std::unique_ptr<data::Files> there_;
};

TEST_F(StationsTest, AChangeByAnotherStationIsShownNotOverwritten) {
  const data::RecNo recno = AddStatus(5, "LENT");
  AskChange(st().STA, recno);
  Press({kEnter});
  Look([&] {
    EXPECT_TRUE(there().STA.Get(recno).ok());
    there().STA.STATUSDESC = "OUT";
    ASSERT_TRUE(there().STA.Put().ok());
  });
  Retype("GONE");
  Press({kEnter});
  std::string message, desc;
  std::pair<int, int> cursor;
  int beeps = 0;
  bool other_can_hold = false;
  Look([&] {
    message = Message();
    desc = WindowText(kDescField.first, kDescField.second, 4);
    cursor = CursorAt();
    beeps = keys().beeps();
    there().STA.Hold(0);
    other_can_hold = there().STA.Get(recno).ok();
    there().STA.Release();
  });
  // The second completion, with nothing changed elsewhere meanwhile, writes.
  Press({kEnter});
  Retype("LOST");
  Press({kEnter});
  UPD_STATUS(st());

  EXPECT_EQ(message, data::Centre("CHANGED BY ANOTHER STATION", 30));
  EXPECT_EQ(desc, "OUT ") << "the stored version is shown";
  EXPECT_EQ(cursor, kNumberField);
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(other_can_hold) << "the hold was released";
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_FALSE(keys().ran_dry());
  EXPECT_EQ(Stored(recno).STATUSDESC, "LOST");
}

// A fatal error in the middle of a form: its write fails and the user ends the program
// in the stop box. The program is not left from there: the form unwinds, and the hold
// it took is gone, so another station takes the record at once.
TEST_F(StationsTest, EndingInTheMiddleOfAFormLeavesNoHold) {
  using data::testing::FaultVfs;
  FaultVfs::Register();
  st().collection.SetVfs(FaultVfs::kName);
  st().STA.Close();
  ASSERT_TRUE(st().STA.Share().ok());
  const data::RecNo recno = AddStatus(5, "LENT");
  AskChange(st().STA, recno);
  Press({kEnter});
  Retype("GONE");
  Look([] { FaultVfs::Fail(data::testing::FaultOp::kWrite, SQLITE_FULL); });
  Press({kEnter});
  bool box = false;
  Look([&] {
    FaultVfs::Off();
    box = Shows("'Error: " + data::ErrorText(data::kDiskFull) + " Changing STATUS'");
  });
  Press({kEsc});
  UPD_STATUS(st());
  st().collection.SetVfs("");

  EXPECT_TRUE(box) << keys().Dump();
  EXPECT_TRUE(keys().ended());
  EXPECT_TRUE(st().ending);
  EXPECT_EQ(st().screen.backend().end_message(), "");
  there().STA.Hold(0);
  EXPECT_TRUE(there().STA.Get(recno).ok()) << "no hold is left behind";
  there().STA.Release();
  EXPECT_EQ(Stored(recno).STATUSDESC, "LENT") << "nothing was written";
}

// A full disk passes: the stop box reports the failed save, Enter goes back to the form
// with the user's values, and the next Ctrl-Enter stores them.
TEST_F(StationsTest, ASaveThatMetAFullDiskKeepsTheFormForTheNextTry) {
  using data::testing::FaultVfs;
  FaultVfs::Register();
  st().collection.SetVfs(FaultVfs::kName);
  st().STA.Close();
  ASSERT_TRUE(st().STA.Share().ok());
  const data::RecNo recno = AddStatus(5, "LENT");
  AskChange(st().STA, recno);
  Press({kEnter});
  Retype("OUT");
  Look([] { FaultVfs::Fail(data::testing::FaultOp::kWrite, SQLITE_FULL); });
  Press({kCtrlEnter});
  bool box = false;
  std::string desc;
  Look([&] {
    FaultVfs::Off();
    box = Shows("'Error: " + data::ErrorText(data::kDiskFull) + " Changing STATUS'");
  });
  Press({kEnter});
  Look([&] { desc = WindowText(kDescField.first, kDescField.second, 4); });
  Press({kCtrlEnter});
  UPD_STATUS(st());
  st().collection.SetVfs("");

  EXPECT_TRUE(box) << keys().Dump();
  EXPECT_EQ(desc, "OUT ") << "the form stays with the typed value";
  EXPECT_FALSE(keys().ran_dry());
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_EQ(Stored(recno).STATUSDESC, "OUT");
}

// A station on a private server of its own, which a test stops and starts again.
class ServerFormTest : public UpdateFormTest {
 protected:
  void SetUp() override {
    if (server_.conninfo().empty()) GTEST_SKIP() << server_.why();
    st_.reset();
    collection_ =
        std::make_unique<data::Collection>(data::Collection::Server{server_.conninfo()}, kOwner);
    st_ = std::make_unique<station::Station>(*collection_, *screen_);
    st_->call = app::testing::TestCatalogue();
    UpdateFormTest::SetUp();
  }
  void TearDown() override {
    st_.reset();
    collection_.reset();
  }
  data::testing::PrivateCluster server_;
};

// The server goes away while the user saves: the stop box says the connection was lost,
// Enter goes back to the form with what the user typed, and the next Ctrl-Enter, once
// the server is back, stores it. The same for a change, an add and a delete.
TEST_F(ServerFormTest, ASaveWhileTheServerIsAwayKeepsTheFormForTheNextTry) {
  struct Case {
    const char* name;
    data::Request request;
    const char* operation;
  };
  for (const Case& c :
       {Case{"change", data::kChange, "Changing"}, Case{"add", data::kAdd, "Adding to"},
        Case{"delete", data::kDelete, "Deleting from"}}) {
    SCOPED_TRACE(c.name);
    const data::RecNo recno = AddStatus(5, "LENT");
    if (c.request == data::kAdd) {
      AskAdd(st().STA);
      Type("7");
      Press({kEnter});
      Type("NEW");
    } else if (c.request == data::kChange) {
      AskChange(st().STA, recno);
      Press({kEnter});
      Retype("OUT");
    } else {
      AskDelete(st().STA, recno);
    }
    bool stopped = false, started = false, box = false;
    std::string desc;
    Look([&] { stopped = server_.Stop(); });
    Press({c.request == data::kDelete ? kEnter : kCtrlEnter});
    Look([&] {
      box = Shows("'Error: CONNECTION TO THE SERVER WAS LOST " + std::string(c.operation) +
                  " STATUS'");
    });
    Press({kEnter});
    Look([&] {
      desc = WindowText(kDescField.first, kDescField.second, 4);
      started = server_.Start();
    });
    Press({c.request == data::kDelete ? kEnter : kCtrlEnter});
    UPD_STATUS(st());

    ASSERT_TRUE(stopped && started);
    EXPECT_TRUE(box) << keys().Dump();
    EXPECT_FALSE(keys().ran_dry());
    EXPECT_EQ(st().GLO.REQUEST, 0);
    if (c.request == data::kChange) {
      EXPECT_EQ(desc, "OUT ") << "the form stays with the typed value";
      EXPECT_EQ(Stored(recno).STATUSDESC, "OUT");
    } else if (c.request == data::kAdd) {
      EXPECT_EQ(desc, "NEW ");
      EXPECT_EQ(st().STA.Records(), 2);
      EXPECT_EQ(Stored(st().STA.Pointer()).STATUSDESC, "NEW");
    } else {
      EXPECT_EQ(desc, "LENT");
      EXPECT_EQ(st().STA.Records(), 0);
    }
    ASSERT_TRUE(st().STA.Empty().ok());
  }
}

TEST_F(StationsTest, AChangedRecordDeletedElsewhereIsAddedAgain) {
  const data::RecNo recno = AddStatus(5, "LENT");
  AskChange(st().STA, recno);
  Press({kEnter});
  Look([&] {
    ASSERT_TRUE(there().STA.Get(recno).ok());
    ASSERT_TRUE(there().STA.Delete().ok());
  });
  Retype("OUT");
  Press({kEnter});
  UPD_STATUS(st());
  EXPECT_EQ(st().GLO.REQUEST, 0);
  const data::RecNo added = st().STA.Pointer();
  // The record comes back under a new record number, so a caller has to take it from Pointer() and
  // not keep the old one.
  EXPECT_NE(added, recno);
  EXPECT_EQ(st().STA.Records(), 1);
  EXPECT_EQ(Stored(added).STATUSNUM, 5);
  EXPECT_EQ(Stored(added).STATUSDESC, "OUT");
}

TEST_F(StationsTest, ADeleteDoneElsewhereAlreadyIsReportedDone) {
  const data::RecNo recno = AddStatus(5, "LENT");
  AskDelete(st().STA, recno);
  Look([&] {
    // Delete works on the current record, so the other station reads it first.
    ASSERT_TRUE(there().STA.Get(recno).ok());
    ASSERT_TRUE(there().STA.Delete().ok());
  });
  Press({kEnter});
  UPD_STATUS(st());
  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_EQ(st().STA.Records(), 0);
}

// A delete does not remove a record that another station changed meanwhile: the form
// shows the stored version and waits on the first field; leaving deletes nothing.
TEST_F(StationsTest, ARecordChangedElsewhereIsNotDeleted) {
  const data::RecNo recno = AddStatus(5, "LENT");
  AskDelete(st().STA, recno);
  Look([&] {
    ASSERT_TRUE(there().STA.Get(recno).ok());
    there().STA.STATUSDESC = "OUT";
    ASSERT_TRUE(there().STA.Put().ok());
  });
  Press({kEnter});
  std::string message, desc;
  std::pair<int, int> cursor;
  Look([&] {
    message = Message();
    desc = WindowText(kDescField.first, kDescField.second, 4);
    cursor = CursorAt();
  });
  // After the refusal the cursor is on the first field, where a single Esc leaves the form.
  Press({kEsc});
  UPD_STATUS(st());
  EXPECT_EQ(message, data::Centre("CHANGED BY ANOTHER STATION", 30));
  EXPECT_EQ(desc, "OUT ");
  EXPECT_EQ(cursor, kNumberField);
  EXPECT_EQ(st().GLO.REQUEST, data::kDelete);
  EXPECT_FALSE(keys().ran_dry());
  EXPECT_EQ(Stored(recno).STATUSDESC, "OUT");
}

// Another program holds the record when the form completes; the form waits for it to
// let go and then writes. The hold time limit is off again afterwards.
TEST_F(StationsTest, AHeldRecordDelaysTheCompletionUntilItIsReleased) {
  const data::RecNo recno = AddStatus(5, "LENT");
  // The pipe lets the parent wait until the child really has its hold; without it the form could
  // complete before there was anything to wait for.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    data::Collection mine(dir(), kOwner);
    data::Files files(mine);
    bool held = files.STA.Share().ok();
    if (held) {
      files.STA.Hold(0);
      held = files.STA.Get(recno).ok();
    }
    const char flag = held ? 'h' : 'x';
    // The child leaves through _exit on each path, so it does not run on into the rest of the test
    // or the cleanup it inherited from the parent.
    if (write(ready[1], &flag, 1) != 1) _exit(2);
    // The hold is kept for a while after the flag is sent, so that the form's completion can run
    // into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    files.STA.Release();
    _exit(held ? 0 : 1);
  }
  // With the parent's copy of the write end closed, a child that dies early makes the read return
  // 0 instead of blocking for good.
  close(ready[1]);
  char flag = 0;
  ASSERT_EQ(read(ready[0], &flag, 1), 1);
  close(ready[0]);
  ASSERT_EQ(flag, 'h') << "the other program could not hold the record";

  // Set to something other than 0 so that the check at the end can show that the form has switched
  // it off.
  collection_->SetHoldLimit(5);
  AskChange(st().STA, recno);
  Press({kEnter});
  Retype("OUT");
  Press({kEnter});
  UPD_STATUS(st());
  int status = 0;
  // Collects the child, whose exit status of 0 confirms that it had held the record.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(st().GLO.REQUEST, 0);
  EXPECT_EQ(Stored(recno).STATUSDESC, "OUT");
  EXPECT_EQ(collection_->HoldLimit(), 0);
}

}  // namespace
}  // namespace forms

// The six code-table forms: their windows and the checks on their number fields.

#include <functional>
#include <string>
#include <vector>

#include "data/format.h"
#include "gtest/gtest.h"
#include "station/catalogue.h"
#include "tests/forms/form_fixture.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace forms {
namespace {

using station::Station;

using namespace ui;  // key codes

// A fixed text and the window row and column of its first character, counted from 1 as WindowText
// counts them.
struct Label {
  std::string text;
  int row, col;
};

// What one form is expected to draw, in window coordinates. The order of the fields matters: the
// first is the number field, and the rest follow in the order in which Enter visits them.
struct Layout {
  const char* form;
  std::function<void(Station&)> run;
  // Picks the table out of the station it is given, so the static list holds no pointer into a
  // station that belongs to a single test.
  data::DataFile* (*file)(Station&);
  int rows, cols;
  ui::Attr attr;
  Label title;
  // Start of the message line, which the tests read as 30 characters of centred text.
  int message_row, message_col;
  std::vector<Label> labels;  // with the data fields' places: row, column
  std::vector<std::pair<int, int>> fields;
};

const std::vector<Layout>& Layouts() {
  // Built once and kept for the whole run, so the references that Of returns stay valid.
  static const std::vector<Layout> layouts = {
      {"UPD_STATUS",
       UPD_STATUS,
       [](Station& st) -> data::DataFile* { return &st.STA; },
       9,
       39,
       MakeAttr(14, 7),
       {"Update Status", 3, 15},
       4,
       6,
       {{"STATUS NUM  :", 5, 6}, {"STATUS DESC :", 6, 6}},
       {{5, 20}, {6, 20}}},
      {"UPD_SPEED",
       UPD_SPEED,
       [](Station& st) -> data::DataFile* { return &st.SPE; },
       10,
       38,
       MakeAttr(14, 7),
       {"Update VCR Speed", 3, 12},
       4,
       5,
       {{"SPEED NUM  :", 6, 7}, {"SPEED DESC :", 7, 7}},
       {{6, 20}, {7, 20}}},
      {"UPD_RATING",
       UPD_RATING,
       [](Station& st) -> data::DataFile* { return &st.RAT; },
       10,
       40,
       MakeAttr(14, 7),
       {"Update Video Ratings", 4, 11},
       5,
       6,
       {{"RATE NUM  :", 6, 6}, {"RATE DESC :", 7, 6}},
       {{6, 18}, {7, 18}}},
      {"UPD_COLOR",
       UPD_COLOR,
       [](Station& st) -> data::DataFile* { return &st.COL; },
       11,
       40,
       MakeAttr(14, 4),
       {"Update Video Color", 4, 12},
       5,
       6,
       {{"COLOR NUM  :", 6, 6}, {"COLOR DESC :", 7, 6}},
       {{6, 19}, {7, 19}}},
      {"UPD_TYPE",
       UPD_TYPE,
       [](Station& st) -> data::DataFile* { return &st.TYP; },
       10,
       40,
       MakeAttr(7, 1),
       {"UPDATE TYPE OF VIDEO", 4, 11},
       5,
       6,
       {{"TYPE NUM  :", 6, 6}, {"TYPE DESC :", 7, 6}},
       {{6, 18}, {7, 18}}},
      {"UPD_ACTORS",
       UPD_ACTORS,
       [](Station& st) -> data::DataFile* { return &st.ACT; },
       11,
       39,
       MakeAttr(11, 1),
       {"UPDATE ACTOR", 3, 14},
       4,
       5,
       {{"ACTORS  #  :", 6, 5},
        {"LAST  NAME :", 7, 5},
        {"FIRST NAME :", 8, 5},
        {"BIRTHDAY   :", 9, 5}},
       {{6, 18}, {7, 18}, {8, 18}, {9, 18}}},
  };
  return layouts;
}

class CodeFormsTest : public testing::FormTest {
 protected:
  // The base SetUp has to come first, because it creates and opens the six files that the records
  // are added to.
  void SetUp() override {
    FormTest::SetUp();
    // Number 2 is taken in every table.
    Add(st().STA, [](auto& r) { r.STATUSNUM = 2, r.STATUSDESC = "OUT"; });
    Add(st().SPE, [](auto& r) { r.SPEEDNUM = 2, r.SPEEDDESC = "LP"; });
    Add(st().RAT, [](auto& r) { r.RATENUM = 2, r.RATEDESC = "PG"; });
    Add(st().COL, [](auto& r) { r.COLORNUM = 2, r.COLORDESC = "B/W"; });
    // Stored in small letters, which bypasses the form's capitals. Later tests need this to tell
    // typed letters from stored ones and to try the key with another letter case.
    Add(st().TYP, [](auto& r) { r.TYPENUM = 2, r.TYPEDESC = "drama"; });
    Add(st().ACT, [](auto& r) { r.ACTORSNUM = 2, r.LASTN = "DOE", r.FIRSTN = "JANE"; });
  }
  // An unknown name records a failure but does not stop the test, which goes on with the first
  // layout because a reference has to be returned.
  const Layout& Of(const std::string& form) {
    for (const Layout& l : Layouts()) {
      if (form == l.form) return l;
    }
    ADD_FAILURE() << form;
    return Layouts().front();
  }
};

TEST_F(CodeFormsTest, WindowsFramesTitlesLabelsAndFields) {
  for (const Layout& l : Layouts()) {
    SCOPED_TRACE(l.form);
    // Everything up to l.run only queues input. The form plays the script when it runs, so
    // variables captured by a Look must still exist then.
    AskAdd(*l.file(st()));
    // Mismatches are gathered while the window is open and reported together after the form has
    // closed.
    std::vector<std::string> problems;
    auto expect = [&](bool ok, const std::string& what) {
      if (!ok) problems.push_back(what);
    };
    Look([&] {
      const int last = l.rows, right = l.cols;
      // The frames are code page 437 corner characters. For UPD_STATUS, 9 rows by 39 columns, the
      // outer corners lie in rows 1 and 9 at columns 2 and 38, the inner ones in rows 2 and 8 at
      // columns 4 and 36.
      expect(WindowText(1, 2, 1) == "\xDA" && WindowText(1, right - 1, 1) == "\xBF" &&
                 WindowText(last, 2, 1) == "\xC0" && WindowText(last, right - 1, 1) == "\xD9",
             "outer frame");
      expect(WindowText(2, 4, 1) == "\xDA" && WindowText(2, right - 3, 1) == "\xBF" &&
                 WindowText(last - 1, 4, 1) == "\xC0" &&
                 WindowText(last - 1, right - 3, 1) == "\xD9",
             "inner frame");
      // Screen rows: the window's last row, and the row below it.
      expect(keys().AttrAt(last + 1, 2) == l.attr && keys().AttrAt(last + 2, 2) != l.attr,
             "colour and height");
      expect(WindowText(l.title.row, l.title.col, l.title.text.size()) == l.title.text, "title");
      expect(
          WindowText(l.message_row, l.message_col, 30) == data::Centre("Record will be Added", 30),
          "message line");
      for (const Label& label : l.labels) {
        expect(WindowText(label.row, label.col, label.text.size()) == label.text, label.text);
      }
      expect(CursorAt() == l.fields.front(), "cursor on the number");
    });
    // Through every field to the completion and back: each field takes the cursor.
    std::vector<std::pair<int, int>> visited;
    // Completes every field but the last, so no write is attempted. UPD_ACTORS gets three Enters
    // and should report rows 7, 8 and 9.
    for (std::size_t i = 1; i < l.fields.size(); ++i) {
      // 1 suits every number field here: SetUp used only 2, and it lies inside the colour form's
      // range.
      Type("1");
      Press({kEnter});
      Look([&] { visited.push_back(CursorAt()); });
    }
    Press({kCtrlEsc});
    l.run(st());
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << "\n" << keys().Dump();
    EXPECT_EQ(visited, std::vector(l.fields.begin() + 1, l.fields.end()));
    // Leaving with Ctrl-Esc keeps the request, which shows that the form did not report the add as
    // done.
    EXPECT_EQ(st().GLO.REQUEST, data::kAdd);
  }
}

// What each form does with a number typed into an add form and Enter: take it (the
// cursor moves on), refuse it in the field (a required number of 0, or one the field
// cannot hold), beep at its range, or find it another record's.
TEST_F(CodeFormsTest, NumberFieldChecks) {
  // kTaken means the second field and no beep. The other two both mean the number field and one
  // beep, and differ only in whether the message line changes.
  enum Result { kTaken, kBeepStays, kDuplicateEntry };
  struct Case {
    const char* form;
    const char* typed;
    Result result;
  };
  // The cases sit on the edges of each range: colour takes 1 and 3 but not 4, type takes 99 but
  // not 100, status takes 255 but not 256. Speed alone accepts 0. Status takes the used number 2
  // because its field makes no duplicate check; the write would refuse it.
  const Case cases[] = {
      {"UPD_STATUS", "0", kBeepStays},
      {"UPD_STATUS", "255", kTaken},
      {"UPD_STATUS", "256", kBeepStays},
      {"UPD_STATUS", "2", kTaken},
      {"UPD_SPEED", "0", kTaken},
      {"UPD_SPEED", "255", kTaken},
      {"UPD_SPEED", "2", kDuplicateEntry},
      {"UPD_RATING", "0", kBeepStays},
      {"UPD_RATING", "99", kTaken},
      {"UPD_RATING", "2", kDuplicateEntry},
      {"UPD_COLOR", "0", kBeepStays},
      {"UPD_COLOR", "1", kTaken},
      {"UPD_COLOR", "3", kTaken},
      {"UPD_COLOR", "4", kBeepStays},
      {"UPD_COLOR", "9", kBeepStays},
      {"UPD_COLOR", "2", kDuplicateEntry},
      {"UPD_TYPE", "0", kBeepStays},
      {"UPD_TYPE", "1", kTaken},
      {"UPD_TYPE", "99", kTaken},
      {"UPD_TYPE", "100", kBeepStays},
      {"UPD_TYPE", "2", kDuplicateEntry},
      {"UPD_ACTORS", "0", kBeepStays},
      {"UPD_ACTORS", "32767", kTaken},
      {"UPD_ACTORS", "2", kTaken},  // the name key is tested, and no actor has a blank name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " " + c.typed);
    const Layout& l = Of(c.form);
    AskAdd(*l.file(st()));
    std::pair<int, int> cursor;
    std::string message;
    int beeps = 0;
    // The beep counter is not reset between cases, so each case counts from its own starting
    // value.
    const int beeps_before = keys().beeps();
    Type(c.typed);
    Press({kEnter});
    Look([&] {
      cursor = CursorAt();
      message = WindowText(l.message_row, l.message_col, 30);
      beeps = keys().beeps() - beeps_before;
    });
    // Leaves without writing, so the tables hold the same records for the next case.
    Press({kCtrlEsc});
    l.run(st());
    // Comparing rows is enough, since no two fields of a form share one. Colour 4 stays in row 6,
    // colour 3 moves to row 7.
    EXPECT_EQ(cursor.first, (c.result == kTaken ? l.fields[1] : l.fields[0]).first);
    EXPECT_EQ(beeps, c.result == kTaken ? 0 : 1);
    EXPECT_EQ(message, data::Centre(c.result == kDuplicateEntry ? "CREATES DUPLICATE ENTRY"
                                                                : "Record will be Added",
                                    30));
  }
}

// An unchanged number belongs to the record itself: changing the description alone
// writes, in every form with a duplicate check.
TEST_F(CodeFormsTest, ChangingOnlyTheDescriptionPassesTheNumberCheck) {
  for (const char* form : {"UPD_SPEED", "UPD_RATING", "UPD_COLOR", "UPD_TYPE"}) {
    SCOPED_TRACE(form);
    const Layout& l = Of(form);
    data::DataFile& file = *l.file(st());
    // Each of these tables holds just the record from SetUp, so the first Next reads it and
    // Pointer gives the number that AskChange needs.
    ASSERT_TRUE(file.SetFile().ok());
    ASSERT_TRUE(file.Next().ok());
    AskChange(file, file.Pointer());
    // Enter completes the unchanged number, then Del removes the first letter of the description.
    // With X inserted, PG becomes G and then XG; in the speed form LP becomes P, which X
    // overwrites.
    Press({kEnter, kDel});
    Type("X");
    Press({kEnter});
    l.run(st());
    EXPECT_EQ(st().GLO.REQUEST, 0);
    EXPECT_FALSE(keys().ran_dry());
  }
  EXPECT_EQ(st().SPE.SPEEDDESC, "X") << "typed over: the only field not in insert mode";
  EXPECT_EQ(st().RAT.RATEDESC, "XG");
  EXPECT_EQ(st().COL.COLORDESC, "X/W");
  EXPECT_EQ(st().TYP.TYPEDESC, "Xrama") << "only typed letters become capitals";
}

// The description keys are unique and ignore letter case.
TEST_F(CodeFormsTest, ADescriptionRepeatedLetterCaseAsideFailsAtTheWrite) {
  AskAdd(st().TYP);
  std::string message;
  // 5 is a free number, so the number check passes and only the description can be refused. Drama
  // is typed into a capitals field and meets the stored drama.
  Type("5");
  Press({kEnter});
  Type("Drama");
  Press({kEnter});
  // Row 5, column 6 is the message place in UPD_TYPE's layout.
  Look([&] { message = WindowText(5, 6, 30); });
  Press({kCtrlEsc});
  UPD_TYPE(st());
  EXPECT_EQ(message, data::Centre("CREATES DUPLICATE KEY", 30));
  EXPECT_EQ(st().TYP.Records(), 1);
}

class ActorFormTest : public CodeFormsTest {
 protected:
  // Works only inside a Look, while the actor form's window is on the screen.
  std::string Message() const { return WindowText(4, 5, 30); }
  static constexpr std::pair<int, int> kNumber{6, 18};
};

TEST_F(ActorFormTest, ASecondActorOfTheSameNameFailsAtTheWrite) {
  AskAdd(st().ACT);
  std::string message;
  std::pair<int, int> cursor;
  // The number is new, so the clash can only come from the name, which is that of the actor added
  // in SetUp.
  Type("3");
  Press({kEnter});
  Type("doe");
  Press({kEnter});
  Type("jane");
  // Pressed on the first name, it also passes the empty birthday and reaches the write.
  Press({kCtrlEnter});
  Look([&] {
    message = Message();
    cursor = CursorAt();
  });
  Press({kCtrlEsc});
  UPD_ACTORS(st());
  EXPECT_EQ(message, data::Centre("CREATES DUPLICATE KEY", 30));
  EXPECT_EQ(cursor, kNumber);
  EXPECT_EQ(st().ACT.Records(), 1);
}

// The number field asks whether the names in the buffer are another actor's: after the
// write has refused another actor's names, completing the number again says so.
TEST_F(ActorFormTest, TheNumberFieldTestsTheNameKey) {
  const data::RecNo smith =
      Add(st().ACT, [](auto& r) { r.ACTORSNUM = 7, r.LASTN = "SMITH", r.FIRSTN = "JOHN"; });
  AskChange(st().ACT, smith);
  std::string at_write, at_number;
  // The names in the buffer are still Smith's own, so the number field lets the unchanged number
  // through.
  Press({kEnter});
  for (const char* name : {"DOE", "JANE"}) {
    // Fifteen deletions empty a name field of full width. Typing inserts here, so any letters left
    // over would end up behind the new name.
    for (int i = 0; i < 15; ++i) keys().PushKey(kDel);
    Type(name);
    Press({kEnter});
  }
  Press({kEnter});  // birthday: to the completion
  Look([&] { at_write = Message(); });
  // The refused write put the cursor back on the number. It is still 7, but the buffer now holds
  // DOE and JANE, which belong to record number 2.
  Press({kEnter});
  Look([&] { at_number = Message(); });
  Press({kCtrlEsc});
  UPD_ACTORS(st());
  EXPECT_EQ(at_write, data::Centre("CREATES DUPLICATE KEY", 30));
  EXPECT_EQ(at_number, data::Centre("CREATES DUPLICATE ENTRY", 30));
  EXPECT_EQ(st().GLO.REQUEST, data::kChange);
}

// In an add the names are still blank when the number is completed, so the name key finds actor 9
// although number 10 is free.
TEST_F(ActorFormTest, AnActorWithABlankNameStopsEveryAddAtTheNumber) {
  Add(st().ACT, [](auto& r) { r.ACTORSNUM = 9; });
  AskAdd(st().ACT);
  std::string message;
  Type("10");
  Press({kEnter});
  Look([&] { message = Message(); });
  Press({kCtrlEsc});
  UPD_ACTORS(st());
  EXPECT_EQ(message, data::Centre("CREATES DUPLICATE ENTRY", 30));
}

}  // namespace
}  // namespace forms

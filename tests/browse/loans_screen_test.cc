// Lending from the video lists: F4 lends the bar's tape through the loan form and takes
// it back after a confirm; F5 lists the tapes out; the borrower list keeps a borrower
// with tapes out.

#include <string>
#include <vector>

#include "browse/code_list.h"
#include "data/format.h"
#include "data/loans.h"
#include "tests/browse/browse_fixture.h"

namespace browse::testing {
namespace {

using ui::kCtrlEnter;
using ui::kCtrlEsc;
using ui::kEnter;
using ui::kEsc;
using ui::kF2;
using ui::kF4;
using ui::kF5;

// Each test queues keys and snapshot actions first, then runs a screen that consumes them in
// order, and checks the captured rows and the files afterwards. A snapshot therefore shows the
// screen as the keys queued before it left it. SetUp gives every test the same start: an empty
// loan file, one borrower and three videos on two tapes. Loans made through Book() before the run
// use the same station state that the screens read.
class LoansScreenTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    for (data::DataFile* f : std::initializer_list<data::DataFile*>{&st().BOR, &st().LOA}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
    // Tape 5 carries two videos so that the tests can tell which title stands for the tape: the
    // one with the lowest time, here FIRST ON FIVE.
    AddVideo({.alpha = ' ', .tape = 5, .time = 1, .title = "FIRST ON FIVE"});
    AddVideo({.alpha = ' ', .tape = 5, .time = 9, .title = "SECOND ON FIVE"});
    AddVideo({.alpha = ' ', .tape = 6, .time = 1, .title = "ON SIX"});
    st().BOR.Clear();
    st().BOR.LASTN = "Smith";
    st().BOR.FIRSTN = "John";
    // The tests rely on this first borrower getting number 1, which they write into BORRNUM as a
    // literal.
    ASSERT_TRUE(Book().AddBorrower().ok());
  }
  data::LoanBook Book() { return data::LoanBook(st().collection, st()); }
  // Tape `tape` (no letter) lent to Smith on `lent`, due 28 days after.
  void Lend(int tape, int32_t lent) {
    // The record buffer is shared with the screens and earlier calls, so it is cleared before the
    // new loan is filled in.
    st().LOA.Clear();
    data::SetTape(data::Tape{' ', tape, ' '}, &st().LOA);
    st().LOA.BORRNUM = 1;
    st().LOA.LENT = lent;
    st().LOA.DUE = lent + 28;
    ASSERT_TRUE(Book().Lend().ok());
  }
  // The screen's rows 1..25 at this point of the script, into *rows.
  void SnapRows(std::vector<std::string>* rows) {
    // The action runs later, during the screen's run, so the vector behind `rows` must outlive
    // that run. Index 0 holds screen row 1, and a character at index i of a row stands in column i
    // + 1.
    keys().PushAction([this, rows] {
      rows->clear();
      for (int r = 1; r <= 25; ++r) rows->push_back(backend_->Text(r, 1, 80));
    });
  }
  // The text has to lie within one row; a phrase broken over two rows is not found.
  static bool Shows(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& r : rows) {
      if (r.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(LoansScreenTest, F4LendsTheTapeAndTakesItBackAfterAConfirm) {
  std::vector<std::string> form, picked, question;
  keys().PushKey(kF4);
  SnapRows(&form);
  keys().PushKeys({kF2, kEnter});  // the borrower list: Smith picked
  SnapRows(&picked);
  keys().PushKey(kCtrlEnter);
  // The same key on the same tape now takes the other path: the tape is out, so a question comes
  // up instead of the form.
  keys().PushKey(kF4);
  SnapRows(&question);
  // Enter confirms the return and Ctrl-Esc leaves the video list.
  keys().PushKeys({kEnter, kCtrlEsc});
  RunByTapeTime();

  EXPECT_TRUE(Shows(form, "Lend Tape")) << form[3];
  EXPECT_TRUE(Shows(form, "000005  FIRST ON FIVE"));
  EXPECT_TRUE(Shows(form, data::Picture::LongDate().Format(data::Today())));
  EXPECT_TRUE(Shows(picked, "Borrower : Smith, John")) << picked[5];
  EXPECT_TRUE(Shows(question, "Tape 000005 is out: lent to Smith, John on"));
  EXPECT_TRUE(Shows(question, "Enter to take it back, Esc to go back"));

  // Lent, then returned today: one loan, in the tape's history.
  ASSERT_EQ(st().LOA.Records(), 1);
  // Reads the loan back from the file, so the checks below see what was stored and not what the
  // buffer last held.
  ASSERT_TRUE(st().LOA.Get(data::RecNo{1}).ok());
  EXPECT_EQ(st().LOA.TAPENUM, 5);
  EXPECT_EQ(st().LOA.LENT, data::Today());
  EXPECT_EQ(st().LOA.DUE, data::DueDate(data::Today(), data::LoanDays()));
  EXPECT_EQ(st().LOA.RETURNED, data::Today());
  // The returned loan stays in the file but no longer counts as out.
  EXPECT_EQ(Book().FindOut(data::Tape{' ', 5, ' '}).code, data::kRecordNotFound);
}

TEST_F(LoansScreenTest, F5ListsTheTapesOutByDateDueWithTheDaysOverdue) {
  const int32_t today = data::Today();
  // Due 28 days after lending: today - 12, so 12 days overdue. Tape 6 below is due at today + 26
  // and must sort after it.
  Lend(5, today - 40);
  Lend(6, today - 2);
  std::vector<std::string> out, loan;
  keys().PushKey(kF5);
  SnapRows(&out);
  keys().PushKey(kEnter);  // the first loan
  SnapRows(&loan);
  // One Ctrl-Esc for each level: the loan, the list of tapes out and the video list.
  keys().PushKeys({kCtrlEsc, kCtrlEsc, kCtrlEsc});
  RunByTapeTime();

  ASSERT_TRUE(Shows(out, "TAPES OUT"));
  // Overdue first: due 12 days ago.
  int first = 0;
  while (first < 25 && out[first].find("000005") == std::string::npos) ++first;
  // Stops here if no row names the tape, since `first` would then be 25, past the last index.
  ASSERT_LT(first, 25);
  EXPECT_NE(out[first].find("FIRST ON FIVE"), std::string::npos) << out[first];
  EXPECT_NE(out[first].find("Smith, John"), std::string::npos) << out[first];
  // Index 73 is column 74; the days overdue are right-aligned in five positions, 40 - 28 = 12.
  EXPECT_EQ(out[first].substr(73, 5), "   12") << out[first];
  EXPECT_NE(out[first + 1].find("000006"), std::string::npos) << out[first + 1];
  EXPECT_TRUE(Shows(loan, "Returned :"));
  EXPECT_EQ(st().LOA.Records(), 2);
}

// The names and titles kept from one opening of the list to the next follow a borrower
// renamed and a new first video on the tape.
TEST_F(LoansScreenTest, TapesOutShowsWhatChangedSinceItWasLastOpened) {
  Lend(5, data::Today());
  std::vector<std::string> before, after;
  keys().PushKey(kF5);
  SnapRows(&before);
  keys().PushKey(kCtrlEsc);
  // The change happens between two openings within a single run, so whatever the list keeps from
  // the first opening is still there at the second.
  keys().PushAction([this] {
    st().BOR.Clear();
    st().BOR.BORRNUM = 1;
    // The record is read before it is changed, so Put updates borrower 1 and the first name stays
    // John.
    ASSERT_TRUE(st().BOR.Get(st().BOR.BORRNUM_KEY).ok());
    st().BOR.LASTN = "Jones";
    ASSERT_TRUE(st().BOR.Put().ok());
    // Time 0 sorts before the existing video at time 1, which makes this one the tape's first.
    AddVideo({.alpha = ' ', .tape = 5, .time = 0, .title = "NEW FIRST"});
  });
  keys().PushKey(kF5);
  SnapRows(&after);
  keys().PushKeys({kCtrlEsc, kCtrlEsc});
  RunByTapeTime();
  // The spaces are part of the check: the title fills 21 positions here and below, whatever its
  // length, so the names line up.
  EXPECT_TRUE(Shows(before, "000005   FIRST ON FIVE        Smith, John")) << before[5];
  EXPECT_TRUE(Shows(after, "000005   NEW FIRST            Jones, John")) << after[5];
}

TEST_F(LoansScreenTest, TapesOutMarkOverdueLinesF3ShowsTheHistoriesF9Prints) {
  const int32_t today = data::Today();
  // Due at today - 72, a date already past, but returned at today - 90. It must therefore show
  // without the overdue colour in the histories.
  Lend(6, today - 100);  // lent and returned: only in the histories
  ASSERT_TRUE(Book().Return(data::Tape{' ', 6, ' '}, today - 90).ok());
  Lend(5, today - 40);  // overdue
  Lend(6, today - 2);
  int printed = 0;
  // Stands in for the report, so F9 is only counted and prints nothing.
  st().call.REP_TAPES_OUT = [&printed](station::Station&) { ++printed; };
  // Each line's colour at every list column, and its text, with the bar moved off it.
  struct Line {
    std::string text;
    std::vector<ui::Attr> attrs;
  };
  std::vector<Line> by_due, by_borrower, by_tape;
  auto snap = [this](std::vector<Line>* lines) {
    keys().PushAction([this, lines] {
      for (int r = 1; r <= 25; ++r) {
        const std::string text = backend_->Text(r, 1, 80);
        // All the loans are Smith's, so the name picks out exactly the loan lines and skips
        // headings and borders.
        if (text.find("Smith, John") == std::string::npos) continue;
        Line line{text, {}};
        for (int c = 3; c <= 78; ++c) line.attrs.push_back(backend_->AttrAt(r, c));
        lines->push_back(line);
      }
    });
  };
  keys().PushKeys({kF5, ui::kDown});  // the bar off the overdue line
  snap(&by_due);
  // The bar goes back to the top line before the order changes; the colour checks on the two
  // histories leave out their first lines.
  keys().PushKeys({ui::kUp, ui::kF3});
  snap(&by_borrower);
  keys().PushKey(ui::kF3);
  snap(&by_tape);
  keys().PushKeys({ui::kF9, kCtrlEsc, kCtrlEsc});
  RunByTapeTime();

  // Columns 3 to 78 make 76 attributes, so one column painted differently fails the comparison.
  const std::vector<ui::Attr> overdue(76, ui::MakeAttr(4, 7)), plain(76, ui::MakeAttr(0, 7));
  ASSERT_EQ(by_due.size(), 2u);
  EXPECT_NE(by_due[0].text.find("000005"), std::string::npos) << by_due[0].text;
  EXPECT_EQ(by_due[0].attrs, overdue) << "the whole overdue line";
  EXPECT_EQ(by_due[1].attrs, std::vector<ui::Attr>(76, browse::kCodeListBarAttr));
  // Every loan, the returned one too, by borrower and date lent, then by tape.
  ASSERT_EQ(by_borrower.size(), 3u);
  EXPECT_NE(by_borrower[0].text.find("000006"), std::string::npos) << by_borrower[0].text;
  EXPECT_NE(by_borrower[0].text.find(" back"), std::string::npos) << by_borrower[0].text;
  EXPECT_NE(by_borrower[1].text.find("000005"), std::string::npos) << by_borrower[1].text;
  EXPECT_EQ(by_borrower[1].attrs, overdue);
  EXPECT_EQ(by_borrower[2].attrs, plain);
  EXPECT_EQ(by_tape[1].attrs, plain) << "a returned loan is overdue no more";
  ASSERT_EQ(by_tape.size(), 3u);
  EXPECT_NE(by_tape[0].text.find("000005"), std::string::npos) << by_tape[0].text;
  EXPECT_NE(by_tape[1].text.find(" back"), std::string::npos) << by_tape[1].text;
  EXPECT_NE(by_tape[2].text.find("000006"), std::string::npos) << by_tape[2].text;
  EXPECT_EQ(printed, 1);
}

TEST_F(LoansScreenTest, BorrowerWithATapeOutIsNotDeleted) {
  st().LOA.Clear();
  data::SetTape(data::Tape{' ', 6, ' '}, &st().LOA);
  st().LOA.BORRNUM = 1;
  st().LOA.LENT = data::Today();
  ASSERT_TRUE(Book().Lend().ok());
  std::vector<std::string> refused;
  keys().PushKey(ui::kDel);
  SnapRows(&refused);
  // Enter answers the message and Esc leaves the borrower list, which is run directly here and not
  // from the video list.
  keys().PushKeys({kEnter, kEsc});
  st().call.GET_BORROWER(st());
  EXPECT_TRUE(Shows(refused, "Smith, John has tapes out and cannot be deleted."));
  EXPECT_EQ(st().BOR.Records(), 1);

  // With the tape back, the same key leads to a question instead of a refusal, and Enter there
  // deletes both the borrower and the finished loan.
  ASSERT_TRUE(Book().Return(data::Tape{' ', 6, ' '}, data::Today()).ok());
  std::vector<std::string> asked;
  keys().PushKey(ui::kDel);
  SnapRows(&asked);
  keys().PushKeys({kEnter, kEsc});
  st().call.GET_BORROWER(st());
  EXPECT_TRUE(Shows(asked, "history of loans is deleted with them")) << asked[10];
  EXPECT_EQ(st().BOR.Records(), 0);
  EXPECT_EQ(st().LOA.Records(), 0);
}

TEST_F(LoansScreenTest, VideoFormOfATapeOutSaysWhoHasIt) {
  st().LOA.Clear();
  data::SetTape(data::Tape{' ', 5, ' '}, &st().LOA);
  st().LOA.BORRNUM = 1;
  // Fixed dates let the expected text below be written out literally, independent of the day the
  // test runs.
  st().LOA.LENT = *data::DayNumber(2026, 12, 1);
  st().LOA.DUE = *data::DayNumber(2026, 12, 29);
  ASSERT_TRUE(Book().Lend().ok());
  std::vector<std::string> lent, other;
  keys().PushKey(kEnter);
  SnapRows(&lent);
  // Ctrl-PgDn goes to the end of the list, where the highest tape number stands.
  keys().PushKeys({kCtrlEsc, ui::kCtrlPgDn, kEnter});  // the video on tape 6
  SnapRows(&other);
  keys().PushKeys({kCtrlEsc, kCtrlEsc});
  RunByTapeTime();
  EXPECT_TRUE(Shows(lent, "OUT: lent to Smith, John since 12/01/2026, due 12/29/2026"));
  EXPECT_FALSE(Shows(other, "OUT: lent to"));
  // Shows that the second form really was open on tape 6, so the missing OUT line above is not
  // just a snapshot of some other screen.
  EXPECT_TRUE(Shows(other, "ON SIX"));
}

}  // namespace
}  // namespace browse::testing

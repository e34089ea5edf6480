// Lending from the video lists: F4 lends the bar's tape through the loan form and takes
// it back after a confirm; F5 lists the tapes out; the borrower list keeps a borrower
// with tapes out.

#include <string>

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

class LoansScreenTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    for (data::DataFile* f : std::initializer_list<data::DataFile*>{&st().BOR, &st().LOA}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
    AddVideo({.alpha = ' ', .tape = 5, .time = 1, .title = "FIRST ON FIVE"});
    AddVideo({.alpha = ' ', .tape = 5, .time = 9, .title = "SECOND ON FIVE"});
    AddVideo({.alpha = ' ', .tape = 6, .time = 1, .title = "ON SIX"});
    st().BOR.Clear();
    st().BOR.LASTN = "Smith";
    st().BOR.FIRSTN = "John";
    ASSERT_TRUE(Book().AddBorrower().ok());
  }
  data::LoanBook Book() { return data::LoanBook(st().collection, st()); }
  // The screen's rows 1..25 at this point of the script, into *rows.
  void SnapRows(std::vector<std::string>* rows) {
    keys().PushAction([this, rows] {
      rows->clear();
      for (int r = 1; r <= 25; ++r) rows->push_back(backend_->Text(r, 1, 80));
    });
  }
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
  keys().PushKey(kF4);
  SnapRows(&question);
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
  ASSERT_TRUE(st().LOA.Get(data::RecNo{1}).ok());
  EXPECT_EQ(st().LOA.TAPENUM, 5);
  EXPECT_EQ(st().LOA.LENT, data::Today());
  EXPECT_EQ(st().LOA.DUE, data::DueDate(data::Today(), data::LoanDays()));
  EXPECT_EQ(st().LOA.RETURNED, data::Today());
  EXPECT_EQ(Book().FindOut(data::Tape{' ', 5, ' '}).code, data::kRecordNotFound);
}

TEST_F(LoansScreenTest, F5ListsTheTapesOutByDateDueWithTheDaysOverdue) {
  const int32_t today = data::Today();
  for (const auto& [tape, lent] : {std::pair{5, today - 40}, std::pair{6, today - 2}}) {
    st().LOA.Clear();
    data::SetTape(data::Tape{' ', tape, ' '}, &st().LOA);
    st().LOA.BORRNUM = 1;
    st().LOA.LENT = lent;
    st().LOA.DUE = lent + 28;
    ASSERT_TRUE(Book().Lend().ok());
  }
  std::vector<std::string> out, loan;
  keys().PushKey(kF5);
  SnapRows(&out);
  keys().PushKey(kEnter);  // the first loan
  SnapRows(&loan);
  keys().PushKeys({kCtrlEsc, kCtrlEsc, kCtrlEsc});
  RunByTapeTime();

  ASSERT_TRUE(Shows(out, "TAPES OUT"));
  // Overdue first: due 12 days ago.
  int first = 0;
  while (first < 25 && out[first].find("000005") == std::string::npos) ++first;
  ASSERT_LT(first, 25);
  EXPECT_NE(out[first].find("FIRST ON FIVE"), std::string::npos) << out[first];
  EXPECT_NE(out[first].find("Smith, John"), std::string::npos) << out[first];
  EXPECT_EQ(out[first].substr(73, 5), "   12") << out[first];
  EXPECT_NE(out[first + 1].find("000006"), std::string::npos) << out[first + 1];
  EXPECT_TRUE(Shows(loan, "Returned :"));
  EXPECT_EQ(st().LOA.Records(), 2);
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
  keys().PushKeys({kEnter, kEsc});
  st().call.GET_BORROWER(st());
  EXPECT_TRUE(Shows(refused, "Smith, John has tapes out and cannot be deleted."));
  EXPECT_EQ(st().BOR.Records(), 1);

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
  st().LOA.LENT = *data::DayNumber(2026, 12, 1);
  st().LOA.DUE = *data::DayNumber(2026, 12, 29);
  ASSERT_TRUE(Book().Lend().ok());
  std::vector<std::string> lent, other;
  keys().PushKey(kEnter);
  SnapRows(&lent);
  keys().PushKeys({kCtrlEsc, ui::kCtrlPgDn, kEnter});  // the video on tape 6
  SnapRows(&other);
  keys().PushKeys({kCtrlEsc, kCtrlEsc});
  RunByTapeTime();
  EXPECT_TRUE(Shows(lent, "OUT: lent to Smith, John since 12/01/2026, due 12/29/2026"));
  EXPECT_FALSE(Shows(other, "OUT: lent to"));
  EXPECT_TRUE(Shows(other, "ON SIX"));
}

}  // namespace
}  // namespace browse::testing

// The rules of lending on every engine: one loan out per tape, returned loans kept in
// the history, borrowers with tapes out kept, dates and days overdue.

#include "data/loans.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "data/format.h"
#include "data/schema.h"
#include "keyed_file_fixture.h"

namespace data {
namespace {

// Checks label parsing, date sums and name matching as plain functions, then runs LoanBook on real
// data files through a fixture. Requests travel in record buffers: a test fills the fields of
// loa() or bor(), calls the book, and reads the outcome from the returned LoanStatus and from the
// same buffer. The next call may overwrite that buffer, so a number needed later is copied out
// first. Dates are plain day numbers, with 0 standing for no due date or a tape not yet returned.
int32_t Day(int y, int m, int d) { return DayNumber(y, m, d).value(); }

TEST(TapeLabelTest, WrittenAndReadAsOnTheLabels) {
  struct Case {
    const char* text;
    std::optional<Tape> tape;
    const char* label;
  };
  // One optional letter, one to six digits and one optional suffix letter make a tape; outer
  // blanks and case do not matter. Labels pad the number to six digits and leave out a blank
  // letter or suffix, so 123 alone gives 000123.
  const Case cases[] = {
      {"A123", Tape{'A', 123, ' '}, "A000123"},
      {"a000123b", Tape{'A', 123, 'B'}, "A000123B"},
      {" Z999999 ", Tape{'Z', 999999, ' '}, "Z999999"},
      {"B0", Tape{'B', 0, ' '}, "B000000"},
      {"A", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"1234567", std::nullopt, ""},
      {"123", Tape{' ', 123, ' '}, "000123"},
      {"000123c", Tape{' ', 123, 'C'}, "000123C"},
      {"A1234567", std::nullopt, ""},
      {"A12BC", std::nullopt, ""},
      {"A12-", std::nullopt, ""},
      {"AB", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseTape(c.text), c.tape) << c.text;
    if (c.tape) {
      EXPECT_EQ(TapeLabel(*c.tape), c.label) << c.text;
    }
  }
}

TEST(LoanDatesTest, DaysOverdueAndDueDatesAcrossMonthAndYearEnds) {
  EXPECT_EQ(DaysOverdue(0, Day(2026, 12, 31)), 0);  // no due date
  EXPECT_EQ(DaysOverdue(Day(2026, 12, 31), Day(2026, 12, 31)), 0);
  EXPECT_EQ(DaysOverdue(Day(2026, 12, 31), Day(2027, 1, 1)), 1);
  EXPECT_EQ(DaysOverdue(Day(2027, 1, 2), Day(2027, 1, 1)), 0);
  // February 29 lies between these dates, hence 2; the same dates in 2027 below are 1 day apart.
  EXPECT_EQ(DaysOverdue(Day(2028, 2, 28), Day(2028, 3, 1)), 2);  // a leap year
  EXPECT_EQ(DaysOverdue(Day(2027, 2, 28), Day(2027, 3, 1)), 1);
  EXPECT_EQ(DaysOverdue(Day(2099, 12, 1), Day(2099, 12, 31)), 30);

  // December 10 plus 28 is day 38 of December; less its 31 days, that is January 7.
  EXPECT_EQ(DueDate(Day(2026, 12, 10), 28), Day(2027, 1, 7));
  EXPECT_EQ(DueDate(Day(2028, 2, 1), 29), Day(2028, 3, 1));
  EXPECT_EQ(DueDate(Day(2026, 12, 10), std::nullopt), 0);
  EXPECT_EQ(DueDate(Day(2099, 12, 30), 28), 0);  // past the last date
  EXPECT_EQ(DueDate(0, 28), 0);
}

TEST(LoanDatesTest, LoanPeriodSetting) {
  struct Case {
    const char* value;  // nullptr: not set
    std::optional<int> days;
  };
  // Unset, unreadable, negative and too large values fall back to 28 days. An empty value or 0
  // gives nullopt instead, which DueDate turns into 0, no due date.
  const Case cases[] = {{nullptr, 28},       {"14", 14}, {" 7 ", 7}, {"", std::nullopt},
                        {"0", std::nullopt}, {"x", 28},  {"-3", 28}, {"100000", 28}};
  for (const Case& c : cases) {
    if (c.value) {
      setenv("TAPEDEX_LOAN_DAYS", c.value, 1);
    } else {
      unsetenv("TAPEDEX_LOAN_DAYS");
    }
    EXPECT_EQ(LoanDays(), c.days) << (c.value ? c.value : "(unset)");
  }
  // The environment belongs to the whole process, so a value left here would reach later tests.
  unsetenv("TAPEDEX_LOAN_DAYS");
}

TEST(BorrowerNameTest, ShownAndMatched) {
  BorrowerRecord b;
  // The name holds ü as the single byte 0x81. A hex escape takes in every hex digit after it, so
  // it ends here only because l is not one.
  b.LASTN = "M\x81ller";  // ü
  b.FIRSTN = "Anna";
  EXPECT_EQ(BorrowerName(b), "M\x81ller, Anna");
  b.FIRSTN = "";
  EXPECT_EQ(BorrowerName(b), "M\x81ller");
  EXPECT_EQ(NameFold("  m\x81ller "), NameFold("MULLER"));
  EXPECT_EQ(NameFold("\x82tienne"), "ETIENNE");  // é
  EXPECT_NE(NameFold("Muller"), NameFold("Mullar"));
}

using testing::EngineTest;

class LoanBookTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so this one has to stop by
    // itself.
    if (IsSkipped()) return;
    Open(files_->VID);
    book_ = std::make_unique<LoanBook>(*col_, *files_);
    Open(bor());
    Open(loa());
    // The later title, at TIME 500, is added before the one at 100, so FirstTitle cannot pass by
    // taking the record added first.
    for (const char* title : {"Second on A1", "First on A1"}) {
      files_->VID.Clear();
      files_->VID.ALPHA = "A";
      files_->VID.TAPENUM = 1;
      files_->VID.TIME = title[0] == 'S' ? 500 : 100;
      files_->VID.TITLE = title;
      ASSERT_TRUE(files_->VID.Add().ok());
    }
    // Number 2 exists only with suffix B, which lets a test show that A2 without a suffix is an
    // empty tape.
    files_->VID.Clear();
    files_->VID.ALPHA = "A";
    files_->VID.TAPENUM = 2;
    files_->VID.DUP = "B";
    files_->VID.TITLE = "On A2B";
    ASSERT_TRUE(files_->VID.Add().ok());
    smith_ = AddBorrower("Smith", "John");
  }

  // Leaves the new borrower in bor() and returns the number found there. ASSERT macros cannot be
  // used in a function that returns a value, so after a failed add the test runs on.
  int32_t AddBorrower(const char* last, const char* first) {
    bor().Clear();
    bor().LASTN = last;
    bor().FIRSTN = first;
    const LoanStatus s = book().AddBorrower();
    EXPECT_TRUE(s.ok()) << s.text;
    return bor().BORRNUM;
  }

  // LoanBook::Lend takes no arguments and works from the loan buffer, so `loa` must belong to the
  // same Files as `book`. Passing both lets a second station lend too.
  LoanStatus Lend(LoanBook& book, File<LoanRecord>& loa, Tape tape, int32_t borrower,
                  int32_t lent) {
    loa.Clear();
    SetTape(tape, &loa);
    loa.BORRNUM = borrower;
    loa.LENT = lent;
    loa.DUE = lent + 28;
    return book.Lend();
  }
  LoanStatus Lend(Tape tape, int32_t borrower, int32_t lent) {
    return Lend(book(), loa(), tape, borrower, lent);
  }

  // The loans of the tape, oldest first, by TAPE_KEY: (LENT, RETURNED).
  std::vector<std::pair<int32_t, int32_t>> History(Tape tape) {
    std::vector<std::pair<int32_t, int32_t>> out;
    loa().Clear(-1);
    SetTape(tape, &loa());
    // SetAt only positions the read by the tape in the buffer; Next then fetches each loan, until
    // it fails or another tape comes up. The loan that was in loa() is lost.
    EXPECT_TRUE(loa().SetAt(loa().TAPE_KEY).ok());
    while (loa().Next().ok() && TapeOf(loa()) == tape) out.emplace_back(loa().LENT, loa().RETURNED);
    return out;
  }

  void TearDown() override {
    // The book was built on the collection and files of the base fixture, so it goes before they
    // are torn down.
    book_.reset();
    EngineTest::TearDown();
  }

  std::unique_ptr<LoanBook> book_;
  File<BorrowerRecord>& bor() { return files_->BOR; }
  File<LoanRecord>& loa() { return files_->LOA; }
  LoanBook& book() { return *book_; }
  int32_t smith_ = 0;
  const Tape a1_{'A', 1, ' '};
  const Tape a2b_{'A', 2, 'B'};
};

TEST_P(LoanBookTest, OneLoanOutPerTapeAndReturnedLoansStayInTheHistory) {
  const int32_t jones = AddBorrower("Jones", "Ann");
  const int32_t day = Day(2026, 12, 30);
  ASSERT_TRUE(Lend(a1_, smith_, day).ok());
  // Kept now because the next Lend clears the buffer.
  const int32_t first_loan = loa().LOANNUM;
  EXPECT_GT(first_loan, 0);
  EXPECT_EQ(loa().SHUT, 0);

  const LoanStatus again = Lend(a1_, jones, day + 1);
  EXPECT_EQ(again.error, LoanError::kTapeOut);
  EXPECT_EQ(again.text, "TAPE A000001 IS OUT: lent to Smith, John on 12/30/2026");
  // The refused loan left no record behind.
  EXPECT_EQ(loa().Records(), 1);
  // Another tape goes out beside it; the tape's suffix counts.
  ASSERT_TRUE(Lend(a2b_, jones, day).ok());

  ASSERT_TRUE(book().Return(a1_, day + 3).ok());
  EXPECT_EQ(loa().RETURNED, day + 3);
  EXPECT_EQ(book().Return(a1_, day + 3).error, LoanError::kNotOut);
  EXPECT_EQ(book().FindOut(a1_).code, kRecordNotFound);

  ASSERT_TRUE(Lend(a1_, jones, day + 5).ok());
  EXPECT_GT(loa().LOANNUM, first_loan);
  ASSERT_TRUE(book().FindOut(a1_).ok());
  EXPECT_EQ(loa().BORRNUM, jones);
  // Lending again adds a second record instead of reopening the first; its RETURNED of 0 marks the
  // loan still out.
  EXPECT_EQ(History(a1_), (std::vector<std::pair<int32_t, int32_t>>{{day, day + 3}, {day + 5, 0}}));
  EXPECT_TRUE(book().HasLoansOut(jones));
  EXPECT_FALSE(book().HasLoansOut(smith_));
}

TEST_P(LoanBookTest, NothingIsLentOfAnEmptyTapeOrToNobody) {
  const LoanStatus empty = Lend(Tape{'A', 3, ' '}, smith_, Day(2026, 12, 1));
  EXPECT_EQ(empty.error, LoanError::kNoVideo);
  EXPECT_EQ(empty.text, "NO VIDEO IS ON TAPE A000003");
  EXPECT_EQ(Lend(Tape{'A', 2, ' '}, smith_, Day(2026, 12, 1)).error, LoanError::kNoVideo);
  EXPECT_EQ(Lend(a1_, smith_ + 100, Day(2026, 12, 1)).error, LoanError::kNoBorrower);
  EXPECT_EQ(loa().Records(), 0);
  EXPECT_EQ(book().FirstTitle(a1_), "First on A1");
  // Lower-case letters in a Tape still find A2B.
  EXPECT_EQ(book().FirstTitle(Tape{'a', 2, 'b'}), "On A2B");
  EXPECT_EQ(book().FirstTitle(Tape{'A', 3, ' '}), "");
}

TEST_P(LoanBookTest, BorrowerWithTapesOutStaysOneWithOnlyReturnedLoansGoesWithThem) {
  const int32_t jones = AddBorrower("Jones", "Ann");
  ASSERT_TRUE(Lend(a1_, smith_, Day(2026, 11, 1)).ok());
  ASSERT_TRUE(book().Return(a1_, Day(2026, 11, 20)).ok());
  ASSERT_TRUE(Lend(a2b_, smith_, Day(2026, 12, 1)).ok());
  ASSERT_TRUE(Lend(a1_, jones, Day(2026, 12, 2)).ok());

  // Smith still has A2B out, so the refusal must leave both borrowers and all three loans in
  // place.
  EXPECT_EQ(book().DeleteBorrower(smith_).error, LoanError::kBorrowerHasLoans);
  EXPECT_EQ(bor().Records(), 2);
  EXPECT_EQ(loa().Records(), 3);

  ASSERT_TRUE(book().Return(a2b_, Day(2026, 12, 5)).ok());
  ASSERT_TRUE(book().DeleteBorrower(smith_).ok());
  EXPECT_EQ(bor().Records(), 1);
  // Smith's two returned loans went with him: 3 less 2 leaves 1.
  EXPECT_EQ(loa().Records(), 1);  // Jones's loan stays
  EXPECT_TRUE(book().FindOut(a1_).ok());
  EXPECT_FALSE(book().HasLoans(smith_));
}

TEST_P(LoanBookTest, BorrowerNamesAreUniqueAndNumbersNeverGivenTwice) {
  bor().Clear();
  bor().LASTN = "SMITH";
  bor().FIRSTN = "john";
  EXPECT_EQ(book().AddBorrower().error, LoanError::kBorrowerExists);
  bor().Clear();
  EXPECT_EQ(book().AddBorrower().error, LoanError::kNameMissing);

  const int32_t muller = AddBorrower("M\x81ller", "Anna");
  int32_t found = 0;
  EXPECT_EQ(book().MatchBorrowers("MULLER", "anna", &found), 1);
  EXPECT_EQ(found, muller);
  // An empty first name is matched as it stands, not as a wildcard, so Anna is not found.
  EXPECT_EQ(book().MatchBorrowers("Muller", "", &found), 0);
  ASSERT_TRUE(book().DeleteBorrower(muller).ok());
  // The deleted number was the highest given, so a larger one shows it is not reused.
  EXPECT_GT(AddBorrower("Ng", "Al"), muller);

  // A second station's adds get numbers of their own.
  std::unique_ptr<Collection> other = Station();
  // The second station has its own Files and so its own buffers; the two meet only in the shared
  // data.
  Files theirs(*other);
  File<BorrowerRecord>& their_bor = theirs.BOR;
  File<LoanRecord>& their_loa = theirs.LOA;
  ASSERT_TRUE(theirs.VID.Share().ok());
  ASSERT_TRUE(their_bor.Share().ok());
  ASSERT_TRUE(their_loa.Share().ok());
  LoanBook their_book(*other, theirs);
  their_bor.Clear();
  their_bor.LASTN = "Other";
  ASSERT_TRUE(their_book.AddBorrower().ok());
  const int32_t theirs_number = their_bor.BORRNUM;
  EXPECT_NE(theirs_number, AddBorrower("Mine", ""));

  // The second station cannot lend what this one lent.
  ASSERT_TRUE(Lend(a1_, smith_, Day(2026, 12, 1)).ok());
  const LoanStatus s = Lend(their_book, their_loa, a1_, theirs_number, Day(2026, 12, 2));
  EXPECT_EQ(s.error, LoanError::kTapeOut);
  EXPECT_EQ(loa().Records(), 1);
}

// TEST_P bodies run only once their suite is instantiated with parameters.
TAPEDEX_ON_EVERY_STORE(LoanBookTest);

}  // namespace
}  // namespace data

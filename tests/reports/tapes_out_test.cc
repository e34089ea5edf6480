// The printout of the tapes out: the loans out by borrower, each tape with its titles.

#include "reports/tapes_out.h"

#include <string>
#include <string_view>

#include "data/format.h"
#include "data/loans.h"
#include "tests/reports/catalogue_fixture.h"

namespace reports {
namespace {

using testing::At;
using testing::CatalogueTest;

// Cuts a longer text to the width as well as filling a shorter one.
std::string Padded(std::string_view text, size_t width) {
  std::string s(text);
  s.resize(width, ' ');
  return s;
}

std::string Date(int32_t day) { return data::Picture::LongDate().Format(day); }

// Builds the expected page from pieces that mirror the printed lines, while the loans themselves
// are made through LoanBook. Each piece ends its own line, so a test joins them in print order and
// adds the fill.
class TapesOutTest : public CatalogueTest {
 protected:
  // The base SetUp runs first; the borrower and loan files are then created and left open for the
  // helpers and the report.
  void SetUp() override {
    CatalogueTest::SetUp();
    for (data::DataFile* f : std::initializer_list<data::DataFile*>{&st().BOR, &st().LOA}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
  }
  data::LoanBook Book() { return data::LoanBook(st().collection, st()); }
  // Clear drops the fields of the borrower added before. The number returned is the one found in
  // the record after the add, and Lend takes it.
  int32_t AddBorrower(std::string_view last, std::string_view first, std::string_view phone = "",
                      std::string_view email = "") {
    st().BOR.Clear();
    st().BOR.LASTN = last;
    st().BOR.FIRSTN = first;
    st().BOR.PHONE = phone;
    st().BOR.EMAIL = email;
    EXPECT_TRUE(Book().AddBorrower().ok());
    return st().BOR.BORRNUM;
  }
  // Dates are day numbers; a due of 0 stands for no due date.
  void Lend(char alpha, int32_t tape, int32_t borrower, int32_t lent, int32_t due) {
    st().LOA.Clear();
    data::SetTape(data::Tape{alpha, tape, ' '}, &st().LOA);
    st().LOA.BORRNUM = borrower;
    st().LOA.LENT = lent;
    st().LOA.DUE = due;
    const data::LoanStatus s = Book().Lend();
    ASSERT_TRUE(s.ok()) << s.text;
  }

  // The sequence fills ten columns: ESC, E and eight blanks. Its literal is split because E is a
  // hex digit and would otherwise be read as part of the \x1b escape. With the blank line after
  // the date, the header has five lines.
  std::string Header() const {
    return At().Put(1,
                    "\x1b"
                    "E        ")
               .Put(19, "TAPEDEX VIDEO COLLECTION Ver 7.0 (Tapes Out)")
               .str() +
           "\n\r" + At().Put(29, "OUT ON ").Put(36, Date(data::Today())).str() + "\n\n\r" +
           At().Put(2, "TAPE #")
               .Put(10, "TITLE")
               .Put(54, "LENT")
               .Put(66, "DUE")
               .Put(73, "OVERDUE")
               .str() +
           "\n\r" +
           At().Dashes(1, 8).Dashes(10, 49).Dashes(51, 60).Dashes(62, 71).Dashes(73, 79).Band();
  }
  static std::string Footer(int page) {
    const std::string number = std::to_string(page);
    // Places the number so that it ends in column 78 whatever its length: page 5 starts there,
    // page 12 in column 77.
    return "\n\r" + At().Put(71, "PAGE").Put(79 - number.size(), number).Band() + "\f\r";
  }
  static std::string Borrower(std::string_view name, std::string_view phone) {
    // The empty line before the name makes this two body lines; Total counts two in the same way.
    return "\n\r" + At().Put(1, Padded(name, 38)).Put(41, Padded(phone, 20)).Band();
  }
  static std::string Loan(std::string_view tape, std::string_view title, int32_t lent, int32_t due,
                          std::string_view days) {
    // A missing due date keeps its ten columns as blanks. The days go in as given, so the caller
    // aligns them to the right, as in "   12".
    return At()
        .Put(1, tape)
        .Put(10, Padded(title, 40))
        .Put(51, Date(lent))
        .Put(62, due == 0 ? std::string(10, ' ') : Date(due))
        .Put(75, Padded(days, 5))
        .Band();
  }
  static std::string Title(std::string_view title) {
    // A further title on the same tape, in the title column with no tape or dates.
    return At().Put(10, Padded(title, 40)).Band();
  }
  static std::string Total(std::string_view text) {
    return "\n\r" + At().Put(1, Padded(text, 60)).Band();
  }
};

TEST_F(TapesOutTest, PageByteForByte) {
  st().GLO.REPORT_SEQ =
      "\x1b"
      "E";
  const int32_t today = data::Today();
  // Two titles share tape 5, so its loan prints as a Loan line followed by a Title line.
  AddVideo({.alpha = 'A', .tape = 5, .time = 1, .title = "FIRST ON FIVE"});
  AddVideo({.alpha = 'A', .tape = 5, .time = 9, .title = "SECOND ON FIVE"});
  AddVideo({.alpha = 'A', .tape = 6, .title = "ON SIX"});
  AddVideo({.alpha = 'A', .tape = 7, .title = "ON SEVEN"});
  AddVideo({.alpha = ' ', .tape = 9, .title = "NO LETTER"});
  // Numbered before Adams, printed after: borrowers come by name.
  const int32_t brown = AddBorrower("Brown", "", "555-0101", "brown@example.org");
  const int32_t adams = AddBorrower("Adams", "Zoe");
  Lend('A', 6, brown, today - 3, today + 25);
  // Due 12 days ago, which is the 12 in the OVERDUE column.
  Lend('A', 5, adams, today - 40, today - 12);  // overdue
  // Lent earlier than tape 5 but entered after it, so the page shows that loans are sorted by
  // date.
  Lend(' ', 9, adams, today - 50, 0);           // no due date
  Lend('A', 7, adams, today - 60, today - 32);
  // Were it still counted, the total would read 4 out and 2 overdue.
  ASSERT_TRUE(Book().Return(data::Tape{'A', 7, ' '}, today).ok());  // not out: not printed
  reports::REP_TAPES_OUT(st());

  const std::string body =
      // By date lent; no due date, no days overdue.
      Borrower("Adams, Zoe", "") + Loan(" 000009 ", "NO LETTER", today - 50, 0, "") +
      Loan("A000005 ", "FIRST ON FIVE", today - 40, today - 12, "   12") + Title("SECOND ON FIVE") +
      Borrower("Brown", "555-0101") + At().Put(41, Padded("brown@example.org", 40)).Band() +
      Loan("A000006 ", "ON SIX", today - 3, today + 25, "") + Total("3 TAPES OUT, 1 OVERDUE");
  // Body lines: 2 + 1 + 1 + 1 + 2 + 1 + 1 + 2 = 11 of 52.
  EXPECT_EQ(Out(), Header() + body + "\r" + std::string(41, '\n') + Footer(1));
}

TEST_F(TapesOutTest, NoTapeOutStillPrintsAPage) {
  reports::REP_TAPES_OUT(st());
  // No REPORT_SEQ is set here, so the ESC and E of the expected header become blanks.
  const std::string header = Header().replace(0, 2, "  ");
  // The total takes 2 of the 52 body lines, which leaves 50 to fill.
  EXPECT_EQ(Out(),
            header + Total("0 TAPES OUT, 0 OVERDUE") + "\r" + std::string(50, '\n') + Footer(1));
}

}  // namespace
}  // namespace reports

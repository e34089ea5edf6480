// The lists of lending: the tapes out (F5 in every video list), one line a loan by date
// due, the overdue ones in red, Enter on it opening the loan, F3 the histories, F9 the
// printout; and the borrowers, kept from there and picked from in the loan form. A
// borrower with tapes out is never deleted; one with only returned loans goes with their
// history, after a confirm that says so.

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "browse/browse.h"
#include "browse/code_list.h"
#include "browse/page_table.h"
#include "data/format.h"
#include "data/loans.h"
#include "data/records.h"
#include "station/catalogue.h"
#include "station/code_texts.h"
#include "station/station.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/stop_box.h"

namespace browse {

using station::Catalogue;
using station::Station;

namespace {

using data::BorrowerRecord;
using data::LoanRecord;
using data::Picture;
using ui::MakeAttr;

constexpr ui::Attr kOutAttr = MakeAttr(15, 1);      // white on blue
constexpr ui::Attr kOutListAttr = MakeAttr(0, 7);   // black on light grey
constexpr ui::Attr kOverdueAttr = MakeAttr(4, 7);   // red on light grey
constexpr ui::Attr kBorrowerAttr = MakeAttr(0, 3);  // black on cyan
constexpr ui::Attr kBorrowerListAttr = MakeAttr(15, 1);
constexpr ui::Attr kQuestionAttr = MakeAttr(15, 4);  // white on red: a deletion

// clang-format off
constexpr CodeWindow kOutWindow{
    .rows = 22, .cols = 80, .attr = kOutAttr, .list_attr = kOutListAttr,
    .title = "TAPES OUT", .title_row = 2, .title_col = 36,
    .list_row = 5, .list_col = 3, .list_width = 76, .page_size = 15, .help = "LOANS_OUT"};

constexpr CodeWindow kBorrowerWindow{
    .rows = 20, .cols = 62, .attr = kBorrowerAttr, .list_attr = kBorrowerListAttr,
    .title = "BORROWERS", .title_row = 2, .title_col = 27,
    .list_row = 6, .list_col = 6, .list_width = 52, .page_size = 12, .help = "BORROWER"};
// clang-format on

std::string Cut(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// ---- The tapes out ----

// The orders F3 goes through: the loans out by date due, then every loan (returned ones
// too) by borrower and by tape, each a borrower's or a tape's history by date lent.
struct LoanOrder {
  data::Key key;
  bool out_only;
  std::string_view name;
};
constexpr LoanOrder kLoanOrders[] = {
    {LoanRecord::DUE_KEY, true, "tapes out, by date due"},
    {LoanRecord::BORR_KEY, false, "every loan, by borrower"},
    {LoanRecord::TAPE_KEY, false, "every loan, by tape"},
};

struct LoanRow {
  LoanRecord loan;  // its key parts find it again in every order
  bool overdue = false;
  std::string line;
};

RowDecl<LoanRecord, LoanRow> LoanRows(Station& st) {
  if (!st.loan_texts) st.loan_texts = std::make_shared<station::CodeTexts>(st);
  station::CodeTexts& texts = *st.loan_texts;
  return {
      .make =
          [&st, &texts](const LoanRecord& loan) {
            const LoanRecord kept = loan;
            const data::Tape tape = data::TapeOf(kept);
            const std::string borrower = texts.Borrower(kept.BORRNUM);
            const int32_t overdue = kept.SHUT == 0 ? data::DaysOverdue(kept.DUE, data::Today()) : 0;
            LoanRow row{kept, overdue > 0, {}};
            row.line = LineText(kOutWindow)
                           .At(3, data::TapeLabel(tape))
                           .At(12, Cut(texts.FirstTitle(tape), 20))
                           .At(33, Cut(borrower, 18))
                           .At(52, Picture::LongDate().Format(kept.LENT))
                           .At(63, Picture::LongDate().Format(kept.DUE))
                           .At(74, kept.SHUT != 0 ? " back"
                                   : overdue > 0  ? Picture::Number(5).Format(overdue)
                                                  : "")
                           .Text();
            st.LOA.Buffer() = kept;
            return row;
          },
      .restore = [](const LoanRow& row, LoanRecord& loan) { loan = row.loan; },
      .line = [](const LoanRow& row) { return row.line; },
      .settle = [&texts] { texts.Settle(); },
      .warns = [](const LoanRow& row) { return row.overdue; },
      .reads = {&st.VID, &st.BOR},
  };
}

// In the order by date due, only the loans out: those whose SHUT is 0, first in DUE_KEY.
GroupDecl<LoanRecord> OutGroup(const int& order) {
  auto in = [&order](LoanRecord& loan) { return !kLoanOrders[order].out_only || loan.SHUT == 0; };
  return {
      .bound =
          [&order](LoanRecord& loan) {
            if (kLoanOrders[order].out_only) loan.SHUT = 0;
          },
      .forward = in,
      .backward = in,
  };
}

// ---- The borrowers ----

struct BorrowerRow {
  data::Str<20> last;  // the key
  data::Str<20> first;
  std::string line;
};

RowDecl<BorrowerRecord, BorrowerRow> BorrowerRows() {
  return {
      .make =
          [](const BorrowerRecord& b) {
            return BorrowerRow{b.LASTN, b.FIRSTN,
                               LineText(kBorrowerWindow)
                                   .At(6, Cut(data::BorrowerName(b), 31))
                                   .At(38, b.PHONE.Text())
                                   .Text()};
          },
      .restore =
          [](const BorrowerRow& row, BorrowerRecord& b) {
            b.LASTN = row.last;
            b.FIRSTN = row.first;
          },
      .line = [](const BorrowerRow& row) { return row.line; },
  };
}

// Del on a borrower: refused while tapes are out with them; else, after a confirm that
// says their history goes too, the borrower and every loan of theirs.
void DeleteBorrower(Station& st, Pages& pages) {
  if (!pages.GetRecord()) {
    pages.SamePage();
    return;
  }
  data::LoanBook book(st.collection, st);
  const BorrowerRecord borrower = st.BOR.Buffer();
  const std::string name = data::BorrowerName(borrower);
  if (book.HasLoansOut(borrower.BORRNUM)) {
    ui::ConfirmBox(st.screen, name + " has tapes out and cannot be deleted.", "go on",
                   kQuestionAttr);
  } else if (ui::ConfirmBox(st.screen,
                            "Delete " + name +
                                (book.HasLoans(borrower.BORRNUM)
                                     ? "? Their history of loans is deleted with them."
                                     : "?"),
                            "delete", kQuestionAttr)) {
    const data::LoanStatus s = book.DeleteBorrower(borrower.BORRNUM);
    if (!s.ok()) {
      ui::ConfirmBox(st.screen, s.text, "go on", kQuestionAttr);
    }
  }
  pages.SamePage();
}

}  // namespace

void GET_BORROWER(Station& st) {
  auto& bor = st.BOR;
  CodeList<BorrowerRecord, int32_t, BorrowerRow> list(
      st, kBorrowerWindow, bor, bor.BORRNAM_KEY, nullptr, BorrowerRows(), &Catalogue::UPD_BORROWER);
  list.AddText(4, 6, "Name");
  list.AddText(4, 38, "Phone");
  list.AddLocator(18, 6, "LOC:", 11, [&bor](std::string_view text) {
    bor.LASTN = text;
    bor.FIRSTN = "";
  });
  list.decl().keys.push_back(
      {.key = ui::kDel, .when = ListKey::When::kOnList, .action = [&st, &list] {
         DeleteBorrower(st, list.pages());
         return 0;
       }});
  list.Run();
}

void LOANS_OUT(Station& st) {
  auto& loa = st.LOA;
  data::LoanBook book(st.collection, st);
  // An empty list would open the form to add a first loan, which is lent from a video.
  loa.Clear();
  if (!loa.SetAt(loa.DUE_KEY).ok() || !loa.NextAlone().ok() || loa.SHUT != 0) {
    ui::ConfirmBox(st.screen, "No tape is out.", "go on", kOutAttr);
    return;
  }
  int order = 0;
  CodeList<LoanRecord, int32_t, LoanRow> list(st, kOutWindow, loa, loa.DUE_KEY, nullptr,
                                              LoanRows(st), &Catalogue::UPD_LOAN, OutGroup(order));
  list.decl().warn_attr = kOverdueAttr;
  list.AddText(3, 3, data::Centre(kLoanOrders[0].name, 76));
  list.AddText(4, 3, "Tape     Title                Borrower           Lent       Due       Days");
  list.AddText(21, 3, "Enter: the loan  F2: the borrowers  F3: the order  F9: print  Del: delete");
  auto key = [&list](int code, std::function<void()> act) {
    list.decl().keys.push_back(
        {.key = code, .when = ListKey::When::kOnList, .action = [act = std::move(act)] {
           act();
           return 0;
         }});
  };
  key(ui::kIns, [] {});
  key(ui::kF2, [&st, &list] {
    st.call.GET_BORROWER(st);
    list.pages().SamePage();
  });
  // The next order, with the first line's loan kept on the first line where it is in it.
  key(ui::kF3, [&list, &order] {
    order = (order + 1) % static_cast<int>(std::size(kLoanOrders));
    list.window()->ShowCentred(3, 3, 76, kLoanOrders[order].name, kOutAttr);
    list.pages().SetKey(kLoanOrders[order].key);
    if (kLoanOrders[order].out_only) {
      list.pages().FirstPage();
    } else {
      list.pages().SamePage();
    }
  });
  key(ui::kF9, [&st, &list] {
    st.call.REP_TAPES_OUT(st);
    list.pages().SamePage();
  });
  list.Run();
}

}  // namespace browse

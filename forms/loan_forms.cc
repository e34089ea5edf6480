// Lending on the screen: F4 in a video list lends the video's tape through the loan
// form, or offers to take it back when it is out; the loan form changes a loan's dates
// and note or returns it; the borrower form keeps the borrowers. The rules are those of
// data/loans.h, shared with the command line.

#include <string>

#include "data/format.h"
#include "data/loans.h"
#include "data/records.h"
#include "forms/update_form.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/fields.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/stop_box.h"

namespace forms {

using station::Station;

namespace {

using data::Picture;
using forms::Form;

constexpr ui::Attr kLoanAttr = ui::MakeAttr(15, 1);      // white on blue
constexpr ui::Attr kBorrowerAttr = ui::MakeAttr(0, 3);   // black on cyan
constexpr ui::Attr kQuestionAttr = ui::MakeAttr(15, 1);  // the confirm box of a return
constexpr unsigned kNumber = ui::kInsertMode | ui::kNumLock;
constexpr unsigned kText = ui::kLeftJustified | ui::kNumLock;

// A date in a sentence: mm/dd/yyyy without the blank of a month below 10.
std::string LongDate(int32_t day) {
  const std::string text = Picture::LongDate().Format(day);
  return text.substr(text[0] == ' ' ? 1 : 0);
}

// The loan form's texts that are not fields of the loan.
struct LoanTexts {
  data::Str<30> borrower;
  std::string tape;  // the label and the first title on the tape
};

void FillLoanTexts(Station& st, LoanTexts& t) {
  data::LoanBook book(st.collection, st);
  const data::LoanRecord loan = st.LOA.Buffer();
  const data::Tape tape = data::TapeOf(loan);
  t.tape = data::TapeLabel(tape) + "  " + book.FirstTitle(tape);
  t.tape.resize(46, ' ');
  t.borrower = book.FindBorrower(loan.BORRNUM).ok() ? data::BorrowerName(st.BOR) : "";
  st.LOA.Buffer() = loan;
}

// The borrower list as a pick list, the form's request kept; true when one was picked.
bool PickBorrower(Station& st) {
  const data::LoanRecord loan = st.LOA.Buffer();
  const int16_t saved = st.GLO.REQUEST;
  st.GLO.REQUEST = data::kSelect;
  st.BOR.Clear();
  st.BOR.BORRNUM = loan.BORRNUM;
  st.call.GET_BORROWER(st);
  const bool picked = st.GLO.REQUEST == data::kNoRequest;
  st.GLO.REQUEST = saved;
  st.LOA.Buffer() = loan;
  return picked;
}

// F2, or completing the name while it is blank, opens the borrower list; only a pick
// changes the borrower.
forms::FormHook BorrowerHook(LoanTexts& texts) {
  return [&texts](Form& f) {
    Station& st = f.station();
    if (!texts.borrower.Blank() && f.key() != ui::kF2) return;
    if (PickBorrower(st)) st.LOA.BORRNUM = st.BOR.BORRNUM;
    FillLoanTexts(st, texts);
    if (texts.borrower.Blank()) f.Stay();
    f.Display(f.field());
  };
}

// A date that may not lie before the date lent.
void NotBeforeLent(Form& f, int32_t day) {
  if (day != 0 && day < f.station().LOA.LENT) {
    f.Beep();
    f.Stay();
  }
}

// Lends through the rules, so that a tape another station lent a moment before is not
// lent twice and the loan gets a number of its own.
data::Status LendFromForm(Form& f) {
  Station& st = f.station();
  data::LoanBook book(st.collection, st);
  const data::LoanStatus s = book.Lend();
  if (s.ok()) return {};
  if (s.error == data::LoanError::kFile) return s.file;
  ui::ConfirmBox(st.screen, s.text, "go on", kQuestionAttr);
  return {data::kDuplicateKey, s.error == data::LoanError::kTapeOut ? "TAPE IS OUT" : s.text};
}

// The tape is out: offers to take it back today.
void OfferReturn(Station& st, data::LoanBook& book, const data::Tape& tape) {
  const std::string who =
      book.FindBorrower(st.LOA.BORRNUM).ok() ? data::BorrowerName(st.BOR) : std::string("?");
  const std::string question = "Tape " + data::TapeLabel(tape) + " is out: lent to " + who +
                               " on " + LongDate(st.LOA.LENT) + ". Take it back today?";
  if (!ui::ConfirmBox(st.screen, question, "take it back", kQuestionAttr)) return;
  const data::LoanStatus s = book.Return(tape, data::Today());
  if (s.error == data::LoanError::kFile && !ui::StopBox(st.screen, "Error: " + s.text)) {
    st.ending = true;
  }
}

}  // namespace

void LEND_TAPE(Station& st) {
  data::LoanBook book(st.collection, st);
  const data::Tape tape = data::TapeOf(st.VID);
  if (book.FindOut(tape).ok()) {
    OfferReturn(st, book, tape);
    return;
  }
  st.LOA.Clear();
  data::SetTape(tape, &st.LOA);
  st.LOA.LENT = data::Today();
  st.LOA.DUE = data::DueDate(st.LOA.LENT, data::LoanDays());
  (void)st.LOA.Get(data::RecNo{0});
  const int16_t saved = st.GLO.REQUEST;
  st.GLO.REQUEST = data::kAdd;
  st.call.UPD_LOAN(st);
  st.GLO.REQUEST = saved;
}

void UPD_LOAN(Station& st) {
  auto& loa = st.LOA;
  LoanTexts texts;
  const bool lending = st.GLO.REQUEST == data::kAdd;
  forms::FormDecl d = forms::NestedFrameForm(
      13, 64, kLoanAttr, forms::Caption{lending ? "Lend Tape" : "Loan", 2, lending ? 28 : 30},
      forms::Place{11, 17}, forms::OnFile(loa, "LOAN"));
  d.window.help = "LOAN_FRM";
  d.keys = {ui::kF2};
  d.fill_texts = [&texts](Form& f) { FillLoanTexts(f.station(), texts); };
  d.draw = [&st, &texts](ui::Window& w) {
    FillLoanTexts(st, texts);
    w.Show(4, 6, "Tape     :");
    w.Show(4, 17, texts.tape);
  };
  d.fields = {
      EntryAt(5, 17, Picture::Text(30), texts.borrower, kText)
          .Labelled("Borrower :", 6)
          .Then(BorrowerHook(texts)),
      EntryAt(6, 17, Picture::LongDate(), loa.LENT, kNumber | ui::kRequired)
          .Labelled("Lent     :", 6),
      EntryAt(7, 17, Picture::LongDate(), loa.DUE, kNumber)
          .Labelled("Due      :", 6)
          .Then([](Form& f) { NotBeforeLent(f, f.station().LOA.DUE); }),
  };
  if (!lending) {
    d.fields.push_back(EntryAt(8, 17, Picture::LongDate(), loa.RETURNED, kNumber)
                           .Labelled("Returned :", 6)
                           .Then([](Form& f) {
                             data::LoanRecord& loan = f.station().LOA;
                             NotBeforeLent(f, loan.RETURNED);
                             loan.SHUT = loan.RETURNED != 0 ? loan.LOANNUM : 0;
                           }));
  }
  d.fields.push_back(EntryAt(9, 17, Picture::Text(40), loa.NOTE, kText).Labelled("Note     :", 6));
  if (lending) d.add = LendFromForm;
  forms::RunUpdateForm(st, d);
}

void UPD_BORROWER(Station& st) {
  auto& bor = st.BOR;
  forms::FormDecl d =
      forms::NestedFrameForm(12, 80, kBorrowerAttr, forms::Caption{"Update Borrower", 2, 28},
                             forms::Place{10, 20}, forms::OnFile(bor, "BORROWER"));
  d.window.help = "BORR_FRM";
  d.fields = {
      EntryAt(4, 17, Picture::Text(20), bor.LASTN, kText | ui::kRequired).Labelled("Last name:", 6),
      EntryAt(5, 17, Picture::Text(20), bor.FIRSTN, kText)
          .Labelled("First    :", 6)
          .UniqueIn(bor.BORRNAM_KEY),
      EntryAt(6, 17, Picture::Text(20), bor.PHONE, kText).Labelled("Phone    :", 6),
      EntryAt(7, 17, Picture::Text(40), bor.EMAIL, kText).Labelled("E-mail   :", 6),
      EntryAt(8, 17, Picture::Text(60), bor.MEMO, kText).Labelled("Memo     :", 6),
  };
  d.add = [](Form& f) {
    data::LoanBook book(f.station().collection, f.station());
    const data::LoanStatus s = book.AddBorrower();
    if (s.ok()) return data::Status{};
    if (s.error == data::LoanError::kFile) return s.file;
    return data::Status{data::kDuplicateKey, s.text};
  };
  forms::RunUpdateForm(st, d);
}

}  // namespace forms

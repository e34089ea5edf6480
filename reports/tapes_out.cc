// The printout of the tapes out: every loan still out, borrower by borrower, each tape
// with the titles on it, the dates and the days overdue. A page is laid out as a
// listing's (a five-line heading, 52 body lines, "PAGE" and its number at the foot), on
// 80 print positions.

#include "reports/tapes_out.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "data/format.h"
#include "data/loans.h"
#include "data/records.h"
#include "reports/print_run.h"
#include "reports/report_writer.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/stop_box.h"

namespace reports {

using station::Station;

namespace {

using data::LoanRecord;
using data::Picture;

constexpr int kBodyLines = 52;
constexpr int kPageWidth = 80;
constexpr int kTitleAt = 10;
constexpr int kTitleWidth = 40;
constexpr int kLentAt = 51;
constexpr int kDueAt = 62;
constexpr int kDaysAt = 75;
constexpr int kContactAt = 41;  // the phone, and the e-mail under it

// A loan out and where it prints: its borrower's place in the order of names (past
// every borrower's when its borrower is not in the file).
struct OutLoan {
  int64_t rank = 0;
  LoanRecord loan;
};

// What the bands print besides the loan's own fields, set before each band.
struct Texts {
  data::Str<10> today;
  data::Str<38> borrower;
  data::Str<20> phone;
  data::Str<40> email;
  data::Str<kTitleWidth> title;
  data::Str<5> days;
  data::Str<60> total;
};

// The bands of the printout. They read the station's LOAN buffer and `texts`.
struct Bands {
  Bands(Station& st, Texts& t)
      : def{kBodyLines, Heading(st, t), Footer(st), kPageWidth, "TAPEDEX tapes out"},
        borrower(
            {PrintLine(), PrintLine().Add(1, Text(t.borrower)).Add(kContactAt, Text(t.phone))}),
        email({PrintLine().Add(kContactAt, Text(t.email))}),
        loan({PrintLine()
                  .Add(1, Text(st.LOA.ALPHA))
                  .Add(2, Pictured(st.LOA.TAPENUM, Picture::ZeroFilled(6)))
                  .Add(8, Text(st.LOA.DUP))
                  .Add(kTitleAt, Text(t.title))
                  .Add(kLentAt, DateOf(st.LOA.LENT))
                  .Add(kDueAt, DateOf(st.LOA.DUE))
                  .Add(kDaysAt, Text(t.days))}),
        title({PrintLine().Add(kTitleAt, Text(t.title))}),
        total({PrintLine(), PrintLine().Add(1, Text(t.total))}) {}

  ReportDef def;
  Band borrower;
  Band email;
  Band loan;
  Band title;
  Band total;

 private:
  static Band Heading(Station& st, Texts& t) {
    return Band({PrintLine()
                     .Add(1, Sequence(st.GLO.REPORT_SEQ))
                     .Put(19, "TAPEDEX VIDEO COLLECTION Ver 7.0 (Tapes Out)"),
                 PrintLine().Put(29, "OUT ON ").Add(36, Text(t.today)), PrintLine(),
                 PrintLine()
                     .Put(2, "TAPE #")
                     .Put(kTitleAt, "TITLE")
                     .Put(kLentAt + 3, "LENT")
                     .Put(kDueAt + 4, "DUE")
                     .Put(73, "OVERDUE"),
                 PrintLine()
                     .Run(1, 8, '-')
                     .Run(kTitleAt, kTitleAt + kTitleWidth - 1, '-')
                     .Run(kLentAt, kLentAt + 9, '-')
                     .Run(kDueAt, kDueAt + 9, '-')
                     .Run(73, 79, '-')});
  }

  static Band Footer(Station& st) {
    return Band({PrintLine(),
                 PrintLine().Put(71, "PAGE").Add(76, Pictured(st.GLO.PAGE, Picture::Number(3)))},
                BandEnd::kFormFeed);
  }

  // A date, blank when there is none.
  static Field DateOf(const int32_t& day) {
    return TextFrom([&day] { return day == 0 ? std::string() : Picture::LongDate().Format(day); },
                    10);
  }
};

// Every borrower's place in the order of names.
data::Status RankBorrowers(Station& st, std::unordered_map<int32_t, int64_t>* rank) {
  auto& bor = st.BOR;
  if (!bor.IsOpen()) return {};
  bor.Clear(-1);
  if (data::Status s = bor.SetAt(bor.BORRNAM_KEY); !s.ok()) return s;
  const data::ReadRun reads(bor);
  for (int64_t n = 0;; ++n) {
    data::Status read = bor.Next();
    if (read.code == data::kPastEnd) return {};
    if (!read.ok()) return read;
    rank->emplace(bor.BORRNUM, n);
  }
}

// The loans out, in the order they print: by borrower's name, then date lent.
data::Status GatherLoansOut(Station& st, std::vector<OutLoan>* out) {
  std::unordered_map<int32_t, int64_t> rank;
  if (data::Status s = RankBorrowers(st, &rank); !s.ok()) return s;
  auto& loa = st.LOA;
  if (!loa.IsOpen()) return {};
  loa.Clear();
  loa.SHUT = 0;
  if (data::Status s = loa.SetAt(loa.DUE_KEY); !s.ok()) return s;
  const data::ReadRun reads(loa);
  for (;;) {
    data::Status read = loa.Next();
    if (read.code == data::kPastEnd || (read.ok() && loa.SHUT != 0)) break;
    if (!read.ok()) return read;
    const auto found = rank.find(loa.BORRNUM);
    out->push_back(
        {found == rank.end() ? static_cast<int64_t>(rank.size()) : found->second, loa.Buffer()});
  }
  std::sort(out->begin(), out->end(), [](const OutLoan& a, const OutLoan& b) {
    return std::tie(a.rank, a.loan.BORRNUM, a.loan.LENT, a.loan.LOANNUM) <
           std::tie(b.rank, b.loan.BORRNUM, b.loan.LENT, b.loan.LOANNUM);
  });
  return {};
}

class TapesOutRun {
 public:
  TapesOutRun(Station& st, int32_t today) : st_(st), today_(today), book_(st.collection, st) {}

  // The bands of every loan in `loans`, then the count; stops where the run is stopped.
  void Print(ReportRun& run, Bands& b, Texts& t, const std::vector<OutLoan>& loans) {
    int32_t borrower = -1;
    int overdue = 0;
    for (const OutLoan& out : loans) {
      if (out.loan.BORRNUM != borrower) {
        borrower = out.loan.BORRNUM;
        if (!PrintBorrower(run, b, t, borrower)) return;
      }
      st_.LOA.Buffer() = out.loan;
      const int32_t days = data::DaysOverdue(out.loan.DUE, today_);
      if (days > 0) ++overdue;
      t.days = days > 0 ? Picture::Number(5).Format(days) : "";
      if (!PrintTape(run, b, t, data::TapeOf(out.loan))) return;
    }
    t.total = Count(loans.size(), "TAPE OUT", "TAPES OUT") + ", " +
              Count(static_cast<std::size_t>(overdue), "OVERDUE", "OVERDUE");
    run.Print(b.total);
    run.Poll();
  }

  const data::Status& failed() const { return failed_; }

 private:
  static std::string Count(std::size_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
  }

  bool PrintBorrower(ReportRun& run, Bands& b, Texts& t, int32_t number) {
    const data::Status found = book_.FindBorrower(number);
    if (!found.ok() && found.code != data::kRecordNotFound) failed_ = found;
    t.borrower = found.ok() ? data::BorrowerName(st_.BOR) : "?";
    t.phone = found.ok() ? st_.BOR.PHONE.View() : "";
    t.email = found.ok() ? st_.BOR.EMAIL.View() : "";
    run.Print(b.borrower);
    if (!run.Poll()) return false;
    if (t.email.Blank()) return true;
    run.Print(b.email);
    return run.Poll();
  }

  // The loan's line with the tape's first title, then a line for each title after it.
  bool PrintTape(ReportRun& run, Bands& b, Texts& t, const data::Tape& tape) {
    bool any = book_.TapeHasVideo(tape);
    t.title = any ? st_.VID.TITLE.View() : "";
    run.Print(b.loan);
    if (!run.Poll()) return false;
    while (any && book_.NextVideoOnTape(tape)) {
      t.title = st_.VID.TITLE.View();
      run.Print(b.title);
      if (!run.Poll()) return false;
    }
    return true;
  }

  Station& st_;
  int32_t today_;
  data::LoanBook book_;
  data::Status failed_;
};

}  // namespace

TapesOutResult PrintTapesOut(Station& st, const std::optional<std::string>& device) {
  TapesOutResult result;
  std::vector<OutLoan> loans;
  result.read = GatherLoansOut(st, &loans);
  if (!result.read.ok()) return result;
  const int32_t today = data::Today();
  Texts texts;
  texts.today = Picture::LongDate().Format(today);
  Bands bands(st, texts);
  TapesOutRun printing(st, today);
  // Another station's write to VIDEO shows within a millisecond, as in the listings.
  const data::ReadRun reads(st.VID, std::chrono::milliseconds(1));
  result.print_error = PrintRun(
      st, bands.def, [&](ReportRun& run) { printing.Print(run, bands, texts, loans); }, device);
  if (result.read.ok()) result.read = printing.failed();
  return result;
}

void REP_TAPES_OUT(Station& st) {
  const TapesOutResult result = PrintTapesOut(st);
  if (!result.read.ok() && !st.ending &&
      !ui::StopBox(st.screen, "Error: " + result.read.text + " Reading LOAN")) {
    st.ending = true;
  }
}

}  // namespace reports

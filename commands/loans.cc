// tapedex loans, lend and return: the tapes out, for a reminder script, and loans recorded
// from a script, under the same rules as on the screens.

#include "data/loans.h"

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "commands/csv.h"
#include "commands/frame.h"
#include "commands/text.h"
#include "data/format.h"
#include "data/schema.h"

namespace commands {
namespace {

// StartCommand prints this text unchanged for --help. The options named here are matched by the
// list Loans hands to StartCommand, and the exit statuses by the returns of Loans and PrintLoans,
// so a change to either belongs in both places.
constexpr const char* kLoansHelp =
    "Usage: tapedex loans [--dir DIR | --database URI] [--overdue] [--borrower NAME] [--csv]\n"
    "       tapedex loans [--dir DIR | --database URI] --print [--device NAME]\n"
    "\n"
    "Lists the tapes that are out, by date due (loans with no due date first), one line\n"
    "a loan: the tape, the borrower, the dates lent and due, the days overdue and the\n"
    "first title on the tape.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR    the collection in DIR (default: the current directory)\n"
    "  --database URI   the collection on a PostgreSQL server (or TAPEDEX_DATABASE)\n"
    "  --overdue        only the loans past their due date\n"
    "  --borrower NAME  only the loans of this borrower: a number, or LAST, FIRST\n"
    "                   (letter case and accents ignored)\n"
    "  --csv            CSV with the header tape,borrower,lent,due,days_overdue,title;\n"
    "                   dates as YYYY-MM-DD, blank when there is none\n"
    "  --print          print the Tapes Out printout instead: every loan out, by\n"
    "                   borrower, with every title on each tape, as F9 prints it in\n"
    "                   the list of tapes out\n"
    "  --device NAME    with --print: the file or device to print to, as typed on the\n"
    "                   reports menu (appended to; a .pdf name gets a PDF); without it,\n"
    "                   the standard printer (TAPEDEX_PRINTER, else the spooler)\n"
    "  -h, --help       show this text\n"
    "\n"
    "Exit status: 0 done (with --overdue: none is overdue), 1 with --overdue when some\n"
    "are, or when the printout failed, 2 usage or a data error.\n";

// The rules promised here are kept in Lend: the default dates come from its DateOption calls, and
// "nothing written" depends on the order of its checks.
constexpr const char* kLendHelp =
    "Usage: tapedex lend [--dir DIR | --database URI] TAPE BORROWER [--due YYYY-MM-DD]\n"
    "                    [--date YYYY-MM-DD]\n"
    "\n"
    "Lends the tape TAPE (as on its label: A000123, A123 or A000123B) to BORROWER, a\n"
    "borrower's number or LAST, FIRST (letter case and accents ignored; a name not yet\n"
    "known is added as a new borrower). The loan is dated --date (default today) and due\n"
    "--due (default the date lent plus TAPEDEX_LOAN_DAYS days, 28 unless set; blank: no\n"
    "due date).\n"
    "\n"
    "Exit status: 0 lent, 1 the tape is out, has no video or the borrower is unknown\n"
    "(nothing written), 2 usage.\n";

constexpr const char* kReturnHelp =
    "Usage: tapedex return [--dir DIR | --database URI] TAPE [--date YYYY-MM-DD]\n"
    "\n"
    "Takes the tape TAPE back: its loan out is returned, dated --date (default today).\n"
    "\n"
    "Exit status: 0 returned, 1 the tape is not out (nothing written), 2 usage.\n";

// The three files of the loans, opened for a command. The loan files are made empty
// when a collection has none yet (made before they were) and the command writes.
class LoanFiles {
 public:
  // The Collection owns the files and this object only keeps references, so it must not outlive
  // `c`. The members are initialized in the order they are declared, which has bor_ and loa_ bound
  // before book_ is built from them.
  explicit LoanFiles(Collection& c)
      : c_(c),
        bor_(c.files().BOR),
        loa_(c.files().LOA),
        book_(c.collection(), c.files().VID, bor_, loa_) {
    book_.SetDateText(DateText);
  }

  // Opens them; false with *error set.
  bool Open(bool create, std::string* error) {
    // The video file must exist, so any failure here ends the command, a missing file included.
    // Only the two loan files below may be absent.
    data::Status s = c_.files().VID.Share();
    if (!s.ok()) {
      *error = FileError(data::VideoDef(), s);
      return false;
    }
    // With `create` a missing loan file is made; without it the file is left closed and Open still
    // succeeds. That is why Loans asks IsOpen before it reads the loans.
    for (data::DataFile* file : std::initializer_list<data::DataFile*>{&bor_, &loa_}) {
      s = create ? data::ShareOrCreate(*file) : file->Share();
      if (s.code == data::kFileNotFound) continue;  // none lent yet
      if (!s.ok()) {
        *error = FileError(file->Def(), s);
        return false;
      }
    }
    return true;
  }

  data::File<data::BorrowerRecord>& BOR() { return bor_; }
  data::File<data::LoanRecord>& LOA() { return loa_; }
  data::LoanBook& book() { return book_; }

 private:
  Collection& c_;
  data::File<data::BorrowerRecord>& bor_;
  data::File<data::LoanRecord>& loa_;
  data::LoanBook book_;
};

// Turns a record's text into output text: the blanks at the end go first, then the CP437
// characters are converted to UTF-8.
std::string Utf8(std::string_view cp437) {
  std::string out;
  AppendUtf8Of(TrimRight(cp437), &out);
  return out;
}

// A date option as YYYY-MM-DD; `fallback` when not given.
bool DateOption(const Args& args, std::string_view name, int32_t fallback, int32_t* day,
                std::string* error) {
  if (!args.Has(name)) {
    *day = fallback;
    return true;
  }
  const std::string text = args.Get(name);
  // A blank value is accepted for --due alone and gives day 0, which stands for no due date. A
  // blank --date falls through to the parse below and is refused.
  if (Trim(text).empty() && name == "due") {
    *day = 0;
    return true;
  }
  // The length is checked before parsing, so only the full form gets through: 2024-03-05 has 10
  // characters, while 2024-3-5 has 8 and is refused. The blanks around the date do not count.
  const std::optional<int32_t> parsed =
      Trim(text).size() == 10 ? ParseDateText(text) : std::nullopt;
  if (!parsed || *parsed == 0) {
    *error = "--" + std::string(name) + " takes a date as YYYY-MM-DD, not '" + text + "'";
    return false;
  }
  *day = *parsed;
  return true;
}

// A borrower named on the command line: a number, or "LAST, FIRST" (or LAST alone).
struct BorrowerName {
  // After a successful ParseBorrower either the number is set, or `last` is not empty; `first` may
  // be empty in both cases. FindBorrower looks at the number first.
  std::optional<int32_t> number;
  std::string last, first;  // CP437
};

bool ParseBorrower(std::string_view text, BorrowerName* name, std::string* error) {
  // A number is tried before a name, so an operand that reads as an integer is never looked up as
  // a name. It is parsed in 64 bits and then checked: 2147483648 is refused here instead of being
  // cut down to a wrong 32-bit number.
  if (const std::optional<int64_t> n = ParseInteger(text)) {
    if (*n <= 0 || *n > INT32_MAX) {
      *error = "no borrower has the number " + std::string(text);
      return false;
    }
    name->number = static_cast<int32_t>(*n);
    return true;
  }
  std::string cp437, problem;
  // Converted before the lengths are checked, because the record's fields hold CP437: MÜLLER is 6
  // bytes there but 7 in UTF-8.
  if (!ToCp437(text, Encoding::kUtf8, &cp437, &problem)) {
    *error = "the borrower's name: " + problem;
    return false;
  }
  // Only the first comma divides the name. "SMITH, ANNA" gives SMITH and ANNA; without a comma the
  // whole text is the last name and `first` stays empty. An operand such as ", ANNA" has no last
  // name and is refused below.
  const std::size_t comma = cp437.find(',');
  name->last = std::string(Trim(cp437.substr(0, comma)));
  if (comma != std::string::npos) name->first = std::string(Trim(cp437.substr(comma + 1)));
  if (name->last.empty() || name->last.size() > data::BorrowerRecord{}.LASTN.size() ||
      name->first.size() > data::BorrowerRecord{}.FIRSTN.size()) {
    *error = "a borrower is a number or LAST, FIRST (at most 20 characters each), not '" +
             std::string(text) + "'";
    return false;
  }
  return true;
}

// Finds the borrower named into BOR; with `add`, one not yet known is added. Returns
// false with *error set; *added tells that the borrower is new.
bool FindBorrower(LoanFiles& files, const BorrowerName& name, bool add, bool* added,
                  std::string* error) {
  *added = false;
  // On success the callers read the borrower from BOR's buffer, so each way of returning true has
  // to leave the borrower found, or just added, there.
  if (name.number) {
    if (files.book().FindBorrower(*name.number).ok()) return true;
    *error = "no borrower has the number " + std::to_string(*name.number);
    return false;
  }
  int32_t number = 0;
  const int matched = files.book().MatchBorrowers(name.last, name.first, &number);
  if (matched == 1) return true;
  // A name shared by several borrowers is never settled by picking one, nor is another of that
  // name added; the user has to give the number.
  if (matched > 1) {
    *error = "several borrowers are named " + Utf8(name.last) + ", " + Utf8(name.first) +
             ": give the number";
    return false;
  }
  if (!add) {
    *error = "no borrower is named " + Utf8(name.last) +
             (name.first.empty() ? "" : ", " + Utf8(name.first));
    return false;
  }
  // Clear empties the buffer first, so that nothing of a record read earlier gets into the new
  // borrower; only the two names are set here.
  files.BOR().Clear();
  files.BOR().LASTN = name.last;
  files.BOR().FIRSTN = name.first;
  const data::LoanStatus s = files.book().AddBorrower();
  if (!s.ok()) {
    *error = s.text;
    return false;
  }
  *added = true;
  return true;
}

// Returns no value, with *error set, when the text is not a tape label; *error is left alone
// otherwise.
std::optional<data::Tape> TapeOperand(const std::string& text, std::string* error) {
  std::optional<data::Tape> tape = data::ParseTape(text);
  if (!tape)
    *error = "a tape is written as on its label (A000123, A123, A000123B), not '" + text + "'";
  return tape;
}

// The common start of the three commands. Returns kDone with *c open, -1 when the help was shown
// and the command should end with success, or else the status of a failure already reported
// through Fail. Callers must test for -1 before they compare with kDone.
int StartCommand(std::string_view name, const char* help, int argc, char** argv,
                 const std::vector<OptionDef>& defs, std::size_t operands, Args* args,
                 std::unique_ptr<Collection>* c) {
  std::string error;
  if (!args->Parse(argc, argv, defs, &error)) {
    return Fail(name, error + " (see tapedex " + std::string(name) + " --help)", kUsage);
  }
  // Help comes before the count of operands, so that "tapedex lend --help" works without TAPE and
  // BORROWER.
  if (args->help()) {
    std::fputs(help, stdout);
    return -1;
  }
  // When no operands are wanted, a differing count means there is at least one, so operands()[0]
  // exists for the message.
  if (args->operands().size() != operands) {
    return Fail(name,
                operands == 0
                    ? "unexpected argument '" + args->operands()[0] + "'"
                    : std::string("give ") + (operands == 1 ? "TAPE" : "TAPE and BORROWER") +
                          " (see tapedex " + std::string(name) + " --help)",
                kUsage);
  }
  int status = kDone;
  *c = OpenCollection(*args, false, &error, &status);
  if (!*c) return Fail(name, error, status);
  return kDone;
}

// One loan out, as the list shows it.
struct OutLine {
  // Each line holds its own copies, since the file buffers they are made from change as the list
  // is read.
  std::string tape, borrower, lent, due, title;  // UTF-8
  int32_t overdue = 0;
};

// tapedex loans --print: the printout of every loan out, which chooses none.
int PrintLoans(std::string_view name, const Args& args, Collection& c, const Printouts& printouts) {
  // Loans comes here for --print or --device, so without --print it must have been --device alone.
  if (!args.Has("print")) return Fail(name, "--device names where --print prints", kUsage);
  if (args.Has("overdue") || args.Has("borrower") || args.Has("csv")) {
    return Fail(name, "--print prints every loan out; it takes no --overdue, --borrower or --csv",
                kUsage);
  }
  // The printing is supplied by the caller of Loans; a program built without it leaves tapes_out
  // unset and gets this message.
  if (!printouts.tapes_out) return Fail(name, "this program cannot print", kUsage);
  return printouts.tapes_out(c.collection(), args.Get("device"));
}

}  // namespace

int Loans(int argc, char** argv, const Printouts& printouts) {
  constexpr std::string_view kName = "loans";
  Args args;
  std::unique_ptr<Collection> c;
  const int started = StartCommand(
      kName, kLoansHelp, argc, argv,
      {{"overdue", false}, {"borrower", true}, {"csv", false}, {"print", false}, {"device", true}},
      0, &args, &c);
  if (started < 0) return kDone;
  // Every failure to start becomes kUsage, because status 1 has its own meaning for this command:
  // overdue loans, or a failed printout.
  if (started != kDone) return kUsage;
  if (args.Has("print") || args.Has("device")) return PrintLoans(kName, args, *c, printouts);
  LoanFiles files(*c);
  std::string error;
  // Opened without creating anything, as listing must not write to the collection.
  if (!files.Open(false, &error)) return Fail(kName, error, kUsage);
  std::optional<int32_t> only;
  if (args.Has("borrower")) {
    BorrowerName name;
    bool added = false;
    if (!ParseBorrower(args.Get("borrower"), &name, &error) ||
        !FindBorrower(files, name, false, &added, &error)) {
      return Fail(kName, error, kUsage);
    }
    // The number is kept aside because the loop below looks up each loan's borrower, which
    // replaces the record in BOR.
    only = files.BOR().BORRNUM;
  }
  std::vector<OutLine> lines;
  const int32_t today = data::Today();
  data::File<data::LoanRecord>& loa = files.LOA();
  if (loa.IsOpen()) {
    data::ReadRun run(loa);
    loa.Clear();  // SHUT 0: the loans out come first, by date due
    data::Status s = loa.SetAt(loa.DUE_KEY);
    // The walk follows DUE_KEY from the first loan out and stops at the first one with SHUT set,
    // so returned loans are not read through. A failed SetAt skips the loop and keeps its status
    // for the check below.
    for (s = s.ok() ? loa.Next() : s; s.ok() && loa.SHUT == 0; s = loa.Next()) {
      const data::LoanRecord& loan = loa.Buffer();
      if (only && loan.BORRNUM != *only) continue;
      const int32_t overdue = data::DaysOverdue(loan.DUE, today);
      if (args.Has("overdue") && overdue == 0) continue;
      OutLine line;
      line.tape = data::TapeLabel(data::TapeOf(loan));
      // A loan whose borrower cannot be found is still listed, with the number in place of the
      // name, such as #17.
      line.borrower = files.book().FindBorrower(loan.BORRNUM).ok()
                          ? Utf8(data::BorrowerName(files.BOR()))
                          : "#" + std::to_string(loan.BORRNUM);
      line.lent = DateText(loan.LENT);
      line.due = DateText(loan.DUE);
      line.overdue = overdue;
      line.title = Utf8(files.book().FirstTitle(data::TapeOf(loan)));
      lines.push_back(std::move(line));
    }
    // Running off the end of the file is a normal finish when no loan was returned. Nothing has
    // been printed yet, so on a real read error a script gets no partial list.
    if (!s.ok() && s.code != data::kPastEnd) {
      return Fail(kName, FileError(data::LoanDef(), s), kUsage);
    }
  }
  if (args.Has("csv")) {
    CsvWriter csv(stdout);
    for (const char* h : {"tape", "borrower", "lent", "due", "days_overdue", "title"}) csv.Field(h);
    csv.EndRow();
    for (const OutLine& l : lines) {
      csv.Field(l.tape);
      csv.Field(l.borrower);
      csv.Field(l.lent);
      csv.Field(l.due);
      csv.Number(l.overdue);
      csv.Field(l.title);
      csv.EndRow();
    }
  } else {
    std::printf("%-8s  %-30s  %-10s  %-10s  %7s  %s\n", "TAPE", "BORROWER", "LENT", "DUE",
                "OVERDUE", "TITLE");
    for (const OutLine& l : lines) {
      std::string borrower = l.borrower;
      // printf pads by bytes, not characters: "MÜLLER, EVA" is 11 characters but 12 bytes, and
      // %-30s would leave its column one short. So the blanks are added here by character count; a
      // name of 30 or more is printed whole.
      const std::size_t width = Utf8Length(borrower);
      if (width < 30) borrower.append(30 - width, ' ');
      // A loan not overdue has a blank in this column, while the CSV above writes the number 0.
      std::printf("%-8s  %s  %-10s  %-10s  %7s  %s\n", l.tape.c_str(), borrower.c_str(),
                  l.lent.c_str(), l.due.c_str(), l.overdue ? std::to_string(l.overdue).c_str() : "",
                  l.title.c_str());
    }
  }
  std::fflush(stdout);
  // The lines were already filtered by --overdue, so any line left is an overdue loan. kDataError
  // serves here as the "some are overdue" status, not as a failure.
  if (args.Has("overdue") && !lines.empty()) return kDataError;
  return kDone;
}

int Lend(int argc, char** argv) {
  constexpr std::string_view kName = "lend";
  Args args;
  std::unique_ptr<Collection> c;
  const int started =
      StartCommand(kName, kLendHelp, argc, argv, {{"due", true}, {"date", true}}, 2, &args, &c);
  if (started < 0) return kDone;
  if (started != kDone) return started;
  std::string error;
  const std::optional<data::Tape> tape = TapeOperand(args.operands()[0], &error);
  BorrowerName name;
  int32_t lent = 0, due = 0;
  // The order matters: || runs from left to right, so `lent` is set before DueDate works out the
  // default from it. With --date 2024-03-01 and 28 days, the loan is due 2024-03-29. The first
  // check to fail leaves its message in `error`.
  if (!tape || !ParseBorrower(args.operands()[1], &name, &error) ||
      !DateOption(args, "date", data::Today(), &lent, &error) ||
      !DateOption(args, "due", data::DueDate(lent, data::LoanDays()), &due, &error)) {
    return Fail(kName, error, kUsage);
  }
  // Due on the day of lending is allowed, and 0, no due date, is left out of the comparison.
  if (due != 0 && due < lent) return Fail(kName, "the date due is before the date lent", kUsage);
  LoanFiles files(*c);
  if (!files.Open(true, &error)) return Fail(kName, error, kDataError);
  // Nothing is written, a new borrower included, when the loan cannot be made.
  if (!files.book().TapeHasVideo(*tape)) {
    return Fail(kName, "no video is on tape " + data::TapeLabel(*tape), kDataError);
  }
  // Success here means the tape is already out. TapeOutText is given no tape, so it is asked right
  // after the FindOut that found the loan.
  if (files.book().FindOut(*tape).ok()) {
    return Fail(kName, Utf8(files.book().TapeOutText()), kDataError);
  }
  bool added = false;
  // The borrower comes before the loan because the loan record needs the borrower's number, which
  // a new borrower gets only when added.
  if (!FindBorrower(files, name, true, &added, &error)) return Fail(kName, error, kDataError);
  // A copy, not a reference into BOR: the number and name are still needed after the calls to the
  // book below, which may read other records.
  const data::BorrowerRecord borrower = files.BOR().Buffer();
  // FindOut has used this buffer, so it is cleared before the new loan is filled in.
  files.LOA().Clear();
  data::SetTape(*tape, &files.LOA());
  files.LOA().BORRNUM = borrower.BORRNUM;
  files.LOA().LENT = lent;
  files.LOA().DUE = due;
  const data::LoanStatus s = files.book().Lend();
  if (!s.ok()) {
    // Takes back the borrower added a moment ago, so that a failed loan leaves no trace; one known
    // before is kept. The result is ignored because the failed loan is the error to report.
    if (added) (void)files.book().DeleteBorrower(borrower.BORRNUM);
    return Fail(kName, Utf8(s.text), kDataError);
  }
  if (added) {
    std::printf("new borrower %d: %s\n", borrower.BORRNUM,
                Utf8(data::BorrowerName(borrower)).c_str());
  }
  std::printf("%s lent to %s on %s%s\n", data::TapeLabel(*tape).c_str(),
              Utf8(data::BorrowerName(borrower)).c_str(), DateText(lent).c_str(),
              due ? (", due " + DateText(due)).c_str() : "");
  std::fflush(stdout);
  return kDone;
}

int Return(int argc, char** argv) {
  constexpr std::string_view kName = "return";
  Args args;
  std::unique_ptr<Collection> c;
  const int started = StartCommand(kName, kReturnHelp, argc, argv, {{"date", true}}, 1, &args, &c);
  if (started < 0) return kDone;
  if (started != kDone) return started;
  std::string error;
  const std::optional<data::Tape> tape = TapeOperand(args.operands()[0], &error);
  int32_t date = 0;
  if (!tape || !DateOption(args, "date", data::Today(), &date, &error)) {
    return Fail(kName, error, kUsage);
  }
  LoanFiles files(*c);
  if (!files.Open(true, &error)) return Fail(kName, error, kDataError);
  if (!files.book().TapeHasVideo(*tape)) {
    return Fail(kName, "no video is on tape " + data::TapeLabel(*tape), kDataError);
  }
  // FindOut leaves the loan in LOA, which is where LENT is read from. A tape lent 2024-05-10
  // cannot come back dated 2024-05-09, but the same day is accepted. When the tape is not out the
  // date is not compared, and the book's Return below reports the refusal.
  if (files.book().FindOut(*tape).ok() && date < files.LOA().LENT) {
    return Fail(kName, "the date returned is before the date lent", kDataError);
  }
  const data::LoanStatus s = files.book().Return(*tape, date);
  if (!s.ok()) return Fail(kName, Utf8(s.text), kDataError);
  std::printf("%s returned on %s\n", data::TapeLabel(*tape).c_str(), DateText(date).c_str());
  std::fflush(stdout);
  return kDone;
}

}  // namespace commands

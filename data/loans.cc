/*
 * Lends and takes back tapes and keeps the borrowers, working on the keyed files of videos,
 * borrowers and loans. Their record buffers are both input and result: a lookup overwrites the
 * buffer and leaves what it found as the current record, so Lend and AddBorrower copy the caller's
 * record first. A loan is out while its SHUT is 0. New records go in through AddNumbered, and a
 * record about to be changed or deleted is read again under a hold by HeldGet. The free functions
 * turn tapes, days and names into text or back without touching a file.
 */
#include "data/loans.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "data/collection.h"
#include "data/cp437.h"
#include "data/format.h"

namespace data {
namespace {

// A wait for another station's hold, as long as the forms wait before breaking it.
constexpr int kHoldWaitSeconds = 120;
// Adds that lose the race for a new number to another station are tried again, a few
// times: each loss means another station's add went through.
constexpr int kNumberTries = 8;
constexpr int kDefaultLoanDays = 28;

std::string Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The plain capital of a CP437 capital with an accent; other bytes as they are.
uint8_t PlainCapital(uint8_t c) {
  switch (c) {
    case 0x80:  // Ç
      return 'C';
    case 0x8E:  // Ä
    case 0x8F:  // Å
      return 'A';
    case 0x90:  // É
      return 'E';
    case 0x99:  // Ö
      return 'O';
    case 0x9A:  // Ü
      return 'U';
    case 0xA5:  // Ñ
      return 'N';
    default:
      return c;
  }
}

std::string LongDateText(int32_t day) { return Picture::LongDate().Format(day); }

}  // namespace

Tape TapeOf(const VideoRecord& video) { return {video.ALPHA[0], video.TAPENUM, video.DUP[0]}; }

Tape TapeOf(const LoanRecord& loan) { return {loan.ALPHA[0], loan.TAPENUM, loan.DUP[0]}; }

void SetTape(const Tape& tape, LoanRecord* loan) {
  loan->ALPHA = std::string(1, tape.alpha);
  loan->TAPENUM = tape.number;
  loan->DUP = std::string(1, tape.dup);
}

// The number is padded to six digits but never cut, and one below 0 shows as 0. A blank letter or
// dup is left out: 'A', 123, blank gives "A000123", and blank, 42, 'B' gives "000042B".
std::string TapeLabel(const Tape& tape) {
  std::string number = std::to_string(tape.number < 0 ? 0 : tape.number);
  if (number.size() < 6) number.insert(0, 6 - number.size(), '0');
  std::string label = tape.alpha == ' ' ? number : std::string(1, tape.alpha) + number;
  if (tape.dup != ' ') label.push_back(tape.dup);
  return label;
}

// Accepts an optional letter, one to six digits and an optional closing letter: "a12b" gives 'A',
// 12, 'B'. Six digits at most keep the number within int32_t; a seventh is left over as a
// character that is no letter, so the text is refused.
std::optional<Tape> ParseTape(std::string_view text) {
  const std::string s = Trimmed(text);
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  auto upper = [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  };
  if (s.empty()) return std::nullopt;
  // A tape without a letter is written from its digits.
  const char alpha = letter(s[0]) ? upper(s[0]) : ' ';
  std::size_t i = alpha == ' ' ? 0 : 1;
  const std::size_t digits_from = i;
  int32_t number = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i < digits_from + 6) {
    number = number * 10 + (s[i] - '0');
    ++i;
  }
  if (i == digits_from) return std::nullopt;
  char dup = ' ';
  if (i < s.size()) {
    if (i + 1 != s.size() || !letter(s[i])) return std::nullopt;
    dup = upper(s[i]);
  }
  return Tape{alpha, number, dup};
}

// A due day of 0 stands for a loan without one and is never overdue. The due day itself still
// counts as on time: due 100 gives 0 on day 100 and 3 on day 103.
int32_t DaysOverdue(int32_t due, int32_t today) {
  if (due <= 0 || today <= due) return 0;
  return today - due;
}

// Unset or malformed settings ("-5", "12345") fall back to 28 days, while a blank one or a zero
// means loans have no due date. The limit of four characters keeps atoi within 9999.
std::optional<int> LoanDays() {
  const char* setting = std::getenv("TAPEDEX_LOAN_DAYS");
  if (setting == nullptr) return kDefaultLoanDays;
  const std::string s = Trimmed(setting);
  if (s.empty()) return std::nullopt;
  if (s.size() > 4) return kDefaultLoanDays;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return kDefaultLoanDays;
  }
  const int days = std::atoi(s.c_str());
  if (days == 0) return std::nullopt;
  return days;
}

// Gives 0, which DaysOverdue takes as no due date, when there is no loan period or when either day
// falls outside the valid range.
int32_t DueDate(int32_t lent, std::optional<int> days) {
  if (!days || !IsValidDay(lent)) return 0;
  const int32_t due = lent + *days;
  return IsValidDay(due) ? due : 0;
}

std::string BorrowerName(const BorrowerRecord& borrower) {
  std::string name = Trimmed(borrower.LASTN.View());
  const std::string first = Trimmed(borrower.FIRSTN.View());
  if (!first.empty()) name += ", " + first;
  return name;
}

// Capitals come first because PlainCapital knows only accented capitals; in the other order a
// small accented letter would keep its accent.
std::string NameFold(std::string_view cp437) {
  std::string out = Cp437UpperText(Trimmed(cp437));
  for (char& c : out) c = static_cast<char>(PlainCapital(static_cast<uint8_t>(c)));
  return out;
}

LoanBook::LoanBook(Collection& collection, File<VideoRecord>& vid, File<BorrowerRecord>& bor,
                   File<LoanRecord>& loa)
    : collection_(collection), vid_(vid), bor_(bor), loa_(loa), date_text_(LongDateText) {}

// The function must not be empty, since TapeOutText calls it without a check.
void LoanBook::SetDateText(std::function<std::string(int32_t)> date_text) {
  date_text_ = std::move(date_text);
}

// Clear(-1) puts the rest of the key at its lowest, so the position falls before the tape's first
// entry. The entry read may already belong to a later tape, hence the check by OnTape. On true,
// vid_ holds the first video and stands ready for NextVideoOnTape.
bool LoanBook::TapeHasVideo(const Tape& tape) {
  vid_.Clear(-1);
  vid_.ALPHA = std::string(1, tape.alpha);
  vid_.TAPENUM = tape.number;
  vid_.DUP = std::string(1, tape.dup);
  if (!vid_.SetAt(vid_.TAPETIME_KEY).ok() || !vid_.NextAlone().ok()) return false;
  return OnTape(tape);
}

// Goes on from the position TapeHasVideo left, so vid_ must not be repositioned in between. On
// false the buffer may hold a video of another tape.
bool LoanBook::NextVideoOnTape(const Tape& tape) { return vid_.Next().ok() && OnTape(tape); }

bool LoanBook::OnTape(const Tape& tape) const {
  // The key folds letters as capitals: a tape "a" is the tape "A".
  auto same = [](char a, char b) {
    return Cp437Upper(static_cast<uint8_t>(a)) == Cp437Upper(static_cast<uint8_t>(b));
  };
  const Tape found = TapeOf(vid_);
  return same(found.alpha, tape.alpha) && found.number == tape.number && same(found.dup, tape.dup);
}

std::string LoanBook::FirstTitle(const Tape& tape) {
  return TapeHasVideo(tape) ? Trimmed(vid_.TITLE.View()) : std::string();
}

// SHUT is 0 only in a loan still out, so this finds the open loan and passes over returned ones.
// The buffer is cleared first: anything the caller had in loa_ is lost.
Status LoanBook::FindOut(const Tape& tape) {
  loa_.Clear();
  SetTape(tape, &loa_);
  loa_.SHUT = 0;
  return loa_.Get(loa_.OUT_KEY);
}

Status LoanBook::FindBorrower(int32_t number) {
  bor_.Clear();
  bor_.BORRNUM = number;
  return bor_.Get(bor_.BORRNUM_KEY);
}

// Expects the open loan in loa_, as FindOut leaves it. It replaces the record in bor_; a borrower
// that cannot be read shows as "?".
std::string LoanBook::TapeOutText() {
  const LoanRecord loan = loa_.Buffer();
  std::string name = "?";
  if (FindBorrower(loan.BORRNUM).ok()) name = BorrowerName(bor_);
  loa_.Buffer() = loan;
  return "TAPE " + TapeLabel(TapeOf(loan)) + " IS OUT: lent to " + name + " on " +
         Trimmed(date_text_(loan.LENT));
}

LoanStatus LoanBook::FileFailed(const Status& s) { return {LoanError::kFile, s, s.text}; }

// Two stations may both see 41 as the highest number and try 42; the loser gets kDuplicateKey, and
// its next try takes 43. The callback tells that case from a real conflict, and when it returns
// true its lookup has left the conflicting record in the buffer for the caller's message.
template <typename Rec>
Status LoanBook::AddNumbered(File<Rec>& file, const Rec& record, int32_t Rec::*number,
                             const std::function<bool()>& stands_in_the_way) {
  for (int i = 0; i < kNumberTries; ++i) {
    // Filled again on each try, because the callback's lookup overwrites the buffer.
    file.Buffer() = record;
    file.*number = file.HighestRecNo() + 1;
    Status s = file.Add();
    if (s.code != kDuplicateKey) return s;
    if (stands_in_the_way()) return s;
  }
  return {kBusy, ErrorText(kBusy)};
}

LoanStatus LoanBook::Lend() {
  LoanRecord loan = loa_.Buffer();
  const Tape tape = TapeOf(loan);
  if (!TapeHasVideo(tape)) {
    return {LoanError::kNoVideo, {}, "NO VIDEO IS ON TAPE " + TapeLabel(tape)};
  }
  if (!FindBorrower(loan.BORRNUM).ok()) {
    return {LoanError::kNoBorrower, {}, "NO BORROWER NUMBER " + std::to_string(loan.BORRNUM)};
  }
  loan.RETURNED = 0;
  loan.SHUT = 0;
  // A repeated key is the tape gone out meanwhile, or the number taken by another station.
  const Status s =
      AddNumbered(loa_, loan, &LoanRecord::LOANNUM, [&] { return FindOut(tape).ok(); });
  // FindOut has just read the loan in the way, so loa_ holds what TapeOutText describes.
  if (s.code == kDuplicateKey) return {LoanError::kTapeOut, {}, TapeOutText()};
  return s.ok() ? LoanStatus{} : FileFailed(s);
}

// A returned loan takes its own number as SHUT, loan 57 getting 57. That keeps its OUT_KEY value
// apart from other returns of the same tape and frees the value with 0 for the next loan.
void LoanBook::MarkReturned(LoanRecord* loan, int32_t date) {
  loan->RETURNED = date;
  loan->SHUT = loan->LOANNUM;
}

// Tries at once, and only when another station holds the record waits for it, breaking that hold
// after 120 seconds. The limit belongs to the whole collection, so it goes back to 0 whatever the
// read gave. On success the hold lasts until Put, Delete or Release.
Status LoanBook::HeldGet(DataFile& file, RecNo recno) {
  file.Hold(0);
  Status s = file.Get(recno);
  if (s.code == kRecordHeld) {
    collection_.SetHoldLimit(kHoldWaitSeconds);
    file.Hold();
    s = file.Get(recno);
    collection_.SetHoldLimit(0);
  }
  return s;
}

LoanStatus LoanBook::Return(const Tape& tape, int32_t date) {
  Status s = FindOut(tape);
  if (s.code == kRecordNotFound) {
    return {LoanError::kNotOut, {}, "TAPE " + TapeLabel(tape) + " IS NOT OUT"};
  }
  if (!s.ok()) return FileFailed(s);
  s = HeldGet(loa_, loa_.Pointer());
  // Another station may have returned or deleted the loan between FindOut and the held read, so
  // its state is checked again under the hold.
  if (s.code == kRecordNotFound || (s.ok() && loa_.SHUT != 0)) {
    loa_.Release();
    return {LoanError::kNotOut, {}, "TAPE " + TapeLabel(tape) + " IS NOT OUT"};
  }
  if (!s.ok()) return FileFailed(s);
  MarkReturned(&loa_.Buffer(), date);
  s = loa_.Put();
  if (!s.ok()) {
    loa_.Release();
    return FileFailed(s);
  }
  return {};
}

LoanStatus LoanBook::AddBorrower() {
  BorrowerRecord borrower = bor_.Buffer();
  if (Trimmed(borrower.LASTN.View()).empty()) {
    return {LoanError::kNameMissing, {}, "A BORROWER NEEDS A LAST NAME"};
  }
  const Status s = AddNumbered(bor_, borrower, &BorrowerRecord::BORRNUM, [&] {
    // The failed add left a new number in the buffer; the wanted record is put back before the
    // lookup by name. A match stays in bor_ and supplies the name in the error text.
    bor_.Buffer() = borrower;
    return bor_.Get(bor_.BORRNAM_KEY).ok();
  });
  if (s.code == kDuplicateKey) {
    return {LoanError::kBorrowerExists, {}, "BORROWER " + BorrowerName(bor_) + " EXISTS"};
  }
  return s.ok() ? LoanStatus{} : FileFailed(s);
}

// Walks all borrowers and compares folded names, so "MÜLLER" and "MULLER" count as two matches.
// The number is set only for a single match; otherwise it stays as the caller had it.
int LoanBook::MatchBorrowers(std::string_view last, std::string_view first, int32_t* number) {
  const std::string want_last = NameFold(last);
  const std::string want_first = NameFold(first);
  int matched = 0;
  int32_t found = 0;
  ReadRun run(bor_);
  if (!bor_.Set(bor_.BORRNAM_KEY).ok()) return 0;
  while (bor_.Next().ok()) {
    if (NameFold(bor_.LASTN.View()) != want_last) continue;
    if (NameFold(bor_.FIRSTN.View()) != want_first) continue;
    if (matched++ == 0) found = bor_.BORRNUM;
  }
  // The walk has read past the match, so it is looked up again to leave it in bor_.
  if (matched == 1) {
    *number = found;
    (void)FindBorrower(found);
  }
  return matched;
}

bool LoanBook::HasLoansOut(int32_t borrower) {
  loa_.Clear(-1);
  loa_.BORRNUM = borrower;
  if (!loa_.SetAt(loa_.BORR_KEY).ok()) return false;
  while (loa_.Next().ok() && loa_.BORRNUM == borrower) {
    if (loa_.SHUT == 0) return true;
  }
  return false;
}

// On true the borrower's first loan is the current record, which DeleteBorrower then takes through
// Pointer().
bool LoanBook::HasLoans(int32_t borrower) {
  loa_.Clear(-1);
  loa_.BORRNUM = borrower;
  if (!loa_.SetAt(loa_.BORR_KEY).ok()) return false;
  return loa_.Next().ok() && loa_.BORRNUM == borrower;
}

LoanStatus LoanBook::DeleteBorrower(int32_t borrower) {
  if (HasLoansOut(borrower)) {
    return {LoanError::kBorrowerHasLoans, {}, "BORROWER HAS TAPES OUT"};
  }
  // The history first: a failure half way leaves the borrower with part of it, never
  // loans of nobody.
  while (HasLoans(borrower)) {
    Status s = HeldGet(loa_, loa_.Pointer());
    // A loan may have been made since HasLoansOut looked, so each one is checked under its hold
    // before it is deleted.
    if (s.ok() && loa_.SHUT == 0) {
      loa_.Release();
      return {LoanError::kBorrowerHasLoans, {}, "BORROWER HAS TAPES OUT"};
    }
    if (s.ok()) s = loa_.Delete();
    if (!s.ok()) {
      loa_.Release();
      return FileFailed(s);
    }
  }
  Status s = FindBorrower(borrower);
  // A borrower already gone, here or by the time of the delete, counts as deleted.
  if (s.code == kRecordNotFound) return {};
  if (s.ok()) s = HeldGet(bor_, bor_.Pointer());
  if (s.ok()) s = bor_.Delete();
  if (!s.ok() && s.code != kRecordNotFound) {
    bor_.Release();
    return FileFailed(s);
  }
  return {};
}

}  // namespace data

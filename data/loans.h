#pragma once
// The rules of lending tapes, shared by the screens and the command line: a tape is lent
// as a whole (every video on it goes with it), to a known borrower, and is out at most
// once at a time, on every engine and whichever stations lend it; a returned loan stays
// in the tape's and the borrower's history; a borrower with tapes out stays.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/files.h"
#include "data/keyed_file.h"
#include "data/records.h"

namespace data {

// A tape identifier: letter, number and suffix, as on the videos and the labels.
struct Tape {
  char alpha = ' ';
  int32_t number = 0;
  char dup = ' ';
  bool operator==(const Tape&) const = default;
};

Tape TapeOf(const VideoRecord& video);
Tape TapeOf(const LoanRecord& loan);
void SetTape(const Tape& tape, LoanRecord* loan);

// The tape as written on its label: the letter, six digits, and the suffix, each letter
// left out when blank ("A000123", "A000123B", "000123").
std::string TapeLabel(const Tape& tape);
// A tape written as on a label, leading zeros of the number optional ("A123", "a000123b"):
// an optional letter, one to six digits, at most one letter more. Letters are taken in
// capitals.
std::optional<Tape> ParseTape(std::string_view text);

// The days by which a loan due on `due` is overdue on `today`: 0 when it has no due date
// (0) or is not past it.
int32_t DaysOverdue(int32_t due, int32_t today);
// The loan period in days from the setting TAPEDEX_LOAN_DAYS (default 28); nullopt when
// the setting is blank or 0 (loans get no due date). A setting that is no number from 0
// to 9999 gives the default.
std::optional<int> LoanDays();
// The due date of a loan lent on `lent` for `days` days; 0 (none) without days or past
// the last valid date.
int32_t DueDate(int32_t lent, std::optional<int> days);

// A borrower's name as shown: "LAST, FIRST", or LAST alone without a first name.
std::string BorrowerName(const BorrowerRecord& borrower);
// The fold a name is matched by: letter case and accents ignored, outer blanks dropped.
std::string NameFold(std::string_view cp437);

// What stood in the way of a loan's rule; kFile carries the file error in `file`.
enum class LoanError {
  kNone,
  kFile,
  kTapeOut,           // the tape is out already
  kNotOut,            // the tape is not out
  kNoVideo,           // no video is on the tape
  kNoBorrower,        // the borrower number names nobody
  kBorrowerHasLoans,  // the borrower still has tapes out
  kBorrowerExists,    // another borrower has that name
  kNameMissing,       // a borrower needs a last name
};

struct LoanStatus {
  LoanError error = LoanError::kNone;
  Status file;       // the file error, for kFile
  std::string text;  // what to tell the user, in capitals where the screens show it
  bool ok() const { return error == LoanError::kNone; }
};

// The loans of one station, over its three files. Every rule leaves what it read or
// wrote in the files' buffers: LOA holds the loan, BOR its borrower, VID a video of the
// tape. REQUIRES: the three files are open and outlive the object.
class LoanBook {
 public:
  LoanBook(Collection& collection, File<VideoRecord>& vid, File<BorrowerRecord>& bor,
           File<LoanRecord>& loa);
  // Over a station's own three files.
  LoanBook(Collection& collection, Files& files)
      : LoanBook(collection, files.VID, files.BOR, files.LOA) {}

  // How dates are written in the texts the rules give (default mm/dd/yyyy).
  void SetDateText(std::function<std::string(int32_t)> date_text);

  // Whether some video is on the tape; when so, VID holds its first video by tape and
  // time.
  bool TapeHasVideo(const Tape& tape);
  // After TapeHasVideo: reads the next video by tape and time into VID; false when none
  // follows on the same tape.
  bool NextVideoOnTape(const Tape& tape);
  // The title of the first video on the tape, trailing blanks dropped; "" when none.
  std::string FirstTitle(const Tape& tape);
  // Reads the loan of the tape that is out into LOA. kRecordNotFound when the tape is not out.
  Status FindOut(const Tape& tape);
  // Reads the borrower numbered `number` into BOR. kRecordNotFound when none.
  Status FindBorrower(int32_t number);

  // Lends the tape named in LOA (ALPHA, TAPENUM, DUP) to LOA.BORRNUM on LOA.LENT, due
  // LOA.DUE, with LOA.NOTE: LOA gets a new number and is added as out. Nothing is written
  // when no video is on the tape, the borrower is unknown or the tape is out (also when
  // another station lent it a moment before): kTapeOut's text names that loan.
  LoanStatus Lend();
  // Returns the loan of `tape` that is out, dated `date`, under a hold as the forms take
  // one. kNotOut when the tape is not out.
  LoanStatus Return(const Tape& tape, int32_t date);
  // Marks the current loan in LOA returned on `date` (LOA.RETURNED, LOA.SHUT): the
  // caller then writes it (Put).
  static void MarkReturned(LoanRecord* loan, int32_t date);

  // Adds BOR as a new borrower under a number never given out before. kNameMissing
  // without a last name, kBorrowerExists when the name is taken.
  LoanStatus AddBorrower();
  // The borrowers whose name folds as "LAST, FIRST" (or "LAST") does, NameFold: the
  // number of the first found in BOR when exactly one matches, else how many matched.
  int MatchBorrowers(std::string_view last, std::string_view first, int32_t* number);
  // Whether the borrower has a loan out.
  bool HasLoansOut(int32_t borrower);
  // Whether the borrower has any loan, returned ones included.
  bool HasLoans(int32_t borrower);
  // Deletes the borrower numbered `borrower` and every (returned) loan of theirs:
  // kBorrowerHasLoans, nothing deleted, while a tape is out with them.
  LoanStatus DeleteBorrower(int32_t borrower);

  // The text of kTapeOut for the loan in LOA: "TAPE A000123 IS OUT: lent to NAME on
  // DATE" (BOR is read for the name).
  std::string TapeOutText();

 private:
  // Reads record `recno` of `file` under a hold, waiting for another station's hold as
  // the forms wait.
  Status HeldGet(DataFile& file, RecNo recno);
  // Adds `record` to `file` under a number above every number the file gave out, put in
  // `number`; tried again while another station took that number. On a repeated key
  // that `stands_in_the_way` confirms (another record has the key's value) the add ends
  // with 40; after a few tries with 99.
  template <typename Rec>
  static Status AddNumbered(File<Rec>& file, const Rec& record, int32_t Rec::*number,
                            const std::function<bool()>& stands_in_the_way);
  LoanStatus FileFailed(const Status& s);
  // Whether the video in VID is on the tape.
  bool OnTape(const Tape& tape) const;

  Collection& collection_;
  File<VideoRecord>& vid_;
  File<BorrowerRecord>& bor_;
  File<LoanRecord>& loa_;
  std::function<std::string(int32_t)> date_text_;
};

}  // namespace data

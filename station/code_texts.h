#pragma once
// The code texts and actor names of a print run or of a list's pages, each looked up once;
// and, for the lists of lending, borrowers' names and tapes' first titles.
//
// Every lookup is a read of its table, and a listing makes up to nine of them per video
// for a few dozen different codes, a list page forty. What has been looked up is kept
// until any station writes to one of the tables looked into (their shared write
// counters move), and is then looked up again. Where the counters cannot be read nothing
// is kept. A lookup that failed for any reason but the code's absence is not kept either.
//
// A lookup served from memory leaves the table's record buffer as the real lookup would
// (the record read, or cleared for a code not in the table), but not the table's current
// record; Settle() makes that right too, at the end of a batch of lookups, mostly without
// reading.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "data/collection.h"
#include "data/loans.h"
#include "data/records.h"
#include "data/schema.h"
#include "station/catalogue.h"
#include "station/station.h"

namespace station {

class CodeTexts {
 public:
  // REQUIRES: st outlives the object.
  explicit CodeTexts(Station& st) : st_(st) {
    borrower_.limit = kManyKept;
    title_.limit = kManyKept;
  }

  std::string Status(uint8_t code) { return Find(status_, st_.STA, code, st_.call.FILL_STAT); }
  std::string Speed(uint8_t code) { return Find(speed_, st_.SPE, code, st_.call.FILL_SPEED); }
  std::string Rate(uint8_t code) { return Find(rate_, st_.RAT, code, st_.call.FILL_RATE); }
  std::string Color(uint8_t code) { return Find(color_, st_.COL, code, st_.call.FILL_COLOR); }
  std::string Type(int16_t code) { return Find(type_, st_.TYP, code, st_.call.FILL_TYPE); }
  std::string Actor(int16_t number) { return Find(actor_, st_.ACT, number, st_.call.FILL_ACTORS); }
  // The borrower's name as the lists show it, "?" for a number no borrower has.
  std::string Borrower(int32_t number) { return Find(borrower_, st_.BOR, number, FillBorrower); }
  // The first title on the tape, trimmed; empty when no video is on it.
  std::string FirstTitle(const data::Tape& tape) {
    return Find(title_, st_.VID, TapeCode(tape), FillFirstTitle);
  }

  // Ends a batch of lookups (a list's page): each table is left with the record buffer
  // and the current record that the batch's lookups, made one by one, would have left,
  // and the next lookup checks the write counters again whenever it comes.
  void Settle() {
    SettleTable(status_, st_.STA, st_.call.FILL_STAT);
    SettleTable(speed_, st_.SPE, st_.call.FILL_SPEED);
    SettleTable(rate_, st_.RAT, st_.call.FILL_RATE);
    SettleTable(color_, st_.COL, st_.call.FILL_COLOR);
    SettleTable(type_, st_.TYP, st_.call.FILL_TYPE);
    SettleTable(actor_, st_.ACT, st_.call.FILL_ACTORS);
    SettleTable(borrower_, st_.BOR, FillBorrower);
    SettleTable(title_, st_.VID, FillFirstTitle);
  }

 private:
  // Another station's write is noticed within this long; the counters are not read at
  // every lookup, since each read is two reads of the lock file.
  static constexpr auto kRecheck = std::chrono::milliseconds(20);
  // Borrowers and tapes are many, and each kept title holds a whole video record: past
  // this many, what a table holds is dropped and it fills again.
  static constexpr std::size_t kManyKept = 4096;

  template <typename Rec, typename Code>
  struct Table {
    struct Kept {
      std::string text;
      std::optional<Rec> record;  // none: the code is not in the table
      data::RecNo recno = 0;
    };
    std::size_t limit = SIZE_MAX;
    std::optional<uint64_t> counter;
    bool checked = false;
    std::chrono::steady_clock::time_point checked_at;
    std::unordered_map<Code, Kept> kept;
    // Since the table was last really read: whether a lookup was served from memory,
    // the code of the last lookup and of the last one that found its record (a failed
    // read leaves the current record where it was).
    bool served = false;
    Code last = 0;
    std::optional<Code> last_found;
  };

  template <typename Rec, typename Code, typename Fill>
  std::string Find(Table<Rec, Code>& table, data::File<Rec>& file, Code code, const Fill& fill) {
    Recheck(table, file);
    if (const auto it = table.kept.find(code); it != table.kept.end()) {
      if (it->second.record) {
        file.Buffer() = *it->second.record;
        table.last_found = code;
      } else {
        file.Clear();
      }
      table.served = true;
      table.last = code;
      return it->second.text;
    }
    std::string text = fill(st_, code);
    table.last = code;
    const int error = st_.collection.ErrorCode();
    if (error == 0) {
      // The table's current record is this one now; one not found leaves it where the
      // lookups before had put it, which may still want settling.
      table.served = false;
      table.last_found = code;
    }
    if (table.counter && (error == 0 || error == data::kRecordNotFound)) {
      std::optional<Rec> record;
      if (error == 0) record = file.Buffer();
      if (table.kept.size() >= table.limit) table.kept.clear();
      table.kept.emplace(code,
                         typename Table<Rec, Code>::Kept{text, std::move(record), file.Pointer()});
    }
    return text;
  }

  // Does what the lookups served from memory skipped: the last record found becomes the
  // current record (from memory when it is still kept: the counters were checked in
  // this batch), then the last code, when that was another one, is looked up for real.
  template <typename Rec, typename Code, typename Fill>
  void SettleTable(Table<Rec, Code>& table, data::File<Rec>& file, const Fill& fill) {
    table.checked = false;
    if (!table.served) return;
    table.served = false;
    if (table.last_found) {
      const auto it = table.kept.find(*table.last_found);
      if (it != table.kept.end() && it->second.record) {
        file.Buffer() = *it->second.record;
        if (!file.AdoptRead(it->second.recno).ok()) fill(st_, *table.last_found);
      } else {
        fill(st_, *table.last_found);
      }
    }
    if (table.last != table.last_found) fill(st_, table.last);
  }

  // Drops what a table holds when its counter has moved since it was filled.
  template <typename Rec, typename Code>
  void Recheck(Table<Rec, Code>& table, const data::DataFile& file) {
    const auto now = std::chrono::steady_clock::now();
    if (table.checked && now - table.checked_at < kRecheck) return;
    table.checked = true;
    table.checked_at = now;
    const std::optional<uint64_t> count = st_.collection.Changes(file.Def().slot);
    if (count != table.counter) table.kept.clear();
    table.counter = count;
  }

  // A tape as one number: letter, number and suffix, each spelt as given.
  static int64_t TapeCode(const data::Tape& tape) {
    return (int64_t{static_cast<uint8_t>(tape.alpha)} << 40) |
           (int64_t{static_cast<uint32_t>(tape.number)} << 8) | static_cast<uint8_t>(tape.dup);
  }
  static std::string FillBorrower(Station& st, int32_t number) {
    data::LoanBook book(st.collection, st);
    return book.FindBorrower(number).ok() ? data::BorrowerName(st.BOR) : "?";
  }
  static std::string FillFirstTitle(Station& st, int64_t code) {
    const data::Tape tape{static_cast<char>(code >> 40), static_cast<int32_t>(code >> 8),
                          static_cast<char>(code & 0xFF)};
    return data::LoanBook(st.collection, st).FirstTitle(tape);
  }

  Station& st_;
  Table<data::StatusRecord, uint8_t> status_;
  Table<data::SpeedRecord, uint8_t> speed_;
  Table<data::RatingRecord, uint8_t> rate_;
  Table<data::ColorRecord, uint8_t> color_;
  Table<data::TypeRecord, int16_t> type_;
  Table<data::ActorsRecord, int16_t> actor_;
  Table<data::BorrowerRecord, int32_t> borrower_;
  Table<data::VideoRecord, int64_t> title_;
};

}  // namespace station

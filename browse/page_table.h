#pragma once
// The page table of a browse and the page operations that move it through a file.
//
// A page is at most N rows mirroring the N lines of a list: row 1 is the top line. Each
// row keeps what its line shows plus the key parts and record number that find its
// record again, so a list holds one page of rows in memory and nothing more. Every
// list of the program runs these same operations; a list declares its row type, how a
// row is built from a record, how its key parts go back into the buffer, how the row
// reads on screen and, where it has one, its group.

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/keyed_file.h"

namespace browse {

// The lines of the list area as the page operations draw them. Lines count from 1.
class ListLines {
 public:
  virtual ~ListLines() = default;
  virtual int Count() const = 0;
  // Blanks every line of the list area.
  virtual void BlankAll() = 0;
  // Writes `text` on line `line`, blank padded or cut to the list width.
  virtual void Write(int line, std::string_view text) = 0;
  // Moves the lines up (down) by one, blanking the line left at the bottom (top).
  virtual void ScrollUp() = 0;
  virtual void ScrollDown() = 0;
};

// The page operations as the browse procedure sees them, whatever the file and row.
class Pages {
 public:
  virtual ~Pages() = default;

  // Builds the first (last) page of the key, or of the group in a list with a group,
  // and shows it. The first page puts the bar on line 1; the last keeps its line.
  virtual void FirstPage() = 0;
  virtual void LastPage() = 0;
  // From the file's position: fills up to N rows forward (backward) and shows the page.
  // A next page begun on an empty table that runs out shows the last page instead, so
  // a page built from a position is full whenever the group holds N records.
  virtual void NextPage() = 0;
  virtual void PreviousPage() = 0;
  // Positions the file just after (before) the last (first) row's entry without reading,
  // so that the following fill reads the record after (before) it: the one that follows
  // the row even when another station has deleted the row's own record meanwhile.
  virtual void SetNext() = 0;
  virtual void SetPrevious() = 0;
  // For idle time: reads now what the next page or line, down or up, will read, leaving
  // the rows, the buffer and the file's position as they are.
  virtual void ReadAhead() = 0;
  // One row read forward (backward); false when none follows in the key or the group.
  virtual bool FillForward() = 0;
  virtual bool FillBackward() = 0;
  // Rebuilds the page from its first row's entry (the row after it when that record has
  // gone). An empty page builds the first page.
  virtual void SamePage() = 0;
  // Rebuilds the page from the buffer's key value and the target record (0: the first
  // entry at that value, which becomes the target); the bar goes to the target.
  virtual void FindRecord() = 0;
  // Positions at the buffer's key value, reads the entry there (at the end of the key,
  // the last entry) and rebuilds the page from it with the bar on it: the search of a
  // locator or of a picked code.
  virtual void Search() = 0;
  // Draws every row, puts the bar on the target record's line if it is shown, forgets
  // the target and clears the record buffer.
  virtual void ShowPage() = 0;
  // Reads the bar row's record afresh by its record number; false when it has gone.
  virtual bool GetRecord() = 0;

  // Down (Up) on the bottom (top) line: set next (previous), one fill, and, when a row
  // came, the list scrolled by one line and that one row drawn. True when a row came.
  // One record is read: the new row's.
  virtual bool LineDown() = 0;
  virtual bool LineUp() = 0;

  virtual void Empty() = 0;
  virtual int Rows() const = 0;
  virtual int PageSize() const = 0;
  virtual int Bar() const = 0;
  virtual void SetBar(int line) = 0;
  virtual data::RecNo Target() const = 0;
  virtual void SetTarget(data::RecNo recno) = 0;
  // The record number of a row (1..Rows()).
  virtual data::RecNo RecordOf(int row) const = 0;
  virtual data::Key CurrentKey() const = 0;
  virtual void SetKey(data::Key key) = 0;
  // The first read that failed for another reason than the end of the data (or a
  // record gone) since the last call, and forgets it; 0 when none did. A fill that meets
  // one stops there, as at the end, so the caller must ask before taking a short or
  // empty page for the end of the data.
  virtual data::Status TakeError() = 0;
  // Whether the row (1..Rows()) is one its list marks in its warning colour.
  virtual bool Warns(int row) const = 0;
};

// What a list declares about its rows. Rec is the file's record buffer type.
template <typename Rec, typename Row>
struct RowDecl {
  // Builds the row of the record just read (the code-text lookups are called here).
  std::function<Row(const Rec&)> make;
  // Puts the row's key parts back into the buffer before positioning on the row.
  std::function<void(const Row&, Rec&)> restore;
  // The row as its line shows it, from the list area's first column.
  std::function<std::string(const Row&)> line;
  // When given, called once an operation has made its rows, before the page or line is
  // shown: what `make` left aside for the operation as a whole is done then.
  std::function<void()> settle = {};
  // When given, whether the row's line is shown in the list's warning colour.
  std::function<bool(const Row&)> warns = {};
  // Other files that `make` reads (a loan's borrower and title): a page's reads of them
  // are one run as well, checked against other stations' writes once a page.
  std::vector<data::DataFile*> reads = {};
};

// The runs of reads of one page operation: the list's own file and those its rows read.
class PageRuns {
 public:
  PageRuns(data::DataFile& file, const std::vector<data::DataFile*>& others) : own_(file) {
    for (data::DataFile* other : others) others_.emplace_back(*other);
  }

 private:
  data::ReadRun own_;
  std::deque<data::ReadRun> others_;
};

// A list's group: the records it shows out of its key. Without one every record is in.
template <typename Rec>
struct GroupDecl {
  // Sets the group fields into a buffer holding lowest (highest) values, so that the
  // position at its key value is the start (end) of the group.
  std::function<void(Rec&)> bound;
  // Whether the record just read is still in the group, reading forward and backward.
  std::function<bool(Rec&)> forward;
  std::function<bool(Rec&)> backward;
};

template <typename Rec, typename Row>
class PageTable : public Pages {
 public:
  // REQUIRES: file and lines outlive the table; lines.Count() == page_size.
  PageTable(data::File<Rec>& file, data::Key key, int page_size, RowDecl<Rec, Row> rows,
            ListLines& lines, GroupDecl<Rec> group = {})
      : file_(file),
        key_(key),
        n_(page_size),
        rows_decl_(std::move(rows)),
        group_(std::move(group)),
        lines_(lines) {}

  // A page's reads are one run: the write counters are checked at its first read.
  void FirstPage() override {
    const PageRuns run(file_, rows_decl_.reads);
    lines_.BlankAll();
    rows_.clear();
    file_.Clear(-1);
    PositionAtBound();
    for (int i = 0; i < n_ && FillForward(); ++i) {
    }
    bar_ = 1;
    ShowPage();
  }

  void LastPage() override {
    const PageRuns run(file_, rows_decl_.reads);
    int bar = bar_;
    lines_.BlankAll();
    rows_.clear();
    file_.Clear(1);
    PositionAtBound();
    for (int i = 0; i < n_ && FillBackward(); ++i) {
    }
    bar_ = bar;
    ShowPage();
  }

  void NextPage() override {
    const PageRuns run(file_, rows_decl_.reads);
    bool was_empty = rows_.empty();
    for (int i = 0; i < n_; ++i) {
      if (!FillForward()) {
        if (was_empty) {
          LastPage();
          return;
        }
        ReadKeptRowsAgain();
        return;
      }
    }
    ShowPage();
  }

  void PreviousPage() override {
    const PageRuns run(file_, rows_decl_.reads);
    const bool was_empty = rows_.empty();
    for (int i = 0; i < n_; ++i) {
      if (!FillBackward()) {
        if (was_empty) break;
        ReadKeptRowsAgain();
        return;
      }
    }
    ShowPage();
  }

  void SetNext() override {
    if (rows_.empty()) return;
    rows_decl_.restore(rows_.back().row, file_.Buffer());
    (void)file_.SetAfter(key_, rows_.back().recno);  // fails only as the read after it does
  }

  void SetPrevious() override {
    if (rows_.empty()) return;
    rows_decl_.restore(rows_.front().row, file_.Buffer());
    (void)file_.SetBefore(key_, rows_.front().recno);  // fails only as the read after it does
  }

  void ReadAhead() override {
    if (rows_.empty()) return;
    const Rec kept = file_.Buffer();
    rows_decl_.restore(rows_.back().row, file_.Buffer());
    file_.ReadAheadFrom(key_, rows_.back().recno, true);
    rows_decl_.restore(rows_.front().row, file_.Buffer());
    file_.ReadAheadFrom(key_, rows_.front().recno, false);
    // The last page and the first, as LastPage and FirstPage position for them.
    for (const bool forward : {false, true}) {
      file_.Clear(forward ? -1 : 1);
      if (group_.bound) group_.bound(file_.Buffer());
      file_.ReadAheadAt(key_, static_cast<bool>(group_.bound), forward);
    }
    file_.Buffer() = kept;
  }

  bool FillForward() override {
    if (file_.Eof() || !Read(file_.Next())) return false;
    if (group_.forward && !group_.forward(file_.Buffer())) return false;
    rows_.push_back(Build());
    if (Rows() > n_) rows_.pop_front();
    return true;
  }

  bool FillBackward() override {
    if (file_.Bof() || !Read(file_.Previous())) return false;
    if (group_.backward && !group_.backward(file_.Buffer())) return false;
    rows_.push_front(Build());
    if (Rows() > n_) rows_.pop_back();
    return true;
  }

  void SamePage() override {
    if (rows_.empty()) {
      FirstPage();
      return;
    }
    PositionOn(rows_.front());
    rows_.clear();
    NextPage();
  }

  void FindRecord() override {
    (void)file_.SetAt(key_, target_);  // fails only as the read after it does
    if (target_ == 0 && Read(file_.Next())) {
      target_ = file_.Pointer();
      (void)file_.SkipBack();  // after a read it cannot fail
    }
    rows_.clear();
    NextPage();
  }

  void Search() override {
    (void)file_.SetAt(key_);  // fails only as the read after it does
    data::Status read = file_.Next();
    if (!Read(read) && read.code == data::kPastEnd) {
      (void)file_.Set(key_);  // fails only as the read after it does
      read = file_.Previous();
      Read(read);
    }
    target_ = read.ok() ? file_.Pointer() : 0;
    if (read.ok()) (void)file_.SkipBack();  // after a read it cannot fail
    rows_.clear();
    NextPage();
  }

  void ShowPage() override {
    Settle();
    int noted = bar_;
    for (int i = 1; i <= n_; ++i) {
      if (i > Rows()) {
        lines_.Write(i, "");
        continue;
      }
      const Entry& e = rows_[i - 1];
      lines_.Write(i, rows_decl_.line(e.row));
      if (target_ != 0 && e.recno == target_) noted = i;
    }
    bar_ = noted;
    target_ = 0;
    file_.Clear();
  }

  bool GetRecord() override {
    if (bar_ < 1 || bar_ > Rows()) return false;
    const data::Status s = file_.Get(rows_[bar_ - 1].recno);
    if (s.code != data::kRecordNotFound) Read(s);
    return s.ok();
  }

  bool LineDown() override {
    if (rows_.empty()) return false;
    SetNext();
    int before = Rows();
    if (!FillForward()) return false;
    Settle();
    if (before < n_) {
      // A short page that grew (another station added records): the row takes the
      // next free line instead of pushing the page up.
      lines_.Write(Rows(), rows_decl_.line(rows_.back().row));
      bar_ = Rows();
    } else {
      lines_.ScrollUp();
      lines_.Write(n_, rows_decl_.line(rows_.back().row));
    }
    file_.Clear();
    return true;
  }

  bool LineUp() override {
    if (rows_.empty()) return false;
    SetPrevious();
    if (!FillBackward()) return false;
    Settle();
    lines_.ScrollDown();
    lines_.Write(1, rows_decl_.line(rows_.front().row));
    file_.Clear();
    return true;
  }

  void Empty() override { rows_.clear(); }
  int Rows() const override { return static_cast<int>(rows_.size()); }
  int PageSize() const override { return n_; }
  int Bar() const override { return bar_; }
  void SetBar(int line) override { bar_ = line; }
  data::RecNo Target() const override { return target_; }
  void SetTarget(data::RecNo recno) override { target_ = recno; }
  data::RecNo RecordOf(int row) const override { return rows_[row - 1].recno; }
  data::Key CurrentKey() const override { return key_; }
  void SetKey(data::Key key) override { key_ = key; }
  data::Status TakeError() override { return std::exchange(error_, data::Status{}); }
  bool Warns(int row) const override {
    return rows_decl_.warns && row >= 1 && row <= Rows() && rows_decl_.warns(rows_[row - 1].row);
  }

  // The row as stored (1..Rows()), for lists that act on a row's fields.
  const Row& RowAt(int row) const { return rows_[row - 1].row; }

 private:
  struct Entry {
    Row row;
    data::RecNo recno;
  };

  // Whether a read succeeded; a failure other than the end of the data is kept for
  // TakeError.
  bool Read(const data::Status& s) {
    if (!s.ok() && s.code != data::kPastEnd && error_.ok()) error_ = s;
    return s.ok();
  }

  void Settle() {
    if (rows_decl_.settle) rows_decl_.settle();
  }

  Entry Build() { return Entry{rows_decl_.make(file_.Buffer()), file_.Pointer()}; }

  // A page key at the end (start) of the data keeps rows of the page before it, read
  // when that page was: the page is read again from its first row, so that every line
  // it draws shows what is stored now, other stations' saves included.
  void ReadKeptRowsAgain() {
    PositionOn(rows_.front());
    rows_.clear();
    for (int i = 0; i < n_ && FillForward(); ++i) {
    }
    ShowPage();
  }

  void PositionOn(const Entry& e) {
    rows_decl_.restore(e.row, file_.Buffer());
    (void)file_.SetAt(key_, e.recno);  // fails only as the read after it does
  }

  // At the start or end of the group (buffer at lowest or highest values), or of the key.
  void PositionAtBound() {
    if (group_.bound) {
      group_.bound(file_.Buffer());
      (void)file_.SetAt(key_);  // fails only as the read after it does
    } else {
      (void)file_.Set(key_);  // fails only as the read after it does
    }
  }

  data::File<Rec>& file_;
  data::Key key_;
  int n_;
  RowDecl<Rec, Row> rows_decl_;
  GroupDecl<Rec> group_;
  ListLines& lines_;
  std::deque<Entry> rows_;
  int bar_ = 1;
  data::RecNo target_ = 0;
  data::Status error_;
};

}  // namespace browse

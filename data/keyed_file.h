#pragma once
// The keyed-file layer: data files with keys, a memo and record holds, shared by several
// stations (processes) on one collection directory.
//
// Every operation acts on one file and its one record buffer, and leaves an error code
// (0 = none) with its text, both on the returned Status and as the collection's last
// error. Codes the program tests are named below; every other failure gets a code of
// our own (90 and up) with an upper-case text, never an exception or a crash.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"

namespace data {

using RecNo = int32_t;

enum ErrorCode : int {
  kOk = 0,
  kFileNotFound = 2,     // "FILE NOT FOUND"
  kRecordNotFound = 35,  // "RECORD NOT FOUND"
  kDuplicateKey = 40,    // "CREATES DUPLICATE KEY"
  kRecordHeld = 43,      // "RECORD IS ALREADY HELD"
  kRebuildKeys = 46,     // "KEY FILE MUST BE REBUILT"
  // Our own.
  kNotDataFile = 90,       // "NOT A DATA FILE OF THIS PROGRAM"
  kDamaged = 91,           // "DATA FILE IS DAMAGED"
  kOtherOwner = 92,        // "FILE BELONGS TO ANOTHER OWNER"
  kNotOpen = 93,           // "FILE IS NOT OPEN"
  kIoError = 94,           // "DISK READ OR WRITE ERROR"
  kDiskFull = 95,          // "DISK IS FULL"
  kInUse = 96,             // "FILE IS IN USE BY ANOTHER STATION"
  kNoCurrentRecord = 97,   // "NO CURRENT RECORD"
  kPastEnd = 98,           // "READ PAST END OF FILE"
  kBusy = 99,              // "FILE IS BUSY"
  kAccessDenied = 100,     // "ACCESS DENIED"
  kNewerFormat = 101,      // "FILE WAS MADE BY A NEWER VERSION"
  kFileExists = 102,       // "FILE ALREADY EXISTS"
  kNeedsExclusive = 103,   // "FILE MUST BE OPEN FOR EXCLUSIVE USE"
  kNoSuchKey = 104,        // "NO SUCH KEY IN THIS FILE"
  kBadOwnerSetting = 105,  // "OWNER IDENTIFIER SETTING IS INVALID"
  kDataFileError = 106,    // "DATA FILE ERROR"
  kOutOfMemory = 107,      // "OUT OF MEMORY"
  kIsDirectory = 108,      // "DATA FILE IS A DIRECTORY"
  kSymlinkLoop = 109,      // "TOO MANY SYMBOLIC LINKS IN THE PATH"
  kNameTooLong = 110,      // "FILE NAME IS TOO LONG"
  kNotADirectory = 111,    // "A PART OF THE PATH IS NOT A DIRECTORY"
  kLockIsDirectory = 112,  // "LOCK FILE TAPEDEX.LCK IS A DIRECTORY"
  kLockFileError = 113,    // "LOCK FILE TAPEDEX.LCK CANNOT BE USED"
  kConnectionLost = 114,   // "CONNECTION TO THE SERVER WAS LOST"
  kCannotConnect = 115,    // "CANNOT CONNECT TO THE SERVER" (with the server's message)
  kDamagedKeys = 116,      // "DATA FILE IS DAMAGED IN ITS KEYS": Build mends it
  kReadOnly = 117,         // "READ-ONLY COLLECTION": a write to files that cannot be written
};

// The upper-case text of an error code; empty for 0.
std::string ErrorText(int code);

// The code for a failed system call's errno on a data file's path: a full disk, a
// directory, a symbolic link loop, a name too long... kIoError for what has no code.
int CodeOfErrno(int err);

struct [[nodiscard]] Status {
  int code = kOk;
  std::string text;
  bool ok() const { return code == kOk; }
};

struct FileDef;  // schema.h: fields, keys, memo and disk name of one file
class Collection;

// One data file bound to its record buffer. Not copyable; owned by a station's Files.
class DataFile {
 public:
  DataFile(Collection& collection, const FileDef& def, void* buffer);
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  const FileDef& Def() const;
  bool IsOpen() const;
  // The record buffer, Def().record_size bytes in the layout of Def().fields.
  void* RecordBuffer();

  // Opens the file shared with other stations. Fails with kFileNotFound when it does not exist,
  // kRebuildKeys when its keys or its kept record count must be rebuilt (missing, altered, or made
  // by another version), and while another station has it exclusively. Every open makes
  // the cheap checks: a path that is not a plain file (kIsDirectory for a directory,
  // kSymlinkLoop for a symbolic link loop, ...), kNotDataFile for a file not of this
  // program, kDamaged for a header or size that shows damage (a file cut inside a page,
  // or pages missing with no log to hold them).
  // The first open after a close that was not clean (a station killed, the machine gone
  // down: the file's log was left behind) also checks every page, kDamaged when one is
  // damaged, and counts every key's entries against the records: kDamagedKeys when they differ,
  // which Build under exclusive use mends. Damage found is found again at every open
  // until it is mended.
  Status Share();
  // Opens the file for this station alone; fails while another station has it open.
  Status OpenExclusive();
  // Creates the file empty, with all its keys and the memo. The file is left closed.
  Status Create();
  // Removes the file from the collection, as if never created: for what a failed
  // import made. Closes it first; 23 while another station has it open, and then the
  // file stays. 2 when there is no such file.
  Status Remove();
  // Closes the file; any hold of this station on it ends. Harmless when closed.
  void Close();
  // Remakes from the records the keys and the kept record count that the open found
  // missing or altered; all of them when it found none so. `progress`, when given, is
  // told the share done in whole percent (0 to 100) as it grows. REQUIRES: opened for
  // exclusive use.
  Status Build(const std::function<void(int)>& progress = {});
  // Removes every record.
  Status Empty();
  // Checks the whole file for damage, reading all of it (not done at open): SQLite's
  // integrity check of every page and of every key against the records (an entry
  // missing, left over, out of order or repeated in a unique key), then the kept record
  // count against the records. kDamaged when any of that is wrong; kRebuildKeys when the file,
  // opened for exclusive use, has keys missing or stale; 0 only when all is sound.
  Status CheckIntegrity();
  // The check of the first open after a close that was not clean, on demand: every page
  // (kDamaged when one is damaged), and every key's entries and the kept record count against
  // the records (kDamagedKeys when they differ). Reads every page once, a small share of what
  // CheckIntegrity costs; a record's bytes changed in place are found by that alone.
  // Sound where the engine keeps its pages whole itself (a server).
  Status QuickCheck();
  // Bulk loading (tools): the adds, puts and deletes between BeginBatch and EndBatch
  // form one transaction and are committed together by EndBatch, instead of one commit
  // each. A write that fails inside the batch undoes the whole batch and ends it; so
  // does Close. REQUIRES: opened for exclusive use.
  // With defer_keys the keys are set aside for the batch and made again from the
  // records by EndBatch: much faster for a large load, but reads by key inside the batch
  // are slow, and a repeated value of a unique key shows only at EndBatch (kDuplicateKey, and the
  // batch is undone).
  Status BeginBatch(bool defer_keys = false);
  // `progress`, when given, is told the share of the deferred keys made, as Build tells.
  Status EndBatch(const std::function<void(int)>& progress = {});
  // Copying a file (tools): AddAt is Add under a given record number (an exact copy of
  // another file), kDuplicateKey when that number is taken; later adds are numbered above it.
  // HighestRecNo is the highest number this file ever gave out (deleted records count:
  // numbers are never reused); after ReserveRecNos(n) no new record gets a number of n
  // or less.
  Status AddAt(RecNo recno);
  RecNo HighestRecNo();
  Status ReserveRecNos(RecNo recno);

  // Number of records of the file, or of entries of a key (the same number: every
  // record has one entry in every key). 0 when the file is closed. Kept in the file as
  // records come and go, so asking costs the same whatever the size of the file.
  int64_t Records() const;
  int64_t Records(Key key) const;
  // Records() as last counted, while no station has written to the file since and for
  // at most a tenth of a second: for a count shown after every key. A write from
  // outside the program (the stock sqlite3 tool) may take that long to show in it.
  int64_t RecentRecords() const;
  // Records read into the buffer through this object (by Next, Previous and Get) since it
  // was made: what a sequence of operations cost in reads.
  int64_t reads() const;

  // Blank the buffer and memo (strings blank, numbers 0): Clear(0). Clear(1) sets every
  // field to its highest value, Clear(-1) to its lowest.
  void Clear(int how = 0);

  // Positioning. After any Set, Next() reads the first entry at or after the position
  // and Previous() the last entry at or before it.
  // Start (and end) of the file in record-number order: Next reads the first record,
  // Previous the last.
  Status SetFile();
  // Start (and end) of a key's order.
  Status Set(Key key);
  // At the buffer's key value: Next reads the first entry not less than it, Previous the
  // last entry not greater than it.
  Status SetAt(Key key);
  // Exactly at one entry: the buffer's key value and record number. Where no entry has
  // exactly that value and number, at the next entry in key order.
  Status SetAt(Key key, RecNo recno);
  // Just after (before) one entry, the buffer's key value and record number, whether or
  // not that entry is still there: after SetAfter, Next reads the first entry strictly
  // after it and Previous the last entry not after it; after SetBefore, Previous reads
  // the last entry strictly before it and Next the first entry not before it.
  Status SetAfter(Key key, RecNo recno);
  Status SetBefore(Key key, RecNo recno);
  // Reads now, for idle time, the entries that a SetAfter(key, recno) made next would
  // find (forward), or a SetBefore (backward), so that the reads following it are
  // served from memory while the file stays unchanged. Changes nothing else: buffer,
  // position, current record and last error stay; a failure is left for the reads that
  // follow to meet. What was read ahead is kept until the next positioning.
  void ReadAheadFrom(Key key, RecNo recno, bool forward);
  // The same for the entries that Next (forward) or Previous would find after Set(key)
  // (`at_value` false) or SetAt(key) with the buffer's value (true): the first or last
  // page of a list, read ahead while the user has not asked for it.
  void ReadAheadAt(Key key, bool at_value, bool forward);

  // Read the following or preceding record, with its memo, into the buffer. After a
  // read, the read record is the current record.
  Status Next();
  Status Previous();
  // Next() for a lookup that wants the one entry after the position and not those
  // following it (the first video of a tape): where nothing is read ahead already, it
  // reads that entry alone instead of a page of them. A Next() after it reads ahead as
  // always.
  Status NextAlone();
  // Steps one entry back without reading: the next Next() returns the current record
  // again.
  Status SkipBack();
  // True when Next() (Previous()) would find no further entry; true for an empty file.
  // Never true because of an error: a file that is closed or fails to read gives false,
  // with the error as the last error, and the Next() (Previous()) that follows fails.
  bool Eof();
  bool Bof();

  // Reads the record whose key equals the buffer's key value (kRecordNotFound if none); of several,
  // the one with the lowest record number. Gets leave the position of Next and Previous
  // where it was.
  Status Get(Key key);
  // Reads the record with this record number (kRecordNotFound if none). 0 reads nothing and leaves
  // no record current (done before an add).
  Status Get(RecNo recno);
  // Reads each of these records that is there, in no set order, as Get(recno) would,
  // calling `each` with it current; stops at the first failure, its own or that of
  // `each`. Fewer round trips than a Get each, on an engine that has them.
  Status GetEach(const std::vector<RecNo>& ids, const std::function<Status()>& each);
  // Record number of the current record, 0 if none.
  RecNo Pointer() const;
  // For a caller whose buffer already holds record `recno` as read since the file was
  // last written (by any station): makes it the current record, as the Get that read
  // it did, without reading it again. With a hold pending it is read (held) by number.
  Status AdoptRead(RecNo recno);

  // Between BeginRun and EndRun (a page of a list), the read-ahead is checked against
  // other stations' writes once in each direction instead of at every read: the run's
  // reads see the file as it was at its first read, apart from this station's own
  // writes, which end what was read ahead as always. A run that `renew`s (a walk over
  // the whole file) starts again each time that has passed, so a write shows in it at
  // most that much late. Runs nest; the outermost one's `renew` holds. Prefer ReadRun.
  void BeginRun(std::chrono::steady_clock::duration renew = {});
  void EndRun();

  // Writes the buffer as a new record (it becomes the current record), rewrites the
  // current record, or removes it. All keys and the memo follow. kDuplicateKey when a unique key
  // would repeat a value. A Put or Delete ends this station's hold on the record. A
  // write that fails leaves the file as it was.
  Status Add();
  Status Put();
  Status Delete();

  // Whether the buffer's value of a unique key, when it differs from the current
  // record's own, belongs to another entry.
  bool Duplicate(Key key);

  // Searches, which leave the buffer, the position and the current record alone.
  // The word index (a file declared with words): the numbers, ascending, of the records
  // whose field `field` (its index among the file's fields, one of the word fields) has
  // the folded `words` (words.h) one right after another, the last one whole or, with
  // `prefix`, as the start of a word. kNoSuchKey on a file without a word index. With a
  // `limit`, at most that many (which ones when there are more is the engine's choice):
  // enough to tell a short list from a long one without reading the long one whole.
  Status WordIds(int field, const std::vector<std::string>& words, bool prefix,
                 std::vector<RecNo>* ids, std::size_t limit = 0);
  // The numbers, ascending, of the records that hold one of `values` in one of the
  // number fields `fields` (indexes among the file's fields); at most `limit` as above.
  Status ValueIds(const std::vector<int>& fields, const std::vector<int64_t>& values,
                  std::vector<RecNo>* ids, std::size_t limit = 0);

  // The next record read is held by this station. A held read of a record that another
  // station holds waits up to `seconds` (0: fails at once) and then fails with 43;
  // without a time it waits until the record is free. Past the collection's hold time
  // limit the other station's hold counts as abandoned and is broken.
  void Hold(std::optional<int> seconds = std::nullopt);
  // Frees this station's hold on the file.
  void Release();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// A run of reads (see DataFile::BeginRun) for the life of the object.
class ReadRun {
 public:
  explicit ReadRun(DataFile& file, std::chrono::steady_clock::duration renew = {}) : file_(file) {
    file_.BeginRun(renew);
  }
  ~ReadRun() { file_.EndRun(); }
  ReadRun(const ReadRun&) = delete;
  ReadRun& operator=(const ReadRun&) = delete;

 private:
  DataFile& file_;
};

// Opens the file shared, creating it when it is missing. Stations starting at the same
// moment meet here: one makes the file and holds it alone meanwhile, which the others
// see as the file missing (not yet on disk), in use (its lock taken), or already made
// (their own create came second). Those are tried again until the file opens or for as
// long as SQLite waits on another station's write; any other failure is final.
Status ShareOrCreate(DataFile& file);

// A record buffer and its file in one object: st.VID.TITLE is the buffer's field,
// st.VID.Next() the file's operation, st.VID.TITLE_KEY one of its keys.
template <typename Rec>
class File : public Rec, public DataFile {
 public:
  File(Collection& collection, const FileDef& def)
      : Rec(), DataFile(collection, def, static_cast<Rec*>(this)) {}
  // Made as one of a list of files (a station's Files): adds itself at the end of it.
  File(Collection& collection, const FileDef& def, std::vector<DataFile*>* list)
      : File(collection, def) {
    list->push_back(this);
  }
  Rec& Buffer() { return *this; }
  const Rec& Buffer() const { return *this; }
};

}  // namespace data

// The keyed-file layer: what is the same on every engine.
//
// The engine (engine.h) stores records and keys and answers scans along an order; this
// layer keeps the position of Next and Previous, the read-ahead, the rules of holds and
// the record buffer, and records every outcome as the collection's last error.
//
// Stepping reads a page of entries ahead and serves them while the file is unchanged:
// the engine tells cheaply whether another station has written meanwhile, so each step
// still sees every write another station has committed.

#include "data/keyed_file.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "data/collection.h"
#include "data/engine.h"
#include "data/journal.h"
#include "data/schema.h"

namespace data {

std::string ErrorText(int code) {
  switch (code) {
    case kOk:
      return {};
    case kFileNotFound:
      return "FILE NOT FOUND";
    case kRecordNotFound:
      return "RECORD NOT FOUND";
    case kDuplicateKey:
      return "CREATES DUPLICATE KEY";
    case kRecordHeld:
      return "RECORD IS ALREADY HELD";
    case kRebuildKeys:
      return "KEY FILE MUST BE REBUILT";
    case kNotDataFile:
      return "NOT A DATA FILE OF THIS PROGRAM";
    case kDamaged:
      return "DATA FILE IS DAMAGED";
    case kOtherOwner:
      return "FILE BELONGS TO ANOTHER OWNER";
    case kNotOpen:
      return "FILE IS NOT OPEN";
    case kIoError:
      return "DISK READ OR WRITE ERROR";
    case kDiskFull:
      return "DISK IS FULL";
    case kInUse:
      return "FILE IS IN USE BY ANOTHER STATION";
    case kNoCurrentRecord:
      return "NO CURRENT RECORD";
    case kPastEnd:
      return "READ PAST END OF FILE";
    case kBusy:
      return "FILE IS BUSY";
    case kAccessDenied:
      return "ACCESS DENIED";
    case kNewerFormat:
      return "FILE WAS MADE BY A NEWER VERSION";
    case kFileExists:
      return "FILE ALREADY EXISTS";
    case kNeedsExclusive:
      return "FILE MUST BE OPEN FOR EXCLUSIVE USE";
    case kNoSuchKey:
      return "NO SUCH KEY IN THIS FILE";
    case kBadOwnerSetting:
      return "OWNER IDENTIFIER SETTING IS INVALID";
    case kOutOfMemory:
      return "OUT OF MEMORY";
    case kIsDirectory:
      return "DATA FILE IS A DIRECTORY";
    case kSymlinkLoop:
      return "TOO MANY SYMBOLIC LINKS IN THE PATH";
    case kNameTooLong:
      return "FILE NAME IS TOO LONG";
    case kNotADirectory:
      return "A PART OF THE PATH IS NOT A DIRECTORY";
    case kLockIsDirectory:
      return "LOCK FILE TAPEDEX.LCK IS A DIRECTORY";
    case kLockFileError:
      return "LOCK FILE TAPEDEX.LCK CANNOT BE USED";
    case kConnectionLost:
      return "CONNECTION TO THE SERVER WAS LOST";
    case kCannotConnect:
      return "CANNOT CONNECT TO THE SERVER";
    case kDamagedKeys:
      return "DATA FILE IS DAMAGED IN ITS KEYS";
    case kReadOnly:
      return "READ-ONLY COLLECTION";
    default:
      return "DATA FILE ERROR";
  }
}

int CodeOfErrno(int err) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    case EISDIR:
      return kIsDirectory;
    case ELOOP:
      return kSymlinkLoop;
    case ENAMETOOLONG:
      return kNameTooLong;
    case ENOTDIR:
      return kNotADirectory;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kIoError;
  }
}

namespace {

constexpr auto kHoldPoll = std::chrono::milliseconds(25);
constexpr int64_t kMinId = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxId = std::numeric_limits<int64_t>::max();
// Entries read in one scan while stepping: a page of a browse. They are used only while
// no other station has written meanwhile.
constexpr std::size_t kReadAhead = 20;
constexpr auto kTrustChanges = std::chrono::milliseconds(100);

// A hold's token: random, never 0 (the value of holds taken before tokens existed).
int64_t RandomToken() {
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    r = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
        0x9E3779B97F4A7C15ull;
  }
  r &= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return r == 0 ? 1 : static_cast<int64_t>(r);
}

// Holder, time taken and token.
using HoldIdentity = std::tuple<int64_t, int64_t, int64_t>;

}  // namespace

class DataFile::Impl {
 public:
  enum class Pos {
    kEdge,     // start and end of the order
    kAtValue,  // Next: first entry >= value; Previous: last entry <= value
    kAtEntry,  // on the first entry >= (value, number), from either side
    kOn,       // just read (value, number): Next and Previous move past it
    kAfter,    // between (value, number) and the entry after it
    kBefore,   // between the entry before (value, number) and it
  };
  Impl(Collection& collection, const FileDef& def, void* buffer)
      : col_(collection),
        def_(def),
        buf_(static_cast<char*>(buffer)),
        engine_(MakeEngine(collection, def, buf_)) {}
  ~Impl() { Close(); }

  // --- open and close ---

  Status Open(bool exclusive) {
    Close();
    if (!col_.OwnerUsable()) return Err(kBadOwnerSetting);
    // Writes to several files that a process killed half way left unfinished are
    // undone before any of them is read.
    Status s = SettleJournal(col_);
    if (s.ok()) s = engine_->Open(exclusive);
    if (s.ok() && !engine_->KeysOk() && !exclusive) {
      s = Err(engine_->KeysDamaged() ? kDamagedKeys : kRebuildKeys);
    }
    if (!s.ok()) {
      Close();
      return s;
    }
    exclusive_ = exclusive;
    col_.Register(owner_);
    registered_ = true;
    return {};
  }

  Status Create() {
    Close();
    if (!col_.OwnerUsable()) return Err(kBadOwnerSetting);
    return engine_->Create();
  }

  Status RemoveFile() { return engine_->Remove(); }

  void Close() {
    if (engine_->IsOpen()) {
      if (holding_) DropHolds();
      engine_->Close();
    }
    if (registered_) col_.Unregister(owner_);
    registered_ = false;
    exclusive_ = false;
    batch_ = false;
    holding_ = false;
    hold_pending_ = false;
    current_ = 0;
    pos_ = Pos::kEdge;
    order_ = -1;
    Invalidate();
    count_.valid = false;
    DropPrefetch();
  }

  bool IsOpen() const { return engine_->IsOpen(); }
  void SetOwner(DataFile* owner) { owner_ = owner; }

  // --- whole-file operations ---

  Status BeginBatch(bool defer_keys) {
    if (!IsOpen()) return Err(kNotOpen);
    if (!exclusive_) return Err(kNeedsExclusive);
    if (batch_) return {};
    Status s = engine_->BeginBatch(defer_keys);
    if (!s.ok()) return Failed(s);
    batch_ = true;
    return s;
  }

  Status Done(Status s);

  Status EndBatch(const std::function<void(int)>& progress) {
    if (!batch_) return {};
    batch_ = false;
    Status s = engine_->EndBatch(progress);
    return s.ok() ? s : Failed(s);
  }

  Status Build(const std::function<void(int)>& progress) {
    if (!IsOpen()) return Err(kNotOpen);
    if (!exclusive_) return Err(kNeedsExclusive);
    Status s = engine_->Build(progress);
    if (!s.ok()) return s;
    AfterWrite();
    return {};
  }

  Status Empty() {
    if (!IsOpen()) return Err(kNotOpen);
    Status s = engine_->Empty();
    if (!s.ok()) return Failed(s);
    current_ = 0;
    holding_ = false;
    AfterWrite();
    return {};
  }

  Status QuickCheck() {
    if (!IsOpen()) return Err(kNotOpen);
    return engine_->QuickCheck();
  }

  Status CheckIntegrity() {
    if (!IsOpen()) return Err(kNotOpen);
    Status s = engine_->CheckIntegrity();
    if (!s.ok()) return s;
    // A file opened for exclusive use opens with keys missing or stale; that is not sound.
    return engine_->KeysOk() ? Status{} : Err(kRebuildKeys);
  }

  int64_t Records() {
    if (!IsOpen()) return 0;
    int64_t n = 0;
    return engine_->Count(&n).ok() ? n : 0;
  }

  // Kept while the write counters stand still, and trusted for as long as the
  // read-ahead is.
  int64_t RecentRecords() {
    if (!IsOpen()) return 0;
    const auto now = std::chrono::steady_clock::now();
    const bool fresh = now - count_.verified < kTrustChanges;
    const std::optional<uint64_t> changes =
        engine_->CheapChanges(fresh ? count_.changes : std::nullopt);
    if (count_.valid && changes && changes == count_.changes && fresh) {
      return count_.n;
    }
    int64_t n = 0;
    const bool ok = engine_->Count(&n).ok();
    count_ = {ok && !batch_, ok ? n : 0, changes, now, engine_->VersionOfLastRead()};
    return count_.n;
  }

  // --- the buffer ---

  void Clear(int how) {
    for (const FieldDef& f : def_.fields) {
      char* p = buf_ + f.offset;
      switch (f.type) {
        case FieldType::kString:
          std::memset(p, how == 0 ? ' ' : how > 0 ? 0xFF : 0x00, f.width);
          break;
        case FieldType::kByte:
          *reinterpret_cast<uint8_t*>(p) = how > 0 ? 0xFF : 0;
          break;
        case FieldType::kShort: {
          int16_t v = how == 0 ? 0 : how > 0 ? INT16_MAX : INT16_MIN;
          std::memcpy(p, &v, sizeof v);
          break;
        }
        case FieldType::kLong: {
          int32_t v = how == 0 ? 0 : how > 0 ? INT32_MAX : INT32_MIN;
          std::memcpy(p, &v, sizeof v);
          break;
        }
      }
    }
  }

  // --- positioning ---

  Status SetFile() {
    if (!IsOpen()) return Err(kNotOpen);
    order_ = -1;
    pos_ = Pos::kEdge;
    Invalidate();
    return {};
  }

  Status Set(Key key, Pos pos, RecNo recno) {
    if (!IsOpen()) return Err(kNotOpen);
    if (key.index < 0 || key.index >= static_cast<int>(def_.keys.size())) return Err(kNoSuchKey);
    // Just after the entry last read, the entries read ahead past it still follow the
    // position (and just before it, those behind it): a list that scrolls one line at a
    // time goes on from its read-ahead.
    const bool after_read = (pos == Pos::kAfter || pos == Pos::kBefore) &&
                            (pos_ == Pos::kOn || pos_ == pos) && SameEntry(key.index, recno);
    Prefetch* prefetched = nullptr;
    for (Prefetch& p : prefetch_) {
      if (p.run.valid && p.pos == pos && p.order == key.index && p.id == recno &&
          (pos == Pos::kEdge || SameKey(key.index, p.rec))) {
        prefetched = &p;
      }
    }
    order_ = key.index;
    pos_ = pos;
    if (pos != Pos::kEdge) {
      pos_rec_.assign(buf_, buf_ + def_.record_size);
      pos_id_ = recno;
    }
    if (after_read) {
      (pos == Pos::kAfter ? behind_ : ahead_).valid = false;
      checked_ = false;
    } else {
      Invalidate();
    }
    if (prefetched) {
      (prefetched->forward ? ahead_ : behind_) = std::move(prefetched->run);
      checked_ = false;
    }
    DropPrefetch();
    return {};
  }

  void ReadAheadFrom(Key key, RecNo recno, bool forward) {
    ReadAhead(forward ? 0 : 1, key, forward ? Pos::kAfter : Pos::kBefore, recno, forward);
  }

  void ReadAheadAt(Key key, bool at_value, bool forward) {
    ReadAhead(forward ? 2 : 3, key, at_value ? Pos::kAtValue : Pos::kEdge, 0, forward);
  }

  // Reads into prefetch `slot` what Next (forward) or Previous would find once the
  // position is (key, pos, recno) with the buffer's value.
  void ReadAhead(std::size_t slot, Key key, Pos pos, RecNo recno, bool forward) {
    if (!IsOpen() || key.index < 0 || key.index >= static_cast<int>(def_.keys.size())) return;
    auto& p = prefetch_[slot];
    p.forward = forward;
    p.pos = pos;
    p.order = key.index;
    p.id = recno;
    p.rec.assign(buf_, buf_ + def_.record_size);
    p.run.changes = engine_->CheapChanges(std::nullopt);
    p.run.verified = std::chrono::steady_clock::now();
    p.run.run_serial = 0;
    const bool before = !engine_->VersionOfLastRead();
    if (before) p.run.version = engine_->Version();
    const int64_t id = pos == Pos::kAtValue ? (forward ? kMinId : kMaxId) : recno;
    const Status s = Scan(
        {key.index, forward, pos == Pos::kEdge, pos == Pos::kAtValue, p.rec.data(), id}, &p.run);
    if (!before) p.run.version = engine_->VersionOfLastRead().value_or(-2);
    p.run.valid = s.ok();
    if (s.ok()) Vouch(p.run.version, p.run.verified);
  }

  // A read that finds the file as it was when it was counted vouches for the count.
  void Vouch(int64_t version, std::chrono::steady_clock::time_point when) {
    if (count_.valid && count_.version == version) count_.verified = when;
  }

  void DropPrefetch() {
    for (Prefetch& p : prefetch_) p.run.valid = false;
  }

  // Whether the buffer's value of the key is the one in `rec`.
  bool SameKey(int key_index, const std::vector<char>& rec) const {
    if (rec.size() != def_.record_size) return false;
    for (int c : def_.keys[key_index].components) {
      const FieldDef& f = def_.fields[c];
      if (std::memcmp(buf_ + f.offset, rec.data() + f.offset, f.width) != 0) return false;
    }
    return true;
  }

  // Whether the buffer's value of the key and `recno` are those of the position.
  bool SameEntry(int key_index, RecNo recno) const {
    return order_ == key_index && pos_id_ == recno && SameKey(key_index, pos_rec_);
  }

  Status SkipBack() {
    if (!IsOpen()) return Err(kNotOpen);
    if (pos_ == Pos::kOn) pos_ = Pos::kAtEntry;
    Invalidate();
    return {};
  }

  // --- reading ---

  // Step(true) that reads no entries ahead of the one it reads, where none are ready.
  Status StepAlone() {
    scan_limit_ = 1;
    Status s = Step(true);
    scan_limit_ = kReadAhead;
    return s;
  }

  // Reads the entry after (forward) or before the position into the buffer.
  Status Step(bool forward) {
    if (!IsOpen()) return Err(kNotOpen);
    Status s = Ensure(forward);
    checked_ = false;
    if (!s.ok()) return s;
    Run& run = forward ? ahead_ : behind_;
    (forward ? behind_ : ahead_).valid = false;
    if (run.entries.empty()) {
      hold_pending_ = false;
      return Err(kPastEnd);
    }
    Entry found = std::move(run.entries.front());
    run.entries.pop_front();
    if (hold_pending_) {
      run.valid = false;
      s = HeldRead(found.id, &found.rec);
      if (!s.ok()) return s;
    }
    std::memcpy(buf_, found.rec.data(), def_.record_size);
    current_ = static_cast<RecNo>(found.id);
    ++reads_;
    pos_ = Pos::kOn;
    pos_rec_ = std::move(found.rec);
    pos_id_ = found.id;
    return {};
  }

  // Only the end of the data is an edge: a file that is closed or fails to read is not,
  // so that the read which follows reports the error instead of a walk taking it for
  // the end.
  bool AtEdge(bool forward) {
    if (!IsOpen()) {
      col_.SetLastError(Err(kNotOpen));
      return false;
    }
    Status s = Ensure(forward);
    if (!s.ok()) {
      col_.SetLastError(s);
      return false;
    }
    return (forward ? ahead_ : behind_).entries.empty();
  }

  // Makes the read-ahead of one direction current: kept while the file is unchanged
  // (checked once per call pair: an Eof() and the Next() right after it), else read anew.
  //
  // The engine's cheap count of our stations' writes is enough while it stands still;
  // writes from outside are caught by the engine's version of the file, which may cost a
  // transaction or a round trip and is asked at least every kTrustChanges.
  Status Ensure(bool forward) {
    Run& run = forward ? ahead_ : behind_;
    const bool usable = run.valid && (!run.entries.empty() || run.complete);
    // The call just before has checked the counter, or this run of reads has: reading it
    // again is the one cost of a step served from the read-ahead.
    if (usable && (checked_ || (run_depth_ > 0 && run.run_serial == RunSerial()))) return {};
    const auto now = std::chrono::steady_clock::now();
    const bool fresh = now - run.verified < kTrustChanges;
    const std::optional<uint64_t> changes =
        engine_->CheapChanges(fresh ? run.changes : std::nullopt);
    if (usable) {
      // Trusted on the counter alone for kTrustChanges from the last look at the version.
      const bool counted = changes && changes == run.changes && fresh;
      if (counted || engine_->Version() == run.version) {
        if (!counted) {
          run.changes = changes;
          run.verified = now;
          // The file as it was read ahead is the file as it was counted, if it was then.
          Vouch(run.version, now);
        }
        Checked(run, true);
        return {};
      }
    }
    run.changes = changes;
    run.verified = now;
    // The version of the very read that fills the run, where the engine knows it; else
    // one asked before it, so that a write in between shows as a change.
    const bool before = !engine_->VersionOfLastRead();
    if (before) run.version = engine_->Version();
    Status s = Look(forward, &run);
    if (!before) run.version = engine_->VersionOfLastRead().value_or(-2);
    run.valid = s.ok();
    if (s.ok()) Vouch(run.version, now);
    Checked(run, s.ok());
    return s;
  }

  Status GetByKey(Key key) {
    if (!IsOpen()) return Err(kNotOpen);
    if (key.index < 0 || key.index >= static_cast<int>(def_.keys.size())) return Err(kNoSuchKey);
    Invalidate();
    Entry found;
    bool any = false;
    Status s = engine_->FindEqual(key.index, buf_, &found, &any);
    if (!s.ok()) return s;
    if (!any) {
      hold_pending_ = false;
      return Err(kRecordNotFound);
    }
    return Deliver(found);
  }

  Status GetById(RecNo recno) {
    if (!IsOpen()) return Err(kNotOpen);
    Invalidate();
    if (recno == 0) {
      current_ = 0;
      hold_pending_ = false;
      return {};
    }
    Entry found;
    bool any = false;
    Status s = engine_->ReadId(recno, &found, &any);
    if (!s.ok()) return s;
    if (!any) {
      hold_pending_ = false;
      return Err(kRecordNotFound);
    }
    return Deliver(found);
  }

  Status GetEach(const std::vector<RecNo>& ids, const std::function<Status()>& each) {
    if (!IsOpen()) return Err(kNotOpen);
    constexpr std::size_t kTogether = 1000;
    std::vector<Entry> found;
    for (std::size_t from = 0; from < ids.size(); from += kTogether) {
      const std::vector<int64_t> some(
          ids.begin() + static_cast<std::ptrdiff_t>(from),
          ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + kTogether)));
      Invalidate();
      Status s = engine_->ReadIds(some, &found);
      for (std::size_t i = 0; s.ok() && i < found.size(); ++i) {
        s = Deliver(found[i]);
        if (s.ok()) s = each();
      }
      if (!s.ok()) return s;
    }
    return {};
  }

  RecNo Pointer() const { return current_; }

  Status AdoptRead(RecNo recno) {
    if (!IsOpen()) return Err(kNotOpen);
    if (hold_pending_) return GetById(recno);
    Invalidate();
    current_ = recno;
    return {};
  }

  void BeginRun(std::chrono::steady_clock::duration renew) {
    if (run_depth_++ == 0) {
      ++run_serial_;
      run_renew_ = renew;
      run_began_ = renew.count() > 0 ? std::chrono::steady_clock::now()
                                     : std::chrono::steady_clock::time_point();
    }
  }
  // The serial of the run in progress; a run that renews itself takes a new one once its
  // time is up, so that its next read checks the read-ahead again.
  uint64_t RunSerial() {
    if (run_renew_.count() > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now - run_began_ >= run_renew_) {
        ++run_serial_;
        run_began_ = now;
      }
    }
    return run_serial_;
  }
  void EndRun() {
    if (run_depth_ > 0) --run_depth_;
  }

  // --- writing ---

  Status Add() {
    if (!IsOpen()) return Err(kNotOpen);
    int64_t id = 0;
    Status s = engine_->Insert(buf_, &id);
    if (!s.ok()) return Failed(s);
    current_ = static_cast<RecNo>(id);
    AfterWrite();
    return {};
  }

  Status AddAt(RecNo recno) {
    if (!IsOpen()) return Err(kNotOpen);
    Status s = engine_->InsertAt(buf_, recno);
    if (!s.ok()) return Failed(s);
    current_ = recno;
    AfterWrite();
    return {};
  }

  RecNo HighestRecNo() {
    int64_t id = 0;
    if (!IsOpen() || !engine_->HighestNumber(&id).ok()) return 0;
    return static_cast<RecNo>(id);
  }

  Status ReserveRecNos(RecNo recno) {
    if (!IsOpen()) return Err(kNotOpen);
    Status s = engine_->ReserveNumbers(recno);
    return s.ok() ? s : Failed(s);
  }

  Status Put() {
    if (!IsOpen()) return Err(kNotOpen);
    if (current_ == 0) return Err(kNoCurrentRecord);
    bool dropped = false;
    Status s = engine_->Update(current_, buf_, engine_->Station(), &dropped);
    return AfterWriteCurrent(s, dropped);
  }

  Status Delete() {
    if (!IsOpen()) return Err(kNotOpen);
    if (current_ == 0) return Err(kNoCurrentRecord);
    bool dropped = false;
    Status s = engine_->Delete(current_, engine_->Station(), &dropped);
    s = AfterWriteCurrent(s, dropped);
    if (s.ok()) current_ = 0;
    return s;
  }

  bool Duplicate(Key key) {
    if (!IsOpen() || key.index < 0 || key.index >= static_cast<int>(def_.keys.size())) {
      return false;
    }
    if (!def_.keys[key.index].unique) return false;
    return engine_->Duplicate(key.index, buf_, current_);
  }

  Status WordIds(int field, const std::vector<std::string>& words, bool prefix,
                 std::vector<RecNo>* ids, std::size_t limit) {
    ids->clear();
    if (!IsOpen()) return Err(kNotOpen);
    if (std::find(def_.word_fields.begin(), def_.word_fields.end(), field) ==
        def_.word_fields.end()) {
      return Err(kNoSuchKey);
    }
    std::vector<int64_t> found;
    Status s = engine_->WordIds(field, words, prefix, limit, &found);
    ids->assign(found.begin(), found.end());
    return s;
  }

  Status ValueIds(const std::vector<int>& fields, const std::vector<int64_t>& values,
                  std::vector<RecNo>* ids, std::size_t limit) {
    ids->clear();
    if (!IsOpen()) return Err(kNotOpen);
    for (int f : fields) {
      if (f < 0 || f >= static_cast<int>(def_.fields.size()) ||
          def_.fields[f].type == FieldType::kString) {
        return Err(kNoSuchKey);
      }
    }
    std::vector<int64_t> found;
    Status s = engine_->ValueIds(fields, values, limit, &found);
    ids->assign(found.begin(), found.end());
    return s;
  }

  // --- holds ---

  void Hold(std::optional<int> seconds) {
    hold_pending_ = true;
    hold_seconds_ = seconds;
  }

  void Release() {
    hold_pending_ = false;
    if (IsOpen() && holding_) DropHolds();
  }

 private:
  friend class DataFile;

  // The entries that follow the position in one direction, read ahead.
  struct Run {
    bool valid = false;
    bool complete = false;            // nothing lies beyond `entries`
    int64_t version = 0;              // the engine's version of the file when they were read
    std::optional<uint64_t> changes;  // the engine's cheap count of writes, then
    std::chrono::steady_clock::time_point verified;
    uint64_t run_serial = 0;  // the run of reads that checked it (0: none)
    std::deque<Entry> entries;
  };

  // Marks the read-ahead of one direction found current (or not) by this call, and by
  // the run of reads going on.
  void Checked(Run& run, bool ok) {
    checked_ = ok;
    run.run_serial = ok && run_depth_ > 0 ? run_serial_ : 0;
  }

  // Entries read ahead for a position not yet taken (ReadAheadFrom).
  struct Prefetch {
    bool forward = true;
    Pos pos = Pos::kAfter;  // kAfter, kBefore, kAtValue or kEdge
    int order = -1;
    int64_t id = 0;
    std::vector<char> rec;
    Run run;
  };

  // The record count, and what the write counters were when it was taken.
  struct KeptCount {
    bool valid = false;
    int64_t n = 0;
    std::optional<uint64_t> changes;
    std::chrono::steady_clock::time_point verified;
    std::optional<int64_t> version;  // the engine's version of the count's read
  };

  Status Scan(const Range& range, Run* out) {
    std::vector<Entry> got;
    Status s = engine_->Scan(range, scan_limit_, &got);
    out->entries.assign(std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
    out->complete = got.size() < scan_limit_;
    return s;
  }

  // The entries after (value, id) in the order, from it when `inclusive`.
  Status Forward(const char* rec, int64_t id, bool inclusive, Run* out) {
    return Scan({order_, true, false, inclusive, rec, id}, out);
  }
  Status Backward(const char* rec, int64_t id, bool inclusive, Run* out) {
    return Scan({order_, false, false, inclusive, rec, id}, out);
  }

  // Finds the entries that Next (forward) or Previous would read from the position.
  Status Look(bool forward, Run* out) {
    const char* rec = pos_rec_.data();
    switch (pos_) {
      case Pos::kEdge:
        return Scan({order_, forward, true, false, nullptr, 0}, out);
      case Pos::kAtValue:
        return forward ? Forward(rec, kMinId, true, out) : Backward(rec, kMaxId, true, out);
      case Pos::kAtEntry: {
        if (forward) return Forward(rec, pos_id_, true, out);
        // Previous reads the entry the position stands on, then those before it.
        std::vector<Entry> on;
        Status s = engine_->Scan({order_, true, false, true, rec, pos_id_}, 1, &on);
        if (!s.ok()) return s;
        if (on.empty()) return Backward(rec, pos_id_, true, out);
        out->entries.clear();
        out->entries.push_back(std::move(on.front()));
        out->complete = false;
        return {};
      }
      case Pos::kOn:
        return forward ? Forward(rec, pos_id_, false, out) : Backward(rec, pos_id_, false, out);
      case Pos::kAfter:
        return forward ? Forward(rec, pos_id_, false, out) : Backward(rec, pos_id_, true, out);
      case Pos::kBefore:
        return forward ? Forward(rec, pos_id_, true, out) : Backward(rec, pos_id_, false, out);
    }
    return {};
  }

  Status Deliver(Entry& found) {
    if (hold_pending_) {
      Status s = HeldRead(found.id, &found.rec);
      if (!s.ok()) return s;
    }
    std::memcpy(buf_, found.rec.data(), def_.record_size);
    current_ = static_cast<RecNo>(found.id);
    ++reads_;
    return {};
  }

  void Invalidate() {
    ahead_.valid = false;
    behind_.valid = false;
    checked_ = false;
  }

  void AfterWrite() {
    engine_->NoteChange();
    Invalidate();
    count_.valid = false;
    DropPrefetch();
  }

  // A write the engine undid: a batch ends with it, and a hold the undone transaction
  // dropped is back, so Release and Close look for it.
  Status Failed(const Status& s) {
    batch_ = false;
    holding_ = true;
    Invalidate();
    count_.valid = false;
    DropPrefetch();
    return s;
  }

  Status AfterWriteCurrent(const Status& s, bool dropped) {
    if (!s.ok()) return Failed(s);
    if (dropped) holding_ = false;
    AfterWrite();
    return {};
  }

  // --- holds ---

  // Takes this station's hold on record `id` and reads it afresh into *rec, waiting on
  // another live station's hold as Hold() asked, and breaking it once the collection's
  // hold time limit has passed.
  Status HeldRead(int64_t id, std::vector<char>* rec) {
    hold_pending_ = false;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const int64_t station = engine_->Station();
    // The hold time limit runs from when this station first met the present hold: a
    // hold that another waiting station has just broken and taken over is a new one,
    // and breaking it at once would let both stations believe they hold the record.
    auto met = start;
    // A hold is known by its holder, the time it was taken and its random token: a
    // station that lets go and takes the record again within one second makes a new
    // hold, which must not inherit the time already waited on the old one.
    HoldIdentity seen{0, 0, 0};
    bool roomy_retry_done = false;
    for (;;) {
      HoldIdentity hold{0, 0, 0};
      Status s = engine_->HoldLook(id, &std::get<0>(hold), &std::get<1>(hold), &std::get<2>(hold));
      if (!s.ok()) return Failed(s);
      const int64_t holder = std::get<0>(hold);
      if (holder != 0 && holder != station && engine_->StationAlive(holder)) {
        const auto now = Clock::now();
        if (hold != seen) {
          seen = hold;
          met = now;
        }
        const double waited = std::chrono::duration<double>(now - start).count();
        const double held_against_us = std::chrono::duration<double>(now - met).count();
        int limit = col_.HoldLimit();
        if (limit == 0 || held_against_us < limit) {
          engine_->HoldWait();
          if (hold_seconds_ && waited >= *hold_seconds_) return Err(kRecordHeld);
          std::this_thread::sleep_for(kHoldPoll);
          continue;
        }
        // Waited past the limit: the other station's hold counts as abandoned.
      }
      Entry fresh;
      s = engine_->HoldTake(id, station, RandomToken(), &fresh);
      if (s.code == kDiskFull && !roomy_retry_done && engine_->FreeRoom()) {
        roomy_retry_done = true;
        continue;
      }
      if (!s.ok()) return Failed(s);
      holding_ = true;
      *rec = std::move(fresh.rec);
      return {};
    }
  }

  // A drop that fails is tried again by the next Release or Close.
  void DropHolds() {
    holding_ = !WithRoom([&] { return engine_->DropHolds(engine_->Station()); }).ok();
  }

 public:
  // Runs a write; one that meets a full disk is tried once more after the engine has
  // given back what room it can (the records may well fit where its log did not). Not
  // inside a batch: the failure has undone the batch, which the one write cannot stand
  // for.
  template <typename Write>
  Status WithRoom(Write write) {
    const bool in_batch = batch_;
    Status s = write();
    if (s.code == kDiskFull && !in_batch && engine_->FreeRoom()) s = write();
    return s;
  }

 private:
  Collection& col_;
  const FileDef& def_;
  char* buf_;
  std::unique_ptr<Engine> engine_;
  DataFile* owner_ = nullptr;
  bool exclusive_ = false;
  bool registered_ = false;
  bool batch_ = false;

  RecNo current_ = 0;
  int order_ = -1;  // key index, -1 for record-number order
  Pos pos_ = Pos::kEdge;
  std::vector<char> pos_rec_;
  int64_t pos_id_ = 0;
  Run ahead_, behind_;
  bool checked_ = false;  // the read-ahead was found current by the call just before
  int run_depth_ = 0;     // runs of reads begun and not ended
  uint64_t run_serial_ = 0;
  std::chrono::steady_clock::duration run_renew_{};  // of the outermost run; 0: never
  std::chrono::steady_clock::time_point run_began_;
  KeptCount count_;
  // After the last row and before the first (ReadAheadFrom); from a bound forward and
  // backward (ReadAheadAt).
  std::array<Prefetch, 4> prefetch_;

  bool hold_pending_ = false;
  std::optional<int> hold_seconds_;
  bool holding_ = false;

  int64_t reads_ = 0;
  std::size_t scan_limit_ = kReadAhead;  // entries a read ahead asks for
};

// --- DataFile: records the outcome of each operation as the collection's last error ---

// Every operation but Eof and Bof ends the trust in a read-ahead checked just before it.
Status DataFile::Impl::Done(Status s) {
  checked_ = false;
  col_.SetLastError(s);
  return s;
}

DataFile::DataFile(Collection& collection, const FileDef& def, void* buffer)
    : impl_(std::make_unique<Impl>(collection, def, buffer)) {
  impl_->SetOwner(this);
}

DataFile::~DataFile() = default;

const FileDef& DataFile::Def() const { return impl_->def_; }
bool DataFile::IsOpen() const { return impl_->IsOpen(); }
void* DataFile::RecordBuffer() { return impl_->buf_; }

Status DataFile::Share() { return impl_->Done(impl_->Open(false)); }
Status DataFile::OpenExclusive() { return impl_->Done(impl_->Open(true)); }
Status DataFile::Create() { return impl_->Done(impl_->Create()); }
Status DataFile::Remove() {
  impl_->Close();
  return impl_->Done(impl_->RemoveFile());
}
void DataFile::Close() { impl_->Close(); }
Status DataFile::Build(const std::function<void(int)>& progress) {
  return impl_->Done(impl_->WithRoom([&] { return impl_->Build(progress); }));
}
Status DataFile::Empty() {
  return impl_->Done(impl_->WithRoom([&] { return impl_->Empty(); }));
}
Status DataFile::BeginBatch(bool defer_keys) { return impl_->Done(impl_->BeginBatch(defer_keys)); }
Status DataFile::EndBatch(const std::function<void(int)>& progress) {
  return impl_->Done(impl_->EndBatch(progress));
}
Status DataFile::AddAt(RecNo recno) {
  return impl_->Done(impl_->WithRoom([&] { return impl_->AddAt(recno); }));
}
RecNo DataFile::HighestRecNo() { return impl_->HighestRecNo(); }
Status DataFile::ReserveRecNos(RecNo recno) { return impl_->Done(impl_->ReserveRecNos(recno)); }
Status DataFile::CheckIntegrity() { return impl_->Done(impl_->CheckIntegrity()); }
Status DataFile::QuickCheck() { return impl_->Done(impl_->QuickCheck()); }

int64_t DataFile::Records() const { return impl_->Records(); }
int64_t DataFile::Records(Key) const { return impl_->Records(); }
int64_t DataFile::RecentRecords() const { return impl_->RecentRecords(); }
int64_t DataFile::reads() const { return impl_->reads_; }

void DataFile::Clear(int how) { impl_->Clear(how); }

Status DataFile::SetFile() { return impl_->Done(impl_->SetFile()); }
Status DataFile::Set(Key key) { return impl_->Done(impl_->Set(key, Impl::Pos::kEdge, 0)); }
Status DataFile::SetAt(Key key) { return impl_->Done(impl_->Set(key, Impl::Pos::kAtValue, 0)); }
Status DataFile::SetAt(Key key, RecNo recno) {
  return impl_->Done(impl_->Set(key, Impl::Pos::kAtEntry, recno));
}
Status DataFile::SetAfter(Key key, RecNo recno) {
  return impl_->Done(impl_->Set(key, Impl::Pos::kAfter, recno));
}
Status DataFile::SetBefore(Key key, RecNo recno) {
  return impl_->Done(impl_->Set(key, Impl::Pos::kBefore, recno));
}
void DataFile::ReadAheadFrom(Key key, RecNo recno, bool forward) {
  impl_->ReadAheadFrom(key, recno, forward);
}
void DataFile::ReadAheadAt(Key key, bool at_value, bool forward) {
  impl_->ReadAheadAt(key, at_value, forward);
}

Status DataFile::Next() { return impl_->Done(impl_->Step(true)); }
Status DataFile::NextAlone() { return impl_->Done(impl_->StepAlone()); }
Status DataFile::Previous() { return impl_->Done(impl_->Step(false)); }
Status DataFile::SkipBack() { return impl_->Done(impl_->SkipBack()); }
bool DataFile::Eof() { return impl_->AtEdge(true); }
bool DataFile::Bof() { return impl_->AtEdge(false); }

Status DataFile::WordIds(int field, const std::vector<std::string>& words, bool prefix,
                         std::vector<RecNo>* ids, std::size_t limit) {
  return impl_->Done(impl_->WordIds(field, words, prefix, ids, limit));
}
Status DataFile::ValueIds(const std::vector<int>& fields, const std::vector<int64_t>& values,
                          std::vector<RecNo>* ids, std::size_t limit) {
  return impl_->Done(impl_->ValueIds(fields, values, ids, limit));
}

Status DataFile::GetEach(const std::vector<RecNo>& ids, const std::function<Status()>& each) {
  return impl_->Done(impl_->GetEach(ids, each));
}
Status DataFile::Get(Key key) { return impl_->Done(impl_->GetByKey(key)); }
Status DataFile::Get(RecNo recno) { return impl_->Done(impl_->GetById(recno)); }
RecNo DataFile::Pointer() const { return impl_->Pointer(); }
Status DataFile::AdoptRead(RecNo recno) { return impl_->Done(impl_->AdoptRead(recno)); }
void DataFile::BeginRun(std::chrono::steady_clock::duration renew) { impl_->BeginRun(renew); }
void DataFile::EndRun() { impl_->EndRun(); }

Status DataFile::Add() {
  return impl_->Done(impl_->WithRoom([&] { return impl_->Add(); }));
}
Status DataFile::Put() {
  return impl_->Done(impl_->WithRoom([&] { return impl_->Put(); }));
}
Status DataFile::Delete() {
  return impl_->Done(impl_->WithRoom([&] { return impl_->Delete(); }));
}
bool DataFile::Duplicate(Key key) { return impl_->Duplicate(key); }

void DataFile::Hold(std::optional<int> seconds) { impl_->Hold(seconds); }
void DataFile::Release() { impl_->Release(); }

Status ShareOrCreate(DataFile& file) {
  constexpr auto kPatience = std::chrono::seconds(10);
  constexpr auto kPause = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    Status status = file.Share();
    if (status.code == kFileNotFound) {
      status = file.Create();
      if (status.ok()) status = file.Share();
    }
    const bool someone_else = status.code == kInUse || status.code == kFileExists;
    if (!someone_else || std::chrono::steady_clock::now() > deadline) return status;
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace data

// The keyed-file layer over SQLite.
//
// Each data file is one SQLite database in WAL mode: a table named after the file with
// one column per field and the record number as an AUTOINCREMENT primary key (so a
// number is never given out twice), one index per key with text columns under our
// case-folding comparison, a one-row table with the number of records that triggers on
// the records table keep right (whoever writes, the sqlite3 tool included), a table of
// holds, and a table of facts about the file (what it is, the owner proof, the version
// of what Build makes). Open and exclusive use are marked by OFD locks on one byte per
// file of the collection's lock file; holds are rows whose station is alive while its
// byte in that lock file is locked.
//
// Every read is a fresh statement that is reset at once, so no statement keeps a
// snapshot open. Stepping reads a page of entries ahead and serves them while the file
// is unchanged: the stations count their writes in the lock file's shared memory, so
// each step still sees every write another station has committed.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "data/collation.h"
#include "data/collection.h"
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

constexpr const char* kMagic = "TAPEDEX";
constexpr int kFormatVersion = 1;
// What Build makes from the records, beside the text form of the keys (kKeyVersion): 2
// added the record count kept by triggers. Files of another version must be rebuilt.
constexpr int kDerivedVersion = 2;
constexpr int kBusyTimeoutMs = 10000;
// The write-ahead log is folded into the file once it holds this many pages, and cut back
// to this size when it starts again: one add of a video writes some 30 to 60 pages of
// keys, so the log stays at a few adds instead of SQLite's 1,000 pages (4 MB), which a
// nearly full disk could not take even when it has room for the records themselves.
constexpr int kWalPages = 64;
constexpr int kWalBytes = 256 * 1024;
constexpr int kSortThreads = 4;
constexpr auto kHoldPoll = std::chrono::milliseconds(25);
constexpr int64_t kMinId = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxId = std::numeric_limits<int64_t>::max();
// Entries read in one statement while stepping: a page of a browse. They are used only
// while no other station has written meanwhile.
constexpr std::size_t kReadAhead = 20;
// Made on first use, never at start: a station may open files from a static initializer
// of another file.
const std::string& Limit() {
  static const std::string limit = std::to_string(kReadAhead);
  return limit;
}
constexpr auto kTrustChanges = std::chrono::milliseconds(100);

Status Err(int code) { return {code, ErrorText(code)}; }

int CodeOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kOk;
    case SQLITE_CONSTRAINT:
      return (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
                 ? kDuplicateKey
                 : kDataFileError;
    case SQLITE_NOTADB:
      return kNotDataFile;
    case SQLITE_CORRUPT:
      return kDamaged;
    case SQLITE_FULL:
      return kDiskFull;
    case SQLITE_IOERR:
      return kIoError;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return kAccessDenied;
    case SQLITE_NOMEM:
      return kOutOfMemory;
    default:
      return kDataFileError;
  }
}

std::string Quote(const std::string& name) { return "\"" + name + "\""; }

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

// Holds tables made before holds had tokens get the column at their first open.
constexpr const char* kHoldTokenColumn = "token INTEGER NOT NULL DEFAULT 0";

// Holder, time taken and token.
using HoldIdentity = std::tuple<int64_t, int64_t, int64_t>;

int CollationCallback(void*, int a_len, const void* a, int b_len, const void* b) {
  return CompareStoredText(a, a_len, b, b_len);
}

// The SQL that makes the file's table and one key's index. Open compares the stored
// text of the indexes with these, so a dropped or altered key is noticed.
std::string TableSql(const FileDef& def) {
  std::string sql =
      "CREATE TABLE " + Quote(def.label) + "(\"RECNO\" INTEGER PRIMARY KEY AUTOINCREMENT";
  for (const FieldDef& f : def.fields) {
    sql += ", " + Quote(f.name);
    if (f.type != FieldType::kString) {
      sql += " INTEGER NOT NULL DEFAULT 0";
    } else if (f.memo) {
      sql += " TEXT NOT NULL DEFAULT ''";
    } else {
      sql += std::string(" TEXT COLLATE ") + kCollationName + " NOT NULL DEFAULT ''";
    }
  }
  return sql + ")";
}

// The stored value of the "keys" fact: both versions, so a change of either asks for a
// rebuild.
std::string KeysVersion() {
  return std::to_string(kKeyVersion) + "." + std::to_string(kDerivedVersion);
}

constexpr const char* kCountTable = "tapedex_count";
constexpr const char* kCountTableSql = "CREATE TABLE tapedex_count(n INTEGER NOT NULL)";

// The triggers that keep the count: one for adds, one for deletes. Open compares their
// stored text with these, like the keys'.
struct CountTrigger {
  const char* name;
  const char* event;
  const char* change;
};
constexpr CountTrigger kCountTriggers[] = {{"tapedex_count_add", "INSERT", "n + 1"},
                                           {"tapedex_count_delete", "DELETE", "n - 1"}};

std::string TriggerSql(const FileDef& def, const CountTrigger& t) {
  return std::string("CREATE TRIGGER ") + t.name + " AFTER " + t.event + " ON " + Quote(def.label) +
         " BEGIN UPDATE tapedex_count SET n = " + t.change + "; END";
}

std::string IndexSql(const FileDef& def, const KeyDef& key) {
  std::string sql = key.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += Quote(key.name) + " ON " + Quote(def.label) + "(";
  for (std::size_t i = 0; i < key.components.size(); ++i) {
    if (i) sql += ", ";
    sql += Quote(def.fields[key.components[i]].name);
  }
  return sql + ")";
}

// Statements every file has; the key statements follow them, kKeyStatements per key.
enum Stmt {
  kSelectId,  // the record with a number
  kInsert,
  kInsertId,  // with the record number given
  kUpdate,
  kDeleteId,
  kFileFirst,
  kFileLast,
  kFileGt,
  kFileGe,
  kFileLt,
  kFileLe,
  kHoldOf,  // the holder of a record
  kHoldTake,
  kHoldDropMine,  // every hold of this station
  kHoldDropOne,   // this station's hold on one record
  kDataVersion,
  kCount,     // by walking the records
  kCountRow,  // as kept in the file
  kBegin,
  kCommit,
  kRollback,
  kFileStatements
};
enum KeyStmt {
  kKeyFirst,
  kKeyLast,
  kEqGt,  // same value, higher record number
  kEqGe,
  kEqLt,
  kEqLe,
  kValGt,  // a higher value
  kValLt,
  kDup,  // another record with this value
  // One statement for a step: the same value with a further number, else the next value.
  kFwdExcl,
  kFwdIncl,
  kBackExcl,
  kBackIncl,
  kKeyStatements
};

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
      : col_(collection), def_(def), buf_(static_cast<char*>(buffer)) {}
  ~Impl() { Close(); }

  // --- open and close ---

  Status Open(bool exclusive) {
    Close();
    if (!col_.OwnerUsable()) return Err(kBadOwnerSetting);
    Status s = CheckPath();
    if (s.ok()) s = LockFile(exclusive ? F_WRLCK : F_RDLCK);
    if (s.ok()) s = Connect(SQLITE_OPEN_READWRITE);
    if (s.ok()) s = CheckFile();
    if (s.ok() && !keys_ok_ && !exclusive) s = Err(kRebuildKeys);
    if (!s.ok()) {
      Close();
      return s;
    }
    exclusive_ = exclusive;
    col_.Register(owner_);
    registered_ = true;
    Status station_error;
    station_ = col_.Station(&station_error);
    if (station_ == 0) {
      Close();
      return station_error;
    }
    return {};
  }

  Status Create() {
    Close();
    if (!col_.OwnerUsable()) return Err(kBadOwnerSetting);
    Status s = CheckPath();
    if (s.code == kFileNotFound) s = {};
    if (s.ok()) s = LockFile(F_WRLCK);
    if (s.ok()) s = Connect(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (s.ok()) s = MakeSchema();
    Close();
    return s;
  }

  void Close() {
    if (db_ != nullptr) {
      if (holding_) DropHolds();
      for (sqlite3_stmt*& st : stmts_) {
        if (st) sqlite3_finalize(st);
        st = nullptr;
      }
      sqlite3_close_v2(db_);
      db_ = nullptr;
    }
    if (lock_fd_ >= 0) {
      ::close(lock_fd_);  // drops the OFD lock with it
      lock_fd_ = -1;
    }
    if (registered_) col_.Unregister(owner_);
    registered_ = false;
    exclusive_ = false;
    keys_ok_ = true;
    stale_keys_.clear();
    count_ok_ = true;
    batch_ = false;
    keys_deferred_ = false;
    holding_ = false;
    hold_pending_ = false;
    current_ = 0;
    pos_ = Pos::kEdge;
    order_ = -1;
    Invalidate();
  }

  bool IsOpen() const { return db_ != nullptr; }
  bool exclusive() const { return exclusive_; }
  void SetOwner(DataFile* owner) { owner_ = owner; }

  // --- whole-file operations ---

  Status BeginBatch(bool defer_keys) {
    if (!IsOpen()) return Err(kNotOpen);
    if (!exclusive_) return Err(kNeedsExclusive);
    if (batch_) return {};
    // A bulk load touches pages of every key at random: keep them in memory (1 GB at
    // most) until the file is closed, rather than spilling and reading them back.
    Status s = Exec("PRAGMA cache_size=-1048576");
    if (s.ok()) s = Begin();
    if (!s.ok()) return s;
    batch_ = true;
    if (defer_keys) {
      for (const KeyDef& key : def_.keys) {
        if (s.ok()) s = Exec("DROP INDEX IF EXISTS " + Quote(key.name));
      }
      if (!s.ok()) return Abort(s);
      keys_deferred_ = true;
    }
    return s;
  }

  Status Done(Status s);

  Status EndBatch(const std::function<void(int)>& progress) {
    if (!batch_) return {};
    Status s;
    const bool remake_keys = keys_deferred_;
    if (remake_keys) {
      std::vector<std::size_t> keys(def_.keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = i;
      int64_t rows = 0;
      if (progress) Count(kCount, &rows);
      s = MakeKeys(keys, rows, progress);
    }
    batch_ = false;
    keys_deferred_ = false;
    if (s.ok()) s = Commit();
    if (!s.ok()) return Abort(s);
    if (remake_keys) ResetStatements();
    return {};
  }

  Status Build(const std::function<void(int)>& progress) {
    if (!IsOpen()) return Err(kNotOpen);
    if (!exclusive_) return Err(kNeedsExclusive);
    // What the open found missing or altered, or everything when it found nothing.
    std::vector<std::size_t> keys = stale_keys_;
    const bool all = keys_ok_;
    if (all) {
      keys.clear();
      for (std::size_t i = 0; i < def_.keys.size(); ++i) keys.push_back(i);
    }
    Status s = Exec("BEGIN IMMEDIATE");
    if (!s.ok()) return s;
    int64_t rows = 0;
    if (progress) Count(count_ok_ ? kCountRow : kCount, &rows);
    s = MakeKeys(keys, rows, progress);
    if (all || !count_ok_) {
      if (s.ok()) s = DropCount();
      if (s.ok()) s = Exec(kCountTableSql);
      if (s.ok()) {
        s = Exec("INSERT INTO tapedex_count(n) SELECT count(*) FROM " + Quote(def_.label));
      }
      if (s.ok()) s = MakeCountTriggers();
    }
    if (s.ok()) s = SetMeta("keys", KeysVersion());
    if (s.ok()) s = Exec("COMMIT");
    if (!s.ok()) {
      Exec("ROLLBACK");
      return s;
    }
    stale_keys_.clear();
    count_ok_ = true;
    keys_ok_ = true;
    ResetStatements();
    AfterWrite();
    return {};
  }

  // Makes the keys (by index) from the `rows` records, each dropped first if it is there,
  // inside the caller's transaction.
  Status MakeKeys(const std::vector<std::size_t>& keys, int64_t rows,
                  const std::function<void(int)>& progress) {
    BuildProgress meter{progress, keys.size(), rows};
    if (progress) sqlite3_progress_handler(db_, BuildProgress::kEvery, BuildProgress::Step, &meter);
    // Sorting is most of the work: let SQLite's sorter use helper threads.
    Status s = Exec("PRAGMA threads=" + std::to_string(kSortThreads));
    for (std::size_t i : keys) {
      const KeyDef& key = def_.keys[i];
      meter.StartKey(key.components.size());
      if (s.ok()) s = Exec("DROP INDEX IF EXISTS " + Quote(key.name));
      if (s.ok()) s = Exec(IndexSql(def_, key));
      meter.EndKey();
    }
    if (progress) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return s;
  }

  Status Empty() {
    if (!IsOpen()) return Err(kNotOpen);
    // Without its triggers the delete clears the table at once instead of row by row;
    // they come back in the same transaction, so no other station sees the file without.
    Status s = Begin();
    if (s.ok()) s = DropCountTriggers();
    if (s.ok()) s = Exec("DELETE FROM " + Quote(def_.label));
    if (s.ok()) s = Exec("DELETE FROM tapedex_holds");
    if (s.ok() && keys_ok_) s = Exec("UPDATE tapedex_count SET n = 0");
    if (s.ok() && keys_ok_) s = MakeCountTriggers();
    if (s.ok()) s = Commit();
    if (!s.ok()) return Abort(s);
    current_ = 0;
    holding_ = false;
    AfterWrite();
    return {};
  }

  Status CheckIntegrity() {
    if (!IsOpen()) return Err(kNotOpen);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &st, nullptr);
    if (rc != SQLITE_OK) return FromRc(rc);
    bool ok = false;
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      ok = text && std::strcmp(text, "ok") == 0 && sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return FromRc(rc);
    if (!ok) return Err(kDamaged);
    // The kept count against the records (a REPLACE through the sqlite3 tool, say, deletes
    // without firing the trigger).
    if (keys_ok_) {
      int64_t kept = -1, walked = -2;
      Status s = Count(kCountRow, &kept);
      if (s.ok()) s = Count(kCount, &walked);
      if (!s.ok()) return s;
      if (kept != walked) return Err(kDamaged);
    }
    // A file opened for exclusive use opens with keys missing or stale; that is not sound.
    return keys_ok_ ? Status{} : Err(kRebuildKeys);
  }

  int64_t Records() {
    if (!IsOpen()) return 0;
    // Until Build has made the kept count right (the file is open for exclusive use to
    // rebuild it), the records are walked.
    int64_t n = 0;
    return Count(keys_ok_ ? kCountRow : kCount, &n).ok() ? n : 0;
  }

  // Runs one of the count statements.
  Status Count(int which, int64_t* n) {
    sqlite3_stmt* st = Prepared(which);
    if (!st) return LastDbError();
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) *n = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Status{} : FromRc(rc);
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
    return {};
  }

  // Whether the buffer's value of the key and `recno` are those of the position.
  bool SameEntry(int key_index, RecNo recno) const {
    if (order_ != key_index || pos_id_ != recno || pos_rec_.size() != def_.record_size) {
      return false;
    }
    for (int c : def_.keys[key_index].components) {
      const FieldDef& f = def_.fields[c];
      if (std::memcmp(buf_ + f.offset, pos_rec_.data() + f.offset, f.width) != 0) return false;
    }
    return true;
  }

  Status SkipBack() {
    if (!IsOpen()) return Err(kNotOpen);
    if (pos_ == Pos::kOn) pos_ = Pos::kAtEntry;
    Invalidate();
    return {};
  }

  // --- reading ---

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
    Peek found = std::move(run.entries.front());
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
  // Our stations count their writes in shared memory, so an unchanged count is enough;
  // writes from outside (the sqlite3 tool) are caught by SQLite's own data version, which
  // costs a transaction and is asked at least every kTrustChanges.
  Status Ensure(bool forward) {
    Run& run = forward ? ahead_ : behind_;
    const bool usable = run.valid && (!run.entries.empty() || run.complete);
    // The call just before has checked the counter: reading it again is the one cost of
    // a step served from the read-ahead.
    if (usable && checked_) return {};
    const auto now = std::chrono::steady_clock::now();
    const std::optional<uint64_t> changes = col_.Changes(def_.slot);
    if (usable) {
      if (changes && changes == run.changes && now - run.verified < kTrustChanges) {
        checked_ = true;
        return {};
      }
      if (DataVersion() == run.version) {
        run.changes = changes;
        run.verified = now;
        checked_ = true;
        return {};
      }
    }
    run.changes = changes;
    run.verified = now;
    run.version = DataVersion();
    Status s = Look(forward, &run);
    run.valid = s.ok();
    checked_ = s.ok();
    return s;
  }

  int64_t DataVersion() {
    sqlite3_stmt* st = Prepared(kDataVersion);
    if (!st) return -1;
    int64_t version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_reset(st);
    return version;
  }

  Status GetByKey(Key key) {
    if (!IsOpen()) return Err(kNotOpen);
    if (key.index < 0 || key.index >= static_cast<int>(def_.keys.size())) return Err(kNoSuchKey);
    Invalidate();
    Peek found;
    Status s = KeyQuery(key.index, kEqGe, buf_, kMinId, &found);
    if (!s.ok()) return s;
    if (!found.found) {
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
    Peek found;
    Status s = ReadId(recno, &found);
    if (!s.ok()) return s;
    if (!found.found) {
      hold_pending_ = false;
      return Err(kRecordNotFound);
    }
    return Deliver(found);
  }

  RecNo Pointer() const { return current_; }

  // --- writing ---

  Status Add(RecNo recno = 0) {
    if (!IsOpen()) return Err(kNotOpen);
    sqlite3_stmt* st = Prepared(recno ? kInsertId : kInsert);
    if (!st) return LastDbError();
    Status s = Begin();
    if (!s.ok()) return s;
    if (recno) sqlite3_bind_int64(st, 1, recno);
    BindFields(st, buf_, recno ? 2 : 1);
    s = StepDone(st);
    if (s.ok()) {
      int64_t id = sqlite3_last_insert_rowid(db_);
      s = Commit();
      if (s.ok()) current_ = static_cast<RecNo>(id);
    }
    if (!s.ok()) return Abort(s);
    AfterWrite();
    return {};
  }

  Status Put() {
    return WriteCurrent(kUpdate, [&](sqlite3_stmt* st) {
      int n = BindFields(st, buf_, 1);
      sqlite3_bind_int64(st, n, current_);
    });
  }

  Status Delete() {
    Status s =
        WriteCurrent(kDeleteId, [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, current_); });
    if (s.ok()) current_ = 0;
    return s;
  }

  // Rewrites or removes the current record with statement `which` (its values bound by
  // `bind`) in one transaction that also ends this station's hold on the record.
  template <typename Bind>
  Status WriteCurrent(int which, Bind bind) {
    if (!IsOpen()) return Err(kNotOpen);
    if (current_ == 0) return Err(kNoCurrentRecord);
    sqlite3_stmt* st = Prepared(which);
    if (!st) return LastDbError();
    Status s = Begin();
    if (!s.ok()) return s;
    bind(st);
    s = StepDone(st);
    if (s.ok() && sqlite3_changes(db_) == 0) s = Err(kRecordNotFound);
    if (s.ok()) s = DropHoldOn(current_);
    if (s.ok()) s = Commit();
    if (!s.ok()) return Abort(s);
    AfterWrite();
    return {};
  }

  bool Duplicate(Key key) {
    if (!IsOpen() || key.index < 0 || key.index >= static_cast<int>(def_.keys.size())) {
      return false;
    }
    if (!def_.keys[key.index].unique) return false;
    sqlite3_stmt* st = KeyPrepared(key.index, kDup);
    if (!st) return false;
    int n = BindKey(st, key.index, buf_);
    sqlite3_bind_int64(st, n, current_);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_reset(st);
    return found;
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

  // The share of a Build done, told to its caller in whole percent as it changes. SQLite
  // reports every kEvery steps of its program; making a key takes about 8 steps per
  // record and one more per key part (the sort itself is not counted, so the share
  // stops short of 100 until the key is made).
  struct BuildProgress {
    static constexpr int kEvery = 4096;
    const std::function<void(int)>& tell;
    std::size_t keys;
    int64_t rows = 0;
    std::size_t done = 0;
    double steps = 0, expected = 1;
    int shown = -1;

    void StartKey(std::size_t parts) {
      steps = 0;
      expected = std::max<double>(1, static_cast<double>(rows) * (8 + parts));
    }
    void EndKey() {
      ++done;
      Show(0);
    }
    void Show(double within) {
      if (!tell || keys == 0) return;
      const int percent =
          static_cast<int>(100 * (static_cast<double>(done) + std::min(within, 0.99)) / keys);
      if (percent != shown) tell(shown = percent);
    }
    static int Step(void* self) {
      auto* m = static_cast<BuildProgress*>(self);
      m->steps += kEvery;
      m->Show(m->steps / m->expected);
      return 0;
    }
  };

  struct Peek {
    bool valid = false;
    bool found = false;
    int64_t id = 0;
    std::vector<char> rec;
  };
  // The entries that follow the position in one direction, read ahead.
  struct Run {
    bool valid = false;
    bool complete = false;            // nothing lies beyond `entries`
    int64_t version = 0;              // the file's data version when they were read
    std::optional<uint64_t> changes;  // the collection's count of writes to the file, then
    std::chrono::steady_clock::time_point verified;
    std::deque<Peek> entries;
  };

  // --- connection ---

  Status LockFile(short type) {
    Status error;
    if (col_.Station(&error) == 0) return error;
    lock_fd_ = ::open(col_.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd_ < 0) return Err(Collection::LockErrorCode(errno));
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = def_.slot;
    fl.l_len = 1;
    if (::fcntl(lock_fd_, F_OFD_SETLK, &fl) != 0) {
      return Err(errno == EAGAIN || errno == EACCES ? kInUse : kIoError);
    }
    return {};
  }

  Status Connect(int flags) {
    const char* vfs = col_.Vfs().empty() ? nullptr : col_.Vfs().c_str();
    int rc = sqlite3_open_v2(col_.PathOf(def_).c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) return FromRc(rc);
    sqlite3_extended_result_codes(db_, 1);
    // Before SQLite itself reads anything, which would take a damaged header for a file
    // of another kind.
    if (!(flags & SQLITE_OPEN_CREATE)) {
      Status pages = CheckPages();
      if (!pages.ok()) return pages;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    rc = sqlite3_create_collation_v2(db_, kCollationName, SQLITE_UTF8, nullptr, CollationCallback,
                                     nullptr);
    if (rc != SQLITE_OK) return FromRc(rc);
    stmts_.assign(kFileStatements + kKeyStatements * def_.keys.size(), nullptr);
    // Reads through a mapping of the file instead of copying each page in.
    Status s = Exec("PRAGMA mmap_size=" + std::to_string(int64_t{4} << 30));
    if (s.ok()) s = Exec("PRAGMA wal_autocheckpoint=" + std::to_string(kWalPages));
    if (s.ok()) s = Exec("PRAGMA journal_size_limit=" + std::to_string(kWalBytes));
    return s.ok() ? Exec("PRAGMA synchronous=FULL") : s;
  }

  // What the path of the file is, before SQLite sees it: 2 when there is nothing, a
  // directory or a path the system refuses (a symbolic link loop, a name too long) by
  // name, anything but a plain file as not ours.
  Status CheckPath() {
    struct stat st;
    if (::stat(col_.PathOf(def_).c_str(), &st) != 0) return Err(CodeOfErrno(errno));
    if (S_ISDIR(st.st_mode)) return Err(kIsDirectory);
    if (!S_ISREG(st.st_mode)) return Err(kNotDataFile);
    return {};
  }

  // The cheap checks of the file's pages at every open, before anything is read from
  // it: its header, and its size against its page size and the page count the header
  // gives (a file cut short reads as zeros, which SQLite would take silently).
  Status CheckPages() {
    const std::string path = col_.PathOf(def_).string();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Err(CodeOfErrno(errno));
    if (st.st_size == 0) return {};  // made, never written: CheckFile tells
    // Read through SQLite's own descriptor: closing one of ours would drop its locks.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr) {
      return Err(kDataFileError);
    }
    unsigned char h[100] = {};
    const int want = st.st_size < 100 ? static_cast<int>(st.st_size) : 100;
    const int rc = file->pMethods->xRead(file, h, want, 0);
    if (rc != SQLITE_OK) return FromRc(rc);
    static constexpr char kSqliteMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
    if (std::memcmp(h, kSqliteMagic, want < 16 ? want : 16) != 0) return Err(kNotDataFile);
    if (want < 100) return Err(kDamaged);
    auto be32 = [&](int at) {
      return uint32_t{h[at]} << 24 | uint32_t{h[at + 1]} << 16 | uint32_t{h[at + 2]} << 8 |
             h[at + 3];
    };
    uint32_t page = uint32_t{h[16]} << 8 | h[17];
    if (page == 1) page = 65536;
    if (page < 512 || (page & (page - 1)) != 0) return Err(kDamaged);
    if (h[21] != 64 || h[22] != 32 || h[23] != 32) return Err(kDamaged);
    if (st.st_size % page != 0) return Err(kDamaged);
    // The page count of the header is good while its change counter matches the one it
    // was written with. Fewer pages on disk are damage unless a log holds the rest.
    const uint64_t pages = be32(28);
    if (be32(24) == be32(92) && pages > static_cast<uint64_t>(st.st_size) / page) {
      struct stat wal;
      const bool log = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 32;
      if (!log) return Err(kDamaged);
    }
    return {};
  }

  // The cheap checks of every open: that the file is one of ours, of this kind and
  // owner, and that its keys are all there and of the current version.
  Status CheckFile() {
    std::map<std::string, std::string> meta;
    Status s = Query("SELECT name, value FROM tapedex_meta",
                     [&](sqlite3_stmt* st) { meta[Text(st, 0)] = Text(st, 1); });
    if (s.code == kDataFileError) {
      // No facts table: an empty database (a create that never finished) counts as no
      // file at all, anything else is not ours.
      int64_t objects = -1;
      Status c = Query("SELECT count(*) FROM sqlite_schema",
                       [&](sqlite3_stmt* st) { objects = sqlite3_column_int64(st, 0); });
      if (!c.ok()) return c;
      return Err(objects == 0 ? kFileNotFound : kNotDataFile);
    }
    if (!s.ok()) return s;
    if (meta["magic"] != kMagic || meta["file"] != def_.label) return Err(kNotDataFile);
    const std::string& format_text = meta["format"];
    int format = 0;
    const char* format_end = format_text.data() + format_text.size();
    if (format_text.empty() ||
        std::from_chars(format_text.data(), format_end, format).ptr != format_end) {
      return Err(kDamaged);
    }
    if (format > kFormatVersion) return Err(kNewerFormat);
    const Collection::OwnerMatch owner =
        col_.MatchOwner({meta["owner_salt"], meta["owner_kdf"], meta["owner_proof"]});
    if (owner == Collection::OwnerMatch::kNo) return Err(kOtherOwner);
    if (owner == Collection::OwnerMatch::kPrevious) RenewOwnerProof();
    s = AddHoldTokens();
    if (!s.ok()) return s;
    // The keys, the count table and its triggers, by name with their stored text.
    std::map<std::string, std::string> made;
    s = Query("SELECT name, sql FROM sqlite_schema WHERE tbl_name IN ('" + def_.label + "', '" +
                  kCountTable + "') AND type IN ('index', 'table', 'trigger')",
              [&](sqlite3_stmt* st) { made[Text(st, 0)] = Text(st, 1); });
    if (!s.ok()) return s;
    auto is = [&](const std::string& name, const std::string& sql) {
      auto it = made.find(name);
      return it != made.end() && it->second == sql;
    };
    // Another version of what Build makes: all of it again.
    const bool version_ok = meta["keys"] == KeysVersion();
    stale_keys_.clear();
    for (std::size_t i = 0; i < def_.keys.size(); ++i) {
      if (!version_ok || !is(def_.keys[i].name, IndexSql(def_, def_.keys[i]))) {
        stale_keys_.push_back(i);
      }
    }
    count_ok_ = version_ok && is(kCountTable, kCountTableSql);
    for (const CountTrigger& t : kCountTriggers) {
      count_ok_ = count_ok_ && is(t.name, TriggerSql(def_, t));
    }
    if (count_ok_) {
      int64_t rows = 0;
      s = Query("SELECT count(*) FROM tapedex_count",
                [&](sqlite3_stmt* st) { rows = sqlite3_column_int64(st, 0); });
      if (!s.ok()) return s;
      count_ok_ = rows == 1;
    }
    keys_ok_ = stale_keys_.empty() && count_ok_;
    return {};
  }

  // Gives the holds table of a file made before holds had tokens its token column. Two
  // stations may meet here: the one that loses the race finds the column made.
  Status AddHoldTokens() {
    auto has_tokens = [&](bool* has) {
      return Query("SELECT count(*) FROM pragma_table_info('tapedex_holds') WHERE name = 'token'",
                   [&](sqlite3_stmt* st) { *has = sqlite3_column_int64(st, 0) > 0; });
    };
    bool has = false;
    Status s = has_tokens(&has);
    if (!s.ok() || has) return s;
    s = Exec(std::string("ALTER TABLE tapedex_holds ADD COLUMN ") + kHoldTokenColumn);
    if (s.ok()) return s;
    Status again = has_tokens(&has);
    return again.ok() && has ? again : s;
  }

  // Gives a file proved the previous way the current proof. A file that cannot be
  // written now (read-only, busy) keeps the old one and is renewed at a later open.
  void RenewOwnerProof() {
    const Collection::OwnerFacts facts = col_.NewOwnerFacts();
    if (facts.proof.empty() || !Exec("BEGIN IMMEDIATE").ok()) return;
    Status s = SetMeta("owner_salt", facts.salt);
    if (s.ok()) s = SetMeta("owner_kdf", facts.kdf_salt);
    if (s.ok()) s = SetMeta("owner_proof", facts.proof);
    if (s.ok()) s = Exec("COMMIT");
    if (!s.ok()) Exec("ROLLBACK");
  }

  Status MakeCountTriggers() {
    Status s;
    for (const CountTrigger& t : kCountTriggers) {
      if (s.ok()) s = Exec(TriggerSql(def_, t));
    }
    return s;
  }

  Status DropCountTriggers() {
    Status s;
    for (const CountTrigger& t : kCountTriggers) {
      if (s.ok()) s = Exec(std::string("DROP TRIGGER IF EXISTS ") + t.name);
    }
    return s;
  }

  Status DropCount() {
    Status s = DropCountTriggers();
    return s.ok() ? Exec("DROP TABLE IF EXISTS tapedex_count") : s;
  }

  Status MakeSchema() {
    Status s = Exec("PRAGMA journal_mode=WAL");
    if (s.ok()) s = Exec("BEGIN IMMEDIATE");
    if (!s.ok()) return s;
    int64_t objects = -1;
    s = Query("SELECT count(*) FROM sqlite_schema",
              [&](sqlite3_stmt* st) { objects = sqlite3_column_int64(st, 0); });
    if (s.ok() && objects != 0) s = Err(kFileExists);
    if (s.ok()) s = Exec(TableSql(def_));
    for (const KeyDef& key : def_.keys) {
      if (s.ok()) s = Exec(IndexSql(def_, key));
    }
    if (s.ok()) s = Exec(kCountTableSql);
    if (s.ok()) s = Exec("INSERT INTO tapedex_count(n) VALUES(0)");
    if (s.ok()) s = MakeCountTriggers();
    if (s.ok()) {
      s = Exec(
          "CREATE TABLE tapedex_holds(recno INTEGER PRIMARY KEY, station INTEGER NOT NULL, "
          "taken INTEGER NOT NULL, " +
          std::string(kHoldTokenColumn) + ")");
    }
    if (s.ok()) s = Exec("CREATE TABLE tapedex_meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)");
    const Collection::OwnerFacts owner = col_.NewOwnerFacts();
    if (s.ok() && owner.proof.empty()) s = Err(kBadOwnerSetting);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"magic", kMagic},
             {"file", def_.label},
             {"format", std::to_string(kFormatVersion)},
             {"keys", KeysVersion()},
             {"owner_salt", owner.salt},
             {"owner_kdf", owner.kdf_salt},
             {"owner_proof", owner.proof}}) {
      if (s.ok()) s = SetMeta(name, value);
    }
    if (s.ok()) s = Exec("COMMIT");
    if (!s.ok()) Exec("ROLLBACK");
    return s;
  }

  // --- statements ---

  std::string Columns() const {
    std::string cols = "\"RECNO\"";
    for (const FieldDef& f : def_.fields) cols += ", " + Quote(f.name);
    return cols;
  }

  std::string FileSql(int which) const {
    const std::string table = Quote(def_.label);
    const std::string select = "SELECT " + Columns() + " FROM " + table;
    switch (which) {
      case kSelectId:
        return select + " WHERE \"RECNO\" = ?1";
      case kInsert: {
        std::string names, params;
        for (std::size_t i = 0; i < def_.fields.size(); ++i) {
          names += (i ? ", " : "") + Quote(def_.fields[i].name);
          params += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        return "INSERT INTO " + table + "(" + names + ") VALUES(" + params + ")";
      }
      case kInsertId: {
        std::string names = "\"RECNO\"", params = "?1";
        for (std::size_t i = 0; i < def_.fields.size(); ++i) {
          names += ", " + Quote(def_.fields[i].name);
          params += ", ?" + std::to_string(i + 2);
        }
        return "INSERT INTO " + table + "(" + names + ") VALUES(" + params + ")";
      }
      case kUpdate: {
        std::string sets;
        for (std::size_t i = 0; i < def_.fields.size(); ++i) {
          sets += (i ? ", " : "") + Quote(def_.fields[i].name) + " = ?" + std::to_string(i + 1);
        }
        return "UPDATE " + table + " SET " + sets + " WHERE \"RECNO\" = ?" +
               std::to_string(def_.fields.size() + 1);
      }
      case kDeleteId:
        return "DELETE FROM " + table + " WHERE \"RECNO\" = ?1";
      case kFileFirst:
        return select + " ORDER BY \"RECNO\" LIMIT " + Limit();
      case kFileLast:
        return select + " ORDER BY \"RECNO\" DESC LIMIT " + Limit();
      case kFileGt:
        return select + " WHERE \"RECNO\" > ?1 ORDER BY \"RECNO\" LIMIT " + Limit();
      case kFileGe:
        return select + " WHERE \"RECNO\" >= ?1 ORDER BY \"RECNO\" LIMIT " + Limit();
      case kFileLt:
        return select + " WHERE \"RECNO\" < ?1 ORDER BY \"RECNO\" DESC LIMIT " + Limit();
      case kFileLe:
        return select + " WHERE \"RECNO\" <= ?1 ORDER BY \"RECNO\" DESC LIMIT " + Limit();
      case kHoldOf:
        return "SELECT station, taken, token FROM tapedex_holds WHERE recno = ?1";
      case kHoldTake:
        return "INSERT OR REPLACE INTO tapedex_holds(recno, station, taken, token) "
               "VALUES(?1, ?2, ?3, ?4)";
      case kHoldDropMine:
        return "DELETE FROM tapedex_holds WHERE station = ?1";
      case kHoldDropOne:
        return "DELETE FROM tapedex_holds WHERE recno = ?1 AND station = ?2";
      case kDataVersion:
        return "PRAGMA data_version";
      case kCount:
        return "SELECT count(*) FROM " + table;
      case kCountRow:
        return "SELECT n FROM tapedex_count";
      case kBegin:
        return "BEGIN IMMEDIATE";
      case kCommit:
        return "COMMIT";
      case kRollback:
        return "ROLLBACK";
    }
    return {};
  }

  std::string KeySql(int key_index, int which) const {
    const KeyDef& key = def_.keys[key_index];
    const std::string select = "SELECT " + Columns() + " FROM " + Quote(def_.label);
    std::string list, params, eq, asc, desc;
    std::size_t k = key.components.size();
    for (std::size_t i = 0; i < k; ++i) {
      std::string col = Quote(def_.fields[key.components[i]].name);
      std::string param = "?" + std::to_string(i + 1);
      list += (i ? ", " : "") + col;
      params += (i ? ", " : "") + param;
      eq.append(i ? " AND " : "").append(col).append(" = ").append(param);
      asc += col + ", ";
      desc += col + " DESC, ";
    }
    std::string id = "?" + std::to_string(k + 1);
    std::string lhs = k == 1 ? list : "(" + list + ")";
    std::string rhs = k == 1 ? params : "(" + params + ")";
    const std::string up = " ORDER BY " + asc + "\"RECNO\" LIMIT " + Limit();
    const std::string down = " ORDER BY " + desc + "\"RECNO\" DESC LIMIT " + Limit();
    switch (which) {
      case kKeyFirst:
        return select + up;
      case kKeyLast:
        return select + down;
      case kEqGt:
        return select + " WHERE " + eq + " AND \"RECNO\" > " + id + " ORDER BY \"RECNO\" LIMIT " +
               Limit();
      case kEqGe:
        return select + " WHERE " + eq + " AND \"RECNO\" >= " + id + " ORDER BY \"RECNO\" LIMIT " +
               Limit();
      case kEqLt:
        return select + " WHERE " + eq + " AND \"RECNO\" < " + id +
               " ORDER BY \"RECNO\" DESC LIMIT " + Limit();
      case kEqLe:
        return select + " WHERE " + eq + " AND \"RECNO\" <= " + id +
               " ORDER BY \"RECNO\" DESC LIMIT " + Limit();
      case kValGt:
        return select + " WHERE " + lhs + " > " + rhs + up;
      case kValLt:
        return select + " WHERE " + lhs + " < " + rhs + down;
      case kFwdExcl:
      case kFwdIncl:
      case kBackExcl:
      case kBackIncl: {
        static constexpr int kParts[][2] = {
            {kEqGt, kValGt}, {kEqGe, kValGt}, {kEqLt, kValLt}, {kEqLe, kValLt}};
        const int* parts = kParts[which - kFwdExcl];
        return "SELECT * FROM (" + KeySql(key_index, parts[0]) + ") UNION ALL SELECT * FROM (" +
               KeySql(key_index, parts[1]) + ") LIMIT " + Limit();
      }
      case kDup:
        return "SELECT \"RECNO\" FROM " + Quote(def_.label) + " WHERE " + eq +
               " AND \"RECNO\" <> " + id + " LIMIT 1";
    }
    return {};
  }

  // The cached statement in `slot`, prepared from make_sql() on first use.
  template <typename MakeSql>
  sqlite3_stmt* PrepareAt(std::size_t slot, MakeSql make_sql) {
    sqlite3_stmt*& st = stmts_[slot];
    if (st == nullptr) {
      std::string sql = make_sql();
      if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
          SQLITE_OK) {
        sqlite3_finalize(st);
        st = nullptr;
      }
    }
    return st;
  }
  sqlite3_stmt* Prepared(int which) {
    return PrepareAt(which, [&] { return FileSql(which); });
  }
  sqlite3_stmt* KeyPrepared(int key_index, int which) {
    return PrepareAt(kFileStatements + key_index * kKeyStatements + which,
                     [&] { return KeySql(key_index, which); });
  }
  void ResetStatements() {
    for (sqlite3_stmt*& st : stmts_) {
      if (st) sqlite3_finalize(st);
      st = nullptr;
    }
  }

  // --- binding and reading ---

  void BindField(sqlite3_stmt* st, int param, const FieldDef& f, const char* rec) {
    const char* p = rec + f.offset;
    switch (f.type) {
      case FieldType::kByte:
        sqlite3_bind_int(st, param, *reinterpret_cast<const uint8_t*>(p));
        break;
      case FieldType::kShort: {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        sqlite3_bind_int(st, param, v);
        break;
      }
      case FieldType::kLong: {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        sqlite3_bind_int(st, param, v);
        break;
      }
      case FieldType::kString: {
        scratch_.clear();
        ToStoredText(std::string_view(p, f.width), &scratch_);
        sqlite3_bind_text(st, param, scratch_.data(), static_cast<int>(scratch_.size()),
                          SQLITE_TRANSIENT);
        break;
      }
    }
  }

  // Binds every field from `first` on; returns the next parameter number.
  int BindFields(sqlite3_stmt* st, const char* rec, int first) {
    int param = first;
    for (const FieldDef& f : def_.fields) BindField(st, param++, f, rec);
    return param;
  }

  int BindKey(sqlite3_stmt* st, int key_index, const char* rec) {
    int param = 1;
    for (int c : def_.keys[key_index].components) BindField(st, param++, def_.fields[c], rec);
    return param;
  }

  void ReadRow(sqlite3_stmt* st, Peek* out) {
    out->found = true;
    out->id = sqlite3_column_int64(st, 0);
    out->rec.assign(buf_, buf_ + def_.record_size);  // keeps any padding as it was
    char* rec = out->rec.data();
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
      const FieldDef& f = def_.fields[i];
      int col = static_cast<int>(i) + 1;
      char* p = rec + f.offset;
      switch (f.type) {
        case FieldType::kByte:
          *reinterpret_cast<uint8_t*>(p) = static_cast<uint8_t>(sqlite3_column_int(st, col));
          break;
        case FieldType::kShort: {
          auto v = static_cast<int16_t>(sqlite3_column_int(st, col));
          std::memcpy(p, &v, sizeof v);
          break;
        }
        case FieldType::kLong: {
          auto v = static_cast<int32_t>(sqlite3_column_int64(st, col));
          std::memcpy(p, &v, sizeof v);
          break;
        }
        case FieldType::kString:
          FromStoredText(sqlite3_column_text(st, col), sqlite3_column_bytes(st, col), p, f.width);
          break;
      }
    }
  }

  // Runs a statement that returns at most one record.
  Status RunOne(sqlite3_stmt* st, Peek* out) {
    out->found = false;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) ReadRow(st, out);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    out->valid = true;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Status{} : FromRc(rc);
  }

  // Runs a stepping statement: up to kReadAhead entries.
  Status RunMany(sqlite3_stmt* st, Run* out) {
    out->entries.clear();
    int rc = SQLITE_DONE;
    while (out->entries.size() < kReadAhead && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      out->entries.emplace_back();
      ReadRow(st, &out->entries.back());
    }
    out->complete = out->entries.size() < kReadAhead;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Status{} : FromRc(rc);
  }

  sqlite3_stmt* BindKeyQuery(int key_index, int which, const char* rec, int64_t id) {
    sqlite3_stmt* st = KeyPrepared(key_index, which);
    if (st && which != kKeyFirst && which != kKeyLast) {
      int n = BindKey(st, key_index, rec);
      if (which != kValGt && which != kValLt) sqlite3_bind_int64(st, n, id);
    }
    return st;
  }

  sqlite3_stmt* BindFileQuery(int which, int64_t id) {
    sqlite3_stmt* st = Prepared(which);
    if (st && which != kFileFirst && which != kFileLast) sqlite3_bind_int64(st, 1, id);
    return st;
  }

  template <typename Out>
  Status Run1(sqlite3_stmt* st, Out* out) {
    if (!st) return LastDbError();
    if constexpr (std::is_same_v<Out, Run>) {
      return RunMany(st, out);
    } else {
      return RunOne(st, out);
    }
  }

  template <typename Out>
  Status KeyQuery(int key_index, int which, const char* rec, int64_t id, Out* out) {
    return Run1(BindKeyQuery(key_index, which, rec, id), out);
  }

  template <typename Out>
  Status FileQuery(int which, int64_t id, Out* out) {
    return Run1(BindFileQuery(which, id), out);
  }

  Status ReadId(int64_t id, Peek* out) { return FileQuery(kSelectId, id, out); }

  // The first entry after (value, id) in the order, or at it when `inclusive`.
  template <typename Out>
  Status Forward(const char* rec, int64_t id, bool inclusive, Out* out) {
    if (order_ < 0) return FileQuery(inclusive ? kFileGe : kFileGt, id, out);
    return KeyQuery(order_, inclusive ? kFwdIncl : kFwdExcl, rec, id, out);
  }

  template <typename Out>
  Status Backward(const char* rec, int64_t id, bool inclusive, Out* out) {
    if (order_ < 0) return FileQuery(inclusive ? kFileLe : kFileLt, id, out);
    return KeyQuery(order_, inclusive ? kBackIncl : kBackExcl, rec, id, out);
  }

  // Finds the entry that Next (forward) or Previous would read from the position.
  Status Look(bool forward, Run* out) {
    const char* rec = pos_rec_.data();
    switch (pos_) {
      case Pos::kEdge:
        if (order_ < 0) return FileQuery(forward ? kFileFirst : kFileLast, 0, out);
        return KeyQuery(order_, forward ? kKeyFirst : kKeyLast, nullptr, 0, out);
      case Pos::kAtValue:
        return forward ? Forward(rec, kMinId, true, out) : Backward(rec, kMaxId, true, out);
      case Pos::kAtEntry: {
        if (forward) return Forward(rec, pos_id_, true, out);
        // Previous reads the entry the position stands on, then those before it.
        Peek on;
        Status s = Forward(rec, pos_id_, true, &on);
        if (!s.ok()) return s;
        if (!on.found) return Backward(rec, pos_id_, true, out);
        out->entries.clear();
        out->entries.push_back(std::move(on));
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

  Status Deliver(Peek& found) {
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
    col_.NoteChange(def_.slot);
    Invalidate();
  }

  // --- holds ---

  // Takes this station's hold on record `id` and reads it afresh into *rec, waiting on
  // another live station's hold as Hold() asked, and breaking it once the collection's
  // hold time limit has passed.
  Status HeldRead(int64_t id, std::vector<char>* rec) {
    hold_pending_ = false;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The hold time limit runs from when this station first met the present hold: a
    // hold that another waiting station has just broken and taken over is a new one,
    // and breaking it at once would let both stations believe they hold the record.
    auto met = start;
    // A hold is known by its holder, the time it was taken and its random token: a
    // station that lets go and takes the record again within one second makes a new
    // hold, which must not inherit the time already waited on the old one.
    HoldIdentity seen{0, 0, 0};
    bool tried_again = false;
    for (;;) {
      Status s = Begin();
      if (!s.ok()) return s;
      HoldIdentity hold{0, 0, 0};
      sqlite3_stmt* st = Prepared(kHoldOf);
      if (!st) return Abort(LastDbError());
      sqlite3_bind_int64(st, 1, id);
      int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        hold = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                sqlite3_column_int64(st, 2)};
      }
      sqlite3_reset(st);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Abort(FromRc(rc));
      const int64_t holder = std::get<0>(hold);
      if (holder != 0 && holder != station_ && col_.StationAlive(holder)) {
        const auto now = Clock::now();
        if (hold != seen) {
          seen = hold;
          met = now;
        }
        const double waited = std::chrono::duration<double>(now - start).count();
        const double held_against_us = std::chrono::duration<double>(now - met).count();
        int limit = col_.HoldLimit();
        if (limit == 0 || held_against_us < limit) {
          Exec("ROLLBACK");
          if (hold_seconds_ && waited >= *hold_seconds_) return Err(kRecordHeld);
          std::this_thread::sleep_for(kHoldPoll);
          continue;
        }
        // Waited past the limit: the other station's hold counts as abandoned.
      }
      s = TakeHold(id, rec);
      if (s.code == kDiskFull && !tried_again && FreeLog()) {
        tried_again = true;
        continue;
      }
      return s;
    }
  }

  // Inside the transaction HeldRead began.
  Status TakeHold(int64_t id, std::vector<char>* rec) {
    Status s = DropHoldsStmt();
    if (s.ok()) {
      sqlite3_stmt* st = Prepared(kHoldTake);
      if (!st) return Abort(LastDbError());
      sqlite3_bind_int64(st, 1, id);
      sqlite3_bind_int64(st, 2, station_);
      sqlite3_bind_int64(st, 3, static_cast<int64_t>(::time(nullptr)));
      sqlite3_bind_int64(st, 4, RandomToken());
      s = StepDone(st);
    }
    Peek fresh;
    if (s.ok()) s = ReadId(id, &fresh);
    if (s.ok() && !fresh.found) s = Err(kRecordNotFound);
    if (s.ok()) s = Commit();
    if (!s.ok()) return Abort(s);
    holding_ = true;
    *rec = std::move(fresh.rec);
    return {};
  }

  Status DropHoldsStmt() {
    sqlite3_stmt* st = Prepared(kHoldDropMine);
    if (!st) return LastDbError();
    sqlite3_bind_int64(st, 1, station_);
    return StepDone(st);
  }

  // A drop that fails is tried again by the next Release or Close.
  void DropHolds() {
    holding_ = !WithRoom([&] { return DropHoldsStmt(); }).ok();
  }

  // Folds the write-ahead log into the file and cuts it to nothing, freeing its room on
  // the disk. False inside a transaction, where that cannot be done.
  bool FreeLog() {
    if (db_ == nullptr || !sqlite3_get_autocommit(db_)) return false;
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return true;
  }

  // Runs a write; one that meets a full disk is tried once more after the log has given
  // back its room (the records may well fit where the log did not). Not inside a batch:
  // the failure has undone the batch, which the one write cannot stand for.
  template <typename Write>
  Status WithRoom(Write write) {
    const bool in_batch = batch_;
    Status s = write();
    if (s.code == kDiskFull && !in_batch && FreeLog()) s = write();
    return s;
  }

  Status DropHoldOn(int64_t id) {
    if (!holding_) return {};
    sqlite3_stmt* st = Prepared(kHoldDropOne);
    if (!st) return LastDbError();
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int64(st, 2, station_);
    Status s = StepDone(st);
    if (s.ok() && sqlite3_changes(db_) > 0) holding_ = false;
    return s;
  }

  // --- plumbing ---

  // SQLite's code for a failure, made more telling by the system's: an I/O error that
  // is a full disk says so, and a file that cannot be opened says why.
  Status FromRc(int rc) {
    int code = CodeOf(rc);
    const int primary = rc & 0xFF;
    if (db_ != nullptr && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)) {
      const int err = sqlite3_system_errno(db_);
      if (err == ENOSPC || err == EDQUOT) {
        code = kDiskFull;
      } else if (primary == SQLITE_CANTOPEN) {
        const int why = CodeOfErrno(err);
        if (why != kOk && why != kIoError) code = why;
      }
    }
    return Err(code);
  }
  Status LastDbError() { return FromRc(db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR); }

  Status StepDone(sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) rc = SQLITE_DONE;
    if (rc != SQLITE_DONE) rc = sqlite3_extended_errcode(db_);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE ? Status{} : FromRc(rc);
  }

  Status Exec(const std::string& sql) {
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status{} : FromRc(sqlite3_extended_errcode(db_));
  }

  template <typename Row>
  Status Query(const std::string& sql, Row row) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return FromRc(sqlite3_extended_errcode(db_));
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
    if (rc != SQLITE_DONE) rc = sqlite3_extended_errcode(db_);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? Status{} : FromRc(rc);
  }

  static std::string Text(sqlite3_stmt* st, int col) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string(p, sqlite3_column_bytes(st, col)) : std::string();
  }

  Status SetMeta(const std::string& name, const std::string& value) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO tapedex_meta(name, value) VALUES(?1, ?2)",
                           -1, &st, nullptr) != SQLITE_OK) {
      return LastDbError();
    }
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    Status s = StepDone(st);
    sqlite3_finalize(st);
    return s;
  }

  Status Begin() {
    if (batch_) return {};  // the batch's transaction is already open
    sqlite3_stmt* st = Prepared(kBegin);
    return st ? StepDone(st) : LastDbError();
  }
  Status Commit() {
    if (batch_) return {};  // EndBatch commits
    sqlite3_stmt* st = Prepared(kCommit);
    return st ? StepDone(st) : LastDbError();
  }
  // Rolls back the open transaction, so a failed write leaves the file as it was.
  Status Abort(const Status& s) {
    batch_ = false;
    keys_deferred_ = false;
    if (!sqlite3_get_autocommit(db_)) {
      if (sqlite3_stmt* st = Prepared(kRollback)) StepDone(st);
    }
    // A hold the undone transaction dropped is back: let Release and Close look for it.
    holding_ = true;
    Invalidate();
    return s;
  }

  Collection& col_;
  const FileDef& def_;
  char* buf_;
  DataFile* owner_ = nullptr;
  sqlite3* db_ = nullptr;
  int lock_fd_ = -1;
  int64_t station_ = 0;
  bool exclusive_ = false;
  bool registered_ = false;
  bool keys_ok_ = true;
  // What the last open found for Build to remake: keys by index, and the kept count.
  std::vector<std::size_t> stale_keys_;
  bool count_ok_ = true;
  bool batch_ = false;
  bool keys_deferred_ = false;  // dropped by BeginBatch(true), made again by EndBatch
  std::vector<sqlite3_stmt*> stmts_;
  std::string scratch_;

  RecNo current_ = 0;
  int order_ = -1;  // key index, -1 for record-number order
  Pos pos_ = Pos::kEdge;
  std::vector<char> pos_rec_;
  int64_t pos_id_ = 0;
  Run ahead_, behind_;
  bool checked_ = false;  // the read-ahead was found current by the call just before

  bool hold_pending_ = false;
  std::optional<int> hold_seconds_;
  bool holding_ = false;

  int64_t reads_ = 0;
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

Status DataFile::Share() { return impl_->Done(impl_->Open(false)); }
Status DataFile::OpenExclusive() { return impl_->Done(impl_->Open(true)); }
Status DataFile::Create() { return impl_->Done(impl_->Create()); }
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
Status DataFile::CheckIntegrity() { return impl_->Done(impl_->CheckIntegrity()); }

int64_t DataFile::Records() const { return impl_->Records(); }
int64_t DataFile::Records(Key) const { return impl_->Records(); }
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

Status DataFile::Next() { return impl_->Done(impl_->Step(true)); }
Status DataFile::Previous() { return impl_->Done(impl_->Step(false)); }
Status DataFile::SkipBack() { return impl_->Done(impl_->SkipBack()); }
bool DataFile::Eof() { return impl_->AtEdge(true); }
bool DataFile::Bof() { return impl_->AtEdge(false); }

Status DataFile::Get(Key key) { return impl_->Done(impl_->GetByKey(key)); }
Status DataFile::Get(RecNo recno) { return impl_->Done(impl_->GetById(recno)); }
RecNo DataFile::Pointer() const { return impl_->Pointer(); }

Status DataFile::Add() {
  return impl_->Done(impl_->WithRoom([&] { return impl_->Add(); }));
}
Status DataFile::AddAt(RecNo recno) {
  return impl_->Done(impl_->WithRoom([&] { return impl_->Add(recno); }));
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

}  // namespace data

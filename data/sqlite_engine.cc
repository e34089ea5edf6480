// The keyed-file engine over a directory of SQLite files.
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
// snapshot open. The stations count their writes in the lock file's shared memory, so
// a station can tell for nothing whether its read-ahead is still current.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "data/collation.h"
#include "data/collection.h"
#include "data/engine.h"
#include "data/file_facts.h"
#include "data/file_sql.h"
#include "data/schema.h"
#include "data/sqlite_rows.h"
#include "data/words.h"

namespace data {
namespace {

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
// Holds tables made before holds had tokens get the column at their first open.
constexpr const char* kHoldTokenColumn = "token INTEGER NOT NULL DEFAULT 0";
// The most entries one stepping statement returns: a page of a browse.
constexpr int kScanLimit = 20;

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
      return kReadOnly;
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

// SQLite names the table bare, numbers its parameters ?1, ?2 and compares text by the
// collation of its columns.
SqlDialect SqliteDialect(const FileDef& def) {
  SqlDialect d;
  d.table = Quote(def.label);
  return d;
}

int CollationCallback(void*, int a_len, const void* a, int b_len, const void* b) {
  return CompareStoredText(a, a_len, b, b_len);
}

void FoldCallback(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const std::string words =
      FoldStoredWords(std::string_view(text ? text : "", sqlite3_value_bytes(args[0])));
  sqlite3_result_text(ctx, words.data(), static_cast<int>(words.size()), SQLITE_TRANSIENT);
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
  return FileSql(def, SqliteDialect(def)).IndexSql(Quote(key.name), key, key.unique);
}

// The word index of a file declared with words: an FTS5 table whose content is a view
// of the word fields folded (FoldWords), so that it is built and checked from the
// records themselves, kept by triggers in the transaction of every write. Its objects
// by name with their SQL, in the order they are made; open compares them as the keys'.
constexpr const char* kWordsTable = "tapedex_words";
constexpr const char* kWordsView = "tapedex_words_text";

// "tapedex_fold(ROW."F1"), tapedex_fold(ROW."F2")", or the bare names without `row`.
std::string WordValues(const FileDef& def, const std::string& row) {
  std::string out;
  for (int f : def.word_fields) {
    if (!out.empty()) out += ", ";
    const std::string name = Quote(def.fields[f].name);
    if (row.empty()) {
      out += name;
    } else {
      out.append(kFoldFunctionName).append("(").append(row).append(".").append(name).append(")");
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> WordsObjects(const FileDef& def) {
  const std::string table = Quote(def.label);
  const std::string cols = WordValues(def, "");
  std::string folded;
  for (int f : def.word_fields) {
    const std::string name = Quote(def.fields[f].name);
    folded.append(", ").append(kFoldFunctionName).append("(").append(name).append(") AS ");
    folded += name;
  }
  const std::string add = std::string("INSERT INTO ") + kWordsTable + "(rowid, " + cols +
                          ") VALUES(new.\"RECNO\", " + WordValues(def, "new") + "); ";
  const std::string drop = std::string("INSERT INTO ") + kWordsTable + "(" + kWordsTable +
                           ", rowid, " + cols + ") VALUES('delete', old.\"RECNO\", " +
                           WordValues(def, "old") + "); ";
  // A change that leaves every word field equal under the key comparison leaves the
  // words as they were: the fold is made on the comparison's own.
  std::string changed = "old.\"RECNO\" IS NOT new.\"RECNO\"";
  for (int f : def.word_fields) {
    const std::string name = Quote(def.fields[f].name);
    changed.append(" OR old.").append(name).append(" IS NOT new.").append(name);
  }
  return {
      {kWordsView, std::string("CREATE VIEW ") + kWordsView + " AS SELECT \"RECNO\"" + folded +
                       " FROM " + table},
      {kWordsTable, std::string("CREATE VIRTUAL TABLE ") + kWordsTable + " USING fts5(" + cols +
                        ", content='" + kWordsView +
                        "', content_rowid='RECNO', tokenize='unicode61 remove_diacritics 2', "
                        "prefix='1 2 3', columnsize=0)"},
      {"tapedex_words_add",
       "CREATE TRIGGER tapedex_words_add AFTER INSERT ON " + table + " BEGIN " + add + "END"},
      {"tapedex_words_delete",
       "CREATE TRIGGER tapedex_words_delete AFTER DELETE ON " + table + " BEGIN " + drop + "END"},
      {"tapedex_words_change", "CREATE TRIGGER tapedex_words_change AFTER UPDATE ON " + table +
                                   " WHEN " + changed + " BEGIN " + drop + add + "END"},
  };
}

// An FTS5 query for `words` one after another in column `column`, the last of them a
// prefix when asked. The words are folded, so hold no quote; one is doubled all the same,
// so that no word can ever be read as query syntax.
std::string WordsMatch(const std::string& column, const std::vector<std::string>& words,
                       bool prefix) {
  std::string phrase;
  for (const std::string& w : words) {
    if (!phrase.empty()) phrase += ' ';
    for (char c : w) {
      if (c == '"') phrase += '"';
      phrase += c;
    }
  }
  return "{" + Quote(column) + "} : \"" + phrase + "\"" + (prefix ? " *" : "");
}

// A LIMIT parameter: `limit` rows, every row for 0.
void BindLimit(sqlite3_stmt* st, int param, std::size_t limit) {
  sqlite3_bind_int64(st, param, limit == 0 ? -1 : static_cast<sqlite3_int64>(limit));
}

// Statements every file has; the key statements follow them, kKeyStatements per key.
enum Stmt {
  kSelectId,  // the record with a number
  kInsert,
  kInsertAt,  // with the record number given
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
  kEqual,  // the lowest number with a value
  kDup,    // another record with this value
  // One statement for a step: the same value with a further number, else the next value.
  kFwdExcl,
  kFwdIncl,
  kBackExcl,
  kBackIncl,
  kKeyStatements
};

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

// The meter told by SQLite's progress handler while the object lives (nothing when
// there is no meter or nobody to tell).
class MeterOn {
 public:
  MeterOn(sqlite3* db, BuildProgress* meter) : db_(meter && meter->tell ? db : nullptr) {
    if (db_) sqlite3_progress_handler(db_, BuildProgress::kEvery, BuildProgress::Step, meter);
  }
  ~MeterOn() {
    if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  MeterOn(const MeterOn&) = delete;
  MeterOn& operator=(const MeterOn&) = delete;

 private:
  sqlite3* db_;
};

class SqliteEngine final : public Engine {
 public:
  SqliteEngine(Collection& collection, const FileDef& def, const char* buffer)
      : col_(collection), def_(def), buf_(buffer) {}
  ~SqliteEngine() override { Close(); }

  // --- open and close ---

  Status Open(bool exclusive) override {
    Close();
    Status s = CheckPath();
    if (s.ok()) s = LockFile(exclusive ? F_WRLCK : F_RDLCK);
    // Asked before SQLite opens the log, which it makes when there is none.
    const bool unclean = s.ok() && LogLeftBehind() && AloneOnFile();
    if (s.ok()) s = Connect(SQLITE_OPEN_READWRITE);
    if (s.ok()) s = CheckFile();
    if (s.ok() && unclean) s = CheckAfterUncleanClose();
    if (s.ok()) {
      station_ = col_.Station(&s);
      if (station_ == 0 && s.ok()) s = Err(kIoError);
    }
    if (!s.ok()) Close();
    return s;
  }

  // The file is made whole under a name of its own and renamed into place, so that a
  // file under the data file's name is always one that was finished: a process killed
  // while making it leaves no empty or half-made file for the next open to take for
  // a missing one.
  Status Create() override {
    Close();
    if (col_.ReadOnly()) return Err(kReadOnly);
    Status s = CheckPath();
    const bool there = s.ok();
    if (s.code == kFileNotFound) s = {};
    if (s.ok()) s = LockFile(F_WRLCK);
    if (s.ok() && there) s = Err(kFileExists);
    if (!s.ok()) {
      Close();
      return s;
    }
    const std::filesystem::path made = MadePath();
    RemoveWithLog(made);  // left by a create that was killed: the lock says it is dead
    s = Connect(made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (s.ok()) s = MakeSchema();
    // Folded into the file and synced, so the file is whole without its log.
    if (s.ok()) s = Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    if (db_ != nullptr) {
      ResetStatements();
      sqlite3_close_v2(db_);
      db_ = nullptr;
    }
    if (s.ok()) s = PutInPlace(made);
    RemoveWithLog(made);
    Close();
    return s;
  }

  // The file's lock for writing keeps every other opener out while the file goes.
  Status Remove() override {
    Close();
    Status s = CheckPath();
    if (s.ok()) s = LockFile(F_WRLCK);
    if (s.ok()) RemoveWithLog(col_.PathOf(def_));
    Close();
    return s;
  }

  void Close() override {
    if (db_ != nullptr) {
      ResetStatements();
      sqlite3_close_v2(db_);
      db_ = nullptr;
    }
    if (lock_fd_ >= 0) {
      ::close(lock_fd_);  // drops the OFD lock with it
      lock_fd_ = -1;
    }
    keys_ok_ = true;
    keys_damaged_ = false;
    stale_keys_.clear();
    count_ok_ = true;
    words_ok_ = true;
    batch_ = false;
    keys_deferred_ = false;
  }

  bool IsOpen() const override { return db_ != nullptr; }
  bool KeysOk() const override { return keys_ok_; }
  bool KeysDamaged() const override { return keys_damaged_; }
  int64_t Station() const override { return station_; }

  // --- whole-file operations ---

  Status BeginBatch(bool defer_keys) override {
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
      if (s.ok()) s = DropWords();
      if (!s.ok()) return Abort(s);
      keys_deferred_ = true;
    }
    return s;
  }

  Status EndBatch(const std::function<void(int)>& progress) override {
    if (!batch_) return {};
    Status s;
    const bool remake_keys = keys_deferred_;
    if (remake_keys) {
      std::vector<std::size_t> keys(def_.keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = i;
      int64_t rows = 0;
      if (progress) s = CountWith(kCount, &rows);
      const bool words = !def_.word_fields.empty();
      BuildProgress meter{progress, keys.size() + (words ? 1 : 0), rows};
      if (s.ok()) s = MakeKeys(keys, &meter);
      if (s.ok()) s = MakeWords(&meter);
    }
    batch_ = false;
    keys_deferred_ = false;
    if (s.ok()) s = Commit();
    if (!s.ok()) return Abort(s);
    if (remake_keys) ResetStatements();
    return {};
  }

  Status Build(const std::function<void(int)>& progress) override {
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
    if (progress) s = CountWith(count_ok_ ? kCountRow : kCount, &rows);
    const bool words = !def_.word_fields.empty() && (all || !words_ok_);
    BuildProgress meter{progress, keys.size() + (words ? 1 : 0), rows};
    if (s.ok()) s = MakeKeys(keys, &meter);
    if (s.ok() && words) s = MakeWords(&meter);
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
      RollBack();
      return s;
    }
    stale_keys_.clear();
    count_ok_ = true;
    words_ok_ = true;
    keys_ok_ = true;
    if (keys_damaged_) KeepLogAtClose(false);
    keys_damaged_ = false;
    ResetStatements();
    return {};
  }

  // Makes the keys (by index) from the records, each dropped first if it is there,
  // inside the caller's transaction, telling `meter`.
  Status MakeKeys(const std::vector<std::size_t>& keys, BuildProgress* meter) {
    MeterOn on(db_, meter);
    // Sorting is most of the work: let SQLite's sorter use helper threads.
    Status s = Exec("PRAGMA threads=" + std::to_string(kSortThreads));
    for (std::size_t i : keys) {
      const KeyDef& key = def_.keys[i];
      meter->StartKey(key.components.size());
      if (s.ok()) s = Exec("DROP INDEX IF EXISTS " + Quote(key.name));
      if (s.ok()) s = Exec(IndexSql(def_, key));
      meter->EndKey();
    }
    return s;
  }

  // The word index's objects, none for a file without words.
  std::vector<std::pair<std::string, std::string>> Words() const {
    if (def_.word_fields.empty()) return {};
    return WordsObjects(def_);
  }

  // A file declared without word fields has nothing to drop.
  Status DropWords() {
    if (def_.word_fields.empty()) return {};
    Status s;
    for (const auto& [name, sql] : Words()) {
      if (!s.ok()) break;
      if (sql.starts_with("CREATE TRIGGER")) s = Exec("DROP TRIGGER IF EXISTS " + name);
    }
    if (s.ok()) s = Exec(std::string("DROP TABLE IF EXISTS ") + kWordsTable);
    if (s.ok()) s = Exec(std::string("DROP VIEW IF EXISTS ") + kWordsView);
    return s;
  }

  // Makes the word index afresh from the records, inside the caller's transaction;
  // `meter` (when given) is told, the index counted as one key.
  Status MakeWords(BuildProgress* meter) {
    if (def_.word_fields.empty()) return {};
    Status s = DropWords();
    MeterOn on(db_, meter);
    if (meter) meter->StartKey(2 * def_.word_fields.size() + 6);
    for (const auto& [name, sql] : Words()) {
      if (s.ok()) s = Exec(sql);
      if (s.ok() && name == kWordsTable) {
        s = Exec(std::string("INSERT INTO ") + kWordsTable + "(" + kWordsTable +
                 ") VALUES('rebuild')");
      }
    }
    if (meter) meter->EndKey();
    return s.ok() ? SetMeta("words", std::to_string(kWordsVersion)) : s;
  }

  Status Empty() override {
    // Without its triggers the delete clears the table at once instead of row by row;
    // they come back in the same transaction, so no other station sees the file without.
    Status s = Begin();
    if (s.ok()) s = DropCountTriggers();
    if (s.ok()) s = DropWords();
    if (s.ok()) s = Exec("DELETE FROM " + Quote(def_.label));
    if (s.ok()) s = Exec("DELETE FROM tapedex_holds");
    if (s.ok() && keys_ok_) s = Exec("UPDATE tapedex_count SET n = 0");
    if (s.ok() && keys_ok_) s = MakeCountTriggers();
    if (s.ok() && keys_ok_) s = MakeWords(nullptr);
    if (s.ok()) s = Commit();
    if (!s.ok()) return Abort(s);
    return {};
  }

  Status CheckIntegrity() override {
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
    if (!ok) return Damaged();
    // The kept count against the records (a REPLACE through the sqlite3 tool, say, deletes
    // without firing the trigger).
    if (keys_ok_) {
      int64_t kept = -1, walked = -2;
      Status s = CountWith(kCountRow, &kept);
      if (s.ok()) s = CountWith(kCount, &walked);
      if (!s.ok()) return s;
      if (kept != walked) return Damaged();
    }
    return keys_ok_ ? CheckWords() : Status{};
  }

  // The word index against the records. One found wrong is marked to be made again, so
  // that the next start rebuilds it (a file that cannot be written now keeps the mark
  // unmade, and the index stays wrong until a check can write).
  Status CheckWords() {
    // FTS5's check is a write statement, which a file that cannot be written refuses.
    if (def_.word_fields.empty() || col_.ReadOnly()) return {};
    Status s = Exec(std::string("INSERT INTO ") + kWordsTable + "(" + kWordsTable +
                    ", rank) VALUES('integrity-check', 1)");
    if (s.code != kDamaged) return s;
    if (Begin().ok() && !(SetMeta("words", "damaged").ok() && Commit().ok())) s = Abort(s);
    return s;
  }

  // Until Build has made the kept count right (the file is open for exclusive use to
  // rebuild it), the records are walked.
  Status Count(int64_t* n) override { return CountWith(keys_ok_ ? kCountRow : kCount, n); }

  // --- reading ---

  Status Scan(const Range& r, std::size_t limit, std::vector<Entry>* out) override {
    int which;
    if (r.order < 0) {
      which = r.edge      ? (r.forward ? kFileFirst : kFileLast)
              : r.forward ? (r.inclusive ? kFileGe : kFileGt)
                          : (r.inclusive ? kFileLe : kFileLt);
      return RunMany(BindFileQuery(which, r.id), limit, out);
    }
    which = r.edge      ? (r.forward ? kKeyFirst : kKeyLast)
            : r.forward ? (r.inclusive ? kFwdIncl : kFwdExcl)
                        : (r.inclusive ? kBackIncl : kBackExcl);
    return RunMany(BindKeyQuery(r.order, which, r.rec, r.id), limit, out);
  }

  Status ReadId(int64_t id, Entry* out, bool* found) override {
    return RunOne(BindFileQuery(kSelectId, id), out, found);
  }

  Status FindEqual(int key, const char* rec, Entry* out, bool* found) override {
    return RunOne(BindKeyQuery(key, kEqual, rec, 0), out, found);
  }

  bool Duplicate(int key, const char* rec, int64_t id) override {
    sqlite3_stmt* st = KeyPrepared(key, kDup);
    if (!st) return false;
    int n = BindKey(st, key, rec);
    sqlite3_bind_int64(st, n, id);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_reset(st);
    return found;
  }

  Status WordIds(int field, const std::vector<std::string>& words, bool prefix, std::size_t limit,
                 std::vector<int64_t>* ids) override {
    ids->clear();
    if (words.empty()) return {};
    const std::string match = WordsMatch(def_.fields[field].name, words, prefix);
    return QueryWith(
        std::string("SELECT rowid FROM ") + kWordsTable + " WHERE " + kWordsTable +
            " MATCH ?1 ORDER BY rowid LIMIT ?2",
        [&](sqlite3_stmt* st) {
          sqlite3_bind_text(st, 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
          BindLimit(st, 2, limit);
        },
        [&](sqlite3_stmt* st) { ids->push_back(sqlite3_column_int64(st, 0)); });
  }

  Status ValueIds(const std::vector<int>& fields, const std::vector<int64_t>& values,
                  std::size_t limit, std::vector<int64_t>* ids) override {
    ids->clear();
    if (fields.empty() || values.empty()) return {};
    std::string list = "[";
    for (int64_t v : values) list += (list.size() > 1 ? "," : "") + std::to_string(v);
    list += "]";
    std::string sql;
    for (int f : fields) {
      if (!sql.empty()) sql += " UNION ";
      sql += "SELECT \"RECNO\" FROM " + Quote(def_.label) + " WHERE " + Quote(def_.fields[f].name) +
             " IN (SELECT value FROM json_each(?1))";
    }
    return QueryWith(
        sql + " ORDER BY 1 LIMIT ?2",
        [&](sqlite3_stmt* st) {
          sqlite3_bind_text(st, 1, list.data(), static_cast<int>(list.size()), SQLITE_TRANSIENT);
          BindLimit(st, 2, limit);
        },
        [&](sqlite3_stmt* st) { ids->push_back(sqlite3_column_int64(st, 0)); });
  }

  // --- writing ---

  Status Insert(const char* rec, int64_t* id) override {
    sqlite3_stmt* st = Prepared(kInsert);
    if (!st) return LastDbError();
    Status s = Begin();
    if (!s.ok()) return s;
    BindFields(st, rec, 1);
    s = StepDone(st);
    if (s.ok()) {
      *id = sqlite3_last_insert_rowid(db_);
      s = Commit();
    }
    return s.ok() ? s : Abort(s);
  }

  Status InsertAt(const char* rec, int64_t id) override {
    sqlite3_stmt* st = Prepared(kInsertAt);
    if (!st) return LastDbError();
    Status s = Begin();
    if (!s.ok()) return s;
    int n = BindFields(st, rec, 1);
    sqlite3_bind_int64(st, n, id);
    s = StepDone(st);
    if (s.ok()) s = Commit();
    return s.ok() ? s : Abort(s);
  }

  Status HighestNumber(int64_t* id) override {
    *id = 0;
    return Query("SELECT seq FROM sqlite_sequence WHERE name = '" + def_.label + "'",
                 [&](sqlite3_stmt* st) { *id = sqlite3_column_int64(st, 0); });
  }

  Status ReserveNumbers(int64_t id) override {
    int64_t now = 0;
    Status s = HighestNumber(&now);
    if (!s.ok() || now >= id) return s;
    s = Begin();
    if (s.ok()) s = Exec("DELETE FROM sqlite_sequence WHERE name = '" + def_.label + "'");
    if (s.ok()) {
      s = Exec("INSERT INTO sqlite_sequence(name, seq) VALUES('" + def_.label + "', " +
               std::to_string(id) + ")");
    }
    if (s.ok()) s = Commit();
    return s.ok() ? s : Abort(s);
  }

  Status Update(int64_t id, const char* rec, int64_t station, bool* dropped) override {
    return WriteOne(kUpdate, id, station, dropped, [&](sqlite3_stmt* st) {
      int n = BindFields(st, rec, 1);
      sqlite3_bind_int64(st, n, id);
    });
  }

  Status Delete(int64_t id, int64_t station, bool* dropped) override {
    return WriteOne(kDeleteId, id, station, dropped,
                    [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, id); });
  }

  // --- holds ---

  Status HoldLook(int64_t id, int64_t* holder, int64_t* taken, int64_t* token) override {
    *holder = *taken = *token = 0;
    Status s = Begin();
    if (!s.ok()) return s;
    sqlite3_stmt* st = Prepared(kHoldOf);
    if (!st) return Abort(LastDbError());
    sqlite3_bind_int64(st, 1, id);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      *holder = sqlite3_column_int64(st, 0);
      *taken = sqlite3_column_int64(st, 1);
      *token = sqlite3_column_int64(st, 2);
    }
    sqlite3_reset(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Abort(FromRc(rc));
    return {};
  }

  void HoldWait() override {
    if (!batch_) RollBack();
  }

  Status HoldTake(int64_t id, int64_t station, int64_t token, Entry* fresh) override {
    Status s = DropHoldsOf(station);
    if (s.ok()) {
      sqlite3_stmt* st = Prepared(kHoldTake);
      if (!st) return Abort(LastDbError());
      sqlite3_bind_int64(st, 1, id);
      sqlite3_bind_int64(st, 2, station);
      sqlite3_bind_int64(st, 3, static_cast<int64_t>(::time(nullptr)));
      sqlite3_bind_int64(st, 4, token);
      s = StepDone(st);
    }
    bool found = false;
    if (s.ok()) s = ReadId(id, fresh, &found);
    if (s.ok() && !found) s = Err(kRecordNotFound);
    if (s.ok()) s = Commit();
    return s.ok() ? s : Abort(s);
  }

  Status DropHolds(int64_t station) override { return DropHoldsOf(station); }

  bool StationAlive(int64_t station) override { return col_.StationAlive(station); }

  // --- change detection ---

  std::optional<uint64_t> CheapChanges(std::optional<uint64_t> expect) override {
    return col_.Changes(def_.slot, expect);
  }

  // The pager's count of the file's changes, which every read transaction brings up to
  // date: the statement is run for that, and the count that SQLite keeps is taken
  // (for any connection's commits, this one's too).
  int64_t Version() override {
    sqlite3_stmt* st = Prepared(kDataVersion);
    if (!st) return -1;
    const bool read = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_reset(st);
    return read ? VersionOfLastRead().value_or(-1) : -1;
  }

  std::optional<int64_t> VersionOfLastRead() override {
    unsigned int version = 0;
    if (db_ == nullptr ||
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
      return std::nullopt;
    }
    return version;
  }

  void NoteChange() override { col_.NoteChange(def_.slot); }

  // Folds the write-ahead log into the file and cuts it to nothing, freeing its room on
  // the disk. False inside a transaction, where that cannot be done.
  bool FreeRoom() override {
    if (db_ == nullptr || !sqlite3_get_autocommit(db_)) return false;
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return true;
  }

 private:
  // --- connection ---

  Status LockFile(short type) {
    Status error;
    if (col_.Station(&error) == 0) return error;
    if (col_.ReadOnly()) {
      // Nobody can write here, this station included; another station's mark is read
      // where the lock file is there to be read.
      if (type == F_WRLCK) return Err(kReadOnly);
      lock_fd_ = ::open(col_.LockPath().c_str(), O_RDONLY | O_CLOEXEC);
      if (lock_fd_ < 0) return {};
    } else {
      lock_fd_ = ::open(col_.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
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

  // Where Create makes the file before it is renamed into place.
  std::filesystem::path MadePath() const {
    std::filesystem::path p = col_.PathOf(def_);
    return p += ".new";
  }

  static void RemoveWithLog(const std::filesystem::path& path) {
    for (const char* tail : {"", "-wal", "-shm"}) {
      std::filesystem::path p = path;
      ::unlink((p += tail).c_str());
    }
  }

  // Renames the made file to the data file's name, never over a file there, and syncs
  // the directory so the rename lasts.
  Status PutInPlace(const std::filesystem::path& made) {
    const std::filesystem::path path = col_.PathOf(def_);
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      return Err(errno == EEXIST ? kFileExists : CodeOfErrno(errno));
    }
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return {};
  }

  Status Connect(int flags) { return Connect(col_.PathOf(def_), flags); }
  Status Connect(const std::filesystem::path& path, int flags) {
    const char* vfs = col_.Vfs().empty() ? nullptr : col_.Vfs().c_str();
    std::string name = path.string();
    if (col_.ReadOnly() && !ReadOnlyOpen(path, &name, &flags)) return Err(kAccessDenied);
    int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) return FromRc(rc);
    sqlite3_extended_result_codes(db_, 1);
    // Before SQLite itself reads anything, which would take a damaged header for a file
    // of another kind.
    if (!(flags & SQLITE_OPEN_CREATE)) {
      Status pages = CheckPages(path);
      if (!pages.ok()) return pages;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    rc = sqlite3_create_collation_v2(db_, kCollationName, SQLITE_UTF8, nullptr, CollationCallback,
                                     nullptr);
    if (rc != SQLITE_OK) return FromRc(rc);
    rc = sqlite3_create_function(db_, kFoldFunctionName, 1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 FoldCallback, nullptr, nullptr);
    if (rc != SQLITE_OK) return FromRc(rc);
    stmts_.assign(kFileStatements + kKeyStatements * def_.keys.size(), nullptr);
    // Reads through a mapping of the file instead of copying each page in.
    Status s = Exec("PRAGMA mmap_size=" + std::to_string(int64_t{4} << 30));
    if (s.ok()) s = Exec("PRAGMA wal_autocheckpoint=" + std::to_string(kWalPages));
    if (s.ok()) s = Exec("PRAGMA journal_size_limit=" + std::to_string(kWalBytes));
    return s.ok() ? Exec("PRAGMA synchronous=FULL") : s;
  }

  // What the path of the file is, before SQLite sees it: kFileNotFound when there is nothing, a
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
  Status CheckPages(const std::filesystem::path& where) {
    const std::string path = where.string();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Err(CodeOfErrno(errno));
    // Create puts only finished files in place: an empty one lost what it held.
    if (st.st_size == 0) return Err(kDamaged);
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

  // Whether the file's write-ahead log is on disk. The last station to close a file
  // folds its log into it and removes it; one left behind means the last station did
  // not close the file (killed, or the machine went down), or that damage was found in
  // it (KeepLogAtClose), or that another station has it open.
  bool LogLeftBehind() const {
    std::filesystem::path wal = col_.PathOf(def_);
    struct stat st;
    return ::stat((wal += "-wal").c_str(), &st) == 0;
  }

  // Whether no other station has the file open (its byte of the lock file is ours alone).
  bool AloneOnFile() const {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = def_.slot;
    fl.l_len = 1;
    return ::fcntl(lock_fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
  }

  // Keeps the log on disk when the file is closed (or lets it go again), so that the next
  // open checks the file again: damage once found is found at every open until mended.
  void KeepLogAtClose(bool keep) {
    int on = keep ? 1 : 0;
    if (db_ != nullptr) sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
  }

  // After a close that was not clean, the first station back reads the file whole once:
  // SQLite's check of every page, then every key's entries counted against the records
  // (a log cut short can leave a key with entries missing while every page is sound).
  // A file closed cleanly never pays for this. 91 for damaged pages; keys that do not
  // match the records are marked for Build, and KeysDamaged tells the caller so.
  Status CheckAfterUncleanClose() {
    if (!keys_ok_) return CheckPagesWhole();  // the keys are made again anyway
    std::vector<std::size_t> stale;
    Status s = CheckPagesAndCounts(&stale, &count_ok_);
    if (!s.ok()) return s;
    stale_keys_ = stale;
    keys_damaged_ = !stale_keys_.empty() || !count_ok_;
    // The word index may be mixed the same way: made again with the keys.
    if (keys_damaged_) words_ok_ = def_.word_fields.empty();
    keys_ok_ = !keys_damaged_ && words_ok_;
    if (keys_damaged_) KeepLogAtClose(true);
    return {};
  }

  Status QuickCheck() override {
    if (!keys_ok_) return Err(kRebuildKeys);
    std::vector<std::size_t> stale;
    bool count_ok = true;
    Status s = CheckPagesAndCounts(&stale, &count_ok);
    if (!s.ok() || (stale.empty() && count_ok)) return s;
    KeepLogAtClose(true);
    return Err(kDamagedKeys);
  }

  // SQLite's check of every page: 91 when one is damaged.
  Status CheckPagesWhole() {
    std::vector<std::string> found;
    Status s = Query("PRAGMA quick_check", [&](sqlite3_stmt* st) { found.push_back(Text(st, 0)); });
    if (s.ok() && (found.size() != 1 || found[0] != "ok")) return Damaged();
    return s;
  }

  // Every page checked, then each key's entries and the kept count against the records
  // themselves: the keys whose count differs (by index) and whether the kept count is
  // right.
  Status CheckPagesAndCounts(std::vector<std::size_t>* stale, bool* count_ok) {
    Status s = CheckPagesWhole();
    if (!s.ok()) return s;
    const std::string table = Quote(def_.label);
    auto count = [&](const std::string& from, int64_t* n) {
      return Query("SELECT count(*) FROM " + from,
                   [&](sqlite3_stmt* st) { *n = sqlite3_column_int64(st, 0); });
    };
    int64_t records = 0, kept = 0;
    s = count(table + " NOT INDEXED", &records);
    if (s.ok()) s = CountWith(kCountRow, &kept);
    if (!s.ok()) return s;
    *count_ok = kept == records;
    for (std::size_t i = 0; i < def_.keys.size() && s.ok(); ++i) {
      int64_t entries = 0;
      s = count(table + " INDEXED BY " + Quote(def_.keys[i].name), &entries);
      if (s.ok() && entries != records) stale->push_back(i);
    }
    return s;
  }

  // The cheap checks of every open: that the file is one of ours, of this kind and
  // owner, and that its keys are all there and of the current version. They read in one
  // transaction, so they see one state of the file and take its locks once. The stored
  // text of the keys, triggers and tables is compared with ours only when the file's
  // schema has changed since it was last found whole (SQLite's schema cookie, which every
  // change of the schema moves, whoever makes it, kept with a digest of the text we
  // expect): an open of a file nobody altered reads none of it. Writes come after the
  // reads, and only for what is out of date.
  Status CheckFile() {
    Status s = Exec("BEGIN");
    if (!s.ok()) return s;
    FileFacts meta;
    bool tokens = true;
    s = ReadChecks(&meta, &tokens);
    (void)Exec("COMMIT");  // reads only: this ends the snapshot
    if (!s.ok()) return s;
    if (previous_owner_) RenewOwnerProof();
    // A file that cannot be written takes no hold, and keeps no note of its check.
    if (col_.ReadOnly()) return {};
    if (!tokens) return AddHoldTokens();
    if (keys_ok_ && !schema_trusted_) RecordSchemaChecked();
    return {};
  }

  // The reads of CheckFile, inside its transaction.
  Status ReadChecks(FileFacts* meta, bool* tokens) {
    int64_t cookie = -1;
    Status s = Query("PRAGMA schema_version",
                     [&](sqlite3_stmt* st) { cookie = sqlite3_column_int64(st, 0); });
    if (s.ok()) {
      s = Query("SELECT name, value FROM tapedex_meta",
                [&](sqlite3_stmt* st) { (*meta)[Text(st, 0)] = Text(st, 1); });
    }
    if (s.code == kDataFileError) {
      // No facts table: a database with nothing in it lost what it held (Create puts
      // only finished files in place), anything else is not ours.
      int64_t objects = -1;
      Status c = Query("SELECT count(*) FROM sqlite_schema",
                       [&](sqlite3_stmt* st) { objects = sqlite3_column_int64(st, 0); });
      if (!c.ok()) return c;
      return Err(objects == 0 ? kDamaged : kNotDataFile);
    }
    if (!s.ok()) return s;
    previous_owner_ = false;
    s = CheckFileFacts(def_, *meta, col_, &previous_owner_);
    if (!s.ok()) return s;
    schema_checked_ = std::to_string(cookie) + "." + SchemaDigest();
    schema_trusted_ = (*meta)["schema"] == schema_checked_;
    // Another version of what Build makes: all of it again.
    const bool version_ok = (*meta)["keys"] == KeysVersion();
    std::map<std::string, std::string> made;
    if (!schema_trusted_) {
      s = ReadSchema(&made, tokens);
      if (!s.ok()) return s;
    }
    // A stored object is as we make it: known so by the cookie, or by its text.
    auto is = [&](const std::string& name, const std::string& sql) {
      if (schema_trusted_) return true;
      auto it = made.find(name);
      return it != made.end() && it->second == sql;
    };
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
    words_ok_ = def_.word_fields.empty() || (*meta)["words"] == std::to_string(kWordsVersion);
    for (const auto& [name, sql] : Words()) words_ok_ = words_ok_ && is(name, sql);
    keys_ok_ = stale_keys_.empty() && count_ok_ && words_ok_;
    return {};
  }

  // The stored text of the keys, the count table and its triggers and the word index, by
  // name, and whether the holds table has its token column.
  Status ReadSchema(std::map<std::string, std::string>* made, bool* tokens) {
    Status s = Query("SELECT name, sql FROM sqlite_schema WHERE tbl_name IN ('" + def_.label +
                         "', '" + kCountTable + "', '" + kWordsTable + "', '" + kWordsView +
                         "') AND type IN ('index', 'table', 'trigger', 'view')",
                     [&](sqlite3_stmt* st) { (*made)[Text(st, 0)] = Text(st, 1); });
    if (s.ok()) s = HasHoldTokens(tokens);
    return s;
  }

  // A digest of the schema text this build makes for the file, so that a build that
  // makes other text compares it again instead of trusting what an older build found.
  std::string SchemaDigest() const {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    auto add = [&](const std::string& text) {
      for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
      h = (h ^ 0xFF) * 1099511628211ull;
    };
    add(TableSql(def_));
    for (const KeyDef& key : def_.keys) add(IndexSql(def_, key));
    add(kCountTableSql);
    for (const CountTrigger& t : kCountTriggers) add(TriggerSql(def_, t));
    for (const auto& [name, sql] : Words()) add(sql);
    add(kHoldTokenColumn);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
  }

  // Notes in the file that its schema, as it stands, was found whole. Writing a fact
  // leaves the cookie as it is. A file that cannot be written now (read-only, busy) is
  // checked in full again at its next open.
  void RecordSchemaChecked() {
    if (!Exec("BEGIN IMMEDIATE").ok()) return;
    if (!SetMeta("schema", schema_checked_).ok() || !Exec("COMMIT").ok()) RollBack();
  }

  Status HasHoldTokens(bool* has) {
    return Query("SELECT count(*) FROM pragma_table_info('tapedex_holds') WHERE name = 'token'",
                 [&](sqlite3_stmt* st) { *has = sqlite3_column_int64(st, 0) > 0; });
  }

  // Gives the holds table of a file made before holds had tokens its token column. Two
  // stations may meet here: the one that loses the race finds the column made.
  Status AddHoldTokens() {
    Status s = Exec(std::string("ALTER TABLE tapedex_holds ADD COLUMN ") + kHoldTokenColumn);
    if (s.ok()) return s;
    bool has = false;
    Status again = HasHoldTokens(&has);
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
    if (!s.ok()) RollBack();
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
    if (s.ok()) s = MakeWords(nullptr);
    const auto facts = NewFileFacts(def_, KeysVersion(), col_);
    if (s.ok() && facts.empty()) s = Err(kBadOwnerSetting);
    for (const auto& [name, value] : facts) {
      if (s.ok()) s = SetMeta(name, value);
    }
    if (s.ok()) s = Exec("COMMIT");
    if (!s.ok()) RollBack();
    return s;
  }

  // --- statements ---

  // The statements of the file, as every engine shapes them, in SQLite's words.
  FileSql Shapes() const { return FileSql(def_, SqliteDialect(def_)); }

  std::string StatementSql(int which) const {
    const FileSql sql = Shapes();
    switch (which) {
      case kSelectId:
        return sql.SelectNumber();
      case kInsert:
        return sql.Insert();
      case kInsertAt:
        return sql.InsertAt();
      case kUpdate:
        return sql.Update();
      case kDeleteId:
        return sql.Delete();
      case kFileFirst:
        return sql.NumberScan("", true, kScanLimit);
      case kFileLast:
        return sql.NumberScan("", false, kScanLimit);
      case kFileGt:
        return sql.NumberScan(">", true, kScanLimit);
      case kFileGe:
        return sql.NumberScan(">=", true, kScanLimit);
      case kFileLt:
        return sql.NumberScan("<", false, kScanLimit);
      case kFileLe:
        return sql.NumberScan("<=", false, kScanLimit);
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
        return sql.CountRecords();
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
    const FileSql sql = Shapes();
    switch (which) {
      case kKeyFirst:
        return sql.KeyEdge(key, true, kScanLimit);
      case kKeyLast:
        return sql.KeyEdge(key, false, kScanLimit);
      case kFwdExcl:
      case kFwdIncl:
      case kBackExcl:
      case kBackIncl:
        return sql.KeyStep(key, which <= kFwdIncl, which == kFwdIncl || which == kBackIncl,
                           kScanLimit);
      case kEqual:
        return sql.KeyFind(key);
      case kDup:
        return sql.KeyDuplicate(key);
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
    return PrepareAt(which, [&] { return StatementSql(which); });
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

  void ReadRow(sqlite3_stmt* st, Entry* out) {
    out->id = sqlite3_column_int64(st, 0);
    out->rec.assign(buf_, buf_ + def_.record_size);  // keeps any padding as it was
    ReadStoredFields(st, def_, out->rec.data());
  }

  // Runs a statement that returns at most one record.
  Status RunOne(sqlite3_stmt* st, Entry* out, bool* found) {
    *found = false;
    if (!st) return LastDbError();
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      ReadRow(st, out);
      *found = true;
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Status{} : FromRc(rc);
  }

  Status RunMany(sqlite3_stmt* st, std::size_t limit, std::vector<Entry>* out) {
    out->clear();
    if (!st) return LastDbError();
    int rc = SQLITE_DONE;
    while (out->size() < limit && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      out->emplace_back();
      ReadRow(st, &out->back());
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Status{} : FromRc(rc);
  }

  sqlite3_stmt* BindKeyQuery(int key_index, int which, const char* rec, int64_t id) {
    sqlite3_stmt* st = KeyPrepared(key_index, which);
    if (st && which != kKeyFirst && which != kKeyLast) {
      int n = BindKey(st, key_index, rec);
      if (which != kEqual) sqlite3_bind_int64(st, n, id);
    }
    return st;
  }

  sqlite3_stmt* BindFileQuery(int which, int64_t id) {
    sqlite3_stmt* st = Prepared(which);
    if (st && which != kFileFirst && which != kFileLast) sqlite3_bind_int64(st, 1, id);
    return st;
  }

  Status CountWith(int which, int64_t* n) {
    sqlite3_stmt* st = Prepared(which);
    if (!st) return LastDbError();
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) *n = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Status{} : FromRc(rc);
  }

  // Rewrites or removes record `id` with statement `which` (its values bound by `bind`)
  // in one transaction that also ends the station's hold on the record.
  template <typename Bind>
  Status WriteOne(int which, int64_t id, int64_t station, bool* dropped, Bind bind) {
    *dropped = false;
    sqlite3_stmt* st = Prepared(which);
    if (!st) return LastDbError();
    Status s = Begin();
    if (!s.ok()) return s;
    bind(st);
    s = StepDone(st);
    if (s.ok() && sqlite3_changes(db_) == 0) s = Err(kRecordNotFound);
    if (s.ok()) {
      sqlite3_stmt* drop = Prepared(kHoldDropOne);
      if (!drop) return Abort(LastDbError());
      sqlite3_bind_int64(drop, 1, id);
      sqlite3_bind_int64(drop, 2, station);
      s = StepDone(drop);
      if (s.ok()) *dropped = sqlite3_changes(db_) > 0;
    }
    if (s.ok()) s = Commit();
    return s.ok() ? s : Abort(s);
  }

  Status DropHoldsOf(int64_t station) {
    sqlite3_stmt* st = Prepared(kHoldDropMine);
    if (!st) return LastDbError();
    sqlite3_bind_int64(st, 1, station);
    return StepDone(st);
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
  // 91, with the log kept for the next open to check the file again.
  Status Damaged() {
    KeepLogAtClose(true);
    return Err(kDamaged);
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
    return QueryWith(
        sql, [](sqlite3_stmt*) {}, row);
  }

  // Query with its parameters bound by `bind` before the first step.
  template <typename Bind, typename Row>
  Status QueryWith(const std::string& sql, Bind bind, Row row) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return FromRc(sqlite3_extended_errcode(db_));
    bind(st);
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
  // Rolls back the open transaction, so a failed write leaves the file as it was; a
  // batch ends with it.
  // Ends the open transaction, undoing its writes, after the failure that the caller
  // reports (or to let another station's write in). A rollback that fails as well leaves
  // the transaction open, and the next BEGIN fails and says so.
  void RollBack() { (void)Exec("ROLLBACK"); }

  Status Abort(const Status& s) {
    batch_ = false;
    keys_deferred_ = false;
    if (!sqlite3_get_autocommit(db_)) {
      if (sqlite3_stmt* st = Prepared(kRollback)) (void)StepDone(st);  // as in RollBack
    }
    return s;
  }

  Collection& col_;
  const FileDef& def_;
  const char* buf_;
  sqlite3* db_ = nullptr;
  int lock_fd_ = -1;
  int64_t station_ = 0;
  bool keys_ok_ = true;
  bool keys_damaged_ = false;  // keys found not to match the records after an unclean close
  // What the last open found for Build to remake: keys by index, and the kept count.
  std::vector<std::size_t> stale_keys_;
  bool count_ok_ = true;
  bool words_ok_ = true;  // the word index, for a file with words
  // What the last open read of the file's schema: whether its stored cookie vouched for
  // it, and the fact to store once it is found whole.
  bool schema_trusted_ = false;
  std::string schema_checked_;
  bool previous_owner_ = false;  // proved the previous way: to be given the current proof
  bool batch_ = false;
  bool keys_deferred_ = false;  // dropped by BeginBatch(true), made again by EndBatch
  std::vector<sqlite3_stmt*> stmts_;
  std::string scratch_;
};

}  // namespace

void ReadStoredFields(sqlite3_stmt* st, const FileDef& def, char* rec, bool with_text) {
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDef& f = def.fields[i];
    const int col = static_cast<int>(i) + 1;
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
        if (with_text) {
          FromStoredText(sqlite3_column_text(st, col), sqlite3_column_bytes(st, col), p, f.width);
        }
        break;
    }
  }
}

bool ReadOnlyOpen(const std::filesystem::path& path, std::string* name, int* flags) {
  struct stat st;
  const std::string file = path.string();
  *flags = SQLITE_OPEN_READONLY;
  *name = file;
  if (::stat((file + "-shm").c_str(), &st) == 0) return true;
  // Without its shared memory a log is not read: one that holds frames (more than its
  // header) holds writes that a file opened as unchanging would not show.
  if (::stat((file + "-wal").c_str(), &st) == 0 && st.st_size > 32) return false;
  std::string uri = "file:";
  for (const char c : file) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[c & 0xF];
    } else {
      uri += c;
    }
  }
  *name = uri + "?immutable=1";
  *flags |= SQLITE_OPEN_URI;
  return true;
}

std::unique_ptr<Engine> MakeSqliteEngine(Collection& collection, const FileDef& def,
                                         const char* buffer) {
  return std::make_unique<SqliteEngine>(collection, def, buffer);
}

}  // namespace data

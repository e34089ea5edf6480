#pragma once
// A station's view of one collection directory: where its data files lie, the owner
// identifier they are declared with, this station's identity among the stations that
// share the directory, the hold time limit and the last error of a file operation.
//
// One Collection is one station: two Collections on one directory (in one process or in
// two) are two stations, whose holds and exclusive opens keep each other out.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/keyed_file.h"

namespace data {

class ServerStation;
struct ServerStationDeleter {
  void operator()(ServerStation* station) const;
};

class Collection {
 public:
  // The setting that names the owner identifier.
  static constexpr const char* kOwnerVariable = "TAPEDEX_OWNER";
  // True for six capital letters A-Z.
  static bool ValidOwner(std::string_view owner);
  // Empty when the setting is unset or valid; otherwise a message for the user that says
  // what is wrong (without repeating the value). The program checks this at start.
  static std::string OwnerSettingProblem();

  // The owner identifier comes from the setting, or a built-in default when it is unset.
  // With an invalid setting every open and create fails (see OwnerSettingProblem).
  explicit Collection(std::filesystem::path directory);
  // With an explicit owner identifier (tests, tools).
  Collection(std::filesystem::path directory, std::string owner);
  // A collection on a PostgreSQL server instead of a directory: `database` is a libpq
  // connection string or URI (passwords come from libpq's own places, never from it).
  // The collection is one schema of that database: TAPEDEX_SCHEMA, else the first of a
  // search_path set in the connection's options, else "tapedex".
  struct Server {
    std::string database;
  };
  explicit Collection(Server server);
  Collection(Server server, std::string owner);
  // The setting that names a server collection, like --database.
  static constexpr const char* kDatabaseVariable = "TAPEDEX_DATABASE";
  static constexpr const char* kSchemaVariable = "TAPEDEX_SCHEMA";
  // Empty when `database` is a connection string or URI that may be used; otherwise a
  // message for the user: it cannot be read, it holds a password (which would be
  // shown to every user of the machine; libpq's own places keep it instead), or libpq
  // itself cannot be loaded.
  static std::string DatabaseProblem(const std::string& database);
  // Closes every file still open through this collection.
  ~Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  const std::filesystem::path& Directory() const { return directory_; }
  // The server's connection string; empty for a directory of files.
  const std::string& Database() const { return database_; }
  // What kind of store the collection is: what the engines are made for (MakeEngine,
  // in data/ alone); nothing above data/ asks.
  enum class Kind { kFiles, kServer };
  Kind kind() const { return database_.empty() ? Kind::kFiles : Kind::kServer; }
  std::filesystem::path PathOf(const FileDef& def) const;

  // How long a held read waits on another station's hold before it takes that hold as
  // abandoned and breaks it; 0 turns the limit off (the wait is then bounded only by the
  // time given to Hold). Shared by every file of this station.
  void SetHoldLimit(int seconds) { hold_limit_ = seconds < 0 ? 0 : seconds; }
  int HoldLimit() const { return hold_limit_; }

  // The fault-injection seam: the registered SQLite VFS that this station opens its files
  // through, so tests can make the disk fail; empty (the default) for SQLite's own. Takes
  // effect at the next open.
  void SetVfs(std::string name) { vfs_ = std::move(name); }
  const std::string& Vfs() const { return vfs_; }

  // The last file operation's error code (0 = none) and its text.
  int ErrorCode() const { return last_error_.code; }
  const std::string& ErrorText() const { return last_error_.text; }

  // --- For the keyed-file layer. ---

  // This station's number, unique among the live stations of the directory; it joins the
  // directory on first use. 0 with *error set when the lock file cannot be used.
  int64_t Station(Status* error);
  // Whether the station with this number is still running.
  bool StationAlive(int64_t station) const;
  // True when the collection's directory cannot be written (a read-only disk or
  // directory): its files are opened for reading alone and every write is refused with
  // kReadOnly. Asked once.
  bool ReadOnly() const;
  // The lock file whose bytes mark open files and live stations.
  std::filesystem::path LockPath() const;
  // The code for a failed open of the lock file, from its errno.
  static int LockErrorCode(int err);

  // The journal of writes to several files (journal.h), beside the data files.
  std::filesystem::path JournalPath() const;
  // The mark of a journal being written: a lock on one byte of the lock file, held by the
  // writer while its journal may be on disk, which ends with the writer. False when
  // another station holds it (or the lock file cannot be used: *error set then).
  bool TakeJournalMark(Status* error);
  void DropJournalMark();
  bool HoldsJournalMark() const { return journal_marked_; }
  // Set while this station undoes a journal, so that the opens it makes for that do not
  // start the undoing again.
  void SetSettlingJournal(bool on) { settling_journal_ = on; }
  bool SettlingJournal() const { return settling_journal_; }

  // A count of the writes to the file in `slot`, shared by every station of the directory
  // (kept in the lock file), so a station can tell cheaply that its read-ahead
  // is still current. Empty when it is not available. `expect`, the value the caller
  // holds, is returned as soon as one read finds it: to be given only for a value read
  // within the last tenth of a second.
  std::optional<uint64_t> Changes(int slot, std::optional<uint64_t> expect = std::nullopt) const;
  // Counts a write to the file in `slot`. Call after the write has committed.
  void NoteChange(int slot);

  // A user's action (a key) begins. On a server the files' write counters, each a round
  // trip to read, are read once an action: another station's write committed before
  // the key shows in it, as on files. On files every counter is read in one go at the
  // action's first check and served from that for at most a millisecond. Programs that
  // never call it (commands) read them at every check.
  void BeginAction();

  bool OwnerUsable() const { return owner_ok_; }
  // What a file stores to prove the owner identifier it was declared with (never the
  // identifier itself): hex texts. `kdf_salt` is shared by the files of a collection and
  // empty in a file of the previous kind.
  struct OwnerFacts {
    std::string salt;
    std::string kdf_salt;
    std::string proof;
  };
  enum class OwnerMatch {
    kNo,        // another owner, or facts that are not ours
    kCurrent,   // this owner
    kPrevious,  // this owner, proved the previous way: give the file NewOwnerFacts()
  };
  // Whether the stored facts prove this station's owner identifier. Costly once per
  // collection salt (the identifier is stretched then), cheap for every further file.
  OwnerMatch MatchOwner(const OwnerFacts& stored) const;
  // Facts for a file written now, with a fresh salt of its own and the collection's
  // shared salt (the one of the files met so far, else a fresh one).
  OwnerFacts NewOwnerFacts() const;

  void SetLastError(const Status& status) { last_error_ = status; }
  void Register(DataFile* file) { open_files_.insert(file); }
  void Unregister(DataFile* file) { open_files_.erase(file); }
  // On a server: this station's own connection, made on first use.
  ServerStation& ServerSide();

 private:
  int64_t ReadOnlyStation();
  // Changes() on a server: the station's counters (server_engine.cc).
  std::optional<uint64_t> ServerChanges(int slot) const;
  // The counter of `slot` as the lock file holds it; empty when it cannot be read.
  std::optional<uint64_t> ReadCounter(int slot) const;
  // Changes() on files: at every check, or within an action as read at its first.
  std::optional<uint64_t> SlotChanges(int slot, std::optional<uint64_t> expect) const;
  std::optional<uint64_t> ActionChanges(int slot) const;
  std::filesystem::path directory_;
  std::string database_;
  std::unique_ptr<ServerStation, ServerStationDeleter> server_;
  std::string owner_;
  bool owner_ok_ = false;
  int hold_limit_ = 0;
  std::string vfs_;
  Status last_error_;
  int lock_fd_ = -1;
  int64_t station_ = 0;
  bool counters_ = false;  // the lock file's first page holds the counters
  // The user's actions on files (BeginAction), and every counter as read in one of them.
  uint64_t action_ = 0;
  struct ActionCounters {
    uint64_t action = 0;  // 0: none read
    std::chrono::steady_clock::time_point read;
    std::vector<uint64_t> values;
  };
  mutable ActionCounters action_counters_;
  bool journal_marked_ = false;
  mutable std::optional<bool> read_only_;
  bool settling_journal_ = false;
  std::set<DataFile*> open_files_;
  // The proof of the owner for a file salt; empty on a malformed collection salt.
  std::optional<std::string> Proof(const std::string& kdf_salt_hex,
                                   const std::string& salt_hex) const;
  std::string PreviousProof(const std::string& salt_hex) const;
  // The stretched owner identifier by collection salt: each is costly to make.
  mutable std::map<std::string, std::string> stretched_;
  mutable std::string kdf_salt_;
};

}  // namespace data

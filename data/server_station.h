#pragma once
// A station's own connection to a PostgreSQL server collection (internal to data/).
//
// Every file of a station, its holds and its transactions go through this one
// connection, as they go through one process on files.
//
// The station's number is a session advisory lock held by this connection: while the
// station runs and its connection lives, the lock is held; when the process dies or its
// machine vanishes (TCP keepalives on both ends notice within seconds) the server ends
// the session and the lock with it, so the station's holds count as abandoned at once.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "data/keyed_file.h"
#include "data/libpq.h"

namespace data {

// Opens a connection with this program's settings (keepalives, UTF-8, the application
// name) under those of `database`. *error is kCannotConnect with the server's message,
// or with why libpq itself could not be loaded.
PGconn* ConnectToServer(const std::string& database, Status* error);

// The error of a failed command: the code its SQLSTATE stands for, or kConnectionLost.
Status ServerError(PGconn* conn, const PGresult* result);

// The station's one connection, shared by every file it opens, its holds and its
// transactions.
class ServerStation {
 public:
  explicit ServerStation(std::string database);
  ~ServerStation();
  ServerStation(const ServerStation&) = delete;
  ServerStation& operator=(const ServerStation&) = delete;

  const std::string& Database() const { return database_; }
  // The schema that holds the collection: its name, and quoted for SQL text.
  const std::string& SchemaName() const { return schema_; }
  const std::string& Schema() const { return quoted_schema_; }

  // The connection, made on first use and made again when it was lost; nullptr with
  // *error set when the server cannot be reached. A failed attempt is not repeated for
  // kRetryAfter: every file of a program that meets a silent server gives up with the
  // one wait of the connect timeout, not once per file.
  PGconn* Connection(Status* error);
  // The connection as it stands, without making one: nullptr when none was made.
  PGconn* Current() const { return conn_; }
  // Counts the connections made: a file whose statements and marks were made on an
  // earlier one sees that they are gone.
  uint64_t Generation() const { return generation_; }

  // How long a statement waits for a lock that another session keeps (a record's holds
  // being taken, a row being written, a table a tool locked) before the operation
  // fails with "FILE IS BUSY": for the connection and every later one. Unless set, 30
  // seconds, or the limit set for the role or the database on the server.
  void SetLockWait(std::chrono::milliseconds wait);

  // The station's number, kept by its advisory lock on the connection; taken again on a
  // new connection. 0 with *error set when the server cannot be used.
  int64_t Number(Status* error);
  // Whether the station with this number holds its lock.
  bool Alive(int64_t station);

  // Transactions of the files share the connection, so they nest: the outermost Begin
  // sends BEGIN (ahead of `then`, in the same round trip, when given) and the matching
  // Commit sends COMMIT. Rollback undoes all of them at once and ends them; each file
  // in a transaction learns it from Rollbacks(), which counts them.
  Status Begin(const std::string& then = {});
  Status Commit();
  void Rollback();
  uint64_t Rollbacks() const { return rollbacks_; }

  // A statement prepared on this connection under `name` (made of the file's slot and
  // the statement's place, so every file of one kind shares it); false while not yet.
  bool Prepared(const std::string& name) const { return prepared_.count(name) == 1; }
  void SetPrepared(const std::string& name) { prepared_.insert(name); }

  // --- the files' write counters, read with the statements that need them ---
  //
  // Another station's committed write must show at this station's next key, as on files.
  // A counter read in one statement with the rows it stands for is their version; one
  // read since the user's action (a key) began is still trusted: a write committed
  // before the key was pressed moved it before it was read. BeginAction marks the
  // start of an action; until it is first called (the commands, tests of the layer) a
  // counter is trusted only with the statement it came with.
  void BeginAction() { ++action_; }
  // The write count of the file in `slot`, and its record count, as read in this
  // action; empty when not read in it.
  std::optional<int64_t> KnownChanges(int slot) const;
  std::optional<int64_t> KnownRecords(int slot) const;
  // A counter as a statement read it (records < 0: not read with it).
  void Learn(int slot, int64_t changes, int64_t records = -1);
  // Every file's counters as a statement read them: "slot changes records" for each,
  // all separated by spaces.
  void LearnAll(const std::string& counters);
  // After a write of this station: every counter is read again when next asked.
  void ForgetCounters() { counters_.clear(); }
  // The write count of `slot` known in this action, else read with every other file's
  // in one round trip; empty when the server cannot tell.
  std::optional<int64_t> Changes(int slot);

  // Round trips to the server by every file of this station so far (benchmarks count
  // them: on a real network they are the cost of an operation).
  int64_t RoundTrips() const { return round_trips_; }
  void CountRoundTrip() { ++round_trips_; }

 private:
  static constexpr auto kRetryAfter = std::chrono::seconds(5);
  void Drop();
  void ApplyLockWait();
  std::string database_;
  std::string schema_;
  std::string quoted_schema_;
  PGconn* conn_ = nullptr;
  uint64_t generation_ = 0;
  uint64_t numbered_on_ = 0;  // the generation the station's lock was taken on
  int depth_ = 0;
  uint64_t rollbacks_ = 0;
  std::set<std::string> prepared_;
  Status failed_;  // the last failed connection attempt, and when
  std::chrono::steady_clock::time_point failed_at_;
  int64_t station_ = 0;
  int64_t round_trips_ = 0;
  std::optional<std::chrono::milliseconds> lock_wait_;  // chosen by SetLockWait
  struct Counter {
    int64_t changes = 0;
    int64_t records = -1;
    uint64_t action = 0;
  };
  std::map<int, Counter> counters_;
  uint64_t action_ = 0;  // 0: no action ever begun, nothing trusted
};

}  // namespace data

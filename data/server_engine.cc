// The keyed-file engine on a PostgreSQL server (libpq).
//
// A collection is one schema. Each data file is a table named after the file, with one
// column per field and the record number as an identity column (a sequence never gives
// a number twice, not even after a rollback). Every key is an index on its components,
// text compared through tapedex_fold(): an immutable function that maps each character
// to one whose code point orders as its code-page-437 upper-case fold, compared under
// the "C" collation, so the order is the SQLite files' to the byte. The record number
// closes every key's index, so duplicates come in record-number order straight from it;
// a unique key has a unique index beside it.
//
// Shared by the files of the schema: tapedex_meta (what each file is, its owner proof
// and key version), tapedex_holds (one row per held record) and tapedex_count (per file
// the number of records and a count of its writes, kept by statement triggers, so
// writes from psql are counted too). The read-ahead checks that write count: one
// indexed row read, exact at once after another station's commit, where a LISTEN/NOTIFY
// message could still be on its way.
//
// Open and exclusive use are session advisory locks on (the schema, the file's slot),
// shared or exclusive; a station's liveness is its number's advisory lock on its own
// connection (server_station.h). Every file of a station goes through the station's one
// connection: its marks, statements and transactions share it (transactions nest, see
// ServerStation::Begin); each write is one transaction; a lost connection fails the
// operation in flight with kConnectionLost and is made again by the next operation,
// which takes the file's mark and the station's number again.

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "data/collation.h"
#include "data/collection.h"
#include "data/cp437.h"
#include "data/engine.h"
#include "data/file_facts.h"
#include "data/file_sql.h"
#include "data/schema.h"
#include "data/server_sql.h"
#include "data/server_station.h"
#include "data/words.h"

namespace data {
namespace {

// What Build makes from the records, beside the text form of the keys (kKeyVersion) and
// the words (kWordsVersion).
constexpr int kDerivedVersion = 2;
constexpr int kScanLimit = 20;
// The advisory lock of (schema, kCreateLock) serializes the making of shared objects.
constexpr int kCreateLock = 1000;
// Records sent in one statement by InsertAt in a batch.
constexpr std::size_t kPendingRows = 500;
constexpr int64_t kStationRange = int64_t{1} << 40;
constexpr const char* kDefaultSchema = "tapedex";

int64_t RandomStation() {
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    r = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return 1 + static_cast<int64_t>(r % static_cast<uint64_t>(kStationRange - 1));
}

std::string KeysVersion() {
  return std::to_string(kKeyVersion) + "." + std::to_string(kDerivedVersion) + "." +
         std::to_string(kWordsVersion);
}

// The body of tapedex_fold: translate() from every code-page-437 character to U+0100 plus
// its upper-case fold, whose UTF-8 bytes order as the folded bytes do. translate() looks
// each character up in the list from its start, so the list begins with the characters
// text is mostly made of: the blank that pads every field, letters, digits.
std::string FoldSql() {
  std::string order = " ";
  for (char c = 'A'; c <= 'Z'; ++c) order += c;
  for (char c = 'a'; c <= 'z'; ++c) order += c;
  for (char c = '0'; c <= '9'; ++c) order += c;
  std::vector<bool> listed(256, false);
  for (char c : order) listed[static_cast<uint8_t>(c)] = true;
  for (int b = 0; b < 256; ++b) {
    if (!listed[b]) order += static_cast<char>(b);
  }
  std::string from, to;
  for (char c : order) {
    const auto b = static_cast<uint8_t>(c);
    AppendUtf8(Cp437ToUnicode(b), &from);
    AppendUtf8(0x100 + Cp437Upper(b), &to);
  }
  return "translate($1, " + Literal(from) + ", " + Literal(to) + ")";
}

// The body of tapedex_words: the stored text turned into the words FoldWords gives, as
// a tsvector of the `simple` configuration. translate() maps each character to its fold
// (a blank where it parts words); a fold of more than one letter (ae, ss) goes through a
// private-use character that replace() then spells out. The text left holds letters,
// digits and single blanks only, which the default parser cuts at the blanks and nowhere
// else, so the lexemes are FoldWords' words.
std::string WordsSql() {
  constexpr uint32_t kSpelled = 0xE000;  // the first private-use character
  auto code_points = [](const std::string& utf8) {
    return std::count_if(utf8.begin(), utf8.end(),
                         [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; });
  };
  std::string from, to;
  std::vector<std::string> spelled;
  for (int b = 0; b < 256; ++b) {
    const std::string fold = FoldWords(std::string(1, static_cast<char>(b)));
    AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(b)), &from);
    if (fold.empty()) {
      to += ' ';
    } else if (code_points(fold) == 1) {
      to += fold;
    } else {
      auto at = std::find(spelled.begin(), spelled.end(), fold);
      if (at == spelled.end()) at = spelled.insert(at, fold);
      AppendUtf8(kSpelled + static_cast<uint32_t>(at - spelled.begin()), &to);
    }
  }
  std::string text = "translate($1, " + Literal(from) + ", " + Literal(to) + ")";
  for (std::size_t i = 0; i < spelled.size(); ++i) {
    std::string mark;
    AppendUtf8(kSpelled + static_cast<uint32_t>(i), &mark);
    text.insert(0, "replace(");
    text.append(", ").append(Literal(mark)).append(", ").append(Literal(spelled[i])).append(")");
  }
  return "SELECT to_tsvector('simple'::regconfig, " + text + ")";
}

// A tsquery for `words` one after another, the last of them a prefix when asked. The
// words are folded, so hold no quote or backslash; each is quoted and escaped all the
// same, so that no word can be read as query syntax, and the query is bound as a
// parameter.
std::string WordsQuery(const std::vector<std::string>& words, bool prefix) {
  std::string query;
  for (const std::string& w : words) {
    if (!query.empty()) query += " <-> ";
    query += '\'';
    for (char c : w) {
      if (c == '\'' || c == '\\') query += '\\';
      query += c;
    }
    query += '\'';
  }
  return prefix ? query + ":*" : query;
}

// Numbers as the text of an SQL array, for a parameter cast to one.
std::string ArrayText(const std::vector<int64_t>& numbers) {
  std::string text = "{";
  for (int64_t n : numbers) text += (text.size() > 1 ? "," : "") + std::to_string(n);
  return text + "}";
}

// A result that frees itself.
class Result {
 public:
  explicit Result(PGresult* r = nullptr) : r_(r) {}
  ~Result() { Pq().PQclear(r_); }
  Result& operator=(Result&& o) noexcept {
    Pq().PQclear(r_);
    r_ = std::exchange(o.r_, nullptr);
    return *this;
  }
  PGresult* get() const { return r_; }
  bool ok() const {
    ExecStatusType st = r_ ? Pq().PQresultStatus(r_) : PGRES_FATAL_ERROR;
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  }
  int rows() const { return r_ ? Pq().PQntuples(r_) : 0; }
  const char* value(int row, int col) const { return Pq().PQgetvalue(r_, row, col); }
  int64_t integer(int row, int col) const { return std::strtoll(value(row, col), nullptr, 10); }
  std::string text(int row, int col) const {
    return std::string(value(row, col), Pq().PQgetlength(r_, row, col));
  }

 private:
  PGresult* r_;
};

// Runs `sql` with text parameters.
Result Run(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  return Result(Pq().PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0));
}

// Server-side keepalives: the server notices a vanished station within seconds and
// ends its session, which frees its locks.
constexpr const char* kSessionSql =
    "SET tcp_keepalives_idle = 5; SET tcp_keepalives_interval = 2; "
    "SET tcp_keepalives_count = 3; SET tcp_user_timeout = 15000; "
    "SET client_min_messages = warning; "
    // The statements quote their text literally; a server set otherwise would read the
    // backslash in them as an escape.
    "SET standard_conforming_strings = on; "
    // Every lock a statement waits for (a record's holds, a row another station writes,
    // a table a tool keeps) is held for a moment only; one that does not come within
    // the limit fails the operation with "FILE IS BUSY" instead of leaving the station
    // deaf to its keys. A limit set on the server for the role or the database is kept.
    "SELECT set_config('lock_timeout', '30s', false) WHERE current_setting('lock_timeout') = '0'";

// The schema: TAPEDEX_SCHEMA, else the first entry of a search_path set in the
// connection's options, else the default.
std::string SchemaOf(const std::string& database) {
  if (const char* set = std::getenv(Collection::kSchemaVariable); set && *set) return set;
  // Without libpq there is no connection to use the schema on; ConnectToServer says why.
  const Libpq* pq = LoadLibpq();
  if (pq == nullptr) return kDefaultSchema;
  char* err = nullptr;
  PQconninfoOption* opts = pq->PQconninfoParse(database.c_str(), &err);
  pq->PQfreemem(err);
  std::string schema;
  for (PQconninfoOption* o = opts; o && o->keyword; ++o) {
    if (std::strcmp(o->keyword, "options") != 0 || !o->val) continue;
    std::string_view v = o->val;
    std::size_t at = v.find("search_path=");
    if (at == std::string_view::npos) continue;
    v.remove_prefix(at + std::strlen("search_path="));
    std::size_t end = v.find_first_of(", ");
    schema = std::string(v.substr(0, end));
  }
  pq->PQconninfoFree(opts);
  if (schema.size() >= 2 && schema.front() == '"' && schema.back() == '"') {
    schema = schema.substr(1, schema.size() - 2);
  }
  return schema.empty() ? kDefaultSchema : schema;
}

}  // namespace

PGconn* ConnectToServer(const std::string& database, Status* error) {
  // Ours first, the caller's after: a later keyword overrides an earlier one.
  const char* keys[] = {"keepalives",
                        "keepalives_idle",
                        "keepalives_interval",
                        "keepalives_count",
                        "connect_timeout",
                        "application_name",
                        "dbname",
                        nullptr};
  const char* values[] = {"1", "5", "2", "3", "10", "tapedex", database.c_str(), nullptr};
  std::string why;
  if (LoadLibpq(&why) == nullptr) {
    *error = {kCannotConnect, ErrorText(kCannotConnect) + ": " + why};
    return nullptr;
  }
  PGconn* conn = Pq().PQconnectdbParams(keys, values, 1);
  if (conn == nullptr) {
    *error = Err(kOutOfMemory);
    return nullptr;
  }
  if (Pq().PQstatus(conn) != CONNECTION_OK) {
    std::string message = Pq().PQerrorMessage(conn);
    // libpq's message may run over several lines; the first says what happened.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    if (std::size_t nl = message.find('\n'); nl != std::string::npos) message.resize(nl);
    *error = {kCannotConnect, ErrorText(kCannotConnect) + (message.empty() ? "" : ": " + message)};
    Pq().PQfinish(conn);
    return nullptr;
  }
  Pq().PQsetClientEncoding(conn, "UTF8");
  // The server's notices ("already exists, skipping") would land on the terminal.
  Pq().PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  Result r(Pq().PQexec(conn, kSessionSql));
  return conn;
}

Status ServerError(PGconn* conn, const PGresult* result) {
  if (conn == nullptr || Pq().PQstatus(conn) == CONNECTION_BAD) return Err(kConnectionLost);
  const char* state = result ? Pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (state == nullptr) return Err(result ? kDataFileError : kOutOfMemory);
  const std::string_view s = state;
  if (s == "23505") return Err(kDuplicateKey);
  if (s.starts_with("08") || s == "57P01" || s == "57P02" || s == "57P03") {
    return Err(kConnectionLost);
  }
  if (s == "53100") return Err(kDiskFull);
  if (s == "53200") return Err(kOutOfMemory);
  if (s.starts_with("28") || s == "42501") return Err(kAccessDenied);
  if (s == "40001" || s == "40P01" || s == "55P03" || s == "55006") return Err(kBusy);
  if (s == "XX001" || s == "XX002") return Err(kDamaged);
  if (s.starts_with("58")) return Err(kIoError);
  return Err(kDataFileError);
}

// --- the station ---

ServerStation::ServerStation(std::string database)
    : database_(std::move(database)),
      schema_(SchemaOf(database_)),
      quoted_schema_(Ident(schema_)) {}

ServerStation::~ServerStation() { Drop(); }

void ServerStation::Drop() {
  if (conn_) Pq().PQfinish(conn_);
  conn_ = nullptr;
  depth_ = 0;
  prepared_.clear();
}

PGconn* ServerStation::Connection(Status* error) {
  if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) return conn_;
  const auto now = std::chrono::steady_clock::now();
  if (!failed_.ok() && now - failed_at_ < kRetryAfter) {
    *error = failed_;
    return nullptr;
  }
  if (conn_ && depth_ > 0) ++rollbacks_;  // the transaction died with the connection
  Drop();
  Status s;
  conn_ = ConnectToServer(database_, &s);
  if (!conn_) {
    // Only a wait is remembered: a refusal comes at once and costs nothing to meet again.
    const bool waited = std::chrono::steady_clock::now() - now >= std::chrono::seconds(1);
    failed_ = waited ? s : Status{};
    failed_at_ = now;
    *error = s;
    return nullptr;
  }
  failed_ = {};
  ++generation_;
  if (lock_wait_) ApplyLockWait();
  return conn_;
}

void ServerStation::SetLockWait(std::chrono::milliseconds wait) {
  lock_wait_ = wait;
  if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) ApplyLockWait();
}

void ServerStation::ApplyLockWait() {
  ++round_trips_;
  Result r = Run(conn_, "SELECT set_config('lock_timeout', $1, false)",
                 {std::to_string(lock_wait_->count()) + "ms"});
}

int64_t ServerStation::Number(Status* error) {
  PGconn* conn = Connection(error);
  if (!conn) return 0;
  if (station_ != 0 && numbered_on_ == generation_) return station_;
  // The same number again after a lost connection, so this station's holds stay its own;
  // a new one when another station took it meanwhile.
  for (int attempt = 0; attempt < 64; ++attempt) {
    int64_t candidate = station_ != 0 && attempt == 0 ? station_ : RandomStation();
    ++round_trips_;
    Result r = Run(conn, "SELECT pg_try_advisory_lock($1::bigint)", {std::to_string(candidate)});
    if (!r.ok()) {
      *error = ServerError(conn, r.get());
      return 0;
    }
    if (r.rows() == 1 && r.value(0, 0)[0] == 't') {
      station_ = candidate;
      numbered_on_ = generation_;
      return station_;
    }
  }
  *error = Err(kIoError);
  return 0;
}

bool ServerStation::Alive(int64_t station) {
  Status ignored;
  PGconn* conn = Connection(&ignored);
  if (!conn) return true;  // cannot tell: keep the hold
  ++round_trips_;
  Result r = Run(conn,
                 "SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND "
                 "database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                 "AND classid = ($1::bigint >> 32)::oid AND objid = ($1::bigint & 4294967295)::oid "
                 "AND objsubid = 1 AND granted)",
                 {std::to_string(station)});
  if (!r.ok() || r.rows() != 1) return true;
  return r.value(0, 0)[0] == 't';
}

Status ServerStation::Begin(const std::string& then) {
  if (!conn_) return Err(kConnectionLost);
  if (depth_ > 0 && then.empty()) {
    ++depth_;
    return {};
  }
  const std::string sql = depth_ > 0 ? then : then.empty() ? "BEGIN" : "BEGIN; " + then;
  ++round_trips_;
  Result r(Pq().PQexec(conn_, sql.c_str()));
  if (!r.ok()) {
    Status s = ServerError(conn_, r.get());
    if (depth_ == 0 && Pq().PQtransactionStatus(conn_) != PQTRANS_IDLE) Rollback();
    return s;
  }
  ++depth_;
  return {};
}

Status ServerStation::Commit() {
  if (depth_ == 0) return {};
  if (--depth_ > 0) return {};
  if (!conn_) return Err(kConnectionLost);
  ++round_trips_;
  Result r(Pq().PQexec(conn_, "COMMIT"));
  if (r.ok()) return {};
  Status s = ServerError(conn_, r.get());
  Rollback();
  return s;
}

void ServerStation::Rollback() {
  if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK &&
      Pq().PQtransactionStatus(conn_) != PQTRANS_IDLE) {
    ++round_trips_;
    Result r(Pq().PQexec(conn_, "ROLLBACK"));
  }
  if (depth_ > 0) ++rollbacks_;
  depth_ = 0;
}

std::optional<int64_t> ServerStation::KnownChanges(int slot) const {
  const auto it = counters_.find(slot);
  if (action_ == 0 || it == counters_.end() || it->second.action != action_) return std::nullopt;
  return it->second.changes;
}

std::optional<int64_t> ServerStation::KnownRecords(int slot) const {
  const auto it = counters_.find(slot);
  if (action_ == 0 || it == counters_.end() || it->second.action != action_ ||
      it->second.records < 0) {
    return std::nullopt;
  }
  return it->second.records;
}

void ServerStation::Learn(int slot, int64_t changes, int64_t records) {
  Counter& c = counters_[slot];
  if (c.action != action_ || c.changes != changes) c.records = -1;
  c.changes = changes;
  if (records >= 0) c.records = records;
  c.action = action_;
}

void ServerStation::LearnAll(const std::string& counters) {
  const char* p = counters.c_str();
  for (;;) {
    int64_t n[3];
    for (int64_t& v : n) {
      char* end = nullptr;
      v = std::strtoll(p, &end, 10);
      if (end == p) return;
      p = end;
    }
    Learn(static_cast<int>(n[0]), n[1], n[2]);
  }
}

std::optional<int64_t> ServerStation::Changes(int slot) {
  if (std::optional<int64_t> known = KnownChanges(slot)) return known;
  Status ignored;
  PGconn* conn = Connection(&ignored);
  if (!conn) return std::nullopt;
  ++round_trips_;
  Result r = Run(conn, "SELECT slot, changes, n FROM " + quoted_schema_ + ".tapedex_count");
  if (!r.ok()) return std::nullopt;
  std::optional<int64_t> found;
  for (int i = 0; i < r.rows(); ++i) {
    const int row_slot = static_cast<int>(r.integer(i, 0));
    Learn(row_slot, r.integer(i, 1), r.integer(i, 2));
    if (row_slot == slot) found = r.integer(i, 1);
  }
  return found;
}

std::string Collection::DatabaseProblem(const std::string& database) {
  std::string problem;
  const Libpq* pq = LoadLibpq(&problem);
  if (pq == nullptr) return "the PostgreSQL client library cannot be loaded: " + problem;
  char* err = nullptr;
  PQconninfoOption* opts = pq->PQconninfoParse(database.c_str(), &err);
  if (opts == nullptr) {
    problem = "the database connection string cannot be read";
    if (err) {
      std::string detail = err;
      while (!detail.empty() && detail.back() == '\n') detail.pop_back();
      problem += ": " + detail;
    }
  } else {
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
      if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) {
        problem =
            "the database connection string holds a password; keep it in ~/.pgpass, "
            "PGPASSWORD or a service file instead";
      }
    }
  }
  pq->PQfreemem(err);
  pq->PQconninfoFree(opts);
  return problem;
}

void ServerStationDeleter::operator()(ServerStation* station) const { delete station; }

ServerStation& Collection::ServerSide() {
  if (!server_) server_.reset(new ServerStation(database_));
  return *server_;
}

std::optional<uint64_t> Collection::ServerChanges(int slot) const {
  // The station's connection and what it read are this station's state, not the
  // collection's description: made and learned on first use, as a file's open is.
  const std::optional<int64_t> n = const_cast<Collection*>(this)->ServerSide().Changes(slot);
  if (!n) return std::nullopt;
  return static_cast<uint64_t>(*n);
}

void Collection::BeginAction() {
  if (kind() == Kind::kServer) {
    ServerSide().BeginAction();
  } else {
    ++action_;
  }
}

namespace {

// Statements every file has; the key statements follow them, kKeyStatements per key.
enum Stmt {
  kSelectId,
  kInsert,
  kInsertAt,
  kHighest,
  kReserve,
  kUpdate,
  kDeleteId,
  kFileFirst,
  kFileLast,
  kFileGt,
  kFileGe,
  kFileLt,
  kFileLe,
  kHoldLook,
  kHoldTake,
  kHoldDropMine,
  kVersion,
  kCount,     // by walking the records
  kCountRow,  // as kept
  kFileStatements
};
enum KeyStmt {
  kKeyFirst,
  kKeyLast,
  kFwdExcl,
  kFwdIncl,
  kBackExcl,
  kBackIncl,
  kEqual,
  kDup,
  kKeyStatements
};

class ServerEngine final : public Engine {
 public:
  ServerEngine(Collection& collection, const FileDef& def, const char* buffer)
      : col_(collection), def_(def), buf_(buffer) {}
  ~ServerEngine() override { Close(); }

  // --- open and close ---

  Status Open(bool exclusive) override {
    Close();
    Status s = Connect();
    if (s.ok()) s = CheckFile(exclusive);
    // A connection that died while it stood idle shows it only now: once more on a new one.
    if (s.code == kConnectionLost) {
      s = Connect();
      if (s.ok()) s = CheckFile(exclusive);
    }
    if (s.ok()) {
      station_ = Side().Number(&s);
      if (station_ == 0 && s.ok()) s = Err(kIoError);
    }
    if (!s.ok()) {
      Close();
      return s;
    }
    open_ = true;
    exclusive_ = exclusive;
    return {};
  }

  Status Create() override {
    Close();
    Status s = Connect();
    if (s.ok()) s = Lock(true);
    if (s.ok()) s = MakeSchema();
    Close();
    return s;
  }

  // The exclusive mark keeps every other station out while the table and its rows in the
  // shared tables go, in one transaction.
  Status Remove() override {
    Close();
    Status s = Connect();
    if (s.ok()) s = Lock(true, /*only_if_there=*/true);
    if (s.ok()) s = Side().Begin();
    if (!s.ok()) {
      Close();
      return s;
    }
    const std::string slot = std::to_string(def_.slot);
    s = Exec("DROP TABLE " + Table());
    if (s.ok()) s = Exec("DELETE FROM " + Shared("tapedex_holds") + " WHERE slot = " + slot);
    if (s.ok()) s = Exec("DELETE FROM " + Shared("tapedex_count") + " WHERE slot = " + slot);
    if (s.ok()) {
      Result res =
          RunHere("DELETE FROM " + Shared("tapedex_meta") + " WHERE file = $1", {def_.label});
      if (!res.ok()) s = ServerError(Conn(), res.get());
    }
    if (s.ok()) s = Side().Commit();
    if (!s.ok()) s = Abort(s);
    Close();
    return s;
  }

  // The file's mark ends on the station's connection, which stays for its other files;
  // an open batch is undone.
  void Close() override {
    unreported_ = {};
    held_ = {};
    pending_.clear();
    if (batch_ && !BatchLost()) Side().Rollback();
    if (lock_ != LockMode::kNone && MarksLive()) {
      if (Pq().PQtransactionStatus(Conn()) == PQTRANS_INERROR) Side().Rollback();
      RunHere(std::string(lock_ == LockMode::kShared ? "SELECT pg_advisory_unlock_shared"
                                                     : "SELECT pg_advisory_unlock") +
                  "(hashtext($1), $2::integer)",
              {Side().SchemaName(), std::to_string(def_.slot)});
    }
    lock_ = LockMode::kNone;
    open_ = false;
    exclusive_ = false;
    keys_ok_ = true;
    count_ok_ = true;
    stale_.clear();
    batch_ = false;
    keys_deferred_ = false;
  }

  bool IsOpen() const override { return open_; }
  bool KeysOk() const override { return keys_ok_; }
  int64_t Station() const override { return station_; }

  // --- whole-file operations ---

  Status BeginBatch(bool defer_keys) override {
    if (batch_) return {};
    Status s = Live();
    if (s.ok()) s = Side().Begin();
    if (!s.ok()) return s;
    batch_ = true;
    batch_rollbacks_ = Side().Rollbacks();
    batch_delta_ = 0;
    // The counting triggers would rewrite the count row once per record; the batch
    // counts once at its end instead.
    s = Exec("ALTER TABLE " + Table() + " DISABLE TRIGGER USER");
    if (s.ok() && defer_keys) {
      s = DropKeys();
      keys_deferred_ = true;
    }
    return s.ok() ? s : Abort(s);
  }

  Status EndBatch(const std::function<void(int)>& progress) override {
    if (!batch_) return {};
    if (BatchLost()) return Err(kDataFileError);
    Status s = Flush();
    if (!s.ok()) return s;
    // The words function first: a schema made before it had one is given it here too.
    if (keys_deferred_) s = LockCreation();
    if (s.ok() && keys_deferred_) s = MakeFunctions();
    if (s.ok() && keys_deferred_) s = MakeKeys();
    if (s.ok()) s = Exec("ALTER TABLE " + Table() + " ENABLE TRIGGER USER");
    if (s.ok()) s = Recount();
    batch_ = false;
    keys_deferred_ = false;
    if (s.ok()) s = Side().Commit();
    if (s.ok() && progress) progress(100);
    return s.ok() ? s : Abort(s);
  }

  // The server makes each index in one statement, so the share done is told at the end.
  Status Build(const std::function<void(int)>& progress) override {
    Status s = Live();
    if (s.ok()) s = Side().Begin();
    if (s.ok()) s = LockCreation();
    if (s.ok()) s = MakeFunctions();
    // What the open found missing or altered, or everything when it found nothing.
    const bool all = keys_ok_;
    if (s.ok()) s = MakeKeys(all ? std::set<std::string>{} : stale_);
    if (s.ok() && (all || !count_ok_)) s = MakeTriggers();
    if (s.ok() && (all || !count_ok_)) s = Recount();
    if (s.ok()) s = SetMeta("keys", KeysVersion());
    if (s.ok()) s = Side().Commit();
    if (!s.ok()) return Abort(s);
    keys_ok_ = true;
    count_ok_ = true;
    stale_.clear();
    if (progress) progress(100);
    return {};
  }

  Status Empty() override {
    Status s = Live();
    if (!s.ok()) return s;
    const std::string slot = std::to_string(def_.slot);
    // One simple query is one transaction: no other station sees the file half emptied.
    s = Side().Begin();
    if (s.ok()) s = Exec("TRUNCATE " + Table());
    if (s.ok()) s = Exec("DELETE FROM " + Shared("tapedex_holds") + " WHERE slot = " + slot);
    if (s.ok()) {
      s = Exec("UPDATE " + Shared("tapedex_count") +
               " SET n = 0, changes = changes + 1 WHERE slot = " + slot);
    }
    if (s.ok()) s = Side().Commit();
    return s.ok() ? s : Abort(s);
  }

  Status CheckIntegrity() override {
    Status s = Live();
    if (!s.ok()) return s;
    // The server keeps its own pages whole; what can go wrong here is the kept count.
    if (keys_ok_) {
      int64_t kept = -1, walked = -2;
      s = CountWith(kCountRow, &kept);
      if (s.ok()) s = CountWith(kCount, &walked);
      if (!s.ok()) return s;
      if (kept != walked) return Err(kDamaged);
      s = CheckKeys();
      if (s.ok()) s = CheckWords();
    }
    return s;
  }

  // Every key against the table, as SQLite's check compares them: amcheck's
  // bt_index_check with heapallindexed finds a row that its key lacks and keys out of
  // order (XX002, damage). The extension is made in the collection's schema when none is
  // in the database; a server where this user may not make it is checked by count only.
  Status CheckKeys() {
    const char* const kFind =
        "SELECT quote_ident(n.nspname) FROM pg_extension e JOIN pg_namespace n ON n.oid = "
        "e.extnamespace WHERE e.extname = 'amcheck'";
    Result where = RunHere(kFind);
    if (!where.ok()) return ServerError(Conn(), where.get());
    if (where.rows() == 0) {
      Result made = RunHere("CREATE EXTENSION IF NOT EXISTS amcheck SCHEMA " + Side().Schema());
      if (!made.ok() && ServerError(Conn(), made.get()).code == kConnectionLost) {
        return Err(kConnectionLost);
      }
      where = RunHere(kFind);
      if (!where.ok()) return ServerError(Conn(), where.get());
      if (where.rows() == 0) return {};
    }
    Result res = RunHere("SELECT count(" + where.text(0, 0) +
                             ".bt_index_check(c.oid, true)) FROM pg_index i JOIN pg_class c ON "
                             "c.oid = i.indexrelid JOIN pg_am a ON a.oid = c.relam WHERE "
                             "i.indrelid = to_regclass($1) AND a.amname = 'btree'",
                         {Table()});
    return res.ok() ? Status{} : ServerError(Conn(), res.get());
  }

  // The server keeps the word indexes' pages itself; they are wrong only where the words
  // function is no longer the one they were made with (replaced from outside, or by
  // another version of the program). Such a file is marked, so that the next open asks
  // for the key rebuild.
  Status CheckWords() {
    if (def_.word_fields.empty()) return {};
    Result res = RunHere("SELECT prosrc FROM pg_proc WHERE oid = to_regprocedure($1)",
                         {WordsFunction() + "(text)"});
    if (!res.ok()) return ServerError(Conn(), res.get());
    if (res.rows() == 1 && res.text(0, 0) == " " + WordsSql() + " ") return {};
    Status s = Side().Begin();
    if (s.ok()) s = SetMeta("keys", "damaged");
    if (s.ok()) s = Side().Commit();
    if (!s.ok()) return Abort(s);
    return Err(kDamaged);
  }

  Status Count(int64_t* n) override {
    if (keys_ok_ && !batch_) {
      if (const std::optional<int64_t> known = Side().KnownRecords(def_.slot)) {
        *n = *known;
        last_version_ = Side().KnownChanges(def_.slot).value_or(-2);
        return {};
      }
    }
    Status s = Live();
    if (s.ok()) s = CountWith(keys_ok_ ? kCountRow : kCount, n);
    // Inside a batch the triggers rest: its own adds and deletes are counted here.
    if (s.ok() && batch_ && keys_ok_) *n += batch_delta_;
    return s;
  }

  // --- reading ---

  Status Scan(const Range& r, std::size_t limit, std::vector<Entry>* out) override {
    out->clear();
    std::vector<std::string> params;
    int which;
    if (r.order < 0) {
      which = r.edge      ? (r.forward ? kFileFirst : kFileLast)
              : r.forward ? (r.inclusive ? kFileGe : kFileGt)
                          : (r.inclusive ? kFileLe : kFileLt);
      if (!r.edge) params.push_back(std::to_string(r.id));
    } else {
      which = KeyStmtId(r.order, r.edge      ? (r.forward ? kKeyFirst : kKeyLast)
                                 : r.forward ? (r.inclusive ? kFwdIncl : kFwdExcl)
                                             : (r.inclusive ? kBackIncl : kBackExcl));
      if (!r.edge) {
        KeyParams(r.order, r.rec, &params);
        params.push_back(std::to_string(r.id));
      }
    }
    Result res;
    Status s = Query(which, params, &res);
    if (!s.ok()) return s;
    // One row at least, with the file's write count read in the same snapshot as the
    // rows; a row without a record number stands for none.
    const int counter = static_cast<int>(def_.fields.size()) + 1;
    last_version_ = res.rows() > 0 ? res.integer(0, counter) : -2;
    if (res.rows() > 0) Side().LearnAll(res.text(0, counter + 1));
    for (int i = 0; i < res.rows() && out->size() < limit; ++i) {
      if (Pq().PQgetisnull(res.get(), i, 0)) continue;
      out->emplace_back();
      ReadRow(res, i, &out->back());
    }
    return {};
  }

  Status ReadId(int64_t id, Entry* out, bool* found) override {
    return QueryOne(kSelectId, {std::to_string(id)}, out, found);
  }

  Status ReadIds(const std::vector<int64_t>& ids, std::vector<Entry>* out) override {
    out->clear();
    if (ids.empty()) return {};
    const std::string list = ArrayText(ids);
    Status s = Live();
    if (s.ok() && !pending_.empty()) s = Flush();
    if (!s.ok()) return s;
    Result res = RunHere(Shapes().Select() + " WHERE \"RECNO\" = ANY($1::bigint[])", {list});
    if (!res.ok()) return ServerError(Conn(), res.get());
    out->resize(static_cast<std::size_t>(res.rows()));
    for (int i = 0; i < res.rows(); ++i) ReadRow(res, i, &(*out)[static_cast<std::size_t>(i)]);
    return {};
  }

  Status FindEqual(int key, const char* rec, Entry* out, bool* found) override {
    std::vector<std::string> params;
    KeyParams(key, rec, &params);
    return QueryOne(KeyStmtId(key, kEqual), params, out, found);
  }

  bool Duplicate(int key, const char* rec, int64_t id) override {
    std::vector<std::string> params;
    KeyParams(key, rec, &params);
    params.push_back(std::to_string(id));
    Result res;
    return Query(KeyStmtId(key, kDup), params, &res).ok() && res.rows() > 0;
  }

  Status WordIds(int field, const std::vector<std::string>& words, bool prefix, std::size_t limit,
                 std::vector<int64_t>* ids) override {
    ids->clear();
    if (words.empty()) return {};
    return Ids("SELECT \"RECNO\" FROM " + Table() + " WHERE " + WordsOf(field) + " @@ $1::tsquery",
               {WordsQuery(words, prefix)}, limit, ids);
  }

  Status ValueIds(const std::vector<int>& fields, const std::vector<int64_t>& values,
                  std::size_t limit, std::vector<int64_t>* ids) override {
    ids->clear();
    if (fields.empty() || values.empty()) return {};
    const std::string list = ArrayText(values);
    std::string sql;
    for (int f : fields) {
      if (!sql.empty()) sql += " UNION ";
      sql += "SELECT \"RECNO\" FROM " + Table() + " WHERE " + Ident(def_.fields[f].name) +
             " = ANY($1::integer[])";
    }
    return Ids(sql, {list}, limit, ids);
  }

  // --- writing ---

  Status Insert(const char* rec, int64_t* id) override {
    std::vector<std::string> params;
    FieldParams(rec, &params);
    Result res;
    Status s = Query(kInsert, params, &res);
    if (!s.ok()) return Abort(s);
    if (res.rows() != 1) return Abort(Err(kDataFileError));
    *id = res.integer(0, 0);
    if (batch_) ++batch_delta_;
    return {};
  }

  // Inside a batch the records are sent many to one statement (a round trip each would
  // cost more than the writing): a failure of one then shows at a later operation of
  // the batch, at the latest EndBatch, and undoes the batch as any failure in it does.
  Status InsertAt(const char* rec, int64_t id) override {
    std::vector<std::string> params;
    FieldParams(rec, &params);
    params.push_back(std::to_string(id));
    if (batch_) {
      for (std::string& p : params) pending_.push_back(std::move(p));
      ++batch_delta_;
      return pending_.size() >= kPendingRows * (def_.fields.size() + 1) ? Flush() : Status{};
    }
    Result res;
    Status s = Query(kInsertAt, params, &res);
    return s.ok() ? s : Abort(s);
  }

  // Sends the records InsertAt keeps back.
  Status Flush() {
    if (pending_.empty()) return {};
    const std::size_t width = def_.fields.size() + 1;
    const std::size_t rows = pending_.size() / width;
    std::string sql = "INSERT INTO " + Table() + "(";
    for (const FieldDef& f : def_.fields) sql += Ident(f.name) + ", ";
    sql += "\"RECNO\") VALUES ";
    int param = 1;
    for (std::size_t r = 0; r < rows; ++r) {
      sql += r ? ", (" : "(";
      for (std::size_t c = 0; c < width; ++c) {
        sql += (c ? ", $" : "$") + std::to_string(param++);
        if (c + 1 == width) sql += "::integer";
      }
      sql += ")";
    }
    sql = "WITH i AS (" + sql + " RETURNING \"RECNO\") " + FollowSequence();
    std::vector<std::string> params = std::move(pending_);
    pending_.clear();
    Result res = RunHere(sql, params);
    return res.ok() ? Status{} : Abort(ServerError(Conn(), res.get()));
  }

  Status HighestNumber(int64_t* id) override {
    *id = 0;
    Result res;
    Status s = Query(kHighest, {}, &res);
    if (s.ok() && res.rows() == 1) *id = res.integer(0, 0);
    return s;
  }

  Status ReserveNumbers(int64_t id) override {
    if (id <= 0) return {};
    Result res;
    Status s = Query(kReserve, {std::to_string(id)}, &res);
    return s.ok() ? s : Abort(s);
  }

  Status Update(int64_t id, const char* rec, int64_t station, bool* dropped) override {
    std::vector<std::string> params;
    FieldParams(rec, &params);
    params.push_back(std::to_string(id));
    params.push_back(std::to_string(station));
    return WriteOne(kUpdate, id, params, dropped);
  }

  Status Delete(int64_t id, int64_t station, bool* dropped) override {
    Status s = WriteOne(kDeleteId, id, {std::to_string(id), std::to_string(station)}, dropped);
    if (s.ok() && batch_) --batch_delta_;
    return s;
  }

  // --- holds ---

  Status HoldLook(int64_t id, int64_t* holder, int64_t* taken, int64_t* token) override {
    *holder = *taken = *token = 0;
    Status s = Live();
    if (!s.ok()) return s;
    // The lock keeps other takers of holds on this file out until the transaction ends,
    // as SQLite's write lock does. It is taken before the holds are read, so that the
    // read sees what a taker that went first committed.
    const std::string lock = "SELECT pg_advisory_xact_lock(hashtext(" +
                             Literal(Side().SchemaName()) + "), " +
                             std::to_string(100 + def_.slot) + ")";
    const bool outermost = !batch_;
    s = Side().Begin(lock);
    // Nothing was begun on a connection that had died while idle: begin on a new one.
    if (!s.ok() && outermost && Pq().PQstatus(Conn()) == CONNECTION_BAD) {
      s = Live();
      if (s.ok()) s = Side().Begin(lock);
    }
    if (!s.ok()) return Abort(s);
    Result res;
    s = Query(kHoldLook, {std::to_string(id)}, &res);
    if (!s.ok()) return Abort(s);
    if (res.rows() == 1 && !Pq().PQgetisnull(res.get(), 0, 1)) {
      *holder = res.integer(0, 1);
      *taken = res.integer(0, 2);
      *token = res.integer(0, 3);
    }
    return {};
  }

  void HoldWait() override {
    if (!Side().Commit().ok()) Side().Rollback();
  }

  Status HoldTake(int64_t id, int64_t station, int64_t token, Entry* fresh) override {
    Result res;
    Status s = Query(kHoldTake,
                     {std::to_string(id), std::to_string(station),
                      std::to_string(static_cast<int64_t>(::time(nullptr))), std::to_string(token)},
                     &res);
    if (s.ok() && res.rows() == 0) s = Err(kRecordNotFound);
    if (s.ok()) ReadRow(res, 0, fresh);
    if (s.ok()) s = Side().Commit();
    if (!s.ok()) return Abort(s);
    held_ = {id, token, Side().Generation()};
    return {};
  }

  Status DropHolds(int64_t station) override {
    Result res;
    Status s = Query(kHoldDropMine, {std::to_string(station)}, &res);
    if (s.ok()) held_ = {};
    return s;
  }

  bool StationAlive(int64_t station) override {
    if (!Live().ok()) return true;
    return Side().Alive(station);
  }

  // --- change detection ---

  // What the station read in this action costs nothing; anything else is a round trip.
  std::optional<uint64_t> CheapChanges(std::optional<uint64_t>) override {
    const std::optional<int64_t> known = Side().KnownChanges(def_.slot);
    if (!known) return std::nullopt;
    return static_cast<uint64_t>(*known);
  }

  // Every file's counters come with the one round trip, for the lookups of the action.
  int64_t Version() override {
    if (const std::optional<int64_t> known = Side().KnownChanges(def_.slot)) return *known;
    Result res;
    Status s = Query(kVersion, {}, &res);
    std::optional<int64_t> mine;
    for (int i = 0; s.ok() && i < res.rows(); ++i) {
      const int slot = static_cast<int>(res.integer(i, 0));
      Side().Learn(slot, res.integer(i, 1), res.integer(i, 2));
      if (slot == def_.slot) mine = res.integer(i, 1);
    }
    if (mine) return *mine;
    // Never equal to a version seen before, so the read-ahead is read anew, and that
    // read reports the failure even when the connection is back by then.
    unreported_ = s.ok() ? Err(kDataFileError) : s;
    return --failures_;
  }

  std::optional<int64_t> VersionOfLastRead() override { return last_version_; }

  void NoteChange() override { Side().ForgetCounters(); }
  bool FreeRoom() override { return false; }  // the server keeps its own room

 private:
  // --- connection ---

  std::string Shared(const char* table) const { return Side().Schema() + "." + table; }
  std::string Table() const { return Side().Schema() + "." + Ident(def_.label); }
  std::string Fold() const { return Side().Schema() + ".tapedex_fold"; }
  std::string WordsFunction() const { return Side().Schema() + ".tapedex_words"; }
  // The word index of field `field` (one of the file's word fields) and the expression it
  // is made on, which a query must repeat to the letter for the index to serve it.
  std::string WordsIndexName(int field) const {
    return def_.label + ":words:" + def_.fields[field].name;
  }
  std::string WordsOf(int field) const {
    return WordsFunction() + "(" + Ident(def_.fields[field].name) + ")";
  }
  std::string IndexName(const KeyDef& key, bool unique) const {
    return Ident(def_.label + ":" + key.name + (unique ? ":unique" : ""));
  }

  ServerStation& Side() const { return col_.ServerSide(); }
  PGconn* Conn() const { return Side().Current(); }

  // The station's connection, made when there is none; what this file made on an
  // earlier connection (its statements, its mark) is known to be gone.
  Status Connect() {
    Status s;
    if (Side().Connection(&s) == nullptr) return s;
    if (generation_ != Side().Generation()) {
      generation_ = Side().Generation();
      lock_ = LockMode::kNone;
    }
    return {};
  }

  // Whether the file's mark stands on the connection as it is now.
  bool MarksLive() const {
    return Conn() && Pq().PQstatus(Conn()) == CONNECTION_OK && generation_ == Side().Generation();
  }

  // A batch that another file's failure on the shared connection has undone.
  bool BatchLost() const { return batch_ && Side().Rollbacks() != batch_rollbacks_; }

  // Marks the file open (shared) or in exclusive use for this connection's session.
  // With `only_if_there`, a file that does not exist is 2 and takes no mark, as a stat
  // of a missing file takes no lock on files: a station that merely looks for a file
  // must not keep another out of creating it. A file that another station is creating
  // (its exclusive mark is held, its table not yet committed) is in use, as a file being
  // created is on disk.
  Status Lock(bool exclusive, bool only_if_there = false) {
    Result res = only_if_there ? RunHere("SELECT " + LockSql(exclusive, true, "$1", "$2", "$3"),
                                         {Side().SchemaName(), std::to_string(def_.slot), Table()})
                               : RunHere("SELECT " + LockSql(exclusive, false, "$1", "$2", ""),
                                         {Side().SchemaName(), std::to_string(def_.slot)});
    if (!res.ok()) return ServerError(Conn(), res.get());
    if (res.rows() != 1) return Err(kDataFileError);
    return Locked(exclusive, res.text(0, 0));
  }

  // The mark's taking as an SQL expression of the schema's name, the slot and the table
  // (given as parameters): 't' taken, 'f' in use, 'missing' no such file.
  static std::string LockSql(bool exclusive, bool only_if_there, const std::string& schema,
                             const std::string& slot, const std::string& table) {
    const std::string lock =
        std::string(exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared") +
        "(hashtext(" + schema + "), " + slot + "::integer)";
    if (!only_if_there) return "CASE WHEN " + lock + " THEN 't' ELSE 'f' END";
    return "CASE WHEN to_regclass(" + table + ") IS NOT NULL THEN (CASE WHEN " + lock +
           " THEN 't' ELSE 'f' END) "
           "WHEN EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND "
           "database = (SELECT oid FROM pg_database WHERE datname = current_database()) AND "
           "classid = (hashtext(" +
           schema + ")::bigint & 4294967295)::oid AND objid = " + slot +
           "::integer::oid AND objsubid = 2 AND mode = 'ExclusiveLock' AND granted) THEN 'f' "
           "ELSE 'missing' END";
  }

  Status Locked(bool exclusive, const std::string& answer) {
    if (answer == "missing") return Err(kFileNotFound);
    if (answer != "t") return Err(kInUse);
    lock_ = exclusive ? LockMode::kExclusive : LockMode::kShared;
    return {};
  }

  // Before each operation of an open file: connects again after a lost connection and
  // takes the file's mark again.
  //
  // A batch that the connection's loss or another file's failure undid fails every
  // operation that would have been in it, until it ends.
  Status Live() {
    if (!open_ && lock_ == LockMode::kNone) return Err(kNotOpen);
    if (BatchLost()) {
      pending_.clear();
      batch_ = false;
      keys_deferred_ = false;
      return Err(kConnectionLost);
    }
    if (MarksLive()) return {};
    pending_.clear();
    batch_ = false;
    keys_deferred_ = false;
    Status s = Connect();
    if (s.ok()) s = Lock(exclusive_);
    if (s.ok()) {
      Status station_error;
      if (Side().Number(&station_error) == 0) s = station_error;
    }
    if (!s.ok()) return s.code == kCannotConnect ? Err(kConnectionLost) : s;
    return {};
  }

  Result RunHere(const std::string& sql, const std::vector<std::string>& params = {}) {
    Side().CountRoundTrip();
    return Run(Conn(), sql, params);
  }

  Status Exec(const std::string& sql) {
    if (!Conn()) return Err(kConnectionLost);
    if (!pending_.empty()) {
      if (Status s = Flush(); !s.ok()) return s;
    }
    Side().CountRoundTrip();
    Result res(Pq().PQexec(Conn(), sql.c_str()));
    return res.ok() ? Status{} : ServerError(Conn(), res.get());
  }

  // Rolls back an open transaction, so a failed write leaves the file as it was; a batch
  // ends with it.
  Status Abort(const Status& s) {
    pending_.clear();
    batch_ = false;
    keys_deferred_ = false;
    Side().Rollback();
    return s;
  }

  // The cheap checks of every open: that the file is one of ours, of this kind and
  // owner, and that its keys are all there and of the current version.
  //
  // One round trip in the common case: the file's open mark taken (as Lock takes it, a
  // missing file taking none), the facts of the file, its valid indexes, its enabled
  // counting triggers and its count row, as (kind, name, value) rows. Only when the
  // shared tables are not there do a second and third look tell why.
  Status CheckFile(bool exclusive) {
    Result res = RunHere(
        "SELECT 'lock', (" + LockSql(exclusive, true, "$4", "$3", "$2") +
            ")::text, '' UNION ALL SELECT 'meta', name, value FROM " + Shared("tapedex_meta") +
            " WHERE file = $1 "
            "UNION ALL SELECT 'made', c.relname::text, pg_get_indexdef(i.indexrelid) FROM "
            "pg_index i JOIN pg_class c "
            "ON c.oid = i.indexrelid WHERE i.indrelid = to_regclass($2) AND i.indisvalid "
            "UNION ALL SELECT 'made', tgname::text, '' FROM pg_trigger WHERE tgrelid = "
            "to_regclass($2) AND tgenabled <> 'D' "
            "UNION ALL SELECT 'made', 'count', '' FROM " +
            Shared("tapedex_count") +
            " WHERE slot = $3::integer "
            "UNION ALL SELECT 'table', '', '' WHERE to_regclass($2) IS NOT NULL",
        {def_.label, Table(), std::to_string(def_.slot), Side().SchemaName()});
    if (!res.ok()) {
      Status failed = ServerError(Conn(), res.get());
      if (failed.code == kConnectionLost) return failed;
      if (Status mark = Lock(exclusive, /*only_if_there=*/true); !mark.ok()) return mark;
      Result look = RunHere("SELECT to_regclass($1) IS NOT NULL", {Table()});
      if (!look.ok()) return ServerError(Conn(), look.get());
      // No shared tables: a table of this name that the program did not make is not ours.
      return Err(look.value(0, 0)[0] == 't' ? kNotDataFile : kFileNotFound);
    }
    FileFacts meta;
    std::map<std::string, std::string> made;  // by name, with an index's definition
    bool has_table = false;
    for (int i = 0; i < res.rows(); ++i) {
      const std::string kind = res.text(i, 0);
      if (kind == "lock") {
        if (Status mark = Locked(exclusive, res.text(i, 1)); !mark.ok()) return mark;
      }
      if (kind == "meta") meta[res.text(i, 1)] = res.text(i, 2);
      if (kind == "made") made[res.text(i, 1)] = res.text(i, 2);
      if (kind == "table") has_table = true;
    }
    if (!has_table) return Err(kFileNotFound);
    bool previous_owner = false;
    if (Status facts = CheckFileFacts(def_, meta, col_, &previous_owner); !facts.ok()) {
      return facts;
    }
    if (previous_owner) {
      // Proved the previous way: the current proof replaces it; a file that cannot be
      // written now keeps the old one until a later open.
      const Collection::OwnerFacts facts = col_.NewOwnerFacts();
      if (!facts.proof.empty() && Side().Begin().ok()) {
        Status w = SetMeta("owner_salt", facts.salt);
        if (w.ok()) w = SetMeta("owner_kdf", facts.kdf_salt);
        if (w.ok()) w = SetMeta("owner_proof", facts.proof);
        if (w.ok()) w = Side().Commit();
        if (!w.ok()) (void)Abort(w);  // the file keeps its old proof until a later open
      }
    }
    // Another version of what Build makes: all of it again. An index is altered when its
    // definition is not the one noted when it was made (a file made before they were
    // noted has none to compare).
    const bool version_ok = meta["keys"] == KeysVersion();
    stale_.clear();
    for (const auto& index : Indexes()) {
      const auto it = made.find(index.first);
      const auto noted = meta.find("index:" + index.first);
      if (!version_ok || it == made.end() || (noted != meta.end() && noted->second != it->second)) {
        stale_.insert(index.first);
      }
    }
    count_ok_ = version_ok && made.count("count") == 1;
    for (const char* t : {"tapedex_added", "tapedex_removed", "tapedex_changed"}) {
      count_ok_ = count_ok_ && made.count(t) == 1;
    }
    keys_ok_ = stale_.empty() && count_ok_;
    return {};
  }

  Status MakeSchema() {
    const std::string& schema = Side().Schema();
    Status s = Side().Begin();
    if (s.ok()) s = LockCreation();
    if (!s.ok()) return Abort(s);
    s = Exec("CREATE SCHEMA IF NOT EXISTS " + schema);
    if (s.ok()) {
      s = Exec("CREATE TABLE IF NOT EXISTS " + Shared("tapedex_meta") +
               "(file text NOT NULL, name text NOT NULL, value text NOT NULL, "
               "PRIMARY KEY (file, name))");
    }
    if (s.ok()) {
      s = Exec("CREATE TABLE IF NOT EXISTS " + Shared("tapedex_holds") +
               "(slot integer NOT NULL, recno bigint NOT NULL, station bigint NOT NULL, "
               "taken bigint NOT NULL, token bigint NOT NULL DEFAULT 0, "
               "PRIMARY KEY (slot, recno))");
    }
    if (s.ok()) {
      s = Exec("CREATE TABLE IF NOT EXISTS " + Shared("tapedex_count") +
               "(slot integer PRIMARY KEY, n bigint NOT NULL, changes bigint NOT NULL)");
    }
    if (s.ok()) s = MakeFunctions();
    if (s.ok()) {
      const std::string count = Shared("tapedex_count");
      s = Exec("CREATE OR REPLACE FUNCTION " + schema +
               ".tapedex_counted() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN "
               "IF TG_OP = 'INSERT' THEN UPDATE " +
               count +
               " SET n = n + (SELECT count(*) FROM added), changes = changes + 1 "
               "WHERE slot = TG_ARGV[0]::integer; "
               "ELSIF TG_OP = 'DELETE' THEN UPDATE " +
               count +
               " SET n = n - (SELECT count(*) FROM removed), changes = changes + 1 "
               "WHERE slot = TG_ARGV[0]::integer; "
               "ELSE UPDATE " +
               count +
               " SET changes = changes + 1 WHERE slot = TG_ARGV[0]::integer; END IF; "
               "RETURN NULL; END $body$");
    }
    if (s.ok()) {
      Result res = RunHere("SELECT to_regclass($1) IS NOT NULL", {Table()});
      if (!res.ok()) s = ServerError(Conn(), res.get());
      if (s.ok() && res.value(0, 0)[0] == 't') s = Err(kFileExists);
    }
    if (s.ok()) s = Exec(TableSql());
    if (s.ok()) s = MakeKeys();
    if (s.ok()) s = MakeTriggers();
    const std::string slot = std::to_string(def_.slot);
    if (s.ok()) {
      s = Exec("INSERT INTO " + Shared("tapedex_count") + " VALUES (" + slot +
               ", 0, 0) ON CONFLICT (slot) DO UPDATE SET n = 0, changes = " +
               Shared("tapedex_count") + ".changes + 1");
    }
    if (s.ok()) s = Exec("DELETE FROM " + Shared("tapedex_holds") + " WHERE slot = " + slot);
    const auto facts = NewFileFacts(def_, KeysVersion(), col_);
    if (s.ok() && facts.empty()) s = Err(kBadOwnerSetting);
    for (const auto& [name, value] : facts) {
      if (s.ok()) s = SetMeta(name, value);
    }
    if (s.ok()) s = Side().Commit();
    return s.ok() ? s : Abort(s);
  }

  // Inside a transaction: keeps other stations from making or replacing the schema's
  // shared objects until it ends.
  Status LockCreation() {
    Result res = RunHere("SELECT pg_advisory_xact_lock(hashtext($1), $2::integer)",
                         {Side().SchemaName(), std::to_string(kCreateLock)});
    return res.ok() ? Status{} : ServerError(Conn(), res.get());
  }

  // The schema's functions of the keys and the words, as this program computes them. An
  // index made through one of them is only right while its body is: a schema made by an
  // older program gets the words function at its key rebuild.
  Status MakeFunctions() {
    Status s = Exec("CREATE OR REPLACE FUNCTION " + Fold() +
                    "(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $fold$ "
                    "SELECT " +
                    FoldSql() + " $fold$");
    if (s.ok()) {
      s = Exec("CREATE OR REPLACE FUNCTION " + WordsFunction() +
               "(text) RETURNS tsvector LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $words$ " +
               WordsSql() + " $words$");
    }
    return s;
  }

  std::string TableSql() const {
    std::string sql = "CREATE TABLE " + Table() +
                      "(\"RECNO\" integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    for (const FieldDef& f : def_.fields) {
      sql += ", " + Ident(f.name) +
             (f.type == FieldType::kString ? " text NOT NULL DEFAULT ''"
                                           : " integer NOT NULL DEFAULT 0");
    }
    return sql + ")";
  }

  // The statements of the file, as every engine shapes them, in the server's words: the
  // table in the collection's schema, parameters $1, $2 with their types, and text keys
  // compared folded, byte by byte.
  FileSql Shapes() const {
    SqlDialect d;
    d.table = Table();
    d.param_mark = '$';
    d.number_cast = "::bigint";
    d.fold = Fold();
    d.text_component = [](const std::string& fold, const std::string& operand) {
      return "(" + fold + "(" + operand + ") COLLATE \"C\")";
    };
    d.index_ends_in_number = true;
    d.steps_by_row = true;
    return FileSql(def_, std::move(d));
  }

  // Every index of the file by name (as the server names it), with the statement that
  // makes it: each key's, a unique key's second one, then the word indexes.
  std::vector<std::pair<std::string, std::string>> Indexes() const {
    const FileSql sql = Shapes();
    std::vector<std::pair<std::string, std::string>> out;
    for (const KeyDef& key : def_.keys) {
      out.emplace_back(def_.label + ":" + key.name,
                       sql.IndexSql(IndexName(key, false), key, false));
      if (key.unique) {
        out.emplace_back(def_.label + ":" + key.name + ":unique",
                         sql.IndexSql(IndexName(key, true), key, true));
      }
    }
    for (int field : def_.word_fields) {
      out.emplace_back(WordsIndexName(field), "CREATE INDEX " + Ident(WordsIndexName(field)) +
                                                  " ON " + Table() + " USING gin (" +
                                                  WordsOf(field) + ")");
    }
    return out;
  }

  // Makes the indexes named (every one when `names` is empty), each dropped first if it
  // is there, and notes each one's definition as the server gives it, so that an open
  // can tell one altered from outside.
  Status MakeKeys(const std::set<std::string>& names = {}) {
    Status s;
    for (const auto& [name, sql] : Indexes()) {
      if (!names.empty() && names.count(name) == 0) continue;
      if (s.ok()) s = Exec("DROP INDEX IF EXISTS " + Side().Schema() + "." + Ident(name));
      if (s.ok()) s = Exec(sql);
    }
    if (s.ok()) {
      Result res = RunHere("INSERT INTO " + Shared("tapedex_meta") +
                               " SELECT $1, 'index:' || c.relname, pg_get_indexdef(i.indexrelid) "
                               "FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                               "WHERE i.indrelid = to_regclass($2) ON CONFLICT (file, name) DO "
                               "UPDATE SET value = EXCLUDED.value",
                           {def_.label, Table()});
      if (!res.ok()) s = ServerError(Conn(), res.get());
    }
    return s;
  }

  Status DropKeys() {
    Status s;
    for (const auto& index : Indexes()) {
      if (s.ok()) s = Exec("DROP INDEX IF EXISTS " + Side().Schema() + "." + Ident(index.first));
    }
    return s;
  }

  Status MakeTriggers() {
    const std::string fn = Side().Schema() + ".tapedex_counted(" + std::to_string(def_.slot) + ")";
    Status s;
    for (const char* t : {"tapedex_added", "tapedex_removed", "tapedex_changed"}) {
      if (s.ok()) s = Exec(std::string("DROP TRIGGER IF EXISTS ") + t + " ON " + Table());
    }
    if (s.ok()) {
      s = Exec("CREATE TRIGGER tapedex_added AFTER INSERT ON " + Table() +
               " REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION " + fn);
    }
    if (s.ok()) {
      s = Exec("CREATE TRIGGER tapedex_removed AFTER DELETE ON " + Table() +
               " REFERENCING OLD TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION " + fn);
    }
    if (s.ok()) {
      s = Exec("CREATE TRIGGER tapedex_changed AFTER UPDATE ON " + Table() +
               " FOR EACH STATEMENT EXECUTE FUNCTION " + fn);
    }
    return s;
  }

  Status Recount() {
    const std::string count = Shared("tapedex_count");
    return Exec("INSERT INTO " + count + " SELECT " + std::to_string(def_.slot) +
                ", count(*), 0 FROM " + Table() +
                " ON CONFLICT (slot) DO UPDATE SET n = EXCLUDED.n, changes = " + count +
                ".changes + 1");
  }

  Status SetMeta(const std::string& name, const std::string& value) {
    Result res =
        RunHere("INSERT INTO " + Shared("tapedex_meta") +
                    " VALUES ($1, $2, $3) ON CONFLICT (file, name) DO UPDATE SET value = $3",
                {def_.label, name, value});
    return res.ok() ? Status{} : ServerError(Conn(), res.get());
  }

  // --- statements ---

  // After the records of CTE `i` went in under numbers of their own: the record
  // number's sequence moved past the highest of them.
  std::string FollowSequence() const {
    const std::string seq = "pg_get_serial_sequence(" + Literal(Table()) + ", 'RECNO')::regclass";
    return "SELECT setval(" + seq + ", GREATEST((SELECT max(\"RECNO\") FROM i), COALESCE(" +
           "pg_sequence_last_value(" + seq + "), 1)))";
  }

  std::string Sql(int which) const {
    const FileSql sql = Shapes();
    const std::string table = Table();
    const std::string slot = std::to_string(def_.slot);
    const std::string holds = Shared("tapedex_holds");
    const int n = static_cast<int>(def_.fields.size());
    // Each write drops the station's hold on the record in the same statement, when the
    // record was there to write.
    auto with_hold_drop = [&](const std::string& write, int recno, int station) {
      return "WITH w AS (" + write + " RETURNING 1), d AS (DELETE FROM " + holds +
             " WHERE slot = " + slot + " AND recno = " + sql.NumberParam(recno) +
             " AND station = " + sql.NumberParam(station) +
             " AND EXISTS (SELECT 1 FROM w) RETURNING 1) "
             "SELECT (SELECT count(*) FROM w), (SELECT count(*) FROM d)";
    };
    if (which < kFileStatements) {
      switch (which) {
        case kSelectId:
          return sql.SelectNumber();
        case kInsert:
          return sql.Insert() + " RETURNING \"RECNO\"";
        case kInsertAt:
          // Later adds are numbered above it: the sequence follows in the same statement.
          return "WITH i AS (" + sql.InsertAt() + " RETURNING \"RECNO\") " + FollowSequence();
        case kHighest:
          return "SELECT COALESCE(pg_sequence_last_value(pg_get_serial_sequence(" + Literal(table) +
                 ", 'RECNO')::regclass), 0)";
        case kReserve:
          return "SELECT setval(pg_get_serial_sequence(" + Literal(table) +
                 ", 'RECNO')::regclass, GREATEST($1::bigint, COALESCE(pg_sequence_last_value("
                 "pg_get_serial_sequence(" +
                 Literal(table) + ", 'RECNO')::regclass), 0)))";
        case kUpdate:
          return with_hold_drop(sql.Update(), n + 1, n + 2);
        case kDeleteId:
          return with_hold_drop(sql.Delete(), 1, 2);
        case kFileFirst:
          return WithCounter(sql.NumberScan("", true, kScanLimit));
        case kFileLast:
          return WithCounter(sql.NumberScan("", false, kScanLimit));
        case kFileGt:
          return WithCounter(sql.NumberScan(">", true, kScanLimit));
        case kFileGe:
          return WithCounter(sql.NumberScan(">=", true, kScanLimit));
        case kFileLt:
          return WithCounter(sql.NumberScan("<", false, kScanLimit));
        case kFileLe:
          return WithCounter(sql.NumberScan("<=", false, kScanLimit));
        case kHoldLook:
          return "SELECT 0, h.station, h.taken, h.token FROM (SELECT 1) one LEFT JOIN " + holds +
                 " h ON h.slot = " + slot + " AND h.recno = $1::bigint";
        case kHoldTake:
          return "WITH mine AS (DELETE FROM " + holds + " WHERE slot = " + slot +
                 " AND station = $2::bigint AND recno <> $1::bigint), "
                 "taken AS (INSERT INTO " +
                 holds + "(slot, recno, station, taken, token) VALUES (" + slot +
                 ", $1::bigint, $2::bigint, $3::bigint, $4::bigint) ON CONFLICT (slot, recno) DO "
                 "UPDATE SET station = EXCLUDED.station, taken = EXCLUDED.taken, token = "
                 "EXCLUDED.token) " +
                 sql.SelectNumber();
        case kHoldDropMine:
          return "DELETE FROM " + holds + " WHERE slot = " + slot + " AND station = $1::bigint";
        case kVersion:
          return "SELECT slot, changes, n FROM " + Shared("tapedex_count");
        case kCount:
          return sql.CountRecords();
        case kCountRow:
          return "SELECT n, changes FROM " + Shared("tapedex_count") + " WHERE slot = " + slot;
      }
      return {};
    }
    const KeyDef& key = def_.keys[(which - kFileStatements) / kKeyStatements];
    switch (const int k = (which - kFileStatements) % kKeyStatements) {
      case kKeyFirst:
        return WithCounter(sql.KeyEdge(key, true, kScanLimit));
      case kKeyLast:
        return WithCounter(sql.KeyEdge(key, false, kScanLimit));
      case kFwdExcl:
      case kFwdIncl:
      case kBackExcl:
      case kBackIncl:
        return WithCounter(
            sql.KeyStep(key, k <= kFwdIncl, k == kFwdIncl || k == kBackIncl, kScanLimit));
      case kEqual:
        return sql.KeyFind(key);
      case kDup:
        return sql.KeyDuplicate(key);
    }
    return {};
  }

  // A scan with the write counts in the same statement, so in the same snapshot: the
  // rows in their order (a lateral join on the file's counter row keeps it), each with
  // the file's count and then every file's counters ("slot changes records ...") in its
  // last two columns, and one row of nulls with the counts when none is found. Every
  // file's counters come with the page, so the code texts of the same key ask for none.
  std::string WithCounter(const std::string& scan) const {
    const std::string count = Shared("tapedex_count");
    return "SELECT r.*, c.changes, c.counters FROM (SELECT changes, (SELECT string_agg(slot || "
           "' ' || changes || ' ' || n, ' ') FROM " +
           count + ") AS counters FROM " + count + " WHERE slot = " + std::to_string(def_.slot) +
           ") c LEFT JOIN LATERAL (" + scan + ") r ON true";
  }

  int KeyStmtId(int key_index, int which) const {
    return kFileStatements + key_index * kKeyStatements + which;
  }

  // Runs statement `which`, prepared on this connection at first use.
  // Runs statement `which`, prepared on this connection at first use.
  //
  // A connection can die while it stands idle (the server restarted between two
  // operations); that shows only when it is used. A statement that reads, or one that
  // may run twice, is then run once more on a new connection: only a write, whose fate
  // the lost connection leaves unknown, fails with the loss.
  Status Query(int which, const std::vector<std::string>& params, Result* out) {
    if (!unreported_.ok()) return std::exchange(unreported_, Status{});
    if (!pending_.empty()) {
      if (Status s = Flush(); !s.ok()) return s;
    }
    const bool repeatable = which != kInsert && which != kInsertAt && which != kUpdate &&
                            which != kDeleteId && which != kHoldTake && which != kHoldLook;
    for (int attempt = 0;; ++attempt) {
      Status s = Live();
      if (!s.ok()) return s;
      const bool idle = Pq().PQtransactionStatus(Conn()) == PQTRANS_IDLE;
      s = QueryOnce(which, params, out);
      if (s.ok() || attempt > 0 || !repeatable || !idle ||
          Pq().PQstatus(Conn()) != CONNECTION_BAD) {
        return s;
      }
    }
  }

  Status QueryOnce(int which, const std::vector<std::string>& params, Result* out) {
    if (sql_.empty()) sql_.resize(kFileStatements + kKeyStatements * def_.keys.size());
    const std::string name = "f" + std::to_string(def_.slot) + "_" + std::to_string(which);
    if (!Side().Prepared(name)) {
      if (sql_[which].empty()) sql_[which] = Sql(which);
      Side().CountRoundTrip();
      Result r(Pq().PQprepare(Conn(), name.c_str(), sql_[which].c_str(), 0, nullptr));
      if (!r.ok()) return ServerError(Conn(), r.get());
      Side().SetPrepared(name);
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& p : params) values.push_back(p.c_str());
    Side().CountRoundTrip();
    *out = Result(Pq().PQexecPrepared(Conn(), name.c_str(), static_cast<int>(values.size()),
                                      values.data(), nullptr, nullptr, 0));
    return out->ok() ? Status{} : ServerError(Conn(), out->get());
  }

  // The record numbers that `sql` selects in its first column, ascending; at most
  // `limit` of them (0: all). A limited query is not ordered on the server, which can
  // then stop at the limit instead of finding every match to sort it.
  Status Ids(const std::string& sql, const std::vector<std::string>& params, std::size_t limit,
             std::vector<int64_t>* ids) {
    Status s = Live();
    if (s.ok() && !pending_.empty()) s = Flush();
    if (!s.ok()) return s;
    Result res = RunHere(limit == 0 ? sql : sql + " LIMIT " + std::to_string(limit), params);
    if (!res.ok()) return ServerError(Conn(), res.get());
    ids->reserve(static_cast<std::size_t>(res.rows()));
    for (int i = 0; i < res.rows(); ++i) ids->push_back(res.integer(i, 0));
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    return {};
  }

  Status QueryOne(int which, const std::vector<std::string>& params, Entry* out, bool* found) {
    *found = false;
    Result res;
    Status s = Query(which, params, &res);
    if (!s.ok()) return s;
    if (res.rows() > 0) {
      ReadRow(res, 0, out);
      *found = true;
    }
    return {};
  }

  Status CountWith(int which, int64_t* n) {
    Result res;
    Status s = Query(which, {}, &res);
    if (s.ok() && res.rows() == 1) *n = res.integer(0, 0);
    if (s.ok() && res.rows() == 1 && which == kCountRow) {
      last_version_ = res.integer(0, 1);
      Side().Learn(def_.slot, last_version_, *n);
    }
    return s;
  }

  // Update or delete of one record with the drop of its hold: the statement answers how
  // many records and holds it touched.
  Status WriteOne(int which, int64_t id, const std::vector<std::string>& params, bool* dropped) {
    *dropped = false;
    if (Status kept = HoldKept(id); !kept.ok()) return kept;
    Result res;
    Status s = Query(which, params, &res);
    if (!s.ok()) return Abort(s);
    if (res.rows() != 1 || res.integer(0, 0) == 0) return Abort(Err(kRecordNotFound));
    *dropped = res.integer(0, 1) > 0;
    if (*dropped) held_ = {};
    return {};
  }

  // A hold on record `id` taken on a connection since lost counted for nothing while
  // the station's number was gone from the server: another station may have broken
  // it and written the record. It stands again only while its row, with its token,
  // is still this station's; else the write is refused with the lost connection, so
  // that the record is read again under a new hold before it is written.
  Status HoldKept(int64_t id) {
    if (held_.on == 0 || held_.id != id) return {};
    Status s = Live();
    if (!s.ok()) return s;
    if (held_.on == Side().Generation()) return {};
    Result res = RunHere("SELECT 1 FROM " + Shared("tapedex_holds") +
                             " WHERE slot = $1::integer AND recno = $2::bigint AND station = "
                             "$3::bigint AND token = $4::bigint",
                         {std::to_string(def_.slot), std::to_string(id), std::to_string(station_),
                          std::to_string(held_.token)});
    if (!res.ok()) return ServerError(Conn(), res.get());
    if (res.rows() == 1) {
      held_.on = Side().Generation();
      return {};
    }
    held_ = {};
    return Err(kConnectionLost);
  }

  // --- binding and reading ---

  std::string Param(const FieldDef& f, const char* rec) const {
    const char* p = rec + f.offset;
    switch (f.type) {
      case FieldType::kByte:
        return std::to_string(*reinterpret_cast<const uint8_t*>(p));
      case FieldType::kShort: {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        return std::to_string(v);
      }
      case FieldType::kLong: {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        return std::to_string(v);
      }
      case FieldType::kString: {
        std::string text;
        ToStoredText(std::string_view(p, f.width), &text);
        return text;
      }
    }
    return {};
  }

  void FieldParams(const char* rec, std::vector<std::string>* out) const {
    for (const FieldDef& f : def_.fields) out->push_back(Param(f, rec));
  }

  void KeyParams(int key_index, const char* rec, std::vector<std::string>* out) const {
    for (int c : def_.keys[key_index].components) out->push_back(Param(def_.fields[c], rec));
  }

  void ReadRow(const Result& res, int row, Entry* out) const {
    out->id = res.integer(row, 0);
    out->rec.assign(buf_, buf_ + def_.record_size);  // keeps any padding as it was
    char* rec = out->rec.data();
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
      const FieldDef& f = def_.fields[i];
      const int col = static_cast<int>(i) + 1;
      char* p = rec + f.offset;
      switch (f.type) {
        case FieldType::kByte:
          *reinterpret_cast<uint8_t*>(p) = static_cast<uint8_t>(res.integer(row, col));
          break;
        case FieldType::kShort: {
          auto v = static_cast<int16_t>(res.integer(row, col));
          std::memcpy(p, &v, sizeof v);
          break;
        }
        case FieldType::kLong: {
          auto v = static_cast<int32_t>(res.integer(row, col));
          std::memcpy(p, &v, sizeof v);
          break;
        }
        case FieldType::kString:
          FromStoredText(reinterpret_cast<const unsigned char*>(res.value(row, col)),
                         Pq().PQgetlength(res.get(), row, col), p, f.width);
          break;
      }
    }
  }

  Collection& col_;
  const FileDef& def_;
  const char* buf_;
  enum class LockMode { kNone, kShared, kExclusive };
  LockMode lock_ = LockMode::kNone;  // the file's mark on the station's connection
  uint64_t generation_ = 0;          // of the connection the mark was taken on
  uint64_t batch_rollbacks_ = 0;     // the station's rollbacks when the batch began
  bool open_ = false;
  bool exclusive_ = false;
  int64_t station_ = 0;
  bool keys_ok_ = true;
  bool count_ok_ = true;         // the count row and its triggers
  std::set<std::string> stale_;  // the indexes found missing or altered
  bool batch_ = false;
  bool keys_deferred_ = false;
  int64_t batch_delta_ = 0;
  std::vector<std::string> pending_;  // InsertAt's parameters, held back in a batch  // records
                                      // added less records deleted by the open batch
  std::vector<std::string> sql_;
  int64_t failures_ = -1;
  int64_t last_version_ = -3;  // the write count read with the last scan or count
  Status unreported_;          // a failure of Version, for the next query to give
  // The hold this file took last: its record, its token and the connection it was taken
  // on (0: none).
  struct Held {
    int64_t id = 0;
    int64_t token = 0;
    uint64_t on = 0;
  };
  Held held_;
};

}  // namespace

std::unique_ptr<Engine> MakeServerEngine(Collection& collection, const FileDef& def,
                                         const char* buffer) {
  return std::make_unique<ServerEngine>(collection, def, buffer);
}

}  // namespace data

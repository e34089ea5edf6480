// Snapshots of a file on a PostgreSQL server: one read-only transaction at REPEATABLE
// READ on a connection of the snapshot's own, whose first statement fixes the state that
// every later read sees while other stations go on committing. A walk is a cursor of
// that transaction, fetched a few thousand rows at a time.

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/collation.h"
#include "data/server_sql.h"
#include "data/server_station.h"
#include "data/snapshot_impl.h"

namespace data {
namespace {

constexpr int kFetchRows = 4096;

class ServerSnapshot final : public Snapshot::Impl {
 public:
  ServerSnapshot(const FileDef& def, PGconn* conn, const std::string& schema)
      : def_(def), conn_(conn), schema_(schema) {}
  ~ServerSnapshot() override {
    Pq().PQclear(rows_);
    // Read only: ending the session ends the transaction with nothing to undo.
    Pq().PQfinish(conn_);
  }

  // Runs `sql`; false with *s set on failure. The result, if wanted, goes to *result.
  bool Run(const std::string& sql, Status* s, PGresult** result = nullptr) {
    PGresult* r = Pq().PQexec(conn_, sql.c_str());
    const ExecStatusType st = r ? Pq().PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      *s = ServerError(conn_, r);
      Pq().PQclear(r);
      return false;
    }
    if (result) {
      *result = r;
    } else {
      Pq().PQclear(r);
    }
    return true;
  }

  Status Begin() {
    Status s;
    PGresult* r = nullptr;
    if (!Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", &s)) return s;
    // The first statement fixes the snapshot; it also tells whether the table is there.
    const std::string table = Table();
    const char* param = table.c_str();
    r = Pq().PQexecParams(conn_, "SELECT to_regclass($1) IS NOT NULL", 1, nullptr, &param, nullptr,
                          nullptr, 0);
    if (!r || Pq().PQresultStatus(r) != PGRES_TUPLES_OK) {
      s = ServerError(conn_, r);
      Pq().PQclear(r);
      return s;
    }
    const bool there = Pq().PQntuples(r) == 1 && Pq().PQgetvalue(r, 0, 0)[0] == 't';
    Pq().PQclear(r);
    return there ? Status{} : Status{kFileNotFound, ErrorText(kFileNotFound)};
  }

  int64_t Records() override {
    Status s;
    PGresult* r = nullptr;
    if (!Run("SELECT count(*) FROM " + Table(), &s, &r)) return 0;
    const int64_t n =
        Pq().PQntuples(r) == 1 ? std::strtoll(Pq().PQgetvalue(r, 0, 0), nullptr, 10) : 0;
    Pq().PQclear(r);
    return n;
  }

  Status Walk(int key_index, bool text_as_stored) override {
    if (key_index >= static_cast<int>(def_.keys.size())) return {kNoSuchKey, ErrorText(kNoSuchKey)};
    text_as_stored_ = text_as_stored;
    finished_ = false;
    Pq().PQclear(rows_);
    rows_ = nullptr;
    row_ = 0;
    Status s;
    if (walking_ && !Run("CLOSE walk", &s)) return s;
    walking_ = false;
    std::string sql = "DECLARE walk NO SCROLL CURSOR FOR SELECT \"RECNO\"";
    for (const FieldDef& f : def_.fields) sql += ", " + Ident(f.name);
    sql += " FROM " + Table() + " ORDER BY " + OrderBy(key_index);
    if (!Run(sql, &s)) return s;
    walking_ = true;
    return {};
  }

  Status Next(void* buffer, RecNo* recno, bool* done) override {
    *done = false;
    if (!walking_) return {kNoCurrentRecord, ErrorText(kNoCurrentRecord)};
    if (finished_) {
      *done = true;
      return {};
    }
    if (!rows_ || ++row_ >= Pq().PQntuples(rows_)) {
      Pq().PQclear(rows_);
      rows_ = nullptr;
      row_ = 0;
      Status s;
      if (!Run("FETCH FORWARD " + std::to_string(kFetchRows) + " FROM walk", &s, &rows_)) return s;
      if (Pq().PQntuples(rows_) == 0) {
        finished_ = true;
        *done = true;
        return {};
      }
    }
    *recno = static_cast<RecNo>(std::strtol(Pq().PQgetvalue(rows_, row_, 0), nullptr, 10));
    char* rec = static_cast<char*>(buffer);
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
      const FieldDef& f = def_.fields[i];
      const int col = static_cast<int>(i) + 1;
      char* p = rec + f.offset;
      const char* value = Pq().PQgetvalue(rows_, row_, col);
      switch (f.type) {
        case FieldType::kByte:
          *reinterpret_cast<uint8_t*>(p) = static_cast<uint8_t>(std::strtol(value, nullptr, 10));
          break;
        case FieldType::kShort: {
          auto v = static_cast<int16_t>(std::strtol(value, nullptr, 10));
          std::memcpy(p, &v, sizeof v);
          break;
        }
        case FieldType::kLong: {
          auto v = static_cast<int32_t>(std::strtoll(value, nullptr, 10));
          std::memcpy(p, &v, sizeof v);
          break;
        }
        case FieldType::kString:
          if (!text_as_stored_) {
            FromStoredText(reinterpret_cast<const unsigned char*>(value),
                           Pq().PQgetlength(rows_, row_, col), p, f.width);
          }
          break;
      }
    }
    return {};
  }

  std::string_view Stored(int field) override {
    if (!rows_ || row_ >= Pq().PQntuples(rows_)) return {};
    return std::string_view(Pq().PQgetvalue(rows_, row_, field + 1),
                            Pq().PQgetlength(rows_, row_, field + 1));
  }

  Status Order(int key_index, std::vector<RecNo>* recnos) override {
    recnos->clear();
    if (key_index < 0 || key_index >= static_cast<int>(def_.keys.size())) {
      return {kNoSuchKey, ErrorText(kNoSuchKey)};
    }
    Status s;
    PGresult* r = nullptr;
    if (!Run("SELECT \"RECNO\" FROM " + Table() + " ORDER BY " + OrderBy(key_index), &s, &r)) {
      return s;
    }
    recnos->reserve(Pq().PQntuples(r));
    for (int i = 0; i < Pq().PQntuples(r); ++i) {
      recnos->push_back(static_cast<RecNo>(std::strtol(Pq().PQgetvalue(r, i, 0), nullptr, 10)));
    }
    Pq().PQclear(r);
    return {};
  }

 private:
  std::string Table() const { return schema_ + "." + Ident(def_.label); }

  // The key's order as its index holds it (text through the schema's fold under "C",
  // as the file's own scans compare), ties by record number; record numbers alone for -1.
  std::string OrderBy(int key_index) const {
    std::string out;
    if (key_index >= 0) {
      for (int c : def_.keys[key_index].components) {
        const FieldDef& f = def_.fields[c];
        out += f.type == FieldType::kString
                   ? "(" + schema_ + ".tapedex_fold(" + Ident(f.name) + ") COLLATE \"C\"), "
                   : Ident(f.name) + ", ";
      }
    }
    return out + "\"RECNO\"";
  }

  const FileDef& def_;
  PGconn* conn_;
  std::string schema_;  // quoted
  PGresult* rows_ = nullptr;
  int row_ = 0;
  bool walking_ = false;
  bool finished_ = false;
  bool text_as_stored_ = false;
};

}  // namespace

Status OpenServerSnapshot(const Collection& collection, const FileDef& def,
                          std::unique_ptr<Snapshot::Impl>* out) {
  // The station object only names the schema here; it makes no connection of its own.
  const ServerStation names(collection.Database());
  Status s;
  PGconn* conn = ConnectToServer(collection.Database(), &s);
  if (!conn) return s;
  auto snapshot = std::make_unique<ServerSnapshot>(def, conn, names.Schema());
  s = snapshot->Begin();
  if (s.ok()) *out = std::move(snapshot);
  return s;
}

}  // namespace data

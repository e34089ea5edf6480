/*
 * Builds SQL text from a file's field list, its keys and a dialect; nothing is run or bound here,
 * so callers must bind values in the numbering each statement uses. Field values or key components
 * take parameters from 1 up, and a record number that goes with them takes the next one. Component
 * and ParamComponent give the two sides of a key comparison, and the equality, order, step and
 * index builders are all put together from them, so that lookups and scans compare values as the
 * index stores them.
 */
#include "data/file_sql.h"

#include "data/server_sql.h"

namespace data {

// The number is written out, so one bound value can be named more than once: KeyStep without row
// steps uses ?1 in both of its scans.
std::string FileSql::Param(int n) const { return d_.param_mark + std::to_string(n); }

std::string FileSql::NumberParam(int n) const { return Param(n) + d_.number_cast; }

std::string FileSql::Columns() const {
  std::string cols = "\"RECNO\"";
  for (const FieldDef& f : def_.fields) cols += ", " + Ident(f.name);
  return cols;
}

std::string FileSql::Select() const { return "SELECT " + Columns() + " FROM " + d_.table; }

std::string FileSql::SelectNumber() const {
  return Select() + " WHERE \"RECNO\" = " + NumberParam(1);
}

std::string FileSql::Insert() const {
  std::string names, params;
  for (std::size_t i = 0; i < def_.fields.size(); ++i) {
    names += (i ? ", " : "") + Ident(def_.fields[i].name);
    params += (i ? ", " : "") + Param(static_cast<int>(i) + 1);
  }
  return "INSERT INTO " + d_.table + "(" + names + ") VALUES(" + params + ")";
}

// With three fields the values are parameters 1 to 3 and the number is 4, the same binding as
// Update.
std::string FileSql::InsertAt() const {
  std::string names, params;
  const int n = static_cast<int>(def_.fields.size());
  for (int i = 0; i < n; ++i) {
    names += Ident(def_.fields[i].name) + ", ";
    params += Param(i + 1) + ", ";
  }
  return "INSERT INTO " + d_.table + "(" + names + "\"RECNO\") VALUES(" + params +
         NumberParam(n + 1) + ")";
}

std::string FileSql::Update() const {
  std::string sets;
  const int n = static_cast<int>(def_.fields.size());
  for (int i = 0; i < n; ++i)
    sets += (i ? ", " : "") + Ident(def_.fields[i].name) + " = " + Param(i + 1);
  return "UPDATE " + d_.table + " SET " + sets + " WHERE \"RECNO\" = " + NumberParam(n + 1);
}

std::string FileSql::Delete() const {
  return "DELETE FROM " + d_.table + " WHERE \"RECNO\" = " + NumberParam(1);
}

std::string FileSql::CountRecords() const { return "SELECT count(*) FROM " + d_.table; }

// `op` goes into the text unchanged and must point the way of the scan: "<" with `forward` would
// give the lowest records of the file, not those next to the position. With an empty `op` the
// statement has no parameter to bind.
std::string FileSql::NumberScan(const std::string& op, bool forward, int limit) const {
  std::string sql = Select();
  if (!op.empty()) sql += " WHERE \"RECNO\" " + op + " " + NumberParam(1);
  return sql + " ORDER BY \"RECNO\"" + (forward ? "" : " DESC") + " LIMIT " + std::to_string(limit);
}

std::string FileSql::Component(int field) const {
  const FieldDef& f = def_.fields[field];
  if (f.type != FieldType::kString || d_.text_component == nullptr) return Ident(f.name);
  return d_.text_component(d_.fold, Ident(f.name));
}

// A dialect without text_component also gets no casts, only the bare parameter. Otherwise the type
// is spelled out, as in $2::integer, and text goes through the same function and folding as the
// column in Component.
std::string FileSql::ParamComponent(int field, int n) const {
  const FieldDef& f = def_.fields[field];
  if (d_.text_component == nullptr) return Param(n);
  if (f.type != FieldType::kString) return Param(n) + "::integer";
  return d_.text_component(d_.fold, Param(n) + "::text");
}

std::string FileSql::Components(const KeyDef& key) const {
  std::string out;
  for (std::size_t i = 0; i < key.components.size(); ++i) {
    out += (i ? ", " : "") + Component(key.components[i]);
  }
  return out;
}

// The components and the number all turn round together, so backward is the exact reverse of
// forward and one index can serve both: A, B, "RECNO" becomes A DESC, B DESC, "RECNO" DESC.
std::string FileSql::KeyOrder(const KeyDef& key, bool forward) const {
  std::string out = " ORDER BY ";
  for (int c : key.components) out += Component(c) + (forward ? ", " : " DESC, ");
  return out + "\"RECNO\"" + (forward ? "" : " DESC");
}

std::string FileSql::KeyEdge(const KeyDef& key, bool forward, int limit) const {
  return Select() + KeyOrder(key, forward) + " LIMIT " + std::to_string(limit);
}

std::string FileSql::KeyStep(const KeyDef& key, bool forward, bool inclusive, int limit) const {
  const int k = static_cast<int>(key.components.size());
  std::string params;
  for (int i = 0; i < k; ++i) params += (i ? ", " : "") + ParamComponent(key.components[i], i + 1);
  const std::string lim = " LIMIT " + std::to_string(limit);
  const std::string op = std::string(forward ? ">" : "<") + (inclusive ? "=" : "");
  const std::string order = KeyOrder(key, forward) + lim;
  // For a key of A and B going forward this gives (A, B, "RECNO") > ($1, $2, $3): the number
  // decides only between entries of equal value.
  if (d_.steps_by_row) {
    return Select() + " WHERE (" + Components(key) + ", \"RECNO\") " + op + " (" + params + ", " +
           NumberParam(k + 1) + ")" + order;
  }
  const std::string lhs = k == 1 ? Components(key) : "(" + Components(key) + ")";
  const std::string rhs = k == 1 ? params : "(" + params + ")";
  // The rest of the entries that share the start value. The value is fixed here, so ordering by
  // number alone is enough, and `inclusive` matters only in this scan.
  const std::string same = Select() + " WHERE " + KeyEqual(key) + " AND \"RECNO\" " + op + " " +
                           NumberParam(k + 1) + " ORDER BY \"RECNO\"" + (forward ? "" : " DESC") +
                           lim;
  // Strict even when `inclusive`, since entries of equal value belong to the first scan and would
  // otherwise come twice.
  const std::string further =
      Select() + " WHERE " + lhs + " " + (forward ? ">" : "<") + " " + rhs + order;
  // Each scan has its own limit, so the outer one cuts the sum: at limit 10, 3 entries of the same
  // value leave room for 7 further ones. The order rests on the first scan's rows coming before
  // the second's.
  return "SELECT * FROM (" + same + ") UNION ALL SELECT * FROM (" + further + ")" + lim;
}

std::string FileSql::KeyEqual(const KeyDef& key) const {
  std::string out;
  for (std::size_t i = 0; i < key.components.size(); ++i) {
    out += (i ? " AND " : "") + Component(key.components[i]) + " = " +
           ParamComponent(key.components[i], static_cast<int>(i) + 1);
  }
  return out;
}

std::string FileSql::KeyFind(const KeyDef& key) const {
  return Select() + " WHERE " + KeyEqual(key) + " ORDER BY \"RECNO\" LIMIT 1";
}

// Leaving out record k + 1 lets a record be rewritten with its key value unchanged without
// counting as its own duplicate.
std::string FileSql::KeyDuplicate(const KeyDef& key) const {
  const int k = static_cast<int>(key.components.size());
  return "SELECT \"RECNO\" FROM " + d_.table + " WHERE " + KeyEqual(key) + " AND \"RECNO\" <> " +
         NumberParam(k + 1) + " LIMIT 1";
}

std::string FileSql::IndexSql(const std::string& name, const KeyDef& key, bool unique) const {
  std::string cols = Components(key);
  // In a unique index the number would make every entry distinct, and equal key values would no
  // longer be refused.
  if (d_.index_ends_in_number && !unique) cols += ", \"RECNO\"";
  return std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + name + " ON " + d_.table +
         "(" + cols + ")";
}

}  // namespace data

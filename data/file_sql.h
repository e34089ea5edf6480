#pragma once
// The SQL of one data file that every engine speaks: the shape of each statement (what
// it reads or writes, along which order, from which position) and the keys as index
// definitions, made once here. A dialect says what differs between the engines: how
// the table is named, how a parameter is written and how a text component of a key is
// compared (the engine's collation).
//
// Internal to data/.

#include <string>
#include <utility>

#include "data/schema.h"

namespace data {

// What differs between the SQL of two engines for the same statement.
struct SqlDialect {
  // The file's table as statements name it (quoted, with its schema where there is one).
  std::string table;
  // '?' (numbered ?1, ?2, ...) or '$' ($1, $2, ...).
  char param_mark = '?';
  // Appended to a record-number parameter, so that the server knows its type.
  std::string number_cast;
  // A text component of a key as indexes and orders compare it, from the column or the
  // parameter; empty: the bare column, compared by the column's own collation.
  std::string (*text_component)(const std::string& fold, const std::string& operand) = nullptr;
  // The folding function that text_component is given.
  std::string fold;
  // Whether a key's index ends in the record number (the engine does not add it).
  bool index_ends_in_number = false;
  // Whether a step along a key compares (value, number) as one row; otherwise it is
  // the same value with a further number, then the further values, as two scans.
  bool steps_by_row = false;
};

// The statements of one file in one dialect.
class FileSql {
 public:
  FileSql(const FileDef& def, SqlDialect dialect) : def_(def), d_(std::move(dialect)) {}

  const SqlDialect& dialect() const { return d_; }

  // Parameter `n` (from 1), as a field value and as a record number.
  std::string Param(int n) const;
  std::string NumberParam(int n) const;

  // "RECNO" and every field, in the record's order.
  std::string Columns() const;
  // SELECT of every column from the table.
  std::string Select() const;
  // The record with the number in parameter 1.
  std::string SelectNumber() const;
  // Every field from parameters 1..n, the number given by the engine.
  std::string Insert() const;
  // Every field from parameters 1..n, the number from parameter n + 1.
  std::string InsertAt() const;
  // Every field from parameters 1..n of the record numbered by parameter n + 1.
  std::string Update() const;
  // The record numbered by parameter 1.
  std::string Delete() const;
  std::string CountRecords() const;

  // A page in record-number order: from an edge (`op` empty) or past the number in
  // parameter 1 (`op` one of > >= < <=), forward or back, at most `limit` entries.
  std::string NumberScan(const std::string& op, bool forward, int limit) const;

  // A key component (a field) as indexes and orders compare it, and a parameter
  // compared with it.
  std::string Component(int field) const;
  std::string ParamComponent(int field, int n) const;
  // The key's components, comma separated, as the index lists them.
  std::string Components(const KeyDef& key) const;
  // The key's order, forward or back, ending in the record number.
  std::string KeyOrder(const KeyDef& key, bool forward) const;
  // A page along the key from an edge, at most `limit` entries.
  std::string KeyEdge(const KeyDef& key, bool forward, int limit) const;
  // A page along the key from the value in parameters 1..k and the number in k + 1,
  // forward or back, with the entry there itself when `inclusive`.
  std::string KeyStep(const KeyDef& key, bool forward, bool inclusive, int limit) const;
  // The key's value equal to parameters 1..k.
  std::string KeyEqual(const KeyDef& key) const;
  // The record of lowest number with the key's value in parameters 1..k.
  std::string KeyFind(const KeyDef& key) const;
  // A record other than the one numbered by parameter k + 1 with the key's value.
  std::string KeyDuplicate(const KeyDef& key) const;

  // The index of a key (with `unique`, the index that keeps its values apart). Where
  // the index ends in the record number, the unique one does not.
  std::string IndexSql(const std::string& name, const KeyDef& key, bool unique) const;

 private:
  const FileDef& def_;
  SqlDialect d_;
};

}  // namespace data

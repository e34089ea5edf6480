#pragma once
// Rows of a data file's table in SQLite, read into the layout of its record buffer.
//
// Internal to data/.

#include <sqlite3.h>

namespace data {

struct FileDef;

// Reads the fields of the current row of `st` (column 0 the record number, then every
// field of `def` in its order) into `rec`, a buffer of `def`'s record layout. With
// `with_text` false the text fields are left as they are.
void ReadStoredFields(sqlite3_stmt* st, const FileDef& def, char* rec, bool with_text = true);

}  // namespace data

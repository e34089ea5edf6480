#pragma once
// Rows of a data file's table in SQLite, read into the layout of its record buffer.
//
// Internal to data/.

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace data {

struct FileDef;

// Reads the fields of the current row of `st` (column 0 the record number, then every
// field of `def` in its order) into `rec`, a buffer of `def`'s record layout. With
// `with_text` false the text fields are left as they are.
void ReadStoredFields(sqlite3_stmt* st, const FileDef& def, char* rec, bool with_text = true);

// How a data file of a collection that cannot be written is opened: read-only, through
// its shared-memory file when one is there (another station may be writing through a
// path that can), else as a file that nobody changes, since SQLite cannot make the
// shared-memory file on a read-only disk. *name is what sqlite3_open_v2 takes with
// *flags. False when neither can serve: a log that holds writes lies beside the file
// without its shared memory, and it cannot be read without writing.
bool ReadOnlyOpen(const std::filesystem::path& path, std::string* name, int* flags);

}  // namespace data

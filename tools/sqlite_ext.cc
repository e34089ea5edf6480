// A loadable extension for the stock sqlite3 tool: registers the key comparison of the
// data files, so that keyed queries, writes and integrity checks work there too.
//
//   sqlite3 VIDEO.DAT
//   sqlite> .load /path/to/build/tools/tapedex
//
// sqlite3 finds the entry point sqlite3_tapedex_init from the file name.

#include <sqlite3ext.h>

#include "data/collation.h"

SQLITE_EXTENSION_INIT1

namespace {

int Compare(void*, int a_len, const void* a, int b_len, const void* b) {
  return data::CompareStoredText(a, a_len, b, b_len);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int sqlite3_tapedex_init(sqlite3* db, char**,
                                                                const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  return sqlite3_create_collation_v2(db, data::kCollationName, SQLITE_UTF8, nullptr, Compare,
                                     nullptr);
}

}  // extern "C"

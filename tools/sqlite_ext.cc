// A loadable extension for the stock sqlite3 tool: registers the key comparison and the
// word fold of the data files, so that keyed queries, writes (which keep the word index)
// and integrity checks work there too.
//
//   sqlite3 VIDEO.DAT
//   sqlite> .load /path/to/build/tools/tapedex
//
// sqlite3 finds the entry point sqlite3_tapedex_init from the file name.

#include <sqlite3ext.h>

#include <string>
#include <string_view>

#include "data/collation.h"
#include "data/words.h"

SQLITE_EXTENSION_INIT1

namespace {

int Compare(void*, int a_len, const void* a, int b_len, const void* b) {
  return data::CompareStoredText(a, a_len, b, b_len);
}

void Fold(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const std::string words =
      data::FoldStoredWords(std::string_view(text ? text : "", sqlite3_value_bytes(args[0])));
  sqlite3_result_text(ctx, words.data(), static_cast<int>(words.size()), SQLITE_TRANSIENT);
}

}  // namespace

extern "C" {

// NOLINTNEXTLINE(readability-identifier-naming): sqlite3's .load calls the entry by this name.
__attribute__((visibility("default"))) int sqlite3_tapedex_init(sqlite3* db, char**,
                                                                const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  const int rc =
      sqlite3_create_collation_v2(db, data::kCollationName, SQLITE_UTF8, nullptr, Compare, nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_function(db, data::kFoldFunctionName, 1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 Fold, nullptr, nullptr);
}

}  // extern "C"

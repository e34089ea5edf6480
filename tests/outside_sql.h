#pragma once
// What a tool outside the program needs to write a data file (the stock sqlite3 tool
// with the program's extension loaded): the key comparison and the word fold.

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "data/collation.h"
#include "data/words.h"

namespace tests {

// The word fold that the triggers of the word index call.
inline void RegisterWordFold(sqlite3* db) {
  auto fold = [](sqlite3_context* ctx, int, sqlite3_value** args) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const std::string words =
        data::FoldStoredWords(std::string_view(text ? text : "", sqlite3_value_bytes(args[0])));
    sqlite3_result_text(ctx, words.data(), static_cast<int>(words.size()), SQLITE_TRANSIENT);
  };
  sqlite3_create_function(db, data::kFoldFunctionName, 1, SQLITE_UTF8, nullptr, fold, nullptr,
                          nullptr);
}

// The key comparison and the word fold.
inline void RegisterDataFunctions(sqlite3* db) {
  auto compare = [](void*, int a_len, const void* a, int b_len, const void* b) {
    return data::CompareStoredText(a, a_len, b, b_len);
  };
  sqlite3_create_collation_v2(db, data::kCollationName, SQLITE_UTF8, nullptr, compare, nullptr);
  RegisterWordFold(db);
}

}  // namespace tests

#pragma once
// What a station killed just after its last writes leaves of a VIDEO file on disk: the
// file and its write-ahead log, for tests of what the next open makes of them.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/outside_sql.h"

namespace tests {

// Copies into directory `image` the VIDEO file `video` (closed cleanly, no station on
// it) as it stands after three more adds of a video by another program whose log was
// then folded into the file but not yet started again; its log is copied whole beside
// it. *first_add is the log's size after the first of the adds: cut there, the log no
// longer covers pages of the later adds that the file already holds.
inline void CrashImageOfVideos(const std::filesystem::path& video,
                               const std::filesystem::path& image, std::uintmax_t* first_add) {
  namespace fs = std::filesystem;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(video.c_str(), &db), SQLITE_OK);
  RegisterDataFunctions(db);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr), 0);
  const fs::path wal = video.string() + "-wal";
  // One video each, at either end of the keys and in their middle, so that each add
  // changes pages of its own beside the ones every add changes.
  const char* const adds[] = {"('AAA', 1931)", "('ZZZ', 2019)", "('MMM', 1975)"};
  for (int add = 0; add < 3; ++add) {
    const std::string sql =
        std::string("INSERT INTO \"VIDEO\"(\"TITLE\", \"YEAR\") VALUES") + adds[add];
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), 0);
    if (add == 0) *first_add = fs::file_size(wal);
  }
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr), 0);
  fs::create_directories(image);
  const fs::path copy = image / video.filename();
  fs::copy_file(video, copy, fs::copy_options::overwrite_existing);
  fs::copy_file(wal, copy.string() + "-wal", fs::copy_options::overwrite_existing);
  sqlite3_close(db);
}

}  // namespace tests

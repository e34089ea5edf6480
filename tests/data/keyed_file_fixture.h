#pragma once
// A fresh collection per test, with one station on it: a directory of files, or a
// schema of its own on the test run's PostgreSQL server (over its socket or TCP).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/collection.h"
#include "data/files.h"
#include "test_server.h"
#include "tests/scratch_dir.h"

namespace data::testing {

inline constexpr const char* kOwner = "TESTER";
inline constexpr const char* kServerPrefix = "server:";

// A station on the collection named by `where`: a directory, or kServerPrefix and a
// connection string.
inline std::unique_ptr<Collection> StationOn(const std::string& where,
                                             const std::string& owner = kOwner) {
  if (where.rfind(kServerPrefix, 0) == 0) {
    return std::make_unique<Collection>(Collection::Server{where.substr(7)}, owner);
  }
  return std::make_unique<Collection>(std::filesystem::path(where), owner);
}

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tests::MakeScratchDir("tapedex", disk());
    ASSERT_FALSE(dir_.empty());
    where_ = dir_.string();
    if (store() != Store::kFiles) {
      std::string why;
      conninfo_ = FreshSchema(store(), &why);
      if (conninfo_.empty()) GTEST_SKIP() << why;
      where_ = kServerPrefix + conninfo_;
    }
    col_ = Station();
    files_ = std::make_unique<Files>(*col_);
  }
  void TearDown() override {
    files_.reset();
    col_.reset();
    if (!conninfo_.empty()) DropSchema(conninfo_);
    std::filesystem::remove_all(dir_);
  }

  virtual Store store() const { return Store::kFiles; }
  // Where the collection lives; a test about durability keeps it on a real disk.
  virtual tests::Disk disk() const { return tests::Disk::kRam; }
  bool OnServer() const { return store() != Store::kFiles; }

  // Another station on this test's collection.
  std::unique_ptr<Collection> Station(const std::string& owner = kOwner) const {
    return StationOn(where_, owner);
  }

  // Creates the file and opens it shared.
  void Open(DataFile& file) {
    ASSERT_EQ(file.Create().code, 0);
    ASSERT_EQ(file.Share().code, 0);
  }

  std::filesystem::path dir_;
  std::string where_;     // what StationOn takes
  std::string conninfo_;  // on a server
  std::unique_ptr<Collection> col_;
  std::unique_ptr<Files> files_;
};

// The same tests on every engine: TEST_P, then TAPEDEX_ON_EVERY_STORE(Suite).
class EngineTest : public CollectionTest, public ::testing::WithParamInterface<Store> {
 protected:
  Store store() const override { return GetParam(); }
};

inline std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
  switch (info.param) {
    case Store::kFiles:
      return "Files";
    case Store::kServerSocket:
      return "ServerSocket";
    case Store::kServerTcp:
      return "ServerTcp";
  }
  return "Unknown";
}

#define TAPEDEX_ON_EVERY_STORE(suite)                                                          \
  INSTANTIATE_TEST_SUITE_P(                                                                    \
      , suite,                                                                                 \
      ::testing::Values(::data::testing::Store::kFiles, ::data::testing::Store::kServerSocket, \
                        ::data::testing::Store::kServerTcp),                                   \
      ::data::testing::StoreName)

}  // namespace data::testing

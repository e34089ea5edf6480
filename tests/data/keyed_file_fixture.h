#pragma once
// A fresh collection directory per test, with one station on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/collection.h"
#include "data/files.h"
#include "tests/scratch_dir.h"

namespace data::testing {

inline constexpr const char* kOwner = "TESTER";

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tests::MakeScratchDir("tapedex", disk());
    ASSERT_FALSE(dir_.empty());
    col_ = std::make_unique<Collection>(dir_, kOwner);
    files_ = std::make_unique<Files>(*col_);
  }
  void TearDown() override {
    files_.reset();
    col_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Where the collection lives; a test about durability keeps it on a real disk.
  virtual tests::Disk disk() const { return tests::Disk::kRam; }

  // Creates the file and opens it shared.
  void Open(DataFile& file) {
    ASSERT_EQ(file.Create().code, 0);
    ASSERT_EQ(file.Share().code, 0);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Collection> col_;
  std::unique_ptr<Files> files_;
};

}  // namespace data::testing

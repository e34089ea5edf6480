#pragma once
// A station on the in-memory screen over a fresh collection directory, with every
// catalogue slot that a test names replaced by a recorder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/collection.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "tests/scratch_dir.h"
#include "ui/memory_backend.h"
#include "ui/screen.h"

namespace app::testing {

using station::Catalogue;
using station::Procedure;
using station::Station;

// The procedures a test program's stations start with: each test program links the
// layers it tests and fills the catalogue with what they need (tests/*/catalogue.cc).
Catalogue TestCatalogue();

// Keeps every frame the program presents, so that texts shown only while start-up works
// (the status line) can be looked at afterwards.
class RecordingBackend : public ui::MemoryBackend {
 public:
  void Present(const ui::Grid& grid, const ui::Cursor& cursor) override {
    ui::MemoryBackend::Present(grid, cursor);
    std::string row(ui::kCols, ' ');
    for (int c = 1; c <= ui::kCols; ++c) row[c - 1] = static_cast<char>(grid.at(25, c).ch);
    if (status_lines.empty() || status_lines.back() != row) status_lines.push_back(row);
  }
  // Line 25 of every presented frame, repeats left out.
  std::vector<std::string> status_lines;
};

class AppTest : public ::testing::Test {
 protected:
  static constexpr const char* kOwner = "TESTER";

  AppTest() {
    dir_ = tests::MakeScratchDir("tapedex-app");
    EXPECT_FALSE(dir_.empty());
    Restart();
  }
  ~AppTest() override {
    st_.reset();
    collection_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A new run of the program on the same directory: a new station and a new screen.
  void Restart() {
    st_.reset();
    collection_.reset();
    screen_.reset();
    backend_ = std::make_unique<RecordingBackend>();
    screen_ = std::make_unique<ui::Screen>(*backend_);
    collection_ = std::make_unique<data::Collection>(dir_, kOwner);
    st_ = std::make_unique<Station>(*collection_, *screen_);
    st_->call = TestCatalogue();
  }

  // Replaces the procedure in `slot` by one that records `name` in calls_ and runs
  // `also` (if given).
  void Record(Procedure Catalogue::*slot, const std::string& name,
              const std::function<void(Station&)>& also = nullptr) {
    st_->call.*slot = [this, name, also](Station& st) {
      calls_.push_back(name);
      if (also) also(st);
    };
  }

  Station& st() { return *st_; }
  RecordingBackend& keys() { return *backend_; }
  const std::filesystem::path& dir() const { return dir_; }

  std::filesystem::path dir_;
  std::unique_ptr<RecordingBackend> backend_;
  std::unique_ptr<ui::Screen> screen_;
  std::unique_ptr<data::Collection> collection_;
  std::unique_ptr<Station> st_;
  std::vector<std::string> calls_;
};

}  // namespace app::testing

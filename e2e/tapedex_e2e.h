#pragma once
// The tapedex program in a real terminal: a fresh collection directory per test, the
// built binary started in tmux, and the screen read back by row and column.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "data/collection.h"
#include "data/cp437.h"
#include "data/files.h"
#include "e2e/tmux.h"
#include "tests/scratch_dir.h"

namespace e2e {

// Adds code 1 to each of the five code tables (status "OK", speed "SP", rating "PG",
// colour "COL", type "WESTERN"), whose files are open.
inline void AddOneCodeOfEachTable(data::Files& f) {
  f.STA.STATUSNUM = 1;
  f.STA.STATUSDESC = "OK";
  f.SPE.SPEEDNUM = 1;
  f.SPE.SPEEDDESC = "SP";
  f.RAT.RATENUM = 1;
  f.RAT.RATEDESC = "PG";
  f.COL.COLORNUM = 1;
  f.COL.COLORDESC = "COL";
  f.TYP.TYPENUM = 1;
  f.TYP.TYPEDESC = "WESTERN";
  for (data::DataFile* file :
       std::initializer_list<data::DataFile*>{&f.STA, &f.SPE, &f.RAT, &f.COL, &f.TYP}) {
    ASSERT_TRUE(file->Add().ok());
  }
}

// One video on each of tapes 1 and 2 (more with `videos`, their titles from a fixed list
// that mixes accents and cases), the codes and the settings record, so that the program
// comes to the main menu without the printer setup; the files are made here.
inline void AddCollectionTo(data::Collection& col, int videos = 2) {
  data::Files f(col);
  for (data::DataFile* file : std::initializer_list<data::DataFile*>{&f.KST, &f.STA, &f.SPE, &f.RAT,
                                                                     &f.COL, &f.TYP, &f.VID}) {
    ASSERT_TRUE(file->Create().ok());
    ASSERT_TRUE(file->Share().ok());
    file->Clear();
  }
  ASSERT_TRUE(f.KST.Add().ok());
  ASSERT_NO_FATAL_FAILURE(AddOneCodeOfEachTable(f));
  static const char* const kTitles[] = {"OLD TITLE", "SECOND FEATURE", "\x82t\x82 ", "Ete",  "ETE",
                                        "alpha",     "Alpha",          "\x90T\x90",  "zulu", "b"};
  for (int i = 0; i < videos; ++i) {
    const int tape = i < 2 ? i + 1 : 1 + i % 3;
    f.VID.Clear();
    f.VID.TAPENUM = tape;
    f.VID.TIME = 1 + i * 100;
    f.VID.TITLE = kTitles[i % 10];
    f.VID.STATUSNUM = f.VID.SPEEDNUM = f.VID.RATENUM = f.VID.COLORNUM = 1;
    f.VID.TYPENUM = 1;
    ASSERT_TRUE(f.VID.Add().ok());
  }
}

class TapedexTest : public ::testing::Test {
 protected:
  static constexpr const char* kTitle = " TAPEDEX'S VIDEO COLLECTION ";

  TapedexTest() {
    dir_ = tests::MakeScratchDir("tapedex-e2e");
    EXPECT_FALSE(dir_.empty());
  }
  ~TapedexTest() override {
    tmux_.reset();
    RemoveTree(dir_);
    std::error_code ignored;
    std::filesystem::remove(ExitFile(), ignored);
  }

  static std::string Binary() { return std::string(TAPEDEX_BINARY_DIR) + "/app/tapedex"; }

  // Starts `program` (the built one unless named) in the collection directory with
  // `args` (shell words); false when tmux could not start. The shell around it notes the
  // program's exit status.
  bool Start(const std::string& args = "", const std::string& program = Binary()) {
    tmux_.reset();
    std::filesystem::remove(ExitFile());
    tmux_ = std::make_unique<Tmux>(
        program + " " + args + "; echo $? > '" + ExitFile().string() + "'", dir_.string());
    return tmux_->ok();
  }
  std::filesystem::path ExitFile() const { return dir_.string() + ".exit"; }
  Tmux& tmux() { return *tmux_; }

  // `len` screen columns from row, col (1-based), as code page 437 text.
  std::string At(int row, int col, int len) {
    const std::string line = data::Utf8ToCp437(tmux_->Row(row));
    if (static_cast<int>(line.size()) < col - 1) return "";
    return line.substr(col - 1, len);
  }
  bool WaitAt(int row, int col, const std::string& text, int timeout_ms = 5000) {
    return Tmux::WaitUntil([&] { return At(row, col, static_cast<int>(text.size())) == text; },
                           timeout_ms);
  }
  bool WaitForMainMenu() { return WaitAt(6, 26, kTitle); }

  // A lone Esc, in a send-keys call of its own and given time to count as one.
  void Esc() {
    tmux_->SendKeys({"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  void Keys(std::initializer_list<std::string> keys) {
    tmux_->SendKeys(keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }

  // Waits for the program to end; its exit status, or -1 when it did not end.
  int WaitForExit(int timeout_ms = 5000) {
    std::string status;
    Tmux::WaitUntil(
        [&] {
          std::ifstream in(ExitFile());
          return static_cast<bool>(std::getline(in, status));
        },
        timeout_ms);
    if (status.empty() || status.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    return std::stoi(status);
  }

  // A station of the test process on the collection directory.
  struct Station {
    explicit Station(const std::filesystem::path& dir) : collection(dir), files(collection) {}
    data::Collection collection;
    data::Files files;
  };

  // Makes the collection one past its first start: the settings record exists, so the
  // program comes to the main menu without the printer setup.
  static void AddSettingsRecord(Station& s) {
    ASSERT_TRUE(s.files.KST.Create().ok());
    ASSERT_TRUE(s.files.KST.Share().ok());
    s.files.KST.Clear();
    ASSERT_TRUE(s.files.KST.Add().ok());
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

  // Two stations on a collection whose first video (tape 1, time 1) is on the first line
  // of the list by tape and time; this test's program is started, `other` too. The
  // other station saves a new year: this station's next page key shows it. Then both
  // change the video at once: the later save is refused with "CHANGED BY ANOTHER
  // STATION" and the form shows the year as stored; its next save writes.
  void AnotherStationsSavesShow(Tmux& other) {
    for (Tmux* t : {tmux_.get(), &other}) {
      ASSERT_TRUE(t->WaitForText(kTitle)) << t->Capture();
      t->SendKeys({"Enter"});
      ASSERT_TRUE(t->WaitForText(" SHOW VIDEOS ")) << t->Capture();
      t->SendKeys({"Enter"});
      ASSERT_TRUE(t->WaitForText("Show Video By Tape Time")) << t->Capture();
    }
    auto at = [](Tmux& t, int row, int col, const std::string& text) {
      return Tmux::WaitUntil(
          [&] {
            const std::string line = data::Utf8ToCp437(t.Row(row));
            return line.size() >= col - 1 + text.size() &&
                   line.substr(col - 1, text.size()) == text;
          },
          5000);
    };
    // The year is the form's eighth field.
    auto edit_year = [](Tmux& t, const std::string& year) {
      t.SendKeys({"Enter"});
      ASSERT_TRUE(t.WaitForText("Record will be Changed")) << t.Capture();
      for (int field = 0; field < 7; ++field) t.SendKeys({"Enter"});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      t.SendText(year);
    };
    ASSERT_NO_FATAL_FAILURE(edit_year(other, "1999"));
    other.SendKeys({"C-Enter"});
    ASSERT_TRUE(at(other, 5, 59, "1999")) << other.Capture();
    Keys({"NPage"});  // nothing follows: the page is drawn again
    ASSERT_TRUE(at(*tmux_, 5, 59, "1999")) << tmux_->Capture();

    ASSERT_NO_FATAL_FAILURE(edit_year(*tmux_, "1980"));
    ASSERT_NO_FATAL_FAILURE(edit_year(other, "2005"));
    other.SendKeys({"C-Enter"});
    ASSERT_TRUE(at(other, 5, 59, "2005")) << other.Capture();
    Keys({"C-Enter"});
    ASSERT_TRUE(tmux_->WaitForText("CHANGED BY ANOTHER STATION")) << tmux_->Capture();
    EXPECT_TRUE(tmux_->WaitForText("Year : 2005")) << tmux_->Capture();
    Keys({"C-Enter"});
    EXPECT_TRUE(at(*tmux_, 5, 59, "2005")) << tmux_->Capture();
    other.SendKeys({"C-PPage"});
    EXPECT_TRUE(at(other, 5, 59, "2005")) << other.Capture();
  }

  std::filesystem::path dir_;
  std::unique_ptr<Tmux> tmux_;
};

}  // namespace e2e

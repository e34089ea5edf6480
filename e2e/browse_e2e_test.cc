// The list of videos by tape and time in a real terminal, reached through the menus.

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

#include "e2e/tapedex_e2e.h"

namespace e2e {
namespace {

class BrowseE2eTest : public TapedexTest {
 protected:
  // A collection past its first start, with 25 videos without a tape letter (tapes 1 to
  // 25) and one on tape A7.
  void SetUp() override {
    Station s(dir_);
    ASSERT_NO_FATAL_FAILURE(AddSettingsRecord(s));
    auto& vid = s.files.VID;
    ASSERT_TRUE(vid.Create().ok());
    ASSERT_TRUE(vid.Share().ok());
    for (int tape = 1; tape <= 26; ++tape) {
      vid.Clear();
      vid.TAPENUM = tape <= 25 ? tape : 7;
      vid.ALPHA = tape <= 25 ? " " : "A";
      vid.TIME = 1;
      vid.TITLE = tape <= 25 ? "VIDEO " + std::to_string(tape) : std::string("ALPHA SEVEN");
      ASSERT_TRUE(vid.Add().ok());
    }
  }
};

TEST_F(BrowseE2eTest, FromTheMenusThroughTheList) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(1, 28, " Show Video By Tape Time ")) << tmux().Capture();
  EXPECT_TRUE(WaitAt(5, 3, "000001  24:00:00 VIDEO 1 ")) << tmux().Capture();
  EXPECT_TRUE(WaitAt(25, 35, "000026 LINES")) << tmux().Capture();

  Keys({"NPage"});
  EXPECT_TRUE(WaitAt(5, 3, "000006")) << tmux().Capture();  // the page stays full
  EXPECT_TRUE(WaitAt(24, 3, "000025")) << tmux().Capture();

  Keys({"C-PPage"});
  EXPECT_TRUE(WaitAt(5, 3, "000001")) << tmux().Capture();
  tmux().SendText("12");
  EXPECT_TRUE(WaitAt(2, 13, "   12")) << tmux().Capture();
  EXPECT_TRUE(WaitAt(5, 3, "000006")) << tmux().Capture();  // fewer than 20 follow tape 12

  Keys({"F2"});
  Keys({"a"});
  Keys({"Enter"});
  EXPECT_TRUE(WaitAt(25, 17, "A")) << tmux().Capture();
  EXPECT_TRUE(WaitAt(5, 2, "A000007  24:00:00 ALPHA SEVEN")) << tmux().Capture();
  EXPECT_TRUE(WaitAt(6, 3, "      ")) << tmux().Capture();

  Esc();
  EXPECT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
  Esc();
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Esc();
  EXPECT_EQ(WaitForExit(), 0) << tmux().Capture();
}

// Every tape has a letter: the list opens on the first letter's videos, and a video
// added with another letter shows in its own group with the bar on it.
TEST_F(BrowseE2eTest, ACollectionWithoutBlankLettersOpensOnItsFirstLetter) {
  {
    Station s(dir_);
    data::Files& f = s.files;
    for (data::DataFile* file :
         std::initializer_list<data::DataFile*>{&f.STA, &f.SPE, &f.RAT, &f.COL, &f.TYP}) {
      ASSERT_TRUE(file->Create().ok());
      ASSERT_TRUE(file->Share().ok());
      file->Clear();
    }
    ASSERT_NO_FATAL_FAILURE(AddOneCodeOfEachTable(f));
    ASSERT_TRUE(f.VID.Share().ok());
    ASSERT_TRUE(f.VID.Empty().ok());
    for (int tape = 1; tape <= 3; ++tape) {
      f.VID.Clear();
      f.VID.ALPHA = "A";
      f.VID.TAPENUM = tape;
      f.VID.TIME = 1;
      f.VID.TITLE = "LETTERED " + std::to_string(tape);
      ASSERT_TRUE(f.VID.Add().ok());
    }
  }
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(5, 2, "A000001  24:00:00 LETTERED 1")) << tmux().Capture();
  EXPECT_TRUE(WaitAt(25, 5, "<F2> ALPHA1=A")) << tmux().Capture();

  Keys({"IC"});
  ASSERT_TRUE(tmux().WaitForText("Record will be Added")) << tmux().Capture();
  Keys({"B", "Enter", "5", "Enter", "Enter", "Enter", "Enter"});
  tmux().SendText("NEW LETTER");
  Keys({"C-Enter"});
  for (int pick = 0; pick < 5; ++pick) {  // the five code tables' pick lists, one code each
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Keys({"Enter"});
  }
  ASSERT_TRUE(WaitAt(5, 2, "B000005    :  :   NEW LETTER")) << tmux().Capture();
  EXPECT_TRUE(WaitAt(25, 17, "B")) << tmux().Capture();
  EXPECT_TRUE(WaitAt(6, 2, "      ")) << tmux().Capture();
  Keys({"Enter"});  // the bar stands on the new video
  EXPECT_TRUE(tmux().WaitForText("Title : NEW LETTER")) << tmux().Capture();
}

}  // namespace
}  // namespace e2e

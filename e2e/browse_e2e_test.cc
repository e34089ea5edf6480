// The list of videos by tape and time in a real terminal, reached through the menus.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace e2e

// The menus of the real program, driven with the keys a terminal sends.

#include <gtest/gtest.h>

#include <string>

#include "e2e/tapedex_e2e.h"

namespace e2e {
namespace {

class MenusE2eTest : public TapedexTest {
 protected:
  // A collection past its first start, so the main menu comes at once.
  void SetUp() override {
    Station s(dir_);
    ASSERT_NO_FATAL_FAILURE(AddSettingsRecord(s));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  }

  // Each menu by a text that only it shows (screen row and column).
  bool InShowVideos() { return WaitAt(6, 33, " SHOW VIDEOS "); }
  bool InMaintenance() { return WaitAt(6, 31, " Maintenance Menu "); }
  bool InReports() { return WaitAt(8, 36, " Reports "); }
  // Every submenu covers the main menu's title.
  bool BackInMain() { return WaitForMainMenu(); }
};

TEST_F(MenusE2eTest, LetterMovesToAnItemAndEscReturnsToIt) {
  Keys({"M"});
  Keys({"Enter"});
  ASSERT_TRUE(InMaintenance()) << tmux().Capture();
  Esc();
  ASSERT_TRUE(BackInMain()) << tmux().Capture();
  // The highlight stands on " Maintenance ": Enter opens it again.
  Keys({"Enter"});
  EXPECT_TRUE(InMaintenance()) << tmux().Capture();
  Esc();
  ASSERT_TRUE(BackInMain());
  Esc();
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(MenusE2eTest, DownOnQuitEndsTheProgram) {
  Keys({"Down"});
  Keys({"Down"});
  Keys({"Down"});
  Keys({"Down"});
  EXPECT_EQ(WaitForExit(), 0) << tmux().Capture();
  EXPECT_EQ(tmux().Format("alternate_on"), "0");
}

TEST_F(MenusE2eTest, UpOnTheFirstItemComesStraightBack) {
  Keys({"Up"});
  Keys({"Enter"});
  EXPECT_TRUE(InShowVideos()) << tmux().Capture();
}

TEST_F(MenusE2eTest, CtrlEscLeavesAMenuInBothForms) {
  const std::string kitty = "\x1b[27;5u";
  Keys({"Down"});
  Keys({"Enter"});
  ASSERT_TRUE(InMaintenance()) << tmux().Capture();
  tmux().SendBytes(kitty);
  ASSERT_TRUE(BackInMain()) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(InMaintenance());
  Keys({"C-]"});
  ASSERT_TRUE(BackInMain()) << tmux().Capture();
  // From the device entry of the Reports menu too.
  Keys({"Down"});
  Keys({"Enter"});
  ASSERT_TRUE(InReports());
  tmux().SendBytes(kitty);
  ASSERT_TRUE(BackInMain()) << tmux().Capture();
  // And on the main menu it ends the program.
  Keys({"C-]"});
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(MenusE2eTest, CtrlEnterTakesTheHighlightedItemInEveryForm) {
  for (const std::string& bytes :
       {std::string("\x1b[13;5u"), std::string("\x1b[27;5;13~"), std::string("\n")}) {
    SCOPED_TRACE(bytes.substr(1));
    tmux().SendBytes(bytes);
    ASSERT_TRUE(InShowVideos()) << tmux().Capture();
    Esc();
    ASSERT_TRUE(BackInMain()) << tmux().Capture();
  }
}

TEST_F(MenusE2eTest, DeviceEntryKeepsItsTextAcrossVisits) {
  Keys({"End"});
  Keys({"Up"});
  Keys({"Enter"});
  ASSERT_TRUE(InReports()) << tmux().Capture();
  tmux().SendText("/tmp/listing.txt");
  Keys({"Enter"});
  Esc();  // back into the entry
  Esc();  // out of the menu
  ASSERT_TRUE(BackInMain()) << tmux().Capture();
  Keys({"Enter"});  // the highlight stands on " Reports "
  ASSERT_TRUE(InReports()) << tmux().Capture();
  EXPECT_TRUE(WaitAt(10, 26, "/tmp/listing.txt")) << tmux().Capture();
}

}  // namespace
}  // namespace e2e

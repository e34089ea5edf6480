// The code tables kept in a real terminal: from the maintenance menu into a list, a
// first record added through its form, and back to the menu.

#include <gtest/gtest.h>

#include <string>

#include "e2e/tapedex_e2e.h"

namespace e2e {
namespace {

class MaintenanceE2eTest : public TapedexTest {
 protected:
  void SetUp() override {
    Station s(dir_);
    ASSERT_NO_FATAL_FAILURE(AddSettingsRecord(s));
  }
};

TEST_F(MaintenanceE2eTest, AFirstStatusIsAddedThroughItsForm) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"M"});
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText(" Maintenance Menu ")) << tmux().Capture();
  Keys({"Enter"});  // " Status Form "
  // The table is empty, so its form opens at once to add a first status, numbered 1.
  ASSERT_TRUE(tmux().WaitForText("Update Status")) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("Record will be Added")) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("STATUS NUM  :   1")) << tmux().Capture();
  Keys({"Enter"});
  tmux().SendText("good");
  Keys({"Enter"});
  // The form has closed and the list shows the status it added.
  ASSERT_TRUE(tmux().WaitForText("Get Status")) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("  1   GOOD")) << tmux().Capture();
  EXPECT_EQ(tmux().Capture().find("Update Status"), std::string::npos) << tmux().Capture();

  Esc();
  EXPECT_TRUE(tmux().WaitForText(" Maintenance Menu ")) << tmux().Capture();
  tmux().SendKeys({"C-]"});
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Esc();
  EXPECT_EQ(WaitForExit(), 0) << tmux().Capture();

  Station s(dir_);
  ASSERT_TRUE(s.files.STA.Share().ok());
  EXPECT_EQ(s.files.STA.Records(), 1);
}

}  // namespace
}  // namespace e2e

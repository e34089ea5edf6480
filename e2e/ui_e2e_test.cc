// The screen services in a real terminal: ui_demo in a detached 80 x 25 tmux pane.
// Keys go in as tmux names them and as raw bytes of the xterm and kitty forms; the
// screen is read back; after the program ends, the shell's terminal must be as before.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/tmux.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDemo[] = TAPEDEX_BINARY_DIR "/e2e/ui_demo";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class UiE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::RunProgram({"tmux", "-V"}) != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(kDemo)) << kDemo << " is missing: build the ui_demo target";
    dir_ = fs::temp_directory_path() /
           ("ui-e2e-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    e2e::RemoveTree(dir_);
    fs::create_directories(dir_);
    // The shell around the program records the terminal's mode before and after it,
    // then reads a line: in a restored terminal the typed line echoes and Enter ends it.
    std::ofstream(dir_ / "run.sh") << "stty -a > stty.before\n"
                                      "echo BEFORE\n"
                                      "'" +
                                          std::string(kDemo) +
                                          "'\n"
                                          "echo \"EXIT=$?\"\n"
                                          "stty -a > stty.after\n"
                                          "printf 'TYPE: '\n"
                                          "read line\n"
                                          "echo \"READ=$line\" > read.out\n"
                                          "echo \"READ=$line\"\n"
                                          "sleep 30\n";
    std::ofstream(dir_ / "Kassett.Hlp") << "@@TOPIC DEMO Demo Screen\nThe demo's own help.\n";
    tmux_ = std::make_unique<e2e::Tmux>("sh run.sh", dir_.string());
    ASSERT_TRUE(tmux_->ok());
    ASSERT_TRUE(tmux_->WaitForText("TAPEDEX UI DEMO")) << tmux_->Capture();
  }
  void TearDown() override {
    tmux_.reset();
    e2e::RemoveTree(dir_);
  }
  // Sends named keys and waits until the status row reports key number `n` as `name`.
  ::testing::AssertionResult Expect(int n, const std::string& name) {
    std::string want = "KEY #" + std::to_string(n) + ": " + name + " ";
    if (tmux_->WaitForRow(24, want, 3000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "want \"" << want << "\", screen:\n"
                                         << tmux_->Capture();
  }
  void ExpectRestored() {
    ASSERT_TRUE(tmux_->WaitForText("TYPE:")) << tmux_->Capture();
    EXPECT_EQ(tmux_->Format("alternate_on"), "0") << "the alternate screen is left";
    EXPECT_NE(tmux_->Capture().find("BEFORE"), std::string::npos) << "the shell's screen is back";
    EXPECT_EQ(ReadFile(dir_ / "stty.before"), ReadFile(dir_ / "stty.after"));
    tmux_->SendText("echoes again");
    tmux_->SendKeys({"Enter"});
    // The line read is noted in a file as well: a pane that ended may lose its last
    // output under load, a file does not.
    EXPECT_TRUE(e2e::Tmux::WaitUntil(
        [&] { return ReadFile(dir_ / "read.out") == "READ=echoes again\n"; }, 10000))
        << tmux_->Capture();
    EXPECT_NE(tmux_->Capture().find("TYPE: echoes again"), std::string::npos);
  }

  fs::path dir_;
  std::unique_ptr<e2e::Tmux> tmux_;
};

TEST_F(UiE2eTest, KeysArriveInEveryFormAndTheTerminalIsRestored) {
  EXPECT_EQ(tmux_->Format("alternate_on"), "1");
  tmux_->SendText("hello");
  ASSERT_TRUE(tmux_->WaitForRow(5, "hello")) << tmux_->Capture();
  tmux_->SendKeys({"Enter"});
  // Enter completes the name field; the demo waits in the number field next.
  ASSERT_TRUE(Expect(1, "ENTER  FIELD 2"));

  tmux_->SendBytes("\x1b[13;5u");  // kitty / tmux Ctrl-Enter
  ASSERT_TRUE(Expect(2, "CTRL-ENTER"));
  tmux_->SendBytes("\x1b[27;5;13~");  // xterm modifyOtherKeys Ctrl-Enter
  ASSERT_TRUE(Expect(3, "CTRL-ENTER"));
  tmux_->SendBytes("\x1b[27;5u");  // kitty Ctrl-Esc
  ASSERT_TRUE(Expect(4, "CTRL-ESC"));
  tmux_->SendKeys({"C-Enter"});
  ASSERT_TRUE(Expect(5, "CTRL-ENTER"));
  tmux_->SendKeys({"C-Escape"});
  ASSERT_TRUE(Expect(6, "CTRL-ESC"));
  tmux_->SendKeys({"C-j"});  // the fallback for Ctrl-Enter
  ASSERT_TRUE(Expect(7, "CTRL-ENTER"));
  tmux_->SendKeys({"C-]"});  // the fallback for Ctrl-Esc
  ASSERT_TRUE(Expect(8, "CTRL-ESC"));
  tmux_->SendKeys({"F2"});
  ASSERT_TRUE(Expect(9, "F2"));
  tmux_->SendKeys({"C-PPage"});
  ASSERT_TRUE(Expect(10, "CTRL-PGUP"));
  tmux_->SendKeys({"NPage"});
  ASSERT_TRUE(Expect(11, "PGDN"));

  // Two lone Escs, each in its own call: back out of the number field, then out of the
  // name field to the first field, which reports it.
  tmux_->SendKeys({"Escape"});
  usleep(150 * 1000);
  tmux_->SendKeys({"Escape"});
  ASSERT_TRUE(Expect(12, "ESC  FIELD 1"));

  // Down the fields into the list; the bar follows Down.
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(Expect(13, "ENTER  FIELD 2"));
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(Expect(14, "ENTER  FIELD 3"));
  tmux_->SendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(Expect(15, "ENTER  FIELD 4  LINE 3"));
  // The bar's line is drawn on red, the other lines on light grey (tmux writes each
  // colour as an SGR sequence of its own).
  std::string colours = tmux_->Capture(true);
  EXPECT_NE(colours.find("\x1b[41mItem 3"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[47mItem 2"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[47mItem 4"), std::string::npos) << colours;

  tmux_->SendKeys({"F10"});
  ASSERT_TRUE(tmux_->WaitForText("EXIT=0")) << tmux_->Capture();
  ExpectRestored();
}

TEST_F(UiE2eTest, HelpOnF1) {
  tmux_->SendKeys({"F1"});
  ASSERT_TRUE(tmux_->WaitForText("The demo's own help.")) << tmux_->Capture();
  EXPECT_TRUE(tmux_->WaitForText("Help: Demo Screen"));
  tmux_->SendKeys({"Escape"});
  ASSERT_TRUE(tmux_->WaitUntil(
      [&] { return tmux_->Capture().find("own help") == std::string::npos; }, 3000))
      << tmux_->Capture();
  tmux_->SendKeys({"S-F1"});
  ASSERT_TRUE(tmux_->WaitForText("The demo's own help.")) << tmux_->Capture();
  tmux_->SendKeys({"Escape"});
  usleep(150 * 1000);
  tmux_->SendKeys({"F10"});
  ASSERT_TRUE(tmux_->WaitForText("EXIT=0")) << tmux_->Capture();
}

TEST_F(UiE2eTest, StopBoxEscEndsWithStatusOneAndRestores) {
  tmux_->SendKeys({"C-q"});
  ASSERT_TRUE(tmux_->WaitForText("'Demo stopped by Ctrl-Q'")) << tmux_->Capture();
  EXPECT_TRUE(tmux_->WaitForText("Press Esc to quit program, Enter to continue"));
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(tmux_->WaitUntil(
      [&] { return tmux_->Capture().find("Demo stopped") == std::string::npos; }, 3000));
  tmux_->SendKeys({"C-q"});
  ASSERT_TRUE(tmux_->WaitForText("'Demo stopped by Ctrl-Q'")) << tmux_->Capture();
  tmux_->SendKeys({"Escape"});
  ASSERT_TRUE(tmux_->WaitForText("EXIT=1")) << tmux_->Capture();
  ExpectRestored();
}

TEST_F(UiE2eTest, SmallTerminalWaitsThenRedraws) {
  ASSERT_EQ(tmux_->Resize(60, 20), 0);
  ASSERT_TRUE(tmux_->WaitForText("Terminal too small: 60 x 20")) << tmux_->Capture();
  ASSERT_EQ(tmux_->Resize(80, 25), 0);
  ASSERT_TRUE(tmux_->WaitForText("TAPEDEX UI DEMO")) << tmux_->Capture();
  EXPECT_EQ(tmux_->Capture().find("too small"), std::string::npos);
  tmux_->SendKeys({"F10"});
  ASSERT_TRUE(tmux_->WaitForText("EXIT=0")) << tmux_->Capture();
}

}  // namespace

#include "ui/stop_box.h"

#include "gtest/gtest.h"
#include "ui/memory_backend.h"

namespace ui {
namespace {

constexpr std::string_view kPrompt = "Press Esc to quit program, Enter to continue";

class StopBoxTest : public ::testing::Test {
 protected:
  StopBoxTest() : screen_(backend_) { screen_.Show(12, 1, std::string(80, '#'), MakeAttr(7, 0)); }
  std::string Screen() {
    std::string all;
    for (int r = 1; r <= kRows; ++r) all += backend_.RowText(r) + "\n";
    return all;
  }
  MemoryBackend backend_;
  ui::Screen screen_;
};

TEST_F(StopBoxTest, EnterAndCtrlEnterGoOnOtherKeysAreIgnored) {
  for (int go_on : {int{kEnter}, int{kCtrlEnter}}) {
    std::string shown;
    backend_.PushKeys({'x', kF1, kUp});
    backend_.PushAction([&] { shown = Screen(); });
    backend_.PushKey(go_on);
    EXPECT_TRUE(StopBox(screen_, "Disk full"));
    EXPECT_FALSE(backend_.ended());
    EXPECT_NE(shown.find("'Disk full'"), std::string::npos) << shown;
    EXPECT_NE(shown.find(kPrompt), std::string::npos) << shown;
    EXPECT_EQ(backend_.KeysLeft(), 0);
  }
  screen_.Refresh();
  EXPECT_EQ(backend_.RowText(12), std::string(80, '#')) << "the box leaves nothing behind";
}

TEST_F(StopBoxTest, EscCtrlEscAndCtrlQEndTheProgram) {
  for (int quit : {int{kEsc}, int{kCtrlEsc}, CtrlKey('Q')}) {
    MemoryBackend backend;
    ui::Screen screen(backend);
    backend.PushKeys({'q', quit, kEnter});
    EXPECT_FALSE(StopBox(screen, "Error"));
    EXPECT_TRUE(backend.ended()) << quit;
  }
}

TEST_F(StopBoxTest, LongMessagesWrapAndAreNeverCut) {
  // The start-up message: 42 characters before the error text.
  std::string message = "Cannot Open VIDEO.DAT            - Error: " +
                        std::string("the file is not a TAPEDEX data file or it is damaged");
  std::vector<std::string> lines = StopBoxLines(message);
  ASSERT_EQ(lines.size(), 2u);
  std::string joined;
  for (const std::string& l : lines) {
    EXPECT_LE(l.size(), static_cast<size_t>(kStopBoxLineWidth));
    joined += (joined.empty() ? "" : " ") + l;
  }
  EXPECT_EQ(joined, "'" + message + "'");

  std::string shown;
  backend_.PushAction([&] { shown = Screen(); });
  backend_.PushKey(kEnter);
  StopBox(screen_, message);
  EXPECT_NE(shown.find(lines[0]), std::string::npos) << shown;
  EXPECT_NE(shown.find(lines[1]), std::string::npos) << shown;

  // A message of 46 characters, the most a caller is promised, stays on one line.
  EXPECT_EQ(StopBoxLines(std::string(46, 'm')).size(), 1u);
  // One without blanks is broken anyway rather than cut.
  std::vector<std::string> solid = StopBoxLines(std::string(100, 'z'));
  EXPECT_EQ(solid[0].size() + solid[1].size(), 102u);
}

}  // namespace
}  // namespace ui

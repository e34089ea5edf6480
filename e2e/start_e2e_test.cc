// Start-up of the real program: creating, reading and repairing the collection's files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "data/format.h"
#include "data/schema.h"
#include "e2e/tapedex_e2e.h"

namespace e2e {
namespace {

class StartE2eTest : public TapedexTest {
 protected:
  // The first start runs the printer setup before anything else: the printer form of
  // its empty pick list opens, then the code form of the chosen printer's empty list.
  // Ctrl-Esc leaves each.
  bool LeaveFirstPrinterSetup() {
    if (!tmux().WaitForText("PRINTER     :", 5000)) return false;
    Keys({"C-Escape"});
    if (!tmux().WaitForText("Sequence    :", 5000)) return false;
    Keys({"C-Escape"});
    return true;
  }
  // A first start, through the printer setup to the main menu.
  bool ReachMainMenu() { return LeaveFirstPrinterSetup() && WaitForMainMenu(5000); }
  bool WaitForMainMenu(int timeout_ms) { return WaitAt(6, 26, kTitle, timeout_ms); }

  // Starts the program, waits for the main menu (past the printer setup of a first
  // start) and ends it with Esc.
  void RunToMainMenuAndQuit() {
    const bool first_start = !Exists("KASSETT.DAT");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(first_start ? ReachMainMenu() : WaitForMainMenu(5000)) << tmux().Capture();
    Esc();
    ASSERT_EQ(WaitForExit(), 0) << tmux().Capture();
  }

  std::set<std::string> FileNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".DAT")) names.insert(name);
    }
    return names;
  }

  void Sql(const std::string& file, const std::string& sql) {
    const std::string cmd = "sqlite3 '" + (dir_ / file).string() + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
};

TEST_F(StartE2eTest, FirstStartCreatesTheFilesAndShowsTheMainMenu) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(ReachMainMenu()) << tmux().Capture();
  EXPECT_EQ(At(8, 33, 14), " VERSION " TAPEDEX_VERSION " ");
  EXPECT_EQ(At(10, 36, 8), data::Picture::ShortDate().Format(data::Today()));
  EXPECT_EQ(At(12, 33, 13), " SHOW VIDEOS ");
  EXPECT_EQ(At(14, 33, 13), " Maintenance ");
  EXPECT_EQ(At(16, 35, 9), " Reports ");
  EXPECT_EQ(At(18, 36, 6), " Quit ");
  Esc();
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_EQ(tmux().Format("alternate_on"), "0");

  const std::set<std::string> expected = {
      "KASSETT.DAT", "PRT_CODE.DAT", "VIDEO.DAT", "ACTORS.DAT",   "STATUS.DAT",   "SPEED.DAT",
      "RATING.DAT",  "COLOR.DAT",    "TYPE.DAT",  "BATCHTAP.DAT", "BORROWER.DAT", "LOAN.DAT"};
  std::set<std::string> names = FileNames();
  names.erase("PRINTER.DAT");  // made by the printer setup, not by start-up
  EXPECT_EQ(names, expected);
  Station s(dir_);
  ASSERT_TRUE(s.files.KST.Share().ok());
  EXPECT_EQ(s.files.KST.Records(), 1);
}

TEST_F(StartE2eTest, SecondStartCreatesNothingAndAddsNoSecondSettingsRecord) {
  RunToMainMenuAndQuit();
  const std::set<std::string> before = FileNames();
  {
    Station s(dir_);
    ASSERT_TRUE(s.files.KST.Share().ok());
    EXPECT_TRUE(s.files.KST.SetFile().ok());
    ASSERT_TRUE(s.files.KST.Next().ok());
    s.files.KST.PRINTER = 5;
    ASSERT_TRUE(s.files.KST.Put().ok());
  }
  // No printer setup this time: the main menu comes at once.
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForMainMenu(5000)) << tmux().Capture();
  Esc();
  ASSERT_EQ(WaitForExit(), 0);
  EXPECT_EQ(FileNames(), before);
  Station s(dir_);
  ASSERT_TRUE(s.files.KST.Share().ok());
  EXPECT_EQ(s.files.KST.Records(), 1);
  EXPECT_TRUE(s.files.KST.SetFile().ok());
  ASSERT_TRUE(s.files.KST.Next().ok());
  EXPECT_EQ(s.files.KST.PRINTER, 5);
}

TEST_F(StartE2eTest, BatchListIsEmptyAfterARestart) {
  RunToMainMenuAndQuit();
  {
    Station s(dir_);
    ASSERT_TRUE(s.files.BTN.Share().ok());
    for (int tape : {1, 2, 3}) {
      s.files.BTN.Clear();
      s.files.BTN.BATCHTNUM = tape;
      ASSERT_TRUE(s.files.BTN.Add().ok());
    }
  }
  RunToMainMenuAndQuit();
  Station s(dir_);
  ASSERT_TRUE(s.files.BTN.Share().ok());
  EXPECT_EQ(s.files.BTN.Records(), 0);
}

TEST_F(StartE2eTest, DroppedVideoKeyIsRebuiltAndEveryRecordFoundByEveryKey) {
  RunToMainMenuAndQuit();
  constexpr int kVideos = 40;
  {
    Station s(dir_);
    data::File<data::VideoRecord>& vid = s.files.VID;
    ASSERT_TRUE(vid.Share().ok());
    for (int i = 0; i < kVideos; ++i) {
      vid.Clear();
      vid.ALPHA = std::string(1, static_cast<char>('A' + i % 3));
      vid.TAPENUM = i / 4;
      vid.TIME = i * 100 + 1;
      vid.TITLE = (i % 2 ? "title " : "TITLE ") + std::to_string(i % 7);
      vid.LENGTH = i * 6000 + 1;
      vid.YEAR = static_cast<int16_t>(1950 + i);
      vid.RATENUM = static_cast<uint8_t>(i % 4);
      vid.TYPENUM = static_cast<int16_t>(i % 5);
      vid.STAR2 = static_cast<int16_t>(i % 6);
      ASSERT_TRUE(vid.Add().ok());
    }
  }
  Sql("VIDEO.DAT", "DROP INDEX TITLE_KEY; DROP INDEX STAR2_KEY;");

  RunToMainMenuAndQuit();
  Station s(dir_);
  data::File<data::VideoRecord>& vid = s.files.VID;
  ASSERT_TRUE(vid.Share().ok());  // no rebuild needed any more
  for (std::size_t k = 0; k < data::VideoDef().keys.size(); ++k) {
    const data::Key key{static_cast<int>(k)};
    SCOPED_TRACE(data::VideoDef().keys[k].name);
    EXPECT_EQ(vid.Records(key), kVideos);
    std::set<data::RecNo> seen;
    ASSERT_TRUE(vid.Set(key).ok());
    while (vid.Next().ok()) seen.insert(vid.Pointer());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kVideos));
  }
}

TEST_F(StartE2eTest, DamagedFileGivesTheStopBoxUntilEsc) {
  {
    std::ofstream garbage(dir_ / "VIDEO.DAT", std::ios::binary);
    for (int i = 0; i < 8192; ++i) garbage.put(static_cast<char>(i * 131 + 7));
  }
  ASSERT_TRUE(Start());
  ASSERT_TRUE(LeaveFirstPrinterSetup()) << tmux().Capture();
  // The first files open; VIDEO stops the program, before ACTORS.
  ASSERT_TRUE(tmux().WaitForText("'Cannot Open VIDEO                - Error: "))
      << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("Press Esc to quit program, Enter to continue"));
  Keys({"Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(ExitFile())) << "Enter does not end the program";
  EXPECT_TRUE(tmux().WaitForText("'Cannot Open VIDEO ")) << tmux().Capture();
  Esc();
  EXPECT_EQ(WaitForExit(), 1) << tmux().Capture();
  EXPECT_EQ(tmux().Format("alternate_on"), "0");
  EXPECT_TRUE(Exists("KASSETT.DAT"));
  EXPECT_FALSE(Exists("ACTORS.DAT"));
  EXPECT_FALSE(Exists("BATCHTAP.DAT"));
}

TEST_F(StartE2eTest, RebuildNeedsExclusiveAccess) {
  RunToMainMenuAndQuit();
  // This test process is another station that has VIDEO open.
  Station other(dir_);
  ASSERT_TRUE(other.files.VID.Share().ok());
  Sql("VIDEO.DAT", "DROP INDEX TITLE_KEY;");

  ASSERT_TRUE(Start());
  const std::string text = "EXCLUSIVE ACCESS REQUIRED TO REBUILD KEYS FOR VIDEO";
  ASSERT_TRUE(tmux().WaitForRow(25, text)) << tmux().Capture();
  // Centred: 51 characters, the odd spare blank before them.
  EXPECT_EQ(At(25, 16, static_cast<int>(text.size())), text);
  Keys({"Space"});
  // Start-up goes on without VIDEO.
  ASSERT_TRUE(WaitForMainMenu(5000)) << tmux().Capture();
  Esc();
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(StartE2eTest, CommandLine) {
  std::string out;
  EXPECT_EQ(RunProgram({Binary(), "--version"}, &out), 0);
  EXPECT_EQ(out, "tapedex " TAPEDEX_VERSION "\n");
  EXPECT_EQ(RunProgram({Binary(), "--help"}, &out), 0);
  EXPECT_NE(out.find("--dir"), std::string::npos);
  EXPECT_EQ(RunProgram({Binary(), "--no-such-option"}, &out), 2);
  // Standard input is not a terminal (RunProgram gives it /dev/null): a clear refusal.
  EXPECT_EQ(RunProgram({Binary(), "-C", dir_.string()}, &out), 1);
  // Every path problem of the directory: a clear message and status 2, never a crash.
  std::ofstream(dir_ / "plain-file") << "x";
  std::filesystem::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
  std::filesystem::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
  const std::pair<std::string, std::string> paths[] = {
      {(dir_ / "plain-file").string(), "is not a directory"},
      {(dir_ / "plain-file" / "sub").string(), "Not a directory"},
      {(dir_ / "loop-a").string(), "Too many levels of symbolic links"},
      {(dir_ / "loop-a" / "sub").string(), "Too many levels of symbolic links"},
      {(dir_ / std::string(300, 'n')).string(), "File name too long"},
  };
  for (const auto& [path, why] : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RunProgram({"sh", "-c", "exec \"$0\" --dir \"$1\" 2>&1", Binary(), path}, &out), 2);
    EXPECT_TRUE(out.starts_with("tapedex: ")) << out;
    EXPECT_NE(out.find(why), std::string::npos) << out;
  }
  EXPECT_EQ(RunProgram({"env", "TAPEDEX_OWNER=abc", Binary()}, &out), 2);
}

TEST_F(StartE2eTest, DirectoryOptionCreatesTheDirectory) {
  const std::filesystem::path sub = dir_ / "new" / "videos";
  ASSERT_TRUE(Start("--dir " + sub.string()));
  ASSERT_TRUE(ReachMainMenu()) << tmux().Capture();
  Esc();
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_TRUE(std::filesystem::exists(sub / "VIDEO.DAT"));
  EXPECT_FALSE(Exists("VIDEO.DAT"));
}

}  // namespace
}  // namespace e2e

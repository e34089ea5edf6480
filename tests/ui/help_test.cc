/*
 * Checks the help text from its source to the screen: parsing topics out of a marked-up text, the
 * contents of the real help file, the scrolling window and its messages, and the search for the
 * file on disk. The window tests queue keys and screen-reading actions first and then call Show,
 * which works through that queue until a key closes the window. The search tests change the
 * current directory or create files, and undo that at their end.
 */
#include "ui/help.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "data/cp437.h"
#include "gtest/gtest.h"
#include "ui/memory_backend.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// Each part has a rule to test: text before the first topic belongs to none, a name in small
// letters is listed in capitals, and of two topics whose names differ only in case the first is
// kept.
constexpr char kFixture[] =
    "notes before the first topic\n"
    "@@TOPIC MAIN Main Menu\n"
    "\n"
    "First line\r\n"
    "  \xe2\x94\x80 caf\xc3\xa9\n"  // "─ café" in UTF-8
    "\n"
    "\n"
    "@@TOPIC short\n"
    "@@TOPIC main A second MAIN\n"
    "ignored\n"
    "@@TOPIC WIDE\n"
    "  aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo\n";

TEST(HelpFileTest, ParsesTopicsTitlesAndText) {
  HelpFile file = HelpFile::Parse(kFixture);
  EXPECT_EQ(file.TopicNames(), (std::vector<std::string>{"MAIN", "SHORT", "WIDE"}));
  const HelpTopic* main = file.Find("main");
  ASSERT_NE(main, nullptr) << "names are found regardless of letter case";
  EXPECT_EQ(main->title, "Main Menu");
  // Blank lines around the text are dropped, CR is dropped, UTF-8 becomes code page 437.
  EXPECT_EQ(main->lines, (std::vector<std::string>{"First line", "  \xc4 caf\x82"}));
  ASSERT_NE(file.Find("SHORT"), nullptr);
  EXPECT_TRUE(file.Find("SHORT")->lines.empty());
  EXPECT_EQ(file.Find("NONE"), nullptr);
}

TEST(HelpFileTest, WrapsWideLinesAtBlanksKeepingTheIndent) {
  HelpFile file = HelpFile::Parse(kFixture);
  const HelpTopic* wide = file.Find("WIDE");
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(wide->lines.size(), 2u);
  for (const std::string& line : wide->lines) {
    EXPECT_LE(line.size(), static_cast<size_t>(kHelpTextWidth));
    EXPECT_TRUE(line.starts_with("  ")) << line;
  }
  // The first piece is 2 + 13 * 4 + 12 = 66 characters up to mmmm; with nnnn it would be 71. These
  // two checks therefore hold for a width of 66 to 70.
  EXPECT_TRUE(wide->lines[0].ends_with("mmmm"));
  EXPECT_EQ(wide->lines[1], "  nnnn oooo");
}

TEST(HelpFileTest, OurHelpFileHasEveryTopicAndFitsTheWindow) {
  std::string path = std::string(TAPEDEX_SOURCE_DIR) + "/help/Kassett.Hlp";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  // Written to fit: no line of it should need the window's wrapping.
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Measured after conversion, because the width counts code page characters of one byte each,
    // while UTF-8 takes two bytes for an e acute and three for a line-drawing character.
    EXPECT_LE(data::Utf8ToCp437(line).size(), static_cast<size_t>(kHelpTextWidth))
        << "line " << number;
  }
  std::optional<HelpFile> file = HelpFile::Load(path);
  ASSERT_TRUE(file.has_value());
  for (const char* topic :
       {"MAIN", "REP_FORM", "VIDEO_LK", "VIDEO_FR", "TYPE_LKU", "ACTOR_LK", "REP_BATC"}) {
    const HelpTopic* t = file->Find(topic);
    ASSERT_NE(t, nullptr) << topic;
    std::string text;
    for (const std::string& l : t->lines) text += l + "\n";
    // Every screen tells the keys for terminals without the chords.
    EXPECT_NE(text.find("Ctrl-J"), std::string::npos) << topic;
    EXPECT_NE(text.find("Ctrl-]"), std::string::npos) << topic;
  }
  // The keys that clear a field, where fields are typed into.
  for (const char* topic : {"MAIN", "REP_FORM", "VIDEO_FR"}) {
    std::string text;
    // These three topics are also in the list above, whose ASSERT has already stopped the test if
    // one is absent, so the pointer is used without a check.
    for (const std::string& l : file->Find(topic)->lines) text += l + "\n";
    EXPECT_NE(text.find("Ctrl-U"), std::string::npos) << topic;
    EXPECT_NE(text.find("Ctrl-K"), std::string::npos) << topic;
  }
  EXPECT_NE(file->Find("MAIN"), nullptr);
  // The word search: its own topic, and its keys named in the help of every video list.
  for (const char* topic : {"VIDEO_LK", "FIND"}) {
    const HelpTopic* t = file->Find(topic);
    ASSERT_NE(t, nullptr) << topic;
    std::string text;
    for (const std::string& l : t->lines) text += l + "\n";
    // Wrapping FIND in a std::string makes this a comparison of characters; two plain literals
    // would be compared by address.
    EXPECT_NE(text.find(topic == std::string("FIND") ? "Ctrl-]" : "Ctrl-F, F7"), std::string::npos)
        << topic;
  }
}

TEST(HelpFileTest, MissingFileLoadsNothing) {
  EXPECT_FALSE(HelpFile::Load("/nonexistent/Kassett.Hlp").has_value());
}

// The help window on the in-memory screen.
class HelpWindowTest : public ::testing::Test {
 protected:
  // Puts text on the screen before any window opens, to show later that closing one brings it
  // back. LONG has 30 lines so that it must scroll, SHORT only one.
  HelpWindowTest() : screen_(backend_) {
    screen_.Show(1, 1, "underneath", MakeAttr(7, 0));
    std::string text = "@@TOPIC LONG Long Topic\n";
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
    text += "@@TOPIC SHORT\nonly line\n";
    help_.set_file(HelpFile::Parse(text));
  }
  // Where `text` stands on the screen, as "row:col", or "" when nowhere.
  std::string Find(std::string_view text) {
    // Rows and columns count from 1, while find counts from 0, hence the 1 added to the column.
    // The topmost match wins.
    for (int r = 1; r <= kRows; ++r) {
      size_t c = backend_.RowText(r).find(text);
      if (c != std::string::npos) return std::to_string(r) + ":" + std::to_string(c + 1);
    }
    return "";
  }

  MemoryBackend backend_;
  Screen screen_;
  Help help_;
};

TEST_F(HelpWindowTest, ScrollsAndClosesRestoringTheScreen) {
  std::vector<std::string> seen;
  auto look = [&](const char* what) {
    // The search runs when Show reaches the action, after the keys queued before it. The parameter
    // is captured by value because it is gone by then.
    backend_.PushAction([&, what] { seen.push_back(Find(what)); });
  };
  look("line 1 ");
  look("Long Topic");
  backend_.PushKey(kEnd);
  look("line 30");
  look("line 1 ");
  backend_.PushKey(kUp);
  look("line 12");
  backend_.PushKey(kPgUp);
  look("line 1 ");
  backend_.PushKey(kDown);
  look("line 1 ");
  backend_.PushKey(kEsc);
  help_.Show(screen_, "long");
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_NE(seen[0], "");
  EXPECT_NE(seen[1], "") << "the title shows in the frame";
  EXPECT_NE(seen[2], "") << "End shows the last line";
  EXPECT_EQ(seen[3], "") << "and the first is scrolled away";
  EXPECT_NE(seen[4], "") << "Up shows one line more at the top";
  EXPECT_NE(seen[5], "") << "PgUp goes back to the top";
  EXPECT_EQ(seen[6], "") << "Down scrolls one line";
  EXPECT_FALSE(backend_.ran_dry());
  // Find and Text read the backend, so the screen is refreshed first to bring the closing of the
  // window there.
  screen_.Refresh();
  EXPECT_EQ(backend_.Text(1, 1, 10), "underneath");
  EXPECT_EQ(Find("line"), "") << "the window is gone after Esc";
}

TEST_F(HelpWindowTest, MessagesWhenThereIsNoHelp) {
  std::string shown;
  backend_.PushAction([&] { shown = Find("No help for this topic can be found"); });
  backend_.PushKey('x');
  help_.Show(screen_, "NOSUCH");
  EXPECT_NE(shown, "");
  EXPECT_FALSE(backend_.ran_dry()) << "any key closes the message";

  // This one is given the name of a file that does not exist; the failure shows as a message when
  // help is asked for, not at construction.
  Help missing("no-such-help-file.hlp");
  backend_.PushAction([&] { shown = Find("Help file cannot be found"); });
  backend_.PushKey(kEnter);
  missing.Show(screen_, "MAIN");
  EXPECT_NE(shown, "");
}

TEST_F(HelpWindowTest, AttachedToTheScreen) {
  help_.Attach(screen_);
  std::string shown;
  backend_.PushAction([&] { shown = Find("only line"); });
  backend_.PushKey(kEsc);
  screen_.ShowHelp("SHORT");
  EXPECT_NE(shown, "");
}

TEST(FindHelpFileTest, CurrentDirectoryFirstThenBesideTheProgram) {
  fs::path dir = fs::temp_directory_path() / ("help-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path old = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(FindHelpFile("help-test.hlp"), "");
  { std::ofstream(dir / "help-test.hlp") << "@@TOPIC X\n"; }
  // A hit in the current directory gives back the bare name, while one beside the program gives
  // the full path.
  EXPECT_EQ(FindHelpFile("help-test.hlp"), "help-test.hlp");
  // The test program itself stands beside the program: found by that name from anywhere.
  std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(FindHelpFile(self), fs::read_symlink("/proc/self/exe").string());
  // The current directory belongs to the whole process, so it is put back for later tests, and
  // before the directory it points to is removed.
  fs::current_path(old);
  fs::remove_all(dir);
}

TEST(FindHelpFileTest, InstalledProgramFindsItInItsDataDirectory) {
  // An installed program sits in PREFIX/bin and its help file in PREFIX/share/tapedex.
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const fs::path share = exe.parent_path().parent_path() / "share" / "tapedex";
  // With the process id in it, the name should exist neither in the current directory nor beside
  // the program, which leaves the data directory as the place to find it.
  const std::string name = "installed-" + std::to_string(getpid()) + ".hlp";
  // Noted before create_directories, after which the directory exists in either case.
  const bool made = !fs::exists(share);
  fs::create_directories(share);
  { std::ofstream(share / name) << "@@TOPIC X\n"; }
  EXPECT_EQ(FindHelpFile(name), (share / name).string());
  fs::remove(share / name);
  if (made) fs::remove_all(share.parent_path());
}

}  // namespace
}  // namespace ui

// A video changed through its form, and a listing printed to a file, in a real terminal.

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "e2e/tapedex_e2e.h"

namespace e2e {
namespace {

class FormsReportsE2eTest : public TapedexTest {
 protected:
  // A collection past its first start with one code of each kind and two videos on
  // tapes 1 and 2 that use them.
  void SetUp() override {
    Station s(dir_);
    ASSERT_NO_FATAL_FAILURE(AddSettingsRecord(s));
    data::Files& f = s.files;
    for (data::DataFile* file :
         std::initializer_list<data::DataFile*>{&f.STA, &f.SPE, &f.RAT, &f.COL, &f.TYP, &f.VID}) {
      ASSERT_TRUE(file->Create().ok());
      ASSERT_TRUE(file->Share().ok());
      file->Clear();
    }
    ASSERT_NO_FATAL_FAILURE(AddOneCodeOfEachTable(f));
    for (int tape : {1, 2}) {
      f.VID.Clear();
      f.VID.TAPENUM = tape;
      f.VID.TIME = 1;
      f.VID.TITLE = tape == 1 ? "OLD TITLE" : "SECOND FEATURE";
      f.VID.STATUSNUM = f.VID.SPEEDNUM = f.VID.RATENUM = f.VID.COLORNUM = 1;
      f.VID.TYPENUM = 1;
      ASSERT_TRUE(f.VID.Add().ok());
    }
  }

  // Where the video form's title entry starts on the screen.
  static constexpr int kTitleRow = 13;
  static constexpr int kTitleCol = 11;

  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(FormsReportsE2eTest, ATitleChangedInTheVideoFormIsSavedAndListed) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 OLD TITLE")) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText("Record will be Changed")) << tmux().Capture();
  // Tape letter, number, suffix, time position and location lie before the title.
  for (int field = 0; field < 5; ++field) Keys({"Enter"});
  tmux().SendText("NEW TITLE");
  Keys({"C-Enter"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 NEW TITLE")) << tmux().Capture();
  EXPECT_EQ(tmux().Capture().find("Record will be Changed"), std::string::npos);

  Esc();
  ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
  Esc();
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Esc();
  ASSERT_EQ(WaitForExit(), 0) << tmux().Capture();

  Station s(dir_);
  ASSERT_TRUE(s.files.VID.Share().ok());
  s.files.VID.Clear();
  s.files.VID.TAPENUM = 1;
  EXPECT_TRUE(s.files.VID.SetAt(s.files.VID.TAPETIME_KEY).ok());
  ASSERT_TRUE(s.files.VID.Next().ok());
  EXPECT_EQ(s.files.VID.TITLE.Trimmed(), "NEW TITLE");
  EXPECT_EQ(s.files.VID.Records(), 2);
}

// Two stations on one collection: the second saves a change to a video that the first
// has open in its form; the first's save then shows the stored version instead of
// overwriting it, and its next save writes.
TEST_F(FormsReportsE2eTest, AChangeSavedByAnotherStationIsNotOverwritten) {
  Tmux other(Binary(), dir_.string());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(Start());
  for (Tmux* t : {&tmux(), &other}) {
    ASSERT_TRUE(t->WaitForText(kTitle)) << t->Capture();
    t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitForText(" SHOW VIDEOS ")) << t->Capture();
    t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitForText("OLD TITLE")) << t->Capture();
    t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitForText("Record will be Changed")) << t->Capture();
    for (int field = 0; field < 5; ++field) t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitForCursor(kTitleRow, kTitleCol)) << t->Capture();
  }
  other.SendText("THEIR TITLE");
  other.SendKeys({"C-Enter"});
  ASSERT_TRUE(other.WaitForText("000001  24:00:00 THEIR TITLE")) << other.Capture();

  tmux().SendText("MY TITLE");
  Keys({"C-Enter"});
  ASSERT_TRUE(tmux().WaitForText("CHANGED BY ANOTHER STATION")) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("Title : THEIR TITLE")) << tmux().Capture();
  Keys({"C-Enter"});  // saves the stored version, which nobody has changed since
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 THEIR TITLE")) << tmux().Capture();

  Station s(dir_);
  ASSERT_TRUE(s.files.VID.Share().ok());
  EXPECT_EQ(s.files.VID.Records(), 2);
  s.files.VID.Clear();
  s.files.VID.TAPENUM = 1;
  EXPECT_TRUE(s.files.VID.SetAt(s.files.VID.TAPETIME_KEY).ok());
  ASSERT_TRUE(s.files.VID.Next().ok());
  EXPECT_EQ(s.files.VID.TITLE.Trimmed(), "THEIR TITLE");
}

TEST_F(FormsReportsE2eTest, AnotherStationsSavesShowAtTheNextPageKeyAndAfterAClash) {
  Tmux other(Binary(), dir_.string());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(Start());
  ASSERT_NO_FATAL_FAILURE(AnotherStationsSavesShow(other));
  Station s(dir_);
  ASSERT_TRUE(s.files.VID.Share().ok());
  ASSERT_TRUE(s.files.VID.Get(data::RecNo{1}).ok());
  EXPECT_EQ(s.files.VID.YEAR, 2005);
}

// What a new user types is never changed without a sign: Ctrl-U clears the locator and
// a time (keeping its colons), a character the collection cannot store is refused with
// a note on the status line, and a length or year that does not fit is refused at the
// key.
TEST_F(FormsReportsE2eTest, TypingThatCannotBeTakenIsRefusedAtTheKey) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(5, 3, "000001")) << tmux().Capture();
  tmux().SendText("25");
  ASSERT_TRUE(WaitAt(2, 13, "   25")) << tmux().Capture();
  Keys({"C-u"});
  ASSERT_TRUE(WaitAt(2, 13, "    0")) << tmux().Capture();
  tmux().SendText("2");
  ASSERT_TRUE(WaitAt(2, 13, "    2")) << tmux().Capture();

  Keys({"End", "Enter"});  // tape 2
  ASSERT_TRUE(tmux().WaitForText("Title : SECOND FEATURE")) << tmux().Capture();
  Keys({"Enter", "Enter", "Enter"});
  ASSERT_TRUE(WaitAt(7, 14, "24:00:00")) << tmux().Capture();
  Keys({"C-u"});
  EXPECT_TRUE(WaitAt(7, 14, "  :  :  ")) << tmux().Capture();
  Keys({"Enter", "Enter", "End"});
  tmux().SendText("\u4e2d");  // a Chinese character
  EXPECT_TRUE(WaitAt(25, 26, "THAT CHARACTER CANNOT BE STORED")) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("Title : SECOND FEATURE ")) << tmux().Capture();
  Keys({"Enter"});
  tmux().SendText("15800");  // 15:80 is no length: both 0s are refused
  EXPECT_TRUE(WaitAt(6, 33, "158     ")) << tmux().Capture();
  Keys({"Enter"});
  EXPECT_TRUE(WaitAt(6, 33, "15:08:00")) << tmux().Capture();
  tmux().SendText("19855");
  EXPECT_TRUE(WaitAt(6, 51, "1985")) << tmux().Capture();
  Keys({"C-Escape"});
  ASSERT_TRUE(WaitAt(5, 3, "000001")) << tmux().Capture();
}

// The device entry on the reports menu: a name without a directory is a file where the
// program was started (not in the collection's directory), all 30 characters of it; a
// name that cannot be opened prints nothing and the status line gives the reason.
TEST_F(FormsReportsE2eTest, ADeviceNameIsTakenWhereTheProgramWasStarted) {
  const std::filesystem::path here = dir_ / "here";
  std::filesystem::create_directories(here);
  const std::string name30 = "abcdefghijklmnopqrstuvwxyz.txt";
  ASSERT_EQ(name30.size(), 30u);
  tmux_ = std::make_unique<Tmux>(Binary() + " --dir '" + dir_.string() + "'", here.string());
  ASSERT_TRUE(tmux().ok());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"R"});
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText(" Reports ")) << tmux().Capture();
  auto print_to = [&](const std::string& device) {
    Keys({"C-u"});
    tmux().SendText(device);
    Keys({"Enter"});
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText("Starting Tape Number")) << tmux().Capture();
    Keys({"Enter"});
    tmux().SendText("1");
    Keys({"Enter"});
    tmux().SendText("1");
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText("Press Any Key to Continue")) << tmux().Capture();
    Keys({"Enter"});
  };
  ASSERT_NO_FATAL_FAILURE(print_to(name30));
  EXPECT_TRUE(
      Tmux::WaitUntil([&] { return Read(here / name30).find('\f') != std::string::npos; }, 5000))
      << tmux().Capture();
  EXPECT_FALSE(std::filesystem::exists(dir_ / name30));
  EXPECT_FALSE(std::filesystem::exists(here / name30.substr(0, 29)));

  Esc();  // back to the device entry
  ASSERT_NO_FATAL_FAILURE(print_to("/nonexistent/out.txt"));
  EXPECT_TRUE(tmux().WaitForText("CANNOT OPEN /nonexistent/out.txt: NO SUCH FILE OR DIRECTORY"))
      << tmux().Capture();
}

TEST_F(FormsReportsE2eTest, AListingOfATapeRangeIsPrintedToTheNamedFile) {
  // Named without a directory: a file where the program was started.
  const std::filesystem::path out = dir_ / "listing.txt";
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"R"});
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText(" Reports ")) << tmux().Capture();
  tmux().SendText("listing.txt");
  Keys({"Enter"});  // the device entry; the highlight is on " By Tape, Time "
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText("Starting Tape Number")) << tmux().Capture();
  Keys({"Enter"});  // no tape letter
  tmux().SendText("1");
  Keys({"Enter"});
  tmux().SendText("1");
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText("Press Any Key to Continue")) << tmux().Capture();
  Keys({"Enter"});
  // The run ends with the page's footer and its form feed.
  ASSERT_TRUE(Tmux::WaitUntil([&] { return Read(out).find('\f') != std::string::npos; }, 5000))
      << tmux().Capture();
  const std::string listing = Read(out);
  EXPECT_NE(listing.find("OLD TITLE"), std::string::npos);
  EXPECT_EQ(listing.find("SECOND FEATURE"), std::string::npos) << "tape 2 lies outside the range";
  EXPECT_NE(listing.find("PAGE"), std::string::npos);

  tmux().SendKeys({"C-]"});
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Esc();
  EXPECT_EQ(WaitForExit(), 0) << tmux().Capture();
}

}  // namespace
}  // namespace e2e

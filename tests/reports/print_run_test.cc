/*
 * Tests how PrintRun surrounds a report body with an opened report, an append mark on the device
 * name and a return to the video that was current before. The body prints bands through the run it
 * is handed and polls it for Ctrl-Esc. The tests compare whole output files, then check that the
 * device name is back as typed. They cover a run that is stopped, runs that finish and one aborted
 * before its body starts.
 */
#include "reports/print_run.h"

#include <string>
#include <vector>

#include "tests/reports/report_fixture.h"

namespace reports {
namespace {

using testing::Listing;
using testing::Repeat;
using testing::ReportTest;

class PrintRunTest : public ReportTest {
 protected:
  // Adds three videos and keeps their record numbers in the order of adding, so recnos_[0] is ONE.
  PrintRunTest() {
    EXPECT_TRUE(st().VID.Create().ok());
    EXPECT_TRUE(st().VID.Share().ok());
    for (const char* title : {"ONE", "TWO", "THREE"}) {
      st().VID.Clear();
      st().VID.TITLE = title;
      EXPECT_TRUE(st().VID.Add().ok());
      recnos_.push_back(st().VID.Pointer());
    }
  }
  std::vector<data::RecNo> recnos_;
};

TEST_F(PrintRunTest, CtrlEscStopsAfterTheBandAndCompletesThePage) {
  ASSERT_TRUE(st().VID.Get(recnos_[0]).ok());
  Device("run.txt");
  Listing l(st());
  int printed = 0;
  PrintRun(st(), l.def, [&](ReportRun& run) {
    EXPECT_EQ(st().GLO.DEVICE, "+run.txt");
    EXPECT_TRUE(st().VID.SetFile().ok());
    // The limit of 10 ends the loop should Ctrl-Esc fail to.
    while (printed < 10) {
      (void)st().VID.Next();  // past the last video the band prints the buffer as it is
      run.Print(l.one);
      ++printed;
      // Keys typed while bands print: others are read and dropped at the next poll.
      if (printed == 2) keys().PushKeys({'a', ui::kEnter});
      if (printed == 4) keys().PushKeys({ui::kCtrlEsc, 'z'});
      if (!run.Poll()) return;
    }
  });
  EXPECT_EQ(printed, 4);
  EXPECT_EQ(keys().KeysLeft(), 1) << "the keys after Ctrl-Esc are left for the menu";
  // Four bands of one line leave 52 - 4 = 48 lines to fill before the footer.
  EXPECT_EQ(Slurp("run.txt"), Listing::Header(std::string(10, ' ')) + Repeat(Listing::kOne, 4) +
                                  Listing::Fill(48) + Listing::Footer(1));
  EXPECT_EQ(st().GLO.DEVICE, "run.txt");
  EXPECT_EQ(st().VID.Pointer(), recnos_[0]);
  EXPECT_EQ(st().VID.TITLE, "ONE");
}

TEST_F(PrintRunTest, NamedOutputIsAppendedToAndTheNameKept) {
  struct Case {
    std::string typed;
    std::string file;
  };
  const Case cases[] = {
      {"run.txt", "run.txt"},
      {"+run.txt", "run.txt"},
      // A full-width name keeps its last character, mark or not.
      {"abcdefghijklmnopqrstuvwxyz.txt", "abcdefghijklmnopqrstuvwxyz.txt"},
  };
  const std::string page = Listing::Header(std::string(10, ' ')) + std::string(Listing::kOne) +
                           Listing::Fill(51) + Listing::Footer(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Rewritten for each case, since the first two share run.txt.
    Spit(c.file, "OLD");
    Device(c.typed);
    Listing l(st());
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(PrintRun(st(), l.def, [&](ReportRun& r) { r.Print(l.one); }), 0);
    }
    EXPECT_EQ(Slurp(c.file), std::string("OLD").append(page).append(page));
    EXPECT_EQ(st().GLO.DEVICE, c.typed);
  }
}

TEST_F(PrintRunTest, AbortFromThePromptEndsTheRun) {
  // Writes to this device fail for lack of space, so the error prompt comes up while the report
  // opens, before the body.
  Device("/dev/full");
  Listing l(st());
  keys().PushKey('a');
  bool body_ran = false;
  PrintRun(st(), l.def, [&](ReportRun&) { body_ran = true; });
  EXPECT_TRUE(keys().ended());
  EXPECT_TRUE(st().ending);
  EXPECT_FALSE(body_ran);
  EXPECT_EQ(st().GLO.DEVICE, "/dev/full");
}

}  // namespace
}  // namespace reports

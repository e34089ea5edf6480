// Lending in a real terminal: F4 in the video list lends a tape, F5 shows it out, the
// video form says who has it, F4 takes it back.

#include <gtest/gtest.h>

#include <string>

#include "data/loans.h"
#include "e2e/tapedex_e2e.h"

namespace e2e {
namespace {

class LoansE2eTest : public TapedexTest {
 protected:
  // A collection past its first start: two tapes and one borrower.
  void SetUp() override {
    Station s(dir_);
    ASSERT_NO_FATAL_FAILURE(AddSettingsRecord(s));
    for (data::DataFile* f :
         std::initializer_list<data::DataFile*>{&s.files.VID, &s.files.BOR, &s.files.LOA}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
    auto& vid = s.files.VID;
    for (int tape : {1, 2}) {
      vid.Clear();
      vid.TAPENUM = tape;
      vid.TIME = 1;
      vid.TITLE = "VIDEO " + std::to_string(tape);
      ASSERT_TRUE(vid.Add().ok());
    }
    s.files.BOR.Clear();
    s.files.BOR.LASTN = "Smith";
    s.files.BOR.FIRSTN = "John";
    data::LoanBook book(s.collection, s.files);
    ASSERT_TRUE(book.AddBorrower().ok());
  }
};

TEST_F(LoansE2eTest, LendFromTheListSeeItOutAndTakeItBack) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 VIDEO 1 ")) << tmux().Capture();

  Keys({"F4"});
  ASSERT_TRUE(tmux().WaitForText("Lend Tape")) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("000001  VIDEO 1")) << tmux().Capture();
  Keys({"F2"});
  ASSERT_TRUE(tmux().WaitForText("BORROWERS")) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText("Borrower : Smith, John")) << tmux().Capture();
  Keys({"C-j"});  // Ctrl-Enter: the loan is saved
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 VIDEO 1 ")) << tmux().Capture();

  Keys({"F5"});
  ASSERT_TRUE(tmux().WaitForText("TAPES OUT")) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("000001   VIDEO 1")) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("Smith, John")) << tmux().Capture();
  Keys({"C-]"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 VIDEO 1 ")) << tmux().Capture();

  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText("OUT: lent to Smith, John since")) << tmux().Capture();
  Keys({"C-]"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 VIDEO 1 ")) << tmux().Capture();

  Keys({"F4"});
  ASSERT_TRUE(tmux().WaitForText("Enter to take it back")) << tmux().Capture();
  Keys({"Enter"});
  Keys({"F5"});
  EXPECT_TRUE(tmux().WaitForText("No tape is out.")) << tmux().Capture();
}

}  // namespace
}  // namespace e2e

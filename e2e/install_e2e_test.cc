// The program as `cmake --install` lays it out under a prefix: it starts, finds its help
// file in the data directory, and its manual page reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/tapedex_e2e.h"
#include "tests/scratch_dir.h"

namespace e2e {
namespace {

// Installs the build tree into a scratch prefix before the test body runs, then checks the
// installed files, drives the installed binary in a terminal and reads its manual page. The prefix
// is removed afterwards.
class InstallE2eTest : public TapedexTest {
 protected:
  void SetUp() override {
    Station s(dir_);
    // With a settings record the collection is past its first start, so the main menu comes at
    // once.
    ASSERT_NO_FATAL_FAILURE(AddSettingsRecord(s));
    prefix_ = tests::MakeScratchDir("tapedex-install");
    ASSERT_FALSE(prefix_.empty());
    std::string out;
    // A failed install is fatal, so the test body is skipped.
    ASSERT_EQ(RunProgram({"cmake", "--install", TAPEDEX_BINARY_DIR, "--prefix", prefix_}, &out), 0)
        << out;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed deletion here instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(prefix_, ignored);
  }

  std::filesystem::path prefix_;
};

TEST_F(InstallE2eTest, InstalledProgramFindsItsHelpAndHasItsManualPage) {
  for (const char* file : {"bin/tapedex", "bin/tapedex-gen", "lib/tapedex/tapedex.so",
                           "share/tapedex/Kassett.Hlp", "share/man/man1/tapedex.1"}) {
    EXPECT_TRUE(std::filesystem::exists(prefix_ / file)) << file;
  }

  ASSERT_TRUE(Start("", (prefix_ / "bin" / "tapedex").string()));
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"F1"});
  EXPECT_TRUE(tmux().WaitForText("The main menu leads to everything")) << tmux().Capture();
  Esc();
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  // The first Esc closed the help; this one, on the main menu, ends the program.
  Esc();
  EXPECT_EQ(WaitForExit(), 0) << tmux().Capture();

  std::string page;
  // With -l, man reads this very path and does not search for an installed page.
  ASSERT_EQ(RunProgram({"man", "-l", (prefix_ / "share/man/man1/tapedex.1").string()}, &page), 0);
  for (const char* section :
       {"SYNOPSIS", "ENVIRONMENT", "TAPEDEX_OWNER", "KEYS", "FILES", "EXIT STATUS"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
}

}  // namespace
}  // namespace e2e

// The program as `cmake --install` lays it out under a prefix: it starts, finds its help
// file in the data directory, and its manual page reads, names the paths of that prefix
// and points to the documents installed beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
                           "share/tapedex/Kassett.Hlp", "share/man/man1/tapedex.1",
                           "share/doc/tapedex/server.md", "share/doc/tapedex/commands.md"}) {
    EXPECT_TRUE(std::filesystem::exists(prefix_ / file)) << file;
  }

  ASSERT_TRUE(Start("", (prefix_ / "bin" / "tapedex").string()));
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"F1"});
  EXPECT_TRUE(tmux().WaitForText("The main menu leads to everything")) << tmux().Capture();
  Esc();
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Esc();
  EXPECT_EQ(WaitForExit(), 0) << tmux().Capture();

  std::string page;
  ASSERT_EQ(RunProgram({"man", "-l", (prefix_ / "share/man/man1/tapedex.1").string()}, &page), 0);
  for (const char* section :
       {"SYNOPSIS", "ENVIRONMENT", "TAPEDEX_OWNER", "KEYS", "FILES", "EXIT STATUS"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
  // Wide and plain, so that no path is broken across lines or its hyphens made typographic.
  ASSERT_EQ(RunProgram({"env", "LC_ALL=C", "MANWIDTH=400", "man", "-l",
                        (prefix_ / "share/man/man1/tapedex.1").string()},
                       &page),
            0);
  const std::string prefix = prefix_.string();
  for (const std::string& text :
       {prefix + "/share/tapedex", prefix + "/lib/tapedex/tapedex.so", prefix + "/bin/tapedex",
        prefix + "/share/doc/tapedex/server.md", std::string("tapedex copy FROM TO"),
        std::string("--database URI"), std::string("TAPEDEX_DATABASE"),
        std::string("TAPEDEX_SCHEMA"), std::string("SERVER"),
        std::string("Unset, the identifier is TAPDEX")}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(page.find("/usr/local"), std::string::npos) << "the configured prefix, not this one";
  // The server's document gives what a machine without systemd, or without TLS, needs.
  std::ifstream in(prefix_ / "share/doc/tapedex/server.md");
  const std::string server{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const char* text :
       {"pg_ctlcluster 15 main", "make-ssl-cert generate-default-snakeoil", "ssl = on"}) {
    EXPECT_NE(server.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace e2e

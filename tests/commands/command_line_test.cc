// The command line as the program takes it: copy on the commands' frame, the options
// every command shares before the command's name, standard output as a catalogue, and no
// command ending in an abort whatever path it is given.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/commands/commands_fixture.h"

namespace commands {
namespace {

using testing::Program;
using testing::Ran;
using testing::Slurp;
using testing::Tapedex;

class CommandLineTest : public testing::CommandsTest {};

TEST_F(CommandLineTest, CopyIsACommandLikeTheOthers) {
  testing::Generate(Path("from"), 40);
  const Ran help = Tapedex({"copy", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: tapedex copy FROM TO")) << help.out;

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{"copy"}, 2, "give FROM and TO"},
      {{"copy", P("from")}, 2, "give FROM and TO"},
      {{"copy", "--frobnicate", P("from"), P("to")}, 2, "unknown option"},
      {{"copy", "--dir", P("from"), P("from"), P("to")}, 2, "do not go with copy"},
      {{"copy", P("nowhere"), P("to")}, 1, "'" + P("nowhere") + "' is not a directory"},
      {{"copy", P("from"), P("from")}, 1, "VIDEO: "},
      {{"copy", P("from"), "postgresql://me:secret@localhost/x"}, 2, "password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Ran r = Program(root_, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.err.starts_with("tapedex copy: ")) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }

  // Off a terminal a copy that works says nothing at all.
  const Ran copied = Program(root_, {"copy", P("from"), P("to")});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(copied.err, "");
  EXPECT_EQ(Tapedex({"check", "--dir", P("to")}).status, 0);
}

// Paths the system refuses (too long, through a file, a loop of links) give a message
// and status 1 from every command that takes one, never an exception's abort.
TEST_F(CommandLineTest, NoPathEndsInAnAbort) {
  testing::Generate(Path("coll"), 5);
  testing::Spit(Path("file"), "x");
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "a/";
  const std::string through_file = P("file") + "/sub";
  const std::vector<std::vector<std::string>> runs = {
      {"copy", deep, P("out")},
      {"copy", P("coll"), deep},
      {"copy", P("coll"), through_file},
      {"export", "--dir", deep},
      {"export", "--dir", P("coll"), "--to", deep},
      {"export", "--dir", P("coll"), "--catalogue", deep + "x.csv"},
      {"import", "--dir", deep, P("coll")},
      {"import", "--dir", P("new"), deep},
      {"import", "--dir", P("new"), "--catalogue", deep + "x.csv"},
      {"backup", "--dir", P("coll"), deep},
      {"backup", "--dir", P("coll"), through_file},
      {"check", "--dir", deep},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[2].substr(0, 40));
    const Ran r = Program(root_, args);
    EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status << " " << r.err.substr(0, 200);
    EXPECT_TRUE(r.err.starts_with("tapedex " + args[0] + ": ")) << r.err.substr(0, 200);
  }
}

TEST_F(CommandLineTest, SharedOptionsMayComeBeforeTheCommand) {
  testing::Generate(Path("coll"), 30);
  ASSERT_EQ(Tapedex({"export", "--dir", P("coll"), "--to", P("after")}).status, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dir", P("coll"), "export", "--to", P("before")},
        std::vector<std::string>{"-C", P("coll"), "export", "--to", P("short")},
        std::vector<std::string>{"--dir=" + P("coll"), "export", "--to", P("joined")}}) {
    SCOPED_TRACE(args[0]);
    const Ran r = Program(root_, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string to = args.back();
    EXPECT_EQ(Slurp(std::filesystem::path(to) / "VIDEO.csv"), Slurp(Path("after") / "VIDEO.csv"));
  }
  // As after the name, --dir and --database do not go together.
  const Ran both = Program(root_, {"--database", "dbname=x", "--dir", P("coll"), "check"});
  EXPECT_EQ(both.status, 2);
  EXPECT_TRUE(both.err.starts_with("tapedex check: ")) << both.err;
  // A line without a command is still the screen program's.
  std::string option = "-C", value = "export";
  char* line[] = {option.data(), value.data()};
  EXPECT_TRUE(CommandLine(2, line).empty());
}

TEST_F(CommandLineTest, CatalogueToStandardOutput) {
  testing::Generate(Path("coll"), 30);
  ASSERT_EQ(Tapedex({"export", "--dir", P("coll"), "--catalogue", P("cat.csv")}).status, 0);
  const Ran r = Program(root_, {"export", "--dir", P("coll"), "--catalogue", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Slurp(Path("cat.csv")));
  EXPECT_FALSE(std::filesystem::exists(Path("-")));
}

// What the program writes with a terminal for its output, standard input and error
// included, until it ends (30 s at most), and its exit status.
Ran OnTerminal(const std::vector<std::string>& args) {
  std::string binary = std::string(TAPEDEX_BINARY_DIR) + "/app/tapedex";
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {binary.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  Ran r{-1, "", ""};
  if (pid < 0) return r;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  close(master);
  int raw = 0;
  if (waitpid(pid, &raw, WNOHANG) == 0) kill(pid, SIGKILL);
  waitpid(pid, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// On a terminal the bar stays, complete, while the keys are built at the end, and is
// cleared before the closing line.
TEST_F(CommandLineTest, ImportsBarStaysThroughTheKeys) {
  testing::Generate(Path("coll"), 300);
  ASSERT_EQ(Tapedex({"export", "--dir", P("coll"), "--to", P("csv")}).status, 0);
  ASSERT_EQ(Tapedex({"export", "--dir", P("coll"), "--catalogue", P("cat.csv")}).status, 0);
  const std::vector<std::vector<std::string>> runs = {
      {"import", "--dir", P("files"), P("csv")},
      {"import", "--dir", P("sheet"), "--catalogue", P("cat.csv"), "--add-codes"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.back());
    const Ran r = OnTerminal(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::size_t keys = r.out.find("building the keys");
    const std::size_t cleared = r.out.rfind("\r\x1b[K");
    const std::size_t line = r.out.find("imported ");
    ASSERT_NE(keys, std::string::npos) << r.out;
    EXPECT_TRUE(keys < cleared && cleared < line && line != std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(" files\r\n") || r.out.ends_with(" new stars\r\n")) << r.out;
  }
}

}  // namespace
}  // namespace commands

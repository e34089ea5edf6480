#pragma once
// The commands run in-process on collections in a temporary directory, with what they
// print captured; collections made by the generator tool; files read and written whole.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"

namespace commands::testing {

// The owner identifier of every collection of these tests, the generator's included.
inline constexpr const char* kOwner = "TESTER";

struct Ran {
  int status;
  std::string out, err;
};

// `tapedex ARGS...` with the commands run in this process.
inline Ran Tapedex(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunCommand(static_cast<int>(args.size()), argv.data());
  Ran r{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
  return r;
}

// `tapedex ARGS...` with the whole command line as the program takes it: options that
// every command shares may come before the command's name.
inline Ran TapedexLine(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) argv.push_back(a.data());
  std::vector<char*> line = CommandLine(static_cast<int>(argv.size()), argv.data());
  if (line.empty()) return {-1, "", "no command"};
  line.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunCommand(static_cast<int>(line.size()) - 1, line.data());
  Ran r{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
  return r;
}

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Spit(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Writes a generated collection of `videos` videos into `dir`.
inline void Generate(const std::filesystem::path& dir, int videos) {
  const std::string cmd = std::string(TAPEDEX_BINARY_DIR) + "/tools/tapedex-gen '" + dir.string() +
                          "' --videos " + std::to_string(videos) + " --seed 1 >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The built program run as a child process with `args`, standard input from /dev/null
// and its output kept in files of `scratch`: its exit status as a shell gives it (128
// and the signal's number for a program ended by a signal) and what it wrote.
inline Ran Program(const std::filesystem::path& scratch, const std::vector<std::string>& args) {
  std::string cmd = "'" + std::string(TAPEDEX_BINARY_DIR) + "/app/tapedex'";
  for (const std::string& a : args) {
    cmd += " '";
    for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += "'";
  }
  const std::filesystem::path out = scratch / "program.out", err = scratch / "program.err";
  cmd += " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    setenv("TAPEDEX_OWNER", kOwner, 1);
    std::string tmpl = (std::filesystem::temp_directory_path() / "tapedex-cmd-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
  }
  ~CommandsTest() override { std::filesystem::remove_all(root_); }

  std::filesystem::path Path(std::string_view name) const { return root_ / name; }
  std::string P(std::string_view name) const { return Path(name).string(); }

  std::filesystem::path root_;
};

}  // namespace commands::testing

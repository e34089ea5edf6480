// export and check on a collection that cannot be written: both work, and nothing is
// made beside its files. As root, whom permission bits do not stop, the collection is
// seen through a read-only bind mount in a mount namespace of its own (unshare); where
// that is not allowed the test is skipped.

#include <filesystem>
#include <set>
#include <string>

#include "tests/commands/commands_fixture.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

using ReadOnlyCommandsTest = testing::CommandsTest;

TEST_F(ReadOnlyCommandsTest, ExportAndCheckWorkOnAReadOnlyCollection) {
  testing::Generate(Path("sound"), 500);
  fs::create_directories(Path("ro"));
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace";
  const std::set<std::string> before = Names(Path("sound"));
  const std::string tapedex = std::string(TAPEDEX_BINARY_DIR) + "/app/tapedex";
  const std::string cmd = "unshare -m sh -c \"mount --make-rprivate / && mount --bind '" +
                          P("sound") + "' '" + P("ro") + "' && mount -o remount,bind,ro '" +
                          P("ro") + "' && '" + tapedex + "' export -C '" + P("ro") + "' --to '" +
                          P("out") + "' && '" + tapedex + "' check -C '" + P("ro") + "' > '" +
                          P("check.txt") + "'\" 2> '" + P("err.txt") + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << testing::Slurp(Path("err.txt"));
  EXPECT_NE(testing::Slurp(Path("check.txt")).find("VIDEO.DAT     ok (500 records)"),
            std::string::npos)
      << testing::Slurp(Path("check.txt"));
  EXPECT_EQ(testing::Slurp(Path("out") / "VIDEO.csv").empty(), false);
  EXPECT_EQ(Names(Path("sound")), before) << "nothing made beside the files";
}

}  // namespace
}  // namespace commands

// The commands on a collection on a PostgreSQL server.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/commands/commands_fixture.h"

namespace commands {
namespace {

using testing::Ran;
using testing::Tapedex;

class ServerCommandsTest : public testing::CommandsTest {
 protected:
  ~ServerCommandsTest() override { unsetenv("TAPEDEX_DATABASE"); }
};

// A server named by option or setting is never taken for a directory: what cannot be
// done there is refused before any local path is made or read.
TEST_F(ServerCommandsTest, UsageOnAServer) {
  // Nothing listens here: every case below must fail before it connects.
  const std::string nowhere = "host=" + P("no-socket") + " dbname=none";
  const Ran backup = Tapedex({"backup", "--database", nowhere, P("dest")});
  EXPECT_EQ(backup.status, 2);
  EXPECT_NE(backup.err.find("pg_dump"), std::string::npos) << backup.err;
  EXPECT_FALSE(std::filesystem::exists(Path("dest")));

  setenv("TAPEDEX_DATABASE", nowhere.c_str(), 1);
  EXPECT_EQ(Tapedex({"backup", P("dest")}).status, 2);
  EXPECT_FALSE(std::filesystem::exists(Path("dest")));
  const Ran both = Tapedex({"check", "--dir", P("files")});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("TAPEDEX_DATABASE"), std::string::npos) << both.err;
  unsetenv("TAPEDEX_DATABASE");

  EXPECT_EQ(Tapedex({"check", "--dir", P("files"), "--database", nowhere}).status, 2);
  const Ran password = Tapedex({"check", "--database", nowhere + " password=secret"});
  EXPECT_EQ(password.status, 2);
  EXPECT_EQ(password.err.find("secret"), std::string::npos) << password.err;
  EXPECT_EQ(Tapedex({"import", "--database", "", P("none")}).status, 2);
  EXPECT_FALSE(std::filesystem::exists(Path("files")));
}

}  // namespace
}  // namespace commands

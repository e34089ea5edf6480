// The commands on a collection on a PostgreSQL server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "data/collection.h"
#include "data/files.h"
#include "data/schema.h"
#include "tests/commands/commands_fixture.h"
#include "tests/data/test_server.h"

namespace commands {
namespace {

using testing::Ran;
using testing::Tapedex;

using data::testing::Store;

class ServerCommandsTest : public testing::CommandsTest {
 protected:
  ~ServerCommandsTest() override {
    unsetenv("TAPEDEX_DATABASE");
    for (const std::string& s : schemas_) data::testing::DropSchema(s);
  }
  // A fresh schema of the test cluster; empty (the test skipped) when none runs here.
  std::string Schema() {
    std::string why;
    std::string conninfo = data::testing::FreshSchema(Store::kServerSocket, &why);
    if (conninfo.empty()) ADD_FAILURE() << "no test cluster: " << why;
    schemas_.push_back(conninfo);
    return conninfo;
  }
  // Every CSV file of `dir` by name, with its bytes.
  static std::map<std::string, std::string> Csvs(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      out[e.path().filename().string()] = testing::Slurp(e.path());
    }
    return out;
  }
  std::vector<std::string> schemas_;
};

// Files exported, imported into a server, exported from it again: the same bytes, both
// forms; the catalogue form imports on the server as on files; check reads it sound.
TEST_F(ServerCommandsTest, RoundTripThroughAServerKeepsEveryByte) {
  testing::Generate(Path("files"), 300);
  ASSERT_EQ(Tapedex({"export", "--dir", P("files"), "--to", P("a")}).status, 0);
  ASSERT_EQ(Tapedex({"export", "--dir", P("files"), "--catalogue", P("a.cat")}).status, 0);
  const std::string server = Schema();
  if (server.empty()) return;
  const Ran imported = Tapedex({"import", "--database", server, P("a")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  setenv("TAPEDEX_DATABASE", server.c_str(), 1);  // the setting names it as well
  const Ran exported = Tapedex({"export", "--to", P("b")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  ASSERT_EQ(Tapedex({"export", "--catalogue", P("b.cat"), "--order", "star"}).status, 0);
  unsetenv("TAPEDEX_DATABASE");
  const auto a = Csvs(Path("a"));
  EXPECT_EQ(a.size(), data::AllFileDefs().size());
  EXPECT_EQ(a, Csvs(Path("b")));
  ASSERT_EQ(
      Tapedex({"export", "--dir", P("files"), "--catalogue", P("f.cat"), "--order", "star"}).status,
      0);
  EXPECT_EQ(testing::Slurp(Path("f.cat")), testing::Slurp(Path("b.cat")));

  const Ran check = Tapedex({"check", "--database", server});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("VIDEO.DAT     ok (300 records)"), std::string::npos) << check.out;
  // The import made the word index: the same videos in the same order as on the files.
  for (const char* words : {"the", "a", "b", "desert -the", "\"of the\"", "zzzz"}) {
    const Ran here = Tapedex({"find", "--dir", P("files"), "--csv", words});
    const Ran there = Tapedex({"find", "--database", server, "--csv", words});
    EXPECT_EQ(there.status, here.status) << words << there.err;
    EXPECT_EQ(there.out, here.out) << words;
    EXPECT_EQ(here.status, std::string(words) == "zzzz" ? 1 : 0) << words;
  }

  // The catalogue form into an empty schema: codes and stars added as on files.
  const std::string second = Schema();
  for (const std::string& where : {std::string("--database=") + second, "--dir=" + P("g")}) {
    const Ran cat = Tapedex({"import", where, "--catalogue", P("a.cat"), "--add-codes"});
    ASSERT_EQ(cat.status, 0) << where << cat.err;
  }
  ASSERT_EQ(Tapedex({"export", "--database", second, "--to", P("c")}).status, 0);
  ASSERT_EQ(Tapedex({"export", "--dir", P("g"), "--to", P("d")}).status, 0);
  EXPECT_EQ(Csvs(Path("c")), Csvs(Path("d")));
  // The server named before the command's name, as the screen program takes it.
  const Ran before = testing::TapedexLine({"--database", second, "export", "--to", P("c2")});
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(Csvs(Path("c2")), Csvs(Path("c")));

  // All or nothing on the server too: a bad row, and no table that the import made
  // stays behind; a file that was there before the import stays, as it was.
  const std::string third = Schema();
  testing::Spit(Path("bad.cat"), "Title,Year\nOne,1999\nTwo,nineteen\n");
  {
    data::Collection col(data::Collection::Server{third}, testing::kOwner);
    data::Files f(col);
    ASSERT_EQ(f.STA.Create().code, 0);
  }
  EXPECT_EQ(Tapedex({"import", "--database", third, "--catalogue", P("bad.cat")}).status, 1);
  data::Collection col(data::Collection::Server{third}, testing::kOwner);
  data::Files f(col);
  for (data::DataFile* file : f.All()) {
    EXPECT_EQ(file->Share().code, &file->Def() == &data::StatusDef() ? 0 : data::kFileNotFound)
        << file->Def().disk_name;
    file->Close();
  }
}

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

// A server that takes the connection and never answers (a machine gone silent behind a
// router that still accepts): the command waits out the connect timeout once, not once
// a file, and says so once.
TEST_F(ServerCommandsTest, ASilentServerIsWaitedForOnceAndReportedOnce) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(listen(listener, 64), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::vector<int> taken;
  std::thread silent([&] {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) == 1) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd >= 0) {
          taken.push_back(fd);
          ++accepted;
        }
      }
    }
  });
  const std::string database = "host=127.0.0.1 port=" + std::to_string(ntohs(addr.sin_port)) +
                               " dbname=silent user=silent sslmode=disable gssencmode=disable "
                               "connect_timeout=2";
  const Ran check = Tapedex({"check", "--database", database});
  stop = true;
  silent.join();
  for (int fd : taken) close(fd);
  close(listener);
  EXPECT_EQ(check.status, 1);  // kDataError
  EXPECT_EQ(check.out, "");
  std::size_t said = 0;
  for (std::size_t at = check.err.find("CANNOT CONNECT"); at != std::string::npos;
       at = check.err.find("CANNOT CONNECT", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << check.err;
  EXPECT_EQ(accepted, 1) << check.err;
}

}  // namespace
}  // namespace commands

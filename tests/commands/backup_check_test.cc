// Backup while another station writes, and check on sound and damaged collections.

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "data/collation.h"
#include "data/collection.h"
#include "data/files.h"
#include "data/schema.h"
#include "tests/commands/commands_fixture.h"
#include "tests/outside_sql.h"

namespace commands {
namespace {

using testing::Tapedex;

// Runs SQL on a data file from outside the program, with the key comparison; returns the
// first column of the last row.
std::string Sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  tests::RegisterDataFunctions(db);
  std::string last;
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(
                db, sql.c_str(),
                [](void* out, int, char** values, char**) {
                  *static_cast<std::string*>(out) = values[0] ? values[0] : "";
                  return 0;
                },
                &last, &error),
            SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
  return last;
}

int64_t Videos(const std::filesystem::path& dir) {
  data::Collection collection(dir, testing::kOwner);
  data::Files files(collection);
  return files.VID.Share().ok() ? files.VID.Records() : -1;
}

class BackupCheckTest : public testing::CommandsTest {};

// Another station: holds video 1 and adds videos until `stop` appears.
[[noreturn]] void WritingStation(const std::filesystem::path& dir,
                                 const std::filesystem::path& stop) {
  data::Collection collection(dir, testing::kOwner);
  data::Files files(collection);
  auto& vid = files.VID;
  if (!vid.Share().ok()) _exit(3);
  vid.Hold();
  if (!vid.Get(data::RecNo{1}).ok()) _exit(4);
  data::File<data::VideoRecord> adder(collection, data::VideoDef());
  if (!adder.Share().ok()) _exit(5);
  for (int i = 0; !std::filesystem::exists(stop); ++i) {
    adder.Clear();
    adder.TITLE = "Added while the backup ran " + std::to_string(i);
    adder.TAPENUM = 900000 + i;
    if (!adder.Add().ok()) _exit(6);
  }
  _exit(0);
}

TEST_F(BackupCheckTest, BackupWhileAnotherStationWrites) {
  testing::Generate(Path("live"), 3000);
  const std::filesystem::path stop = Path("stop");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) WritingStation(Path("live"), stop);
  // However the test ends, the station is stopped and waited for.
  struct Stopper {
    pid_t pid;
    std::filesystem::path stop;
    int status = -1;
    int Stop() {
      if (pid > 0) {
        std::ofstream(stop) << "";
        waitpid(pid, &status, 0);
        pid = 0;
      }
      return status;
    }
    ~Stopper() { Stop(); }
  } station{child, stop};
  // Under way: the hold is taken and videos are coming in.
  for (int i = 0; i < 2000 && Videos(Path("live")) < 3020; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int64_t before = Videos(Path("live"));
  ASSERT_GE(before, 3020);
  const testing::Ran r = Tapedex({"backup", "--dir", P("live"), P("copy")});
  const int64_t after = Videos(Path("live"));
  // The station goes on writing after the backup as it did before it.
  int64_t later = after;
  for (int i = 0; i < 1000 && later <= after; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    later = Videos(Path("live"));
  }
  const int wstatus = station.Stop();
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
  EXPECT_GT(later, after);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(Path("copy") / "TAPEDEX.LCK")) << "no station of its own";

  // The copy: sound, opened as it is, a state between the two counts, without the hold.
  const testing::Ran checked = Tapedex({"check", "--dir", P("copy")});
  EXPECT_EQ(checked.status, 0) << checked.out;
  const int64_t copied = Videos(Path("copy"));
  EXPECT_GE(copied, before);
  EXPECT_LE(copied, after);
  EXPECT_EQ(Sql(Path("live") / "VIDEO.DAT", "SELECT count(*) FROM tapedex_holds"), "1");
  EXPECT_EQ(Sql(Path("copy") / "VIDEO.DAT", "SELECT count(*) FROM tapedex_holds"), "0");

  // Not over a collection already there.
  EXPECT_EQ(Tapedex({"backup", "--dir", P("live"), P("copy")}).status, 1);
  EXPECT_EQ(Tapedex({"backup", "--dir", P("live")}).status, 2);
}

// A copy that cannot be written whole fails, and leaves nothing behind: a write that
// fails in the middle, and one that fails only as the last bytes go out.
TEST_F(BackupCheckTest, FailedWriteFailsTheBackup) {
  testing::Generate(Path("live"), 3000);
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(Path("live") / "VIDEO.DAT"));
  for (const rlim_t limit : {size / 2, size - 1}) {
    SCOPED_TRACE(limit);
    std::filesystem::remove_all(Path("copy"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Files cannot grow past `limit`: the write past it fails instead of the signal.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit files{limit, limit};
      setrlimit(RLIMIT_FSIZE, &files);
      _exit(Tapedex({"backup", "--dir", P("live"), P("copy")}).status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    for (const auto& entry : std::filesystem::directory_iterator(Path("copy"))) {
      EXPECT_NE(entry.path().filename().string().substr(0, 5), "VIDEO") << entry.path();
    }
  }
}

TEST_F(BackupCheckTest, CheckFindsDamage) {
  testing::Generate(Path("sound"), 2000);
  const testing::Ran sound = Tapedex({"check", "--dir", P("sound")});
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_NE(sound.out.find("VIDEO.DAT     ok (2000 records)\n"), std::string::npos) << sound.out;

  struct Case {
    const char* what;
    const char* file;
    void (*damage)(const std::filesystem::path& file);
    const char* line;  // what check says of the file
  };
  const Case cases[] = {
      {"cut by its last byte", "VIDEO.DAT",
       [](const std::filesystem::path& f) {
         std::filesystem::resize_file(f, std::filesystem::file_size(f) - 1);
       },
       "VIDEO.DAT     DATA FILE IS DAMAGED"},
      {"a page overwritten", "VIDEO.DAT",
       [](const std::filesystem::path& f) {
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(static_cast<std::streamoff>(std::filesystem::file_size(f) / 2 / 4096 * 4096));
         for (int i = 0; i < 4096; ++i) io.put(static_cast<char>(i * 7919 % 251));
       },
       "VIDEO.DAT     DATA FILE IS DAMAGED"},
      {"a key dropped and a number repeated", "ACTORS.DAT",
       [](const std::filesystem::path& f) {
         Sql(f,
             "DROP INDEX ACTORNUM_KEY; INSERT INTO ACTORS(ACTORSNUM, FIRSTN, LASTN, BIRTH) "
             "VALUES(1, 'NEW', 'ACTOR', 0)");
       },
       "ACTORS.DAT    KEY FILE MUST BE REBUILT"},
      {"the kept count gone wrong", "TYPE.DAT",
       [](const std::filesystem::path& f) { Sql(f, "UPDATE tapedex_count SET n = n + 1"); },
       "TYPE.DAT      DATA FILE IS DAMAGED"},
      {"a file missing", "COLOR.DAT",
       [](const std::filesystem::path& f) { std::filesystem::remove(f); },
       "COLOR.DAT     FILE NOT FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("bad"));
    std::filesystem::copy(Path("sound"), Path("bad"));
    c.damage(Path("bad") / c.file);
    const testing::Ran r = Tapedex({"check", "--dir", P("bad")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string(c.line) + "\n"), std::string::npos) << r.out;
    // One line per file, the others sound.
    int ok_lines = 0;
    for (std::size_t at = 0; (at = r.out.find(" ok (", at)) != std::string::npos; ++at) ++ok_lines;
    EXPECT_EQ(ok_lines, static_cast<int>(data::AllFileDefs().size()) - 1) << r.out;
  }
}

// Codes and stars that name no record: one line a kind, with the number of videos.
TEST_F(BackupCheckTest, CheckCountsCodesAndStarsThatNameNoRecord) {
  testing::Generate(Path("links"), 200);
  Sql(Path("links") / "VIDEO.DAT",
      "UPDATE VIDEO SET STATUSNUM = 99 WHERE RECNO <= 3; "
      "UPDATE VIDEO SET STAR2 = 5000, STAR4 = 5001 WHERE RECNO IN (1, 5); "
      "UPDATE VIDEO SET TYPENUM = 77 WHERE RECNO = 7");
  const testing::Ran r = Tapedex({"check", "--dir", P("links")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("VIDEO.DAT     ok (200 records)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("VIDEO.DAT     3 videos name a status that is not in STATUS.DAT\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("VIDEO.DAT     1 video names a type that is not in TYPE.DAT\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("VIDEO.DAT     2 videos name a star that is not in ACTORS.DAT\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("speed"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace commands

// Export of a collection with a damaged file: it says which file, exits 1 and writes
// nothing, not even the files it wrote before it met the damage.

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/commands/commands_fixture.h"
#include "tests/data/crash_image.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

class ExportDamageTest : public testing::CommandsTest {
 protected:
  // The files in `dir`, temporary ones included.
  static int FilesIn(const fs::path& dir) {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) {
      ++n;
    }
    return n;
  }
};

// Opens and closes a file with the stock library alone, as the sqlite3 tool would: its
// log is folded into it and removed, so the program finds it closed cleanly.
void FoldWithTheTool(const fs::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM tapedex_meta", nullptr, nullptr, nullptr), 0);
  sqlite3_close(db);
}

TEST_F(ExportDamageTest, ADamagedFileIsNamedAndNothingIsWritten) {
  testing::Generate(Path("sound"), 2000);
  struct Case {
    const char* what;
    void (*damage)(const fs::path& dir);
    const char* said;
  };
  const Case cases[] = {
      {"a page of the videos overwritten",
       [](const fs::path& dir) {
         const fs::path f = dir / "VIDEO.DAT";
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(static_cast<std::streamoff>(fs::file_size(f) / 2 / 4096 * 4096));
         for (int i = 0; i < 4096; ++i) io.put(static_cast<char>(i * 7919 % 251));
       },
       "VIDEO.DAT: DATA FILE IS DAMAGED"},
      // A log cut short after it had been folded, then folded again by another tool, so
      // that the program finds the file closed cleanly: pages of later writes mixed with
      // earlier ones (a key missing videos that the records hold, or pages claimed twice).
      {"a log cut short and folded",
       [](const fs::path& dir) {
         std::uintmax_t first_add = 0;
         tests::CrashImageOfVideos(dir / "VIDEO.DAT", dir / "image", &first_add);
         fs::copy_file(dir / "image" / "VIDEO.DAT", dir / "VIDEO.DAT",
                       fs::copy_options::overwrite_existing);
         fs::copy_file(dir / "image" / "VIDEO.DAT-wal", dir / "VIDEO.DAT-wal");
         fs::resize_file(dir / "VIDEO.DAT-wal", first_add);
         fs::remove_all(dir / "image");
         FoldWithTheTool(dir / "VIDEO.DAT");
       },
       "VIDEO.DAT: DATA FILE IS DAMAGED"},
      // A file after VIDEO.DAT in the set: the files written before it go too.
      {"the kept count of the types gone wrong",
       [](const fs::path& dir) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open((dir / "TYPE.DAT").c_str(), &db), SQLITE_OK);
         ASSERT_EQ(
             sqlite3_exec(db, "UPDATE tapedex_count SET n = n + 1", nullptr, nullptr, nullptr), 0);
         sqlite3_close(db);
       },
       "TYPE.DAT: DATA FILE IS DAMAGED IN ITS KEYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("bad"));
    fs::remove_all(Path("out"));
    fs::copy(Path("sound"), Path("bad"));
    c.damage(Path("bad"));
    const testing::Ran set = testing::Tapedex({"export", "--dir", P("bad"), "--to", P("out")});
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.err.find(c.said), std::string::npos) << set.err;
    EXPECT_EQ(FilesIn(Path("out")), 0) << "no file of the set, not even a part of one";
    const testing::Ran shown =
        testing::Tapedex({"export", "--dir", P("bad"), "--catalogue", "-", "--order", "year"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.err.find(c.said), std::string::npos) << shown.err;
    EXPECT_EQ(shown.out, "") << "nothing on the standard output";
  }
}

}  // namespace
}  // namespace commands

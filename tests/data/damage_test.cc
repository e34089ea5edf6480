// Damage that a file's last station left when it did not close it: a write-ahead log cut
// short after it had been folded into the file, pages of the file overwritten. The first
// open afterwards finds it (the file damaged, or its keys not matching the records),
// and keeps finding it until it is mended; it never opens such a file in silence.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/schema.h"
#include "keyed_file_fixture.h"
#include "tests/data/crash_image.h"

namespace data::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPage = 4096;

class DamageTest : public CollectionTest {
 protected:
  // A VIDEO file of 300 videos, closed cleanly.
  void MakeVideos() {
    auto& vid = files_->VID;
    ASSERT_EQ(vid.Create().code, 0);
    ASSERT_EQ(vid.OpenExclusive().code, 0);
    ASSERT_EQ(vid.BeginBatch().code, 0);
    for (int i = 0; i < 300; ++i) {
      vid.Clear();
      vid.TITLE = "FILM " + std::to_string(i);
      vid.YEAR = static_cast<int16_t>(1930 + i % 90);
      vid.TAPENUM = i;
      ASSERT_EQ(vid.Add().code, 0);
    }
    ASSERT_EQ(vid.EndBatch().code, 0);
    vid.Close();
  }

  fs::path Video(const fs::path& dir) const { return dir / VideoDef().disk_name; }

  void CrashImage(const fs::path& image, std::uintmax_t* cut) {
    tests::CrashImageOfVideos(Video(dir_), image, cut);
  }

  // Entries of the key as a walk along it finds them.
  static int64_t Walked(DataFile& file, Key key) {
    int64_t n = 0;
    if (!file.Set(key).ok()) return -1;
    while (file.Next().ok()) ++n;
    return n;
  }

  // True when every key of the open file walks as many entries as the file has records.
  static bool KeysMatch(DataFile& file) {
    for (std::size_t k = 0; k < file.Def().keys.size(); ++k) {
      if (Walked(file, Key{static_cast<int>(k)}) != file.Records()) return false;
    }
    return true;
  }
};

TEST_F(DamageTest, ALogCutShortIsFoundAtTheNextOpen) {
  MakeVideos();
  std::uintmax_t first_add = 0;
  const fs::path image = dir_ / "image";
  CrashImage(image, &first_add);
  struct Case {
    const char* what;
    std::uintmax_t size;
  };
  // The log as a crash or a copy leaves it cut: after the first add (the file holding
  // pages of later adds that the log no longer covers), and to nothing at all.
  const std::vector<Case> cases = {{"after the first add", first_add},
                                   {"inside the second add", first_add + 3 * (kPage + 24)},
                                   {"to its header", 32},
                                   {"to nothing", 0}};
  bool found_one = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path run = dir_ / "run";
    fs::remove_all(run);
    fs::copy(image, run);
    fs::resize_file(Video(run).string() + "-wal", c.size);
    Collection station(run, kOwner);
    Files files(station);
    auto& vid = files.VID;
    const Status opened = vid.Share();
    if (opened.ok()) {
      EXPECT_TRUE(KeysMatch(vid)) << "a key that does not match the records opened in silence";
      continue;
    }
    found_one = true;
    ASSERT_TRUE(opened.code == kDamagedKeys || opened.code == kDamaged) << opened.text;
    vid.Close();
    EXPECT_EQ(vid.Share().code, opened.code) << "found again at the next open";
    if (opened.code != kDamagedKeys) continue;
    // The rebuild the start offers mends it.
    ASSERT_EQ(vid.OpenExclusive().code, 0);
    ASSERT_EQ(vid.Build().code, 0);
    vid.Close();
    ASSERT_EQ(vid.Share().code, 0);
    EXPECT_TRUE(KeysMatch(vid));
    EXPECT_EQ(vid.CheckIntegrity().code, 0);
  }
  EXPECT_TRUE(found_one) << "no cut of the log left a mismatch: the case shows nothing";
}

TEST_F(DamageTest, PagesOverwrittenBeforeAnUncleanCloseAreFoundAtOpen) {
  MakeVideos();
  std::uintmax_t cut = 0;
  const fs::path image = dir_ / "image";
  CrashImage(image, &cut);
  const std::size_t pages = fs::file_size(Video(image)) / kPage;
  int found = 0;
  // Pages of the records, the keys and the memo alike, each overwritten in a copy (a
  // page that the log holds a newer copy of, or a free one, is no damage).
  for (std::size_t page = 3; page <= pages; page += pages / 6) {
    const fs::path run = dir_ / "run";
    fs::remove_all(run);
    fs::copy(image, run);
    {
      std::fstream f(Video(run), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>((page - 1) * kPage + 100));
      const std::string garbage(64, '\xA5');
      f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    Collection station(run, kOwner);
    Files files(station);
    const Status opened = files.VID.Share();
    if (opened.ok()) {
      EXPECT_TRUE(KeysMatch(files.VID)) << "page " << page;
      EXPECT_EQ(files.VID.CheckIntegrity().code, 0)
          << "page " << page << ": damage that the open passed over";
      continue;
    }
    ++found;
    EXPECT_TRUE(opened.code == kDamaged || opened.code == kDamagedKeys) << opened.text;
  }
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace data::testing

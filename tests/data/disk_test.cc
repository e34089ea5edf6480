// The layer on a real disk that runs full or whose lock file is tampered with: no signal
// ever kills a station, a full disk is reported as such, and a disk with room for the
// records takes them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "data/schema.h"
#include "keyed_file_fixture.h"
#include "small_disk.h"

namespace data::testing {
namespace {

using LockFileTest = CollectionTest;

// Another process cutting the lock file short and growing it again, as fast as it can,
// while this station steps and writes: the station goes on (it used to die of SIGBUS
// when the file shrank between its size check and its touch of the shared counters).
TEST_F(LockFileTest, CutShortWhileTheStationRunsKillsNothing) {
  auto& vid = files_->VID;
  Open(vid);
  for (int i = 0; i < 30; ++i) {
    vid.Clear();
    vid.TITLE = "film " + std::to_string(i);
    ASSERT_EQ(vid.Add().code, 0);
  }
  const std::string lock = col_->LockPath().string();
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    while (!stop) {
      (void)!::truncate(lock.c_str(), 0);
      (void)!::truncate(lock.c_str(), 4096);
    }
  });
  int walked = 0;
  for (int round = 0; round < 300; ++round) {
    EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
    Status s;
    while ((s = vid.Next()).ok()) ++walked;
    EXPECT_EQ(s.code, kPastEnd);
    if (round % 30 == 0) {
      vid.Clear();
      vid.TITLE = "more " + std::to_string(round);
      EXPECT_EQ(vid.Add().code, 0);
    }
  }
  stop = true;
  cutter.join();
  EXPECT_GT(walked, 300 * 30);
  EXPECT_EQ(vid.Records(), 40);
}

// A collection on its own small disk.
class DiskTest : public ::testing::Test {
 protected:
  void Mount(std::size_t bytes) {
    disk_ = std::make_unique<SmallDisk>(bytes);
    if (!disk_->Problem().empty()) GTEST_SKIP() << "no small disk: " << disk_->Problem();
    dir_ = disk_->Path() / "tapes";
    std::filesystem::create_directory(dir_);
  }
  // A station on the disk, made after the disk has been filled as the test wants.
  void Join() {
    col_ = std::make_unique<Collection>(dir_, kOwner);
    files_ = std::make_unique<Files>(*col_);
  }
  void TearDown() override {
    files_.reset();
    col_.reset();
  }
  std::unique_ptr<SmallDisk> disk_;
  std::filesystem::path dir_;
  std::unique_ptr<Collection> col_;
  std::unique_ptr<Files> files_;
};

// With no lock file yet and 32 KB free, the station used to die of SIGBUS at its first
// write: the lock file's counters were a hole that the full disk could not fill.
TEST_F(DiskTest, StartingOnANearlyFullDiskEndsInDiskFullNotASignal) {
  Mount(512 * 1024);
  disk_->Fill(32 * 1024);
  Join();
  auto& vid = files_->VID;
  Status s = vid.Create();
  if (s.ok()) s = vid.Share();
  for (int i = 0; s.ok() && i < 1000; ++i) {
    vid.Clear();
    vid.TITLE = "film " + std::to_string(i);
    vid.DESCRIPTION = std::string(200, 'm');
    s = vid.Add();
  }
  EXPECT_EQ(s.code, kDiskFull) << s.text;
  EXPECT_EQ(s.text, "DISK IS FULL");
}

// With 908 KB free the sixth video used to fail with DISK IS FULL while the log grew
// towards 4 MB; the videos themselves take a few kilobytes each.
TEST_F(DiskTest, ADiskWithRoomForTheRecordsTakesThem) {
  Mount(4 * 1024 * 1024);
  Join();
  auto& vid = files_->VID;
  ASSERT_EQ(vid.Create().code, 0);
  ASSERT_EQ(vid.Share().code, 0);
  disk_->Fill(908 * 1024);
  const std::size_t free_before = disk_->Free();
  constexpr int kVideos = 40;
  for (int i = 0; i < kVideos; ++i) {
    vid.Clear();
    vid.TITLE = "film number " + std::to_string(i);
    vid.TAPENUM = static_cast<int16_t>(i % 9);
    vid.STAR1 = static_cast<int16_t>(i);
    vid.DESCRIPTION = std::string(264, static_cast<char>('a' + i % 26));
    Status s = vid.Add();
    ASSERT_EQ(s.code, 0) << "video " << i + 1 << ": " << s.text;
  }
  vid.Close();
  EXPECT_EQ(vid.Share().code, 0);
  EXPECT_EQ(vid.Records(), kVideos);
  EXPECT_GT(disk_->Free() + 400 * 1024, free_before) << "the records took far too much";
}

}  // namespace
}  // namespace data::testing

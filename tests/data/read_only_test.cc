// A collection on a disk or directory that cannot be written (a backup on a mounted disk,
// a shared folder mounted read-only) opens for reading: every file reads, every write is
// refused with READ-ONLY COLLECTION, and nothing is made beside the files.
//
// The tests run as root, whom permission bits do not stop, so the collection is shown
// to a child process through a read-only bind mount in a mount namespace of its own
// (unshare); where that is not allowed the tests are skipped.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "data/schema.h"
#include "data/snapshot.h"
#include "keyed_file_fixture.h"

namespace data::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kNoNamespace = 77;

// Runs `body` in a child process that sees `dir` read-only at `ro`: its exit status (0
// when every check of `body` held), kNoNamespace when the mount cannot be made here.
int InReadOnlyMount(const fs::path& dir, const fs::path& ro, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(dir.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      _exit(kNoNamespace);
    }
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A failed check in the child: said on its standard error, its line the exit status.
#define CHILD_CHECK(cond)                                             \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      return __LINE__ % 250 + 1;                                      \
    }                                                                 \
  } while (0)

class ReadOnlyTest : public CollectionTest {
 protected:
  void SetUp() override {
    CollectionTest::SetUp();
    ro_ = tests::MakeScratchDir("tapedex-ro");
    ASSERT_FALSE(ro_.empty());
    auto& vid = files_->VID;
    Open(vid);
    for (int i = 0; i < 30; ++i) {
      vid.Clear();
      vid.TITLE = "FILM " + std::to_string(i);
      ASSERT_EQ(vid.Add().code, 0);
    }
    vid.Close();
  }
  void TearDown() override {
    fs::remove_all(ro_);
    CollectionTest::TearDown();
  }

  // What a station on the read-only view reads and may not write: `videos` videos.
  int ReadsAndRefuses(int64_t videos) const {
    Collection station(ro_, kOwner);
    Files files(station);
    auto& vid = files.VID;
    CHILD_CHECK(station.ReadOnly());
    CHILD_CHECK(vid.Share().code == kOk);
    CHILD_CHECK(vid.Records() == videos);
    int64_t walked = 0;
    CHILD_CHECK(vid.Set(vid.TITLE_KEY).ok());
    while (vid.Next().ok()) ++walked;
    CHILD_CHECK(walked == videos);
    CHILD_CHECK(vid.CheckIntegrity().code == kOk);
    std::unique_ptr<Snapshot> snap;
    CHILD_CHECK(Snapshot::Open(station, VideoDef(), &snap).ok() && snap->Records() == videos);
    // Every write, and what would need one, is refused by name.
    vid.Clear();
    vid.TITLE = "NEW";
    CHILD_CHECK(vid.Add().code == kReadOnly);
    CHILD_CHECK(vid.Set(vid.TITLE_KEY).ok() && vid.Next().ok());
    CHILD_CHECK(vid.Put().code == kReadOnly);
    CHILD_CHECK(vid.Delete().code == kReadOnly);
    vid.Close();
    CHILD_CHECK(vid.OpenExclusive().code == kReadOnly);
    CHILD_CHECK(files.ACT.Share().code == kFileNotFound);
    CHILD_CHECK(files.ACT.Create().code == kReadOnly);
    return 0;
  }

  fs::path ro_;
};

TEST_F(ReadOnlyTest, AClosedCollectionReadsAndRefusesEveryWrite) {
  const std::set<std::string> before = Names(dir_);
  const int status = InReadOnlyMount(dir_, ro_, [this] { return ReadsAndRefuses(30); });
  if (status == kNoNamespace) GTEST_SKIP() << "no read-only mount in a namespace of our own";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Names(dir_), before) << "nothing made beside the files";
}

// Another station writes through a path that can (its log and shared memory beside the
// file): the read-only station reads through them and sees its writes.
TEST_F(ReadOnlyTest, AStationWritingElsewhereIsSeen) {
  auto& vid = files_->VID;
  ASSERT_EQ(vid.Share().code, 0);
  vid.Clear();
  vid.TITLE = "ADDED ELSEWHERE";
  ASSERT_EQ(vid.Add().code, 0);
  ASSERT_TRUE(fs::exists(dir_ / (VideoDef().disk_name + "-shm")));
  const int status = InReadOnlyMount(dir_, ro_, [this] { return ReadsAndRefuses(31); });
  if (status == kNoNamespace) GTEST_SKIP() << "no read-only mount in a namespace of our own";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace data::testing

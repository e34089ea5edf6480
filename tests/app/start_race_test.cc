// Several stations starting at the same moment on one collection directory, as real
// processes: each opens (and where it must, creates) every file, and none may stop.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/collection.h"
#include "data/files.h"
#include "data/schema.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/memory_backend.h"
#include "ui/screen.h"

namespace app {
namespace {

using station::Station;

constexpr const char* kOwner = "TESTER";
constexpr int kStations = 3;
constexpr int kRounds = 15;

// How a station's start-up ended, as its exit status.
constexpr int kStarted = 0;
constexpr int kStartedWithSetup = 10;  // and ran the printer setup on the way

// One station's start-up in a child process, begun when `go` becomes readable. Exits
// with kStarted or kStartedWithSetup when it came through with every file open;
// otherwise says why on stderr.
[[noreturn]] void StartStation(const std::filesystem::path& dir, int go) {
  char byte;
  (void)!::read(go, &byte, 1);
  data::Collection collection(dir, kOwner);
  ui::MemoryBackend backend;
  ui::Screen screen(backend);
  Station st(collection, screen);
  st.call = ProgramCatalogue();
  int setups = 0;
  st.call.PRT_SETUP = [&](Station&) { ++setups; };
  G_OPENFILES(st);
  std::string fault;
  if (st.ending || backend.ran_dry()) fault = "start-up stopped or waited for a key";
  for (const data::DataFile* f :
       {static_cast<data::DataFile*>(&st.KST), static_cast<data::DataFile*>(&st.VID),
        static_cast<data::DataFile*>(&st.ACT), static_cast<data::DataFile*>(&st.STA),
        static_cast<data::DataFile*>(&st.SPE), static_cast<data::DataFile*>(&st.RAT),
        static_cast<data::DataFile*>(&st.COL), static_cast<data::DataFile*>(&st.TYP),
        static_cast<data::DataFile*>(&st.BTN)}) {
    if (fault.empty() && !f->IsOpen()) fault = f->Def().label + " is not open";
  }
  if (fault.empty() && setups > 1) fault = "printer setup ran twice";
  if (!fault.empty()) std::fprintf(stderr, "%s\n%s\n", fault.c_str(), backend.Dump().c_str());
  std::fflush(stderr);
  ::_exit(!fault.empty() ? 1 : setups == 1 ? kStartedWithSetup : kStarted);
}

class StartRaceTest : public ::testing::Test {
 protected:
  StartRaceTest() {
    dir_ =
        std::filesystem::temp_directory_path() / ("tapedex-start-race-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
  }
  ~StartRaceTest() override { std::filesystem::remove_all(dir_); }

  // Starts kStations stations at once on the directory; their exit statuses (-1 for
  // one that did not exit).
  std::vector<int> StartTogether() {
    int go[2];
    if (::pipe(go) != 0) return {};
    std::vector<pid_t> children;
    for (int i = 0; i < kStations; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        StartStation(dir_, go[0]);
      }
      if (pid > 0) children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // every station's read returns at once
    std::vector<int> ends;
    for (pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      ends.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return ends;
  }

  std::filesystem::path dir_;
};

TEST_F(StartRaceTest, StationsStartingTogetherOnANewCollectionMakeOneSettingsRecord) {
  for (int round = 0; round < kRounds; ++round) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::vector<int> ends = StartTogether();
    // One station did the first start; the others went on as at a later one.
    ASSERT_EQ(std::count(ends.begin(), ends.end(), kStartedWithSetup), 1) << "round " << round;
    ASSERT_EQ(std::count(ends.begin(), ends.end(), kStarted), kStations - 1) << "round " << round;
    data::Collection collection(dir_, kOwner);
    data::Files files(collection);
    ASSERT_TRUE(files.KST.Share().ok());
    EXPECT_EQ(files.KST.Records(), 1) << "round " << round;
  }
}

TEST_F(StartRaceTest, StationsStartingTogetherOnAnOlderCollectionMakeItsMissingFiles) {
  for (int round = 0; round < kRounds; ++round) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    {
      // Past its first start, but without the files that start-up makes.
      data::Collection collection(dir_, kOwner);
      data::Files files(collection);
      ASSERT_TRUE(files.KST.Create().ok());
      ASSERT_TRUE(files.KST.Share().ok());
      files.KST.Clear();
      ASSERT_TRUE(files.KST.Add().ok());
    }
    const std::vector<int> ends = StartTogether();
    ASSERT_EQ(ends, std::vector<int>(kStations, kStarted)) << "round " << round;
  }
}

}  // namespace
}  // namespace app

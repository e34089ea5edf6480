// Imports killed at random moments: the collection is found as it was before the import
// or as a complete import leaves it, never between, and every file reads sound.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/collection.h"
#include "data/files.h"
#include "data/schema.h"
#include "tests/commands/commands_fixture.h"
#include "tests/scratch_dir.h"

namespace commands {
namespace {

using testing::Tapedex;

// How many runs each kind of import is killed in: a few hundred in all within the
// tests' time; e2e/import_kills.sh runs more.
int Runs() {
  const char* runs = std::getenv("TAPEDEX_KILL_RUNS");
  return runs ? std::atoi(runs) : 150;
}
unsigned Seed() {
  const char* seed = std::getenv("TAPEDEX_KILL_SEED");
  return seed ? static_cast<unsigned>(std::atoi(seed)) : 18;
}

class ImportKillTest : public testing::CommandsTest {
 protected:
  // A process killed leaves its writes in the system's cache, where the next open finds
  // them: a RAM disk serves, without the cost of the syncs.
  ImportKillTest() : ram_(tests::MakeScratchDir("tapedex-kill")) {}
  ~ImportKillTest() override { std::filesystem::remove_all(ram_); }
  std::filesystem::path Ram(std::string_view name) const { return ram_ / name; }
  std::string R(std::string_view name) const { return Ram(name).string(); }

  // The record count of every file of the collection in `dir`, in slot order; -1 for a
  // file that is not there, and a failure for one that does not open or is not sound.
  std::vector<int64_t> Counts(const std::filesystem::path& dir, const std::string& run) {
    data::Collection collection(dir, testing::kOwner);
    data::Files files(collection);
    std::vector<int64_t> counts;
    for (data::DataFile* f : files.All()) {
      data::Status s = f->Share();
      if (s.code == data::kFileNotFound) {
        counts.push_back(-1);
        continue;
      }
      EXPECT_EQ(s.code, 0) << run << ": " << f->Def().disk_name << " " << s.text;
      if (s.ok()) {
        s = f->CheckIntegrity();
        EXPECT_EQ(s.code, 0) << run << ": " << f->Def().disk_name << " " << s.text;
      }
      counts.push_back(f->Records());
      f->Close();
    }
    EXPECT_FALSE(std::filesystem::exists(collection.JournalPath())) << run;
    return counts;
  }

  // Runs `args` in a child process that is killed after `delay`.
  static void RunKilled(std::vector<std::string> args, std::chrono::microseconds delay) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      argv.reserve(args.size() + 1);
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      _exit(RunCommand(static_cast<int>(args.size()), argv.data()));
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  // Kills `import` (run on a copy of `before`, or on a new directory when that is empty)
  // at moments spread over the time a whole import takes, and checks each outcome.
  void KillAtRandom(const std::filesystem::path& before, std::vector<std::string> import) {
    const std::filesystem::path target = Ram("target");
    auto fresh = [&] {
      std::filesystem::remove_all(target);
      if (!before.empty()) std::filesystem::copy(before, target);
    };
    auto with_target = [&] {
      std::vector<std::string> args = {"import", "--dir", target.string()};
      args.insert(args.end(), import.begin(), import.end());
      return args;
    };
    fresh();
    const std::vector<int64_t> as_before =
        before.empty() ? std::vector<int64_t>{} : Counts(target, "before");
    const auto started = std::chrono::steady_clock::now();
    testing::Ran whole = Tapedex(with_target());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<int64_t> after = Counts(target, "complete");
    std::mt19937 random(Seed());
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took * 13 / 10);
    // Half of the kills over the whole run, half about its end, where the files commit.
    std::uniform_int_distribution<int64_t> anywhere(0, span.count());
    std::uniform_int_distribution<int64_t> at_end(span.count() * 6 / 13, span.count() * 11 / 13);
    auto moment = [&](int run) { return run % 2 ? anywhere(random) : at_end(random); };
    int undone = 0, done = 0;
    for (int run = 0; run < Runs() && !HasFailure(); ++run) {
      fresh();
      RunKilled(with_target(), std::chrono::microseconds(moment(run)));
      const std::string name = "run " + std::to_string(run);
      const std::vector<int64_t> counts = Counts(target, name);
      if (counts == after) {
        ++done;
        continue;
      }
      ++undone;
      if (!before.empty()) {
        EXPECT_EQ(counts, as_before) << name;
        continue;
      }
      // A new collection: its files made or not, but none with a record.
      for (int64_t n : counts) EXPECT_LE(n, 0) << name;
    }
    EXPECT_GT(undone, 0);
    EXPECT_GT(done, 0);
  }

  std::filesystem::path ram_;
};

TEST_F(ImportKillTest, AnExportSetIsImportedWholeOrNotAtAll) {
  testing::Generate(Ram("gen"), 300);
  ASSERT_EQ(Tapedex({"export", "--dir", R("gen"), "--to", R("set")}).status, 0);
  KillAtRandom({}, {R("set")});
}

TEST_F(ImportKillTest, ACatalogueWithNewCodesIsImportedWholeOrNotAtAll) {
  testing::Generate(Ram("gen"), 50);
  std::string sheet = "Title,Status,Type,Stars\n";
  for (int i = 0; i < 300; ++i) {
    sheet += "Film " + std::to_string(i) + ",S" + std::to_string(i % 7) + ",Kind " +
             std::to_string(i % 5) + ",Star" + std::to_string(i % 11) + " Surname\n";
  }
  testing::Spit(Ram("sheet.csv"), sheet);
  KillAtRandom(Ram("gen"), {"--catalogue", R("sheet.csv"), "--add-codes"});
}

}  // namespace
}  // namespace commands

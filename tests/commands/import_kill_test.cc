// Imports killed at random moments: the collection is found as it was before the import
// or as a complete import leaves it, never between, and every file reads sound.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/collection.h"
#include "data/files.h"
#include "data/journal.h"
#include "data/schema.h"
#include "tests/commands/commands_fixture.h"
#include "tests/data/test_server.h"
#include "tests/scratch_dir.h"

namespace commands {
namespace {

using testing::Tapedex;

// How many runs each kind of import is killed in on files (a fifth of that on a server,
// where a run costs more): a few hundred in all within the tests' time;
// e2e/import_kills.sh runs more.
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
    return Counts(collection, run);
  }
  std::vector<int64_t> Counts(data::Collection& collection, const std::string& run) {
    data::Files files(collection);
    std::vector<int64_t> counts;
    for (data::DataFile* f : files.All()) {
      data::Status s = f->Share();
      if (s.code == data::kFileNotFound) {
        counts.push_back(-1);
        continue;
      }
      EXPECT_EQ(s.code, 0) << run << ": " << f->Def().disk_name << " " << s.text;
      // The server keeps its pages whole: there the counts tell all.
      if (s.ok() && !collection.Directory().empty()) {
        s = f->CheckIntegrity();
        EXPECT_EQ(s.code, 0) << run << ": " << f->Def().disk_name << " " << s.text;
      }
      counts.push_back(f->Records());
      f->Close();
    }
    if (!collection.Directory().empty()) {
      EXPECT_FALSE(std::filesystem::exists(collection.JournalPath())) << run;
    }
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

  // The moments come from one measured run; on a loaded machine every later run may be
  // slower than it, so that none completes. A few runs past `runs`, each given twice the
  // time of the one before, then show that a kill late enough leaves the import whole.
  static constexpr int kLateRuns = 6;
  static bool Unfinished(int run, int runs, int done) {
    return run < runs || (done == 0 && run < runs + kLateRuns);
  }
  template <typename Moment>
  static std::chrono::microseconds Delay(int run, int runs, std::chrono::microseconds span,
                                         Moment& moment) {
    if (run < runs) return std::chrono::microseconds(moment(run));
    return span * (int64_t{2} << (run - runs));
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
    for (int run = 0; Unfinished(run, Runs(), done) && !HasFailure(); ++run) {
      fresh();
      RunKilled(with_target(), Delay(run, Runs(), span, moment));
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

// On a server: one schema, brought back to what it held before each run by the same
// undoing that an unfinished journal gets on files.
class ServerImportKillTest : public ImportKillTest {
 protected:
  ~ServerImportKillTest() override {
    if (!conninfo_.empty()) data::testing::DropSchema(conninfo_);
  }
  bool Connect() {
    std::string why;
    conninfo_ = data::testing::FreshSchema(data::testing::Store::kServerSocket, &why);
    if (conninfo_.empty()) ADD_FAILURE() << "no test cluster: " << why;
    return !conninfo_.empty();
  }
  std::unique_ptr<data::Collection> Station() const {
    return std::make_unique<data::Collection>(data::Collection::Server{conninfo_}, testing::kOwner);
  }
  // Each file's state now: whether it is empty, and its highest record number.
  std::vector<std::pair<bool, data::RecNo>> Mark() {
    auto station = Station();
    data::Files files(*station);
    std::vector<std::pair<bool, data::RecNo>> marks;
    for (data::DataFile* f : files.All()) {
      const bool there = f->OpenExclusive().ok();
      marks.emplace_back(!there || f->Records() == 0, there ? f->HighestRecNo() : 0);
      f->Close();
    }
    return marks;
  }
  void Restore(const std::vector<std::pair<bool, data::RecNo>>& marks) {
    auto station = Station();
    data::Files files(*station);
    for (std::size_t i = 0; i < files.All().size(); ++i) {
      data::DataFile* f = files.All()[i];
      if (!f->OpenExclusive().ok()) continue;
      EXPECT_EQ(data::UndoWrites(*f, marks[i].first, marks[i].second).code, 0);
      f->Close();
    }
  }
  // The server ends a killed station's session, its transaction and its marks, once it
  // sees the socket close: a moment later.
  void WaitForTheKilledSession() {
    auto station = Station();
    data::Files files(*station);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (data::DataFile* f : files.All()) {
      while (f->OpenExclusive().code == data::kInUse &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      f->Close();
    }
  }
  void KillAtRandomOnServer(std::vector<std::string> import) {
    std::vector<std::string> args = {"import", "--database", conninfo_};
    args.insert(args.end(), import.begin(), import.end());
    const auto marks = Mark();
    auto station = Station();
    const std::vector<int64_t> before = Counts(*station, "before");
    const auto started = std::chrono::steady_clock::now();
    testing::Ran whole = Tapedex(args);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<int64_t> after = Counts(*station, "complete");
    std::mt19937 random(Seed());
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took * 13 / 10);
    std::uniform_int_distribution<int64_t> anywhere(0, span.count());
    std::uniform_int_distribution<int64_t> at_end(span.count() * 6 / 13, span.count() * 11 / 13);
    auto moment = [&](int run) { return run % 2 ? anywhere(random) : at_end(random); };
    int undone = 0, done = 0;
    const int runs = std::max(1, Runs() / 5);
    for (int run = 0; Unfinished(run, runs, done) && !HasFailure(); ++run) {
      Restore(marks);
      RunKilled(args, Delay(run, runs, span, moment));
      const std::string name = "run " + std::to_string(run);
      WaitForTheKilledSession();
      const std::vector<int64_t> counts = Counts(*station, name);
      std::vector<int64_t> made_before = before;
      for (std::size_t i = 0; i < counts.size(); ++i) {
        if (made_before[i] == -1 && counts[i] == 0) made_before[i] = 0;  // made, empty
      }
      if (counts == after) {
        ++done;
      } else {
        ++undone;
        EXPECT_EQ(counts, made_before) << name;
      }
    }
    EXPECT_GT(undone, 0);
    EXPECT_GT(done, 0);
  }
  std::string conninfo_;
};

TEST_F(ServerImportKillTest, BothImportsAreWholeOrNotAtAllOnAServer) {
  if (!Connect()) return;
  testing::Generate(Ram("gen"), 300);
  ASSERT_EQ(Tapedex({"export", "--dir", R("gen"), "--to", R("set")}).status, 0);
  KillAtRandomOnServer({R("set")});
  if (HasFailure()) return;
  // The collection now holds the set; the catalogue adds to it.
  Restore(std::vector<std::pair<bool, data::RecNo>>(Mark().size(), {true, 0}));
  ASSERT_EQ(Tapedex({"import", "--database", conninfo_, R("set")}).status, 0);
  std::string sheet = "Title,Status,Type,Stars\n";
  for (int i = 0; i < 300; ++i) {
    sheet += "Film " + std::to_string(i) + ",S" + std::to_string(i % 7) + ",Kind " +
             std::to_string(i % 5) + ",Star" + std::to_string(i % 11) + " Surname\n";
  }
  testing::Spit(Ram("sheet.csv"), sheet);
  KillAtRandomOnServer({"--catalogue", R("sheet.csv"), "--add-codes"});
}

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

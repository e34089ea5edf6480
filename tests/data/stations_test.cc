// Several stations on one collection directory, as real processes: this test program
// starts copies of itself that act as a second station and take commands on stdin.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/word_search.h"
#include "keyed_file_fixture.h"

namespace data::testing {
namespace {

constexpr const char* kStationVariable = "TAPEDEX_TEST_STATION_DIR";

// --- the other station: one command a line, one answer a line ---

void Reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void ServeStation(const char* where) {
  std::unique_ptr<Collection> station = StationOn(where);
  Collection& col = *station;
  Files files(col);
  auto& vid = files.VID;
  char line[512];
  while (std::fgets(line, sizeof line, stdin)) {
    char cmd[32] = {};
    char text[256] = {};
    long a = 0, b = 0;
    std::sscanf(line, "%31s %ld %ld", cmd, &a, &b);
    std::sscanf(line, "%*s %*d %255[^\n]", text);
    std::string c = cmd;
    if (c == "share") {
      Reply(std::to_string(vid.Share().code));
    } else if (c == "excl") {
      Reply(std::to_string(vid.OpenExclusive().code));
    } else if (c == "close") {
      vid.Close();
      Reply("0");
    } else if (c == "hold") {  // hold RECNO SECONDS (-1: no time)
      if (b < 0) {
        vid.Hold();
      } else {
        vid.Hold(static_cast<int>(b));
      }
      Reply(std::to_string(vid.Get(static_cast<RecNo>(a)).code));
    } else if (c == "release_after") {  // answers at once, releases after A ms
      Reply("0");
      std::this_thread::sleep_for(std::chrono::milliseconds(a));
      vid.Release();
    } else if (c == "get") {
      int code = vid.Get(static_cast<RecNo>(a)).code;
      Reply(std::to_string(code) + " " + std::string(vid.TITLE.Trimmed()));
    } else if (c == "put") {  // put RECNO TITLE
      int code = vid.Get(static_cast<RecNo>(a)).code;
      vid.TITLE = text;
      if (code == 0) code = vid.Put().code;
      Reply(std::to_string(code));
    } else if (c == "add") {  // add 0 TITLE
      vid.Clear();
      vid.TITLE = text;
      int code = vid.Add().code;
      Reply(std::to_string(code) + " " + std::to_string(vid.Pointer()));
    } else if (c == "delete") {  // delete RECNO
      int code = vid.Get(static_cast<RecNo>(a)).code;
      if (code == 0) code = vid.Delete().code;
      Reply(std::to_string(code));
    } else if (c == "timed_hold") {  // timed_hold RECNO: waits as long as it takes
      const auto start = std::chrono::steady_clock::now();
      vid.Hold();
      const int code = vid.Get(static_cast<RecNo>(a)).code;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      Reply(std::to_string(code) + " " + std::to_string(ms));
    } else if (c == "limit") {  // limit SECONDS: the hold time limit
      col.SetHoldLimit(static_cast<int>(a));
      Reply("0");
    } else if (c == "count") {
      Reply(std::to_string(vid.Records()));
    } else if (c == "increments") {  // increments RECNO N: N held read-modify-writes
      int code = 0;
      for (long i = 0; i < b && code == 0; ++i) {
        vid.Hold();
        code = vid.Get(static_cast<RecNo>(a)).code;
        vid.LENGTH = vid.LENGTH + 1;
        if (code == 0) code = vid.Put().code;
      }
      Reply(std::to_string(code));
    } else if (c == "adds") {  // adds without end, telling each number once written
      for (long i = 0;; ++i) {
        vid.Clear();
        vid.TITLE = "bulk " + std::to_string(i);
        vid.DESCRIPTION = std::string(200, static_cast<char>('a' + i % 26));
        if (!vid.Add().ok()) break;
        Reply("added " + std::to_string(vid.Pointer()));
      }
      Reply("failed");
    } else if (c == "churn") {  // adds, changes and deletes without end, telling each step
      for (long i = 0;; ++i) {
        vid.Clear();
        vid.TITLE = "churn word" + std::to_string(i % 7);
        vid.DESCRIPTION = "memo word" + std::to_string(i % 5);
        bool ok = vid.Add().ok();
        if (ok && i % 3 == 1) {
          vid.TITLE = "changed word" + std::to_string((i + 3) % 7);
          ok = vid.Put().ok();
        }
        if (ok && i % 3 == 2) ok = vid.Delete().ok();
        if (!ok) break;
        Reply("wrote " + std::to_string(i));
      }
      Reply("failed");
    } else {
      Reply("?");
    }
  }
}

// Runs before the test framework when this program was started as the other station.
const bool kServed = [] {
  if (const char* dir = std::getenv(kStationVariable)) {
    ServeStation(dir);
    std::_Exit(0);
  }
  return false;
}();

// --- the test's side ---

class OtherStation {
 public:
  explicit OtherStation(const std::string& where) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      setenv(kStationVariable, where.c_str(), 1);
      execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~OtherStation() {
    if (to_) fclose(to_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_) fclose(from_);
  }

  std::string Ask(const std::string& command) {
    Send(command);
    return ReadLine();
  }
  // Sends a command without waiting for its answer.
  void Send(const std::string& command) {
    std::fputs((command + "\n").c_str(), to_);
    std::fflush(to_);
  }
  std::string ReadLine() {
    char line[512];
    if (!std::fgets(line, sizeof line, from_)) return "<gone>";
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class StationsTest : public EngineTest {
 protected:
  // Stations are killed in the middle of their writes here.
  tests::Disk disk() const override { return tests::Disk::kReal; }
  void SetUp() override {
    CollectionTest::SetUp();
    if (IsSkipped()) return;
    Open(files_->VID);
    files_->VID.Clear();
    files_->VID.TITLE = "shared";
    ASSERT_EQ(files_->VID.Add().code, 0);
    recno_ = files_->VID.Pointer();
  }
  // Times a held read of the shared record by this station.
  int HeldRead(std::optional<int> seconds, double* took) {
    auto start = std::chrono::steady_clock::now();
    files_->VID.Hold(seconds);
    int code = files_->VID.Get(recno_).code;
    *took = SecondsSince(start);
    return code;
  }
  // Adds one video of each title through this station.
  void AddTitles(std::initializer_list<const char*> titles) {
    for (const char* title : titles) {
      files_->VID.Clear();
      files_->VID.TITLE = title;
      ASSERT_EQ(files_->VID.Add().code, 0);
    }
  }
  void TearDown() override {
    other_.reset();
    second_.reset();
    CollectionTest::TearDown();
  }
  // A second station in this process, with VIDEO shared.
  Files& Other() {
    if (!other_) {
      second_ = Station();
      other_ = std::make_unique<Files>(*second_);
      EXPECT_EQ(other_->VID.Share().code, 0);
    }
    return *other_;
  }
  // Adds a video of this title through the second station.
  void AddTheirs(const char* title) {
    Files& other = Other();
    other.VID.Clear();
    other.VID.TITLE = title;
    ASSERT_EQ(other.VID.Add().code, 0);
  }
  RecNo recno_ = 0;
  std::unique_ptr<Collection> second_;
  std::unique_ptr<Files> other_;
};

TEST_P(StationsTest, ExclusiveUseKeepsOtherStationsOut) {
  auto& vid = files_->VID;
  OtherStation other(where_);
  ASSERT_EQ(other.Ask("share"), "0");
  vid.Close();
  EXPECT_EQ(vid.OpenExclusive().code, kInUse);
  EXPECT_EQ(vid.Share().code, 0);
  vid.Close();
  ASSERT_EQ(other.Ask("close"), "0");
  ASSERT_EQ(vid.OpenExclusive().code, 0);
  EXPECT_EQ(other.Ask("share"), std::to_string(kInUse));
  EXPECT_EQ(other.Ask("excl"), std::to_string(kInUse));

  // Two stations in one process keep each other out the same way.
  auto second = Station();
  Files theirs(*second);
  EXPECT_EQ(theirs.VID.Share().code, kInUse);
  vid.Close();
  EXPECT_EQ(theirs.VID.Share().code, 0);
}

TEST_P(StationsTest, HeldRecordFailsAtOnceWaitsOrFailsAfterTheTime) {
  OtherStation other(where_);
  ASSERT_EQ(other.Ask("share"), "0");
  ASSERT_EQ(other.Ask("hold " + std::to_string(recno_) + " 0"), "0");

  auto& vid = files_->VID;
  EXPECT_EQ(vid.Get(recno_).code, 0) << "plain reads of a held record go ahead";
  double took = 0;
  EXPECT_EQ(HeldRead(0, &took), kRecordHeld);
  EXPECT_EQ(col_->ErrorText(), "RECORD IS ALREADY HELD");
  EXPECT_LT(took, 0.5);
  EXPECT_EQ(HeldRead(1, &took), kRecordHeld);
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 3.0);

  // Without a time: waits until the other station lets go.
  ASSERT_EQ(other.Ask("release_after 600"), "0");
  EXPECT_EQ(HeldRead(std::nullopt, &took), 0);
  EXPECT_GE(took, 0.4);
  EXPECT_LT(took, 5.0);

  // Now this station holds it; a rewrite by it ends the hold.
  EXPECT_EQ(other.Ask("hold " + std::to_string(recno_) + " 0"), std::to_string(kRecordHeld));
  vid.TITLE = "changed";
  ASSERT_EQ(vid.Put().code, 0);
  EXPECT_EQ(other.Ask("hold " + std::to_string(recno_) + " 0"), "0");
  EXPECT_EQ(other.Ask("get " + std::to_string(recno_)), "0 changed");
}

TEST_P(StationsTest, HoldIsBrokenAfterTheLimit) {
  OtherStation other(where_);
  ASSERT_EQ(other.Ask("share"), "0");
  ASSERT_EQ(other.Ask("hold " + std::to_string(recno_) + " 0"), "0");
  col_->SetHoldLimit(1);
  double took = 0;
  EXPECT_EQ(HeldRead(std::nullopt, &took), 0);
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 4.0);
  // The hold is now this station's.
  EXPECT_EQ(other.Ask("hold " + std::to_string(recno_) + " 0"), std::to_string(kRecordHeld));
}

TEST_P(StationsTest, TwoWaitersDoNotBothBreakOneHold) {
  // This station holds the record and keeps it; two others wait for it with a limit of
  // one second. The first to break the hold takes it, and that hold is a new one: the
  // other must wait a whole limit again instead of breaking it at once.
  double took = 0;
  ASSERT_EQ(HeldRead(0, &took), 0);
  OtherStation b(where_), c(where_);
  for (OtherStation* o : {&b, &c}) {
    ASSERT_EQ(o->Ask("share"), "0");
    ASSERT_EQ(o->Ask("limit 1"), "0");
  }
  b.Send("timed_hold " + std::to_string(recno_));
  c.Send("timed_hold " + std::to_string(recno_));
  std::vector<double> times;
  for (OtherStation* o : {&b, &c}) {
    int code = -1;
    long ms = 0;
    const std::string answer = o->ReadLine();
    ASSERT_EQ(std::sscanf(answer.c_str(), "%d %ld", &code, &ms), 2) << answer;
    EXPECT_EQ(code, 0);
    times.push_back(static_cast<double>(ms) / 1000.0);
  }
  std::sort(times.begin(), times.end());
  EXPECT_GE(times[0], 1.0);
  EXPECT_GE(times[1] - times[0], 0.9) << "both waiters broke the same hold";
}

TEST_P(StationsTest, HoldTakenAgainWithinTheSecondIsANewHold) {
  // This station holds the record; the other waits with a limit of one second. After
  // 0.6 s this station lets go and takes the record again in the same second (done here
  // in one transaction, so that the other cannot slip in between): the other must wait a
  // whole limit on the new hold, not break it 0.4 s later as the old one's wait.
  double took = 0;
  ASSERT_EQ(HeldRead(0, &took), 0);
  OtherStation other(where_);
  ASSERT_EQ(other.Ask("share"), "0");
  ASSERT_EQ(other.Ask("limit 1"), "0");
  other.Send("timed_hold " + std::to_string(recno_));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  if (OnServer()) {
    PGconn* conn = PQconnectdb(conninfo_.c_str());
    PGresult* r = PQexec(conn, "UPDATE tapedex_holds SET token = token + 1");
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "VIDEO.DAT").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(
        sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE tapedex_holds SET token = token + 1; COMMIT",
                     nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  int code = -1;
  long ms = 0;
  const std::string answer = other.ReadLine();
  ASSERT_EQ(std::sscanf(answer.c_str(), "%d %ld", &code, &ms), 2) << answer;
  EXPECT_EQ(code, 0);
  EXPECT_GE(ms, 1500) << "the new hold was broken as the old one";
}

TEST_P(StationsTest, HoldOfAKilledStationIsReleasedAtOnce) {
  OtherStation other(where_);
  ASSERT_EQ(other.Ask("share"), "0");
  ASSERT_EQ(other.Ask("hold " + std::to_string(recno_) + " 0"), "0");
  other.Kill();
  double took = 0;
  EXPECT_EQ(HeldRead(0, &took), 0);
}

TEST_P(StationsTest, WritesAreSeenByTheOtherStation) {
  auto& vid = files_->VID;
  OtherStation other(where_);
  ASSERT_EQ(other.Ask("share"), "0");
  EXPECT_EQ(vid.Records(), 1);
  std::string added = other.Ask("add 0 from the other side");
  ASSERT_EQ(added.substr(0, 2), "0 ");
  RecNo theirs = std::atoi(added.c_str() + 2);
  EXPECT_EQ(vid.Records(), 2);
  ASSERT_EQ(vid.Get(theirs).code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "from the other side");
  vid.TITLE = "seen and changed";
  ASSERT_EQ(vid.Put().code, 0);
  EXPECT_EQ(other.Ask("get " + std::to_string(theirs)), "0 seen and changed");
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  EXPECT_TRUE(vid.Next().ok());
  EXPECT_EQ(vid.Pointer(), theirs);
}

// The count kept in the file follows the writes of every station, each seeing the
// other's at once.
TEST_P(StationsTest, RecordCountFollowsBothStations) {
  auto& vid = files_->VID;
  OtherStation other(where_);
  ASSERT_EQ(other.Ask("share"), "0");
  EXPECT_EQ(other.Ask("count"), "1");
  std::vector<RecNo> theirs;
  for (const char* title : {"one", "two"}) {
    std::string added = other.Ask(std::string("add 0 ") + title);
    ASSERT_EQ(added.substr(0, 2), "0 ");
    theirs.push_back(std::atoi(added.c_str() + 2));
  }
  EXPECT_EQ(vid.Records(), 3);
  vid.Clear();
  vid.TITLE = "mine";
  ASSERT_EQ(vid.Add().code, 0);
  EXPECT_EQ(other.Ask("count"), "4");
  ASSERT_EQ(vid.Get(theirs[0]).code, 0);
  ASSERT_EQ(vid.Delete().code, 0);
  EXPECT_EQ(other.Ask("count"), "3");
  EXPECT_EQ(other.Ask("delete " + std::to_string(recno_)), "0");
  EXPECT_EQ(vid.Records(), 2);
  EXPECT_EQ(vid.Records(vid.TAPETIME_KEY), 2);
  EXPECT_EQ(other.Ask("delete " + std::to_string(recno_)), std::to_string(kRecordNotFound));
  EXPECT_EQ(vid.Records(), 2);
}

// A file is removed only while no other station has it open; then it is gone whole, and
// made again it starts empty.
TEST_P(StationsTest, AFileIsRemovedOnlyWhenNoOtherStationHasItOpen) {
  auto& vid = files_->VID;
  Other();
  EXPECT_EQ(vid.Remove().code, kInUse);
  ASSERT_EQ(other_->VID.Share().code, 0) << "the file stays as it was";
  EXPECT_EQ(other_->VID.Records(), 1);
  other_->VID.Close();
  ASSERT_EQ(vid.Remove().code, 0);
  EXPECT_EQ(vid.Share().code, kFileNotFound);
  EXPECT_EQ(vid.Remove().code, kFileNotFound);
  Open(vid);
  EXPECT_EQ(vid.Records(), 0);
}

// The count kept for showing after every key follows this station's writes and the other
// station's at once.
TEST_P(StationsTest, RecentCountFollowsBothStations) {
  auto& vid = files_->VID;
  Other();
  EXPECT_EQ(vid.RecentRecords(), 1);
  AddTitles({"mine"});
  EXPECT_EQ(vid.RecentRecords(), 2);
  AddTheirs("theirs");
  EXPECT_EQ(vid.RecentRecords(), 3);
  ASSERT_EQ(Other().VID.Delete().code, 0);
  EXPECT_EQ(vid.RecentRecords(), 2);
}

// The program marks each key as an action: what a station read in one action (rows
// read ahead, the count, the code tables' write counters) serves the rest of it, and
// another station's write committed before the next key shows at that key.
TEST_P(StationsTest, AnotherStationsWriteShowsAtTheNextKey) {
  auto& vid = files_->VID;
  auto& sta = files_->STA;
  Open(sta);
  AddTitles({"b", "d", "f"});
  Other();
  ASSERT_EQ(other_->STA.Share().code, 0);
  auto next = [&] {
    EXPECT_EQ(vid.Next().code, 0);
    return std::string(vid.TITLE.Trimmed());
  };
  const int slot = StatusDef().slot;
  col_->BeginAction();
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  EXPECT_EQ(next(), "b");
  EXPECT_EQ(vid.RecentRecords(), 4);
  const std::optional<uint64_t> codes = col_->Changes(slot);
  ASSERT_TRUE(codes.has_value());
  EXPECT_EQ(col_->Changes(slot), codes) << "nothing written meanwhile";

  AddTheirs("c");
  other_->STA.Clear();
  other_->STA.STATUSNUM = 7;
  other_->STA.STATUSDESC = "Lent";
  ASSERT_EQ(other_->STA.Add().code, 0);
  col_->BeginAction();
  EXPECT_EQ(next(), "c");
  EXPECT_EQ(vid.RecentRecords(), 5);
  EXPECT_NE(col_->Changes(slot), codes);

  // This station's own write shows in its own action at once.
  col_->BeginAction();
  AddTitles({"e"});
  EXPECT_EQ(vid.RecentRecords(), 6);
  vid.TITLE = "c";
  ASSERT_EQ(vid.Get(vid.TITLE_KEY).code, 0);
  ASSERT_EQ(vid.SetAfter(vid.TITLE_KEY, vid.Pointer()).code, 0);
  EXPECT_EQ(next(), "d");
  EXPECT_EQ(next(), "e");
}

// A run of reads (a page) sees the file as at its first read, apart from this station's
// own writes; after it the other station's writes show again.
TEST_P(StationsTest, RunOfReadsSeesTheFileAsAtItsFirstRead) {
  auto& vid = files_->VID;
  AddTitles({"b", "d", "f", "h"});
  Other();
  auto next = [&] {
    EXPECT_FALSE(vid.Eof());
    EXPECT_EQ(vid.Next().code, 0);
    return std::string(vid.TITLE.Trimmed());
  };

  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  {
    ReadRun run(vid);
    EXPECT_EQ(next(), "b");
    AddTheirs("c");
    AddTheirs("e");
    EXPECT_EQ(next(), "d") << "read ahead at the run's first read";
  }
  EXPECT_EQ(next(), "e") << "the run over, their write shows";
  {
    ReadRun run(vid);
    EXPECT_EQ(next(), "f");
    AddTheirs("g");
    AddTitles({"ff"});
    vid.TITLE = "f";
    ASSERT_EQ(vid.Get(vid.TITLE_KEY).code, 0);
    ASSERT_EQ(vid.SetAfter(vid.TITLE_KEY, vid.Pointer()).code, 0);
    EXPECT_EQ(next(), "ff") << "its own write ends what was read ahead";
    EXPECT_EQ(next(), "g");
  }
}

// A walk's run that renews itself sees the other station's write once its time is up.
TEST_P(StationsTest, RunThatRenewsSeesTheirWritesOnceItsTimeIsUp) {
  auto& vid = files_->VID;
  AddTitles({"b", "d", "f"});
  Other();
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  ReadRun run(vid, std::chrono::milliseconds(20));
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "b");
  AddTheirs("c");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "c") << "read ahead before their write, and not checked";
}

// Reading ahead for idle time leaves the file as it was, and the other station's writes
// made after it still show at the reads it prepared, in both directions.
TEST_P(StationsTest, ReadAheadForIdleTimeStillSeesLaterWrites) {
  auto& vid = files_->VID;
  AddTitles({"b", "d", "f"});
  Other();
  auto find = [&](const char* title) {
    vid.Clear();
    vid.TITLE = title;
    EXPECT_EQ(vid.Get(vid.TITLE_KEY).code, 0);
    return vid.Pointer();
  };

  const RecNo d = find("d");
  EXPECT_TRUE(vid.SetAt(vid.TITLE_KEY, d).ok());
  vid.ReadAheadFrom(vid.TITLE_KEY, d, true);
  vid.ReadAheadFrom(vid.TITLE_KEY, d, false);
  EXPECT_EQ(vid.TITLE.Trimmed(), "d");
  EXPECT_EQ(vid.Pointer(), d);
  EXPECT_EQ(col_->ErrorCode(), 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "d") << "the position stayed";

  vid.TITLE = "d";
  vid.ReadAheadFrom(vid.TITLE_KEY, d, true);
  vid.ReadAheadFrom(vid.TITLE_KEY, d, false);
  AddTheirs("e");
  AddTheirs("c");
  ASSERT_EQ(vid.SetAfter(vid.TITLE_KEY, d).code, 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "e");
  vid.TITLE = "d";
  vid.ReadAheadFrom(vid.TITLE_KEY, d, false);
  AddTheirs("cc");
  ASSERT_EQ(vid.SetBefore(vid.TITLE_KEY, d).code, 0);
  ASSERT_EQ(vid.Previous().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "cc");

  // From the ends of the order, and from a value, as a list's first and last pages are.
  vid.ReadAheadAt(vid.TITLE_KEY, false, true);
  vid.ReadAheadAt(vid.TITLE_KEY, false, false);
  vid.TITLE = "ca";
  vid.ReadAheadAt(vid.TITLE_KEY, true, true);
  ASSERT_EQ(vid.Set(vid.TITLE_KEY).code, 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "b");
  AddTheirs("zz");
  AddTheirs("cb");
  ASSERT_EQ(vid.Set(vid.TITLE_KEY).code, 0);
  ASSERT_EQ(vid.Previous().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "zz");
  vid.TITLE = "ca";
  ASSERT_EQ(vid.SetAt(vid.TITLE_KEY).code, 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "cb");
}

// Stepping reads ahead; another station's write in the middle of a walk still shows at
// the very next step.
TEST_P(StationsTest, WalkSeesWritesMadeDuringIt) {
  auto& vid = files_->VID;
  AddTitles({"b", "d", "f"});
  auto second = Station();
  Files other(*second);
  ASSERT_EQ(other.VID.Share().code, 0);

  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  ASSERT_FALSE(vid.Eof());
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "b");
  other.VID.Clear();
  other.VID.TITLE = "c";
  ASSERT_EQ(other.VID.Add().code, 0);
  ASSERT_FALSE(vid.Eof());
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "c");
  other.VID.TITLE = "d";
  ASSERT_EQ(other.VID.Get(other.VID.TITLE_KEY).code, 0);
  ASSERT_EQ(other.VID.Delete().code, 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "f");
  ASSERT_EQ(vid.Previous().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "c");
}

// Positioned just after the record last read, as a scrolling list is: what the other
// station wrote meanwhile right after that record is read next.
TEST_P(StationsTest, PositionAfterAReadRecordSeesWritesMadeMeanwhile) {
  auto& vid = files_->VID;
  AddTitles({"b", "d", "f"});
  auto second = Station();
  Files other(*second);
  ASSERT_EQ(other.VID.Share().code, 0);

  vid.Clear();
  vid.TITLE = "b";
  ASSERT_EQ(vid.Get(vid.TITLE_KEY).code, 0);
  EXPECT_TRUE(vid.SetAt(vid.TITLE_KEY, vid.Pointer()).ok());
  ASSERT_EQ(vid.Next().code, 0);
  other.VID.Clear();
  other.VID.TITLE = "c";
  ASSERT_EQ(other.VID.Add().code, 0);
  ASSERT_EQ(vid.SetAfter(vid.TITLE_KEY, vid.Pointer()).code, 0);
  ASSERT_FALSE(vid.Eof());
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "c");

  other.VID.TITLE = "d";
  ASSERT_EQ(other.VID.Get(other.VID.TITLE_KEY).code, 0);
  ASSERT_EQ(other.VID.Delete().code, 0);
  ASSERT_EQ(vid.SetAfter(vid.TITLE_KEY, vid.Pointer()).code, 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "f");
  ASSERT_EQ(vid.SetBefore(vid.TITLE_KEY, vid.Pointer()).code, 0);
  ASSERT_EQ(vid.Previous().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "c");
}

TEST_P(StationsTest, StationKilledDuringWritesLosesNothingWritten) {
  files_->VID.Close();
  std::vector<RecNo> written;
  {
    OtherStation other(where_);
    ASSERT_EQ(other.Ask("share"), "0");
    std::string line = other.Ask("adds");
    while (written.size() < 150 && line.rfind("added ", 0) == 0) {
      written.push_back(std::atoi(line.c_str() + 6));
      line = other.ReadLine();
    }
    other.Kill();
  }
  ASSERT_EQ(written.size(), 150u);
  auto& vid = files_->VID;
  ASSERT_EQ(vid.Share().code, 0);
  EXPECT_EQ(vid.CheckIntegrity().code, 0);
  for (RecNo r : written) EXPECT_EQ(vid.Get(r).code, 0) << r;
  EXPECT_GE(vid.Records(), 151);
}

TAPEDEX_ON_EVERY_STORE(StationsTest);

// Fifty stations, each a process with its one connection, on a server that takes no more
// than a hundred: every one gets in, and their read-modify-writes of one record under
// holds lose no update.
TEST(ManyStationsTest, FiftyStationsOnOneServerLoseNoUpdate) {
  PrivateCluster server(/*durable=*/false, /*max_connections=*/100);
  if (server.conninfo().empty()) GTEST_SKIP() << server.why();
  const std::string where = kServerPrefix + server.conninfo();
  std::unique_ptr<Collection> col = StationOn(where);
  Files files(*col);
  ASSERT_EQ(files.VID.Create().code, 0);
  ASSERT_EQ(files.VID.Share().code, 0);
  files.VID.Clear();
  files.VID.TITLE = "counted";
  ASSERT_EQ(files.VID.Add().code, 0);
  const RecNo recno = files.VID.Pointer();
  constexpr int kStations = 50;
  constexpr int kEach = 4;
  std::vector<std::unique_ptr<OtherStation>> stations;
  stations.reserve(kStations);
  for (int i = 0; i < kStations; ++i) stations.push_back(std::make_unique<OtherStation>(where));
  for (auto& s : stations) s->Send("share");
  for (auto& s : stations) ASSERT_EQ(s->ReadLine(), "0");
  for (auto& s : stations) {
    s->Send("increments " + std::to_string(recno) + " " + std::to_string(kEach));
  }
  for (auto& s : stations) EXPECT_EQ(s->ReadLine(), "0");
  ASSERT_EQ(files.VID.Get(recno).code, 0);
  EXPECT_EQ(files.VID.LENGTH, kStations * kEach);
}

class WordIndexKillTest : public CollectionTest {
 protected:
  tests::Disk disk() const override { return tests::Disk::kReal; }
};

TEST_F(WordIndexKillTest, StationKilledDuringWritesLeavesTheWordsExact) {
  Open(files_->VID);
  Open(files_->ACT);
  for (int round = 0; round < 3; ++round) {
    {
      OtherStation other(where_);
      ASSERT_EQ(other.Ask("share"), "0");
      std::string line = other.Ask("churn");
      for (int steps = 0; steps < 30 + 23 * round && line.rfind("wrote ", 0) == 0; ++steps) {
        line = other.ReadLine();
      }
      ASSERT_EQ(line.rfind("wrote ", 0), 0u) << line;
      other.Kill();
    }
    auto& vid = files_->VID;
    EXPECT_EQ(vid.CheckIntegrity().code, 0);
    // Each word finds exactly the records whose text holds it.
    for (const std::string word : {"word0", "word3", "word6", "churn", "changed", "memo"}) {
      std::vector<RecNo> holding;
      ASSERT_EQ(vid.Set(vid.TITLE_KEY).code, 0);
      while (!vid.Eof() && vid.Next().ok()) {
        const std::string text = vid.TITLE.Text() + " " + vid.DESCRIPTION.Text();
        if (text.find(word + " ") != std::string::npos) holding.push_back(vid.Pointer());
      }
      std::vector<FoundVideo> found;
      ASSERT_EQ(FindVideos(vid, files_->ACT, word, 0, &found).code, 0);
      std::vector<RecNo> numbers;
      numbers.reserve(found.size());
      for (const FoundVideo& f : found) numbers.push_back(f.recno);
      std::sort(numbers.begin(), numbers.end());
      std::sort(holding.begin(), holding.end());
      EXPECT_EQ(numbers, holding) << word << " after round " << round;
      EXPECT_FALSE(holding.empty()) << word;
    }
  }
}

}  // namespace
}  // namespace data::testing

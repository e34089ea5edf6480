// The keyed-file operations one station sees: opening and its errors, positioning,
// unique keys, record numbers, text round trips, damaged keys and the sqlite3 tool.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "data/collation.h"
#include "data/schema.h"
#include "keyed_file_fixture.h"
#include "tests/outside_sql.h"

namespace data::testing {
namespace {

// On files only: what reaches into the SQLite files from outside.
using KeyedFileTest = CollectionTest;
// On every engine.
class KeyedFileEngineTest : public EngineTest {};

RecNo AddVideo(File<VideoRecord>& vid, const std::string& title, int16_t year = 0) {
  vid.Clear();
  vid.TITLE = title;
  vid.YEAR = year;
  EXPECT_EQ(vid.Add().code, 0);
  return vid.Pointer();
}

std::vector<RecNo> WalkForward(DataFile& file) {
  std::vector<RecNo> seen;
  while (!file.Eof()) {
    if (!file.Next().ok()) break;
    seen.push_back(file.Pointer());
  }
  return seen;
}

// Runs SQL on a data file from outside the layer, with the key comparison and the word
// fold, so that it can write records too.
void Sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  tests::RegisterDataFunctions(db);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST_P(KeyedFileEngineTest, OpenCreateAndClose) {
  auto& sta = files_->STA;
  EXPECT_EQ(sta.Share().code, kFileNotFound);
  EXPECT_EQ(col_->ErrorCode(), kFileNotFound);
  EXPECT_EQ(col_->ErrorText(), "FILE NOT FOUND");
  ASSERT_EQ(sta.Create().code, 0);
  EXPECT_FALSE(sta.IsOpen()) << "create leaves the file closed";
  EXPECT_EQ(sta.Create().code, kFileExists);
  ASSERT_EQ(sta.Share().code, 0);
  EXPECT_EQ(sta.Records(), 0);
  EXPECT_TRUE(sta.Eof());
  EXPECT_TRUE(sta.Bof());
  sta.Close();
  // Every operation on a closed file fails cleanly.
  EXPECT_EQ(sta.Next().code, kNotOpen);
  EXPECT_EQ(sta.Add().code, kNotOpen);
  EXPECT_EQ(sta.Get(1).code, kNotOpen);
  EXPECT_FALSE(sta.Eof()) << "a closed file is an error, not an empty one";
  EXPECT_EQ(col_->ErrorCode(), kNotOpen);
  EXPECT_EQ(sta.Records(), 0);
}

TEST_F(KeyedFileTest, DamagedAndForeignFilesGiveClearErrors) {
  auto& rat = files_->RAT;
  auto& col = files_->COL;
  auto& typ = files_->TYP;
  {
    std::ofstream garbage(dir_ / "RATING.DAT", std::ios::binary);
    for (int i = 0; i < 20000; ++i) garbage.put(static_cast<char>(i * 7919 % 251));
  }
  EXPECT_EQ(rat.Share().code, kNotDataFile);
  EXPECT_EQ(col_->ErrorText(), "NOT A DATA FILE OF THIS PROGRAM");
  EXPECT_FALSE(rat.IsOpen());

  // A file cut short: refused at open, or its reads fail; never a crash.
  Open(col);
  for (int i = 1; i < 256; ++i) {
    col.COLORNUM = static_cast<uint8_t>(i);
    col.COLORDESC = std::to_string(i);
    ASSERT_EQ(col.Add().code, 0);
  }
  col.Close();
  Sql(dir_ / "COLOR.DAT", "PRAGMA wal_checkpoint(TRUNCATE)");
  std::filesystem::resize_file(dir_ / "COLOR.DAT", 4096 * 3);
  Status s = col.Share();
  if (s.ok()) {
    EXPECT_TRUE(col.Set(col.COLORNUM_KEY).ok());
    int code = 0;
    while (code == 0 && !col.Eof()) code = col.Next().code;
    if (code == 0) code = col.CheckIntegrity().code;
    EXPECT_EQ(code, kDamaged);
  } else {
    EXPECT_TRUE(s.code == kDamaged || s.code == kNotDataFile) << s.code << " " << s.text;
  }

  // The lock file cut short while the station runs: its shared counters are gone, the
  // files go on working.
  Open(files_->STA);
  std::filesystem::resize_file(col_->LockPath(), 0);
  {
    auto& sta = files_->STA;
    sta.STATUSNUM = 1;
    sta.STATUSDESC = "LENT";
    EXPECT_EQ(sta.Add().code, 0);
    EXPECT_TRUE(sta.Set(sta.STATNUM_KEY).ok());
    EXPECT_EQ(sta.Next().code, 0);
    EXPECT_EQ(sta.STATUSDESC, "LENT");
  }

  // A file of another owner.
  Open(typ);
  typ.Close();
  Collection other(dir_, "OTHERS");
  Files theirs(other);
  EXPECT_EQ(theirs.TYP.Share().code, kOtherOwner);
  EXPECT_EQ(other.ErrorText(), "FILE BELONGS TO ANOTHER OWNER");
}

// Only a file that is not there is missing: one that lost what it held (cut to nothing,
// or a database left with no table) is damaged, and is never made again empty over it.
TEST_F(KeyedFileTest, AFileWithNothingInItIsDamagedNotMissing) {
  auto& vid = files_->VID;
  const auto path = dir_ / "VIDEO.DAT";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"cut to nothing", [&] { std::ofstream(path, std::ios::binary | std::ios::trunc); }},
      {"a database without tables", [&] { Sql(path, "PRAGMA user_version=7"); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    std::filesystem::remove(path);
    make();
    const auto size = std::filesystem::file_size(path);
    EXPECT_EQ(vid.Share().code, kDamaged);
    EXPECT_EQ(col_->ErrorText(), "DATA FILE IS DAMAGED");
    EXPECT_EQ(vid.Create().code, kFileExists);
    EXPECT_EQ(std::filesystem::file_size(path), size);
  }
}

// A create killed at any moment leaves either no file or a whole one under the name.
TEST_F(KeyedFileTest, ACreateKilledAtAnyMomentLeavesNoHalfMadeFile) {
  const auto path = dir_ / "VIDEO.DAT";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(files_->VID.Create().code, 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
  int whole = 0, none = 0;
  for (int run = 0; run < 60; ++run) {
    std::filesystem::remove(path);
    const pid_t pid = fork();
    if (pid == 0) {
      Collection station(dir_, kOwner);
      Files files(station);
      _exit(files.VID.Create().ok() ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(run * (took * 3 / 2 + 1000) / 60));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!std::filesystem::exists(path)) {
      ++none;
      EXPECT_EQ(files_->VID.Create().code, 0) << "run " << run;  // a leftover is no obstacle
      continue;
    }
    ++whole;
    EXPECT_EQ(files_->VID.Share().code, 0) << "run " << run;
    files_->VID.Close();
  }
  EXPECT_GT(whole, 0);
  EXPECT_GT(none, 0);
}

TEST_P(KeyedFileEngineTest, AnotherOwnersFileIsRefused) {
  Open(files_->TYP);
  files_->TYP.Close();
  auto other = Station("OTHERS");
  Files theirs(*other);
  EXPECT_EQ(theirs.TYP.Share().code, kOtherOwner);
  EXPECT_EQ(other->ErrorText(), "FILE BELONGS TO ANOTHER OWNER");
  EXPECT_EQ(theirs.TYP.OpenExclusive().code, kOtherOwner);
}

TEST_F(KeyedFileTest, OwnerSettingIsValidated) {
  EXPECT_TRUE(Collection::ValidOwner("ABCDEF"));
  for (const char* bad : {"ABCDE", "ABCDEFG", "abcdef", "ABC1EF", "ÄBCDEF", ""}) {
    EXPECT_FALSE(Collection::ValidOwner(bad)) << bad;
  }
  setenv(Collection::kOwnerVariable, "secret", 1);
  std::string problem = Collection::OwnerSettingProblem();
  EXPECT_NE(problem.find("six capital letters"), std::string::npos);
  EXPECT_EQ(problem.find("secret"), std::string::npos) << "the value is never shown";
  Collection bad(dir_);
  Files files(bad);
  EXPECT_EQ(files.STA.Create().code, kBadOwnerSetting);
  unsetenv(Collection::kOwnerVariable);
  EXPECT_EQ(Collection::OwnerSettingProblem(), "");
}

TEST_F(KeyedFileTest, OwnerIsStoredOnlyAsSaltedProof) {
  Open(files_->STA);
  files_->STA.Close();
  std::ifstream in(dir_ / "STATUS.DAT", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find(kOwner), std::string::npos);
}

// Files made before holds carried a token get the column at their first open, and
// their holds work as before.
TEST_F(KeyedFileTest, HoldsTableWithoutTokensIsBroughtUpToDate) {
  auto& sta = files_->STA;
  Open(sta);
  sta.STATUSNUM = 1;
  ASSERT_EQ(sta.Add().code, 0);
  sta.Close();
  Sql(dir_ / "STATUS.DAT", "ALTER TABLE tapedex_holds DROP COLUMN token");
  ASSERT_EQ(sta.Share().code, 0);
  sta.Hold(0);
  ASSERT_EQ(sta.Get(RecNo{1}).code, 0);
  Collection other(dir_, kOwner);
  Files theirs(other);
  ASSERT_EQ(theirs.STA.Share().code, 0);
  theirs.STA.Hold(0);
  EXPECT_EQ(theirs.STA.Get(RecNo{1}).code, kRecordHeld);
  sta.Release();
  theirs.STA.Hold(0);
  EXPECT_EQ(theirs.STA.Get(RecNo{1}).code, 0);
}

// The owner facts that a file holds, by name.
std::string Meta(const std::filesystem::path& path, const std::string& name) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM tapedex_meta WHERE name = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

// A file that proves its owner the previous way (SHA-256 iterated 2000 times over the
// salt's hex text: this proof is of "ABCDEF") opens for that owner only, and its first
// open replaces the proof with the current kind, shared by the collection's files.
TEST_F(KeyedFileTest, PreviousOwnerProofOpensAndIsRenewed) {
  Collection owner(dir_, "ABCDEF");
  Files files(owner);
  ASSERT_EQ(files.STA.Create().code, 0);
  ASSERT_EQ(files.TYP.Create().code, 0);
  const std::filesystem::path sta = dir_ / "STATUS.DAT";
  Sql(sta,
      "DELETE FROM tapedex_meta WHERE name = 'owner_kdf';"
      "UPDATE tapedex_meta SET value = '00112233445566778899aabbccddeeff' "
      "WHERE name = 'owner_salt';"
      "UPDATE tapedex_meta SET value = "
      "'adc4ca382f0ec58081142c6928a9697097be660a1e383ce9b883512c090ea419' "
      "WHERE name = 'owner_proof'");

  {
    Collection other(dir_, "ABCDEG");
    Files theirs(other);
    EXPECT_EQ(theirs.STA.Share().code, kOtherOwner);
  }
  EXPECT_EQ(Meta(sta, "owner_kdf"), "") << "a refused open leaves the file as it was";

  ASSERT_EQ(files.STA.Share().code, 0);
  files.STA.Close();
  EXPECT_EQ(Meta(sta, "owner_kdf"), Meta(dir_ / "TYPE.DAT", "owner_kdf"));
  EXPECT_NE(Meta(sta, "owner_salt"), "00112233445566778899aabbccddeeff");

  // Renewed, the file opens for its owner in another station, and still for no one else.
  Collection again(dir_, "ABCDEF");
  Files mine(again);
  EXPECT_EQ(mine.STA.Share().code, 0);
  EXPECT_EQ(mine.TYP.Share().code, 0);
  Collection other(dir_, "ABCDEG");
  Files theirs(other);
  EXPECT_EQ(theirs.STA.Share().code, kOtherOwner);
  EXPECT_EQ(theirs.TYP.Share().code, kOtherOwner);
}

TEST_P(KeyedFileEngineTest, PositioningAndEdges) {
  auto& vid = files_->VID;
  Open(vid);
  RecNo b = AddVideo(vid, "Bravo");
  RecNo a = AddVideo(vid, "alpha");
  RecNo c1 = AddVideo(vid, "CHARLIE");
  RecNo c2 = AddVideo(vid, "charlie");

  // Start and end of a key.
  ASSERT_EQ(vid.Set(vid.TITLE_KEY).code, 0);
  EXPECT_EQ(WalkForward(vid), (std::vector<RecNo>{a, b, c1, c2}));
  EXPECT_TRUE(vid.Eof());
  EXPECT_EQ(vid.Next().code, kPastEnd);
  ASSERT_EQ(vid.Set(vid.TITLE_KEY).code, 0);
  ASSERT_EQ(vid.Previous().code, 0);
  EXPECT_EQ(vid.Pointer(), c2);

  // At a value: Next finds the first entry not less, Previous the last not greater.
  vid.Clear();
  vid.TITLE = "BRAVO";
  ASSERT_EQ(vid.SetAt(vid.TITLE_KEY).code, 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.Pointer(), b);
  vid.TITLE = "C";
  EXPECT_TRUE(vid.SetAt(vid.TITLE_KEY).ok());
  ASSERT_EQ(vid.Previous().code, 0);
  EXPECT_EQ(vid.Pointer(), b);
  EXPECT_FALSE(vid.Bof());
  ASSERT_EQ(vid.Previous().code, 0);
  EXPECT_EQ(vid.Pointer(), a);
  EXPECT_TRUE(vid.Bof());

  // Lowest and highest values reach the ends.
  vid.Clear(-1);
  EXPECT_TRUE(vid.SetAt(vid.TITLE_KEY).ok());
  EXPECT_TRUE(vid.Next().ok());
  EXPECT_EQ(vid.Pointer(), a);
  vid.Clear(1);
  EXPECT_TRUE(vid.SetAt(vid.TITLE_KEY).ok());
  EXPECT_TRUE(vid.Previous().ok());
  EXPECT_EQ(vid.Pointer(), c2);

  // Skip back: the next read returns the current record again.
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  EXPECT_TRUE(vid.Next().ok());
  EXPECT_TRUE(vid.Next().ok());
  ASSERT_EQ(vid.SkipBack().code, 0);
  EXPECT_TRUE(vid.Next().ok());
  EXPECT_EQ(vid.Pointer(), b);

  // File order: record numbers.
  ASSERT_EQ(vid.SetFile().code, 0);
  EXPECT_EQ(WalkForward(vid), (std::vector<RecNo>{b, a, c1, c2}));

  // Get by key value and by number; gets leave the position alone.
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  EXPECT_TRUE(vid.Next().ok());
  vid.Clear();
  vid.TITLE = "Charlie";
  ASSERT_EQ(vid.Get(vid.TITLE_KEY).code, 0);
  EXPECT_EQ(vid.Pointer(), c1) << "the lowest record number of equal values";
  vid.TITLE = "delta";
  EXPECT_EQ(vid.Get(vid.TITLE_KEY).code, kRecordNotFound);
  EXPECT_EQ(col_->ErrorText(), "RECORD NOT FOUND");
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.Pointer(), b);
  EXPECT_EQ(vid.Get(999).code, kRecordNotFound);
  ASSERT_EQ(vid.Get(0).code, 0);
  EXPECT_EQ(vid.Pointer(), 0);
  EXPECT_EQ(vid.Put().code, kNoCurrentRecord);
}

// A lookup's read of one entry: the same entry Next reads, and the walk goes on from it
// in both directions as after Next.
TEST_P(KeyedFileEngineTest, NextAloneReadsTheEntryNextWouldAndTheWalkGoesOn) {
  auto& vid = files_->VID;
  Open(vid);
  const RecNo a = AddVideo(vid, "alpha");
  const RecNo b = AddVideo(vid, "Bravo");
  const RecNo c = AddVideo(vid, "charlie");
  vid.Clear();
  vid.TITLE = "B";
  ASSERT_TRUE(vid.SetAt(vid.TITLE_KEY).ok());
  ASSERT_TRUE(vid.NextAlone().ok());
  EXPECT_EQ(vid.Pointer(), b);
  EXPECT_EQ(vid.TITLE.Trimmed(), "Bravo");
  EXPECT_EQ(WalkForward(vid), (std::vector<RecNo>{c}));
  vid.TITLE = "B";
  ASSERT_TRUE(vid.SetAt(vid.TITLE_KEY).ok());
  ASSERT_TRUE(vid.NextAlone().ok());
  ASSERT_TRUE(vid.Previous().ok());
  EXPECT_EQ(vid.Pointer(), a);
  vid.TITLE = "delta";
  ASSERT_TRUE(vid.SetAt(vid.TITLE_KEY).ok());
  EXPECT_EQ(vid.NextAlone().code, kPastEnd);
}

TEST_P(KeyedFileEngineTest, ExactPositionWithShortenedTitle) {
  auto& vid = files_->VID;
  Open(vid);
  const std::string stem(38, 'M');
  AddVideo(vid, stem.substr(0, 37) + "A tail");
  RecNo target = AddVideo(vid, stem + " and the rest of a long title");
  RecNo after = AddVideo(vid, stem.substr(0, 37) + "Z");

  // A page row keeps 38 characters of the title and the record number.
  vid.Clear();
  vid.TITLE = stem;
  ASSERT_EQ(vid.SetAt(vid.TITLE_KEY, target).code, 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.Pointer(), target);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.Pointer(), after);

  vid.Clear();
  vid.TITLE = stem;
  ASSERT_EQ(vid.SetAt(vid.TITLE_KEY, target).code, 0);
  ASSERT_EQ(vid.Previous().code, 0);
  EXPECT_EQ(vid.Pointer(), target) << "set previous reads the row's own record";

  // Exactly on one of two equal entries.
  RecNo twin1 = AddVideo(vid, "Twin", 1);
  RecNo twin2 = AddVideo(vid, "TWIN", 1);
  vid.TITLE = "twin";
  EXPECT_TRUE(vid.SetAt(vid.TITLE_KEY, twin2).ok());
  EXPECT_TRUE(vid.Previous().ok());
  EXPECT_EQ(vid.Pointer(), twin2);
  EXPECT_TRUE(vid.Previous().ok());
  EXPECT_EQ(vid.Pointer(), twin1);
}

// Just after or before one entry: the entry itself is read only from the other side,
// and the position holds when the entry itself has gone.
TEST_P(KeyedFileEngineTest, PositionJustAfterOrBeforeAnEntry) {
  auto& vid = files_->VID;
  Open(vid);
  const RecNo a = AddVideo(vid, "alpha");
  const RecNo b1 = AddVideo(vid, "bravo");
  const RecNo b2 = AddVideo(vid, "BRAVO");
  const RecNo c = AddVideo(vid, "charlie");

  struct Case {
    const char* title;
    RecNo recno;
    bool after;            // SetAfter, else SetBefore
    RecNo next, previous;  // read by Next and by Previous from there; 0: none
  };
  auto check = [&](const std::vector<Case>& cases) {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message()
                   << (k.after ? "after " : "before ") << k.title << " " << k.recno);
      auto set = [&] {
        vid.Clear();
        vid.TITLE = k.title;
        ASSERT_EQ(
            (k.after ? vid.SetAfter(vid.TITLE_KEY, k.recno) : vid.SetBefore(vid.TITLE_KEY, k.recno))
                .code,
            0);
      };
      set();
      EXPECT_EQ(vid.Eof(), k.next == 0);
      EXPECT_EQ(vid.Bof(), k.previous == 0);
      EXPECT_EQ(vid.Next().ok() ? vid.Pointer() : 0, k.next);
      set();
      EXPECT_EQ(vid.Previous().ok() ? vid.Pointer() : 0, k.previous);
    }
  };
  check({
      {"bravo", b1, true, b2, b1},
      {"BRAVO", b1, false, b1, a},
      {"bravo", b2, true, c, b2},
      {"charlie", c, true, 0, c},
      {"alpha", a, false, a, 0},
  });
  ASSERT_EQ(vid.Get(b1).code, 0);
  ASSERT_EQ(vid.Delete().code, 0);
  check({
      {"bravo", b1, true, b2, a},
      {"bravo", b1, false, b2, a},
  });

  // Stepping on from a read record, as a list scrolling a line at a time does.
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  ASSERT_EQ(vid.Next().code, 0);
  const int64_t reads = vid.reads();
  for (RecNo expected : {b2, c}) {
    ASSERT_EQ(vid.SetAfter(vid.TITLE_KEY, vid.Pointer()).code, 0);
    ASSERT_EQ(vid.Next().code, 0);
    EXPECT_EQ(vid.Pointer(), expected);
  }
  EXPECT_EQ(vid.reads(), reads + 2);
  ASSERT_EQ(vid.SetBefore(vid.TITLE_KEY, vid.Pointer()).code, 0);
  ASSERT_EQ(vid.Previous().code, 0);
  EXPECT_EQ(vid.Pointer(), b2);
  // The buffer holds another value than the record just read: that value counts.
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  ASSERT_EQ(vid.Next().code, 0);
  vid.TITLE = "charlie";
  ASSERT_EQ(vid.SetAfter(vid.TITLE_KEY, a).code, 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.Pointer(), c);
}

TEST_P(KeyedFileEngineTest, UniqueKeysRefuseRepeatsAndLeaveTheFileAlone) {
  auto& sta = files_->STA;
  Open(sta);
  sta.STATUSNUM = 1;
  sta.STATUSDESC = "own";
  ASSERT_EQ(sta.Add().code, 0);
  RecNo first = sta.Pointer();
  sta.STATUSNUM = 2;
  sta.STATUSDESC = "lent";
  ASSERT_EQ(sta.Add().code, 0);

  struct Case {
    uint8_t num;
    const char* desc;
  };
  for (Case c : {Case{1, "new"}, Case{3, "OWN"}, Case{3, "Lent"}}) {
    sta.STATUSNUM = c.num;
    sta.STATUSDESC = c.desc;
    EXPECT_EQ(sta.Add().code, kDuplicateKey) << c.desc;
    EXPECT_EQ(col_->ErrorText(), "CREATES DUPLICATE KEY");
  }
  EXPECT_EQ(sta.Records(), 2);

  // A rewrite into another record's value fails and changes nothing.
  ASSERT_EQ(sta.Get(first).code, 0);
  sta.STATUSDESC = "LENT";
  EXPECT_TRUE(sta.Duplicate(sta.STATDES_KEY));
  EXPECT_FALSE(sta.Duplicate(sta.STATNUM_KEY)) << "its own unchanged number passes";
  EXPECT_EQ(sta.Put().code, kDuplicateKey);
  ASSERT_EQ(sta.Get(first).code, 0);
  EXPECT_EQ(sta.STATUSDESC, "own");
  sta.STATUSDESC = "OWNED";
  EXPECT_FALSE(sta.Duplicate(sta.STATDES_KEY));
  EXPECT_EQ(sta.Put().code, 0);

  // Video keys take duplicates.
  auto& vid = files_->VID;
  Open(vid);
  AddVideo(vid, "Same");
  AddVideo(vid, "SAME");
  EXPECT_FALSE(vid.Duplicate(vid.TITLE_KEY));
  EXPECT_EQ(vid.Records(vid.TITLE_KEY), 2);
}

TEST_P(KeyedFileEngineTest, RecordNumbersAreNeverReused) {
  auto& vid = files_->VID;
  Open(vid);
  AddVideo(vid, "one");
  RecNo last = AddVideo(vid, "two");
  ASSERT_EQ(vid.Delete().code, 0);
  EXPECT_EQ(vid.Pointer(), 0);
  EXPECT_GT(AddVideo(vid, "three"), last);
  ASSERT_EQ(vid.Empty().code, 0);
  EXPECT_EQ(vid.Records(), 0);
  EXPECT_GT(AddVideo(vid, "four"), last + 1);
  // Empty leaves the file whole: counted on, and opened shared without a rebuild.
  EXPECT_EQ(vid.Records(), 1);
  vid.Close();
  ASSERT_EQ(vid.Share().code, 0);
  EXPECT_EQ(vid.Records(), 1);
}

// A record the buffer holds as read becomes current again without a read; the write that
// follows goes to it. With a hold pending it is read, held.
TEST_P(KeyedFileEngineTest, AdoptedReadIsTheCurrentRecord) {
  auto& vid = files_->VID;
  Open(vid);
  const RecNo one = AddVideo(vid, "one");
  AddVideo(vid, "two");
  ASSERT_EQ(vid.Get(one).code, 0);
  VideoRecord kept = vid.Buffer();
  ASSERT_EQ(vid.Get(one + 1).code, 0);
  const int64_t reads = vid.reads();
  vid.Buffer() = kept;
  ASSERT_EQ(vid.AdoptRead(one).code, 0);
  EXPECT_EQ(vid.Pointer(), one);
  EXPECT_EQ(vid.reads(), reads);
  vid.TITLE = "one again";
  ASSERT_EQ(vid.Put().code, 0);
  ASSERT_EQ(vid.Get(one).code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "one again");

  vid.Clear();
  vid.Hold(0);
  ASSERT_EQ(vid.AdoptRead(one).code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "one again") << "read, held";
  EXPECT_EQ(vid.reads(), reads + 2);
  vid.Release();
}

// Records under numbers of their own, one at a time and in a batch: a taken number is
// refused, and later adds are numbered above the highest.
TEST_P(KeyedFileEngineTest, AddAtKeepsTheNumberAndLaterAddsGoAbove) {
  auto& vid = files_->VID;
  Open(vid);
  vid.Clear();
  vid.TITLE = "fifty";
  ASSERT_EQ(vid.AddAt(50).code, 0);
  EXPECT_EQ(vid.Pointer(), 50);
  EXPECT_EQ(vid.AddAt(50).code, kDuplicateKey);
  EXPECT_EQ(AddVideo(vid, "next"), 51);
  vid.Close();
  ASSERT_EQ(vid.OpenExclusive().code, 0);
  ASSERT_EQ(vid.BeginBatch().code, 0);
  for (RecNo r : {90, 70, 80}) {
    vid.Clear();
    ASSERT_EQ(vid.AddAt(r).code, 0);
  }
  ASSERT_EQ(vid.EndBatch().code, 0);
  EXPECT_EQ(vid.Records(), 5);
  EXPECT_EQ(AddVideo(vid, "after"), 91);
  EXPECT_EQ(vid.HighestRecNo(), 91);
  ASSERT_EQ(vid.ReserveRecNos(200).code, 0);
  EXPECT_EQ(AddVideo(vid, "reserved"), 201);
  vid.Clear();
  vid.TITLE = "FIFTY";
  ASSERT_EQ(vid.Get(vid.TITLE_KEY).code, 0);
  EXPECT_EQ(vid.Pointer(), 50);
}

TEST_P(KeyedFileEngineTest, EveryByteRoundTripsThroughText) {
  auto& prt = files_->PRT;
  auto& vid = files_->VID;
  Open(prt);
  Open(vid);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (int i = 0; i < 26; ++i) {
    prt.PRT_NUM = static_cast<int16_t>(i);
    prt.PRT_CODE = "REPORT";
    prt.PRT_SEQ = all.substr(i * 10, 10);
    ASSERT_EQ(prt.Add().code, 0);
  }
  vid.Clear();
  vid.TITLE = all.substr(0, 68);
  vid.DESCRIPTION = all;
  ASSERT_EQ(vid.Add().code, 0);
  RecNo recno = vid.Pointer();

  Files other(*col_);  // read back through fresh buffers
  ASSERT_EQ(other.PRT.Share().code, 0);
  ASSERT_EQ(other.VID.Share().code, 0);
  EXPECT_TRUE(other.PRT.Set(other.PRT.PRT_CODE_KEY).ok());
  std::string seen;
  while (!other.PRT.Eof() && other.PRT.Next().ok()) seen += other.PRT.PRT_SEQ.Text();
  EXPECT_EQ(seen.substr(0, 256), all);
  EXPECT_EQ(seen.substr(256), "    ") << "trailing blanks stay";
  ASSERT_EQ(other.VID.Get(recno).code, 0);
  EXPECT_EQ(other.VID.TITLE.Text(), all.substr(0, 68));
  EXPECT_EQ(other.VID.DESCRIPTION.Text(), all + std::string(8, ' '));
}

// What Build makes from the records (the keys, and the record count its triggers keep)
// missing, altered or of another version: the shared open asks for a rebuild, and Build
// makes it all again from the records.
TEST_F(KeyedFileTest, MissingOrStaleKeysOrCountAskForARebuild) {
  auto& vid = files_->VID;
  Open(vid);
  RecNo b = AddVideo(vid, "b");
  RecNo a = AddVideo(vid, "A");
  vid.Close();

  struct Case {
    const char* what;
    const char* sql;
    int64_t records;
  };
  const std::vector<Case> cases = {
      {"a key dropped", "DROP INDEX TITLE_KEY", 2},
      {"keys of another version", "UPDATE tapedex_meta SET value = '0' WHERE name = 'keys'", 2},
      {"a file made before the count was kept",
       "DROP TRIGGER tapedex_count_add; DROP TRIGGER tapedex_count_delete; "
       "DROP TABLE tapedex_count; UPDATE tapedex_meta SET value = '1' WHERE name = 'keys'",
       2},
      {"add trigger dropped, then a record added",
       "DROP TRIGGER tapedex_count_add; INSERT INTO VIDEO(TITLE) VALUES('c')", 3},
      {"delete trigger dropped, then a record deleted",
       "DROP TRIGGER tapedex_count_delete; DELETE FROM VIDEO WHERE TITLE = 'C'", 2},
      {"a trigger altered",
       "DROP TRIGGER tapedex_count_add; "
       "CREATE TRIGGER tapedex_count_add AFTER INSERT ON VIDEO BEGIN SELECT 1; END",
       2},
      {"count table dropped", "DROP TABLE tapedex_count", 2},
      {"count row deleted", "DELETE FROM tapedex_count", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sql(dir_ / "VIDEO.DAT", c.sql);
    EXPECT_EQ(vid.Share().code, kRebuildKeys);
    EXPECT_EQ(col_->ErrorText(), "KEY FILE MUST BE REBUILT");
    ASSERT_EQ(vid.OpenExclusive().code, 0);
    EXPECT_EQ(vid.Records(), c.records) << "counted from the records until rebuilt";
    ASSERT_EQ(vid.Build().code, 0);
    EXPECT_EQ(vid.Records(), c.records);
    vid.Close();
    ASSERT_EQ(vid.Share().code, 0);
    EXPECT_EQ(vid.Records(), c.records);
    vid.Close();
  }

  // Rebuilt: the keys in order, the count kept again.
  ASSERT_EQ(vid.Share().code, 0);
  EXPECT_EQ(vid.Build().code, kNeedsExclusive);
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  EXPECT_EQ(WalkForward(vid), (std::vector<RecNo>{a, b}));
  AddVideo(vid, "d");
  EXPECT_EQ(vid.Records(), 3);
  ASSERT_EQ(vid.Delete().code, 0);
  EXPECT_EQ(vid.Records(), 2);
  vid.Close();

  // A wrong count that the open does not see is found by the full check, and rebuilt.
  Sql(dir_ / "VIDEO.DAT", "UPDATE tapedex_count SET n = 7");
  ASSERT_EQ(vid.Share().code, 0);
  EXPECT_EQ(vid.CheckIntegrity().code, kDamaged);
  vid.Close();
  ASSERT_EQ(vid.OpenExclusive().code, 0);
  ASSERT_EQ(vid.Build().code, 0);
  EXPECT_EQ(vid.Records(), 2);
  EXPECT_EQ(vid.CheckIntegrity().code, 0);
}

int CompareBackwards(void*, int a_len, const void* a, int b_len, const void* b) {
  return -CompareStoredText(a, a_len, b, b_len);
}

// Damage of the file's pages shows at every open, as the cheap checks see it; a key
// that disagrees with its records shows in the full check.
TEST_F(KeyedFileTest, DamageIsFoundAtOpenOrByTheFullCheck) {
  auto& vid = files_->VID;
  Open(vid);
  for (int i = 0; i < 300; ++i) {
    AddVideo(vid, "film " + std::to_string(i * 7919 % 300), static_cast<int16_t>(1950 + i % 50));
  }
  vid.Close();  // the last station out folds the log into the file
  const auto path = dir_ / "VIDEO.DAT";
  ASSERT_FALSE(std::filesystem::exists(dir_ / "VIDEO.DAT-wal"));
  const auto pristine = dir_ / "pristine";
  std::filesystem::copy_file(path, pristine);
  const auto size = std::filesystem::file_size(path);
  ASSERT_GT(size, 4096u * 10);
  auto poke = [&](std::streamoff at, std::string bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };

  struct Case {
    const char* what;
    std::function<void()> damage;
    int at_open;  // the shared open's code
    int checked;  // then the full check's
  };
  const std::vector<Case> cases = {
      {"less its last byte", [&] { std::filesystem::resize_file(path, size - 1); }, kDamaged, 0},
      {"less its last page", [&] { std::filesystem::resize_file(path, size - 4096); }, kDamaged, 0},
      {"cut to half a page", [&] { std::filesystem::resize_file(path, 2000); }, kDamaged, 0},
      {"page size garbled", [&] { poke(16, std::string("\x03\x00", 2)); }, kDamaged, 0},
      {"payload fractions garbled", [&] { poke(21, "AAA"); }, kDamaged, 0},
      {"a key entry out of order",
       [&] {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
         sqlite3_create_collation_v2(db, kCollationName, SQLITE_UTF8, nullptr, CompareBackwards,
                                     nullptr);
         tests::RegisterWordFold(db);
         EXPECT_EQ(sqlite3_exec(db, "INSERT INTO VIDEO(TITLE) VALUES('film 150 and a half')",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK)
             << sqlite3_errmsg(db);
         sqlite3_close(db);
       },
       0, kDamaged},
      {"the whole file sound", [] {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
    c.damage();
    Status s = vid.Share();
    EXPECT_EQ(s.code, c.at_open) << s.text;
    if (s.code == kDamaged) {
      EXPECT_EQ(s.text, "DATA FILE IS DAMAGED");
    }
    if (s.ok()) {
      EXPECT_EQ(vid.CheckIntegrity().code, c.checked);
    }
    vid.Close();
  }

  // A key missing: the shared open asks for a rebuild; opened alone, the full check
  // does not pass the file as sound.
  std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
  Sql(path, "DROP INDEX STAR4_KEY");
  EXPECT_EQ(vid.Share().code, kRebuildKeys);
  ASSERT_EQ(vid.OpenExclusive().code, 0);
  EXPECT_EQ(vid.CheckIntegrity().code, kRebuildKeys);
  ASSERT_EQ(vid.Build().code, 0);
  EXPECT_EQ(vid.CheckIntegrity().code, 0);
}

// Paths the system refuses are named for what is wrong with them, never "ACCESS DENIED"
// or a disk error.
TEST_F(KeyedFileTest, PathProblemsAreNamed) {
  auto& sta = files_->STA;
  const auto path = dir_ / "STATUS.DAT";
  struct Case {
    const char* what;
    std::function<void()> make;
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"a data file that is a directory", [&] { std::filesystem::create_directory(path); },
       kIsDirectory, "DATA FILE IS A DIRECTORY"},
      {"a data file in a symbolic link loop",
       [&] {
         std::filesystem::create_symlink(dir_ / "loop", path);
         std::filesystem::create_symlink(path, dir_ / "loop");
       },
       kSymlinkLoop, "TOO MANY SYMBOLIC LINKS IN THE PATH"},
      {"a lock file that is a directory",
       [&] {
         {
           Collection maker(dir_, kOwner);
           Files made(maker);
           ASSERT_EQ(made.STA.Create().code, 0);
         }
         std::filesystem::remove(col_->LockPath());
         std::filesystem::create_directory(col_->LockPath());
       },
       kLockIsDirectory, "LOCK FILE TAPEDEX.LCK IS A DIRECTORY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Collection station(dir_, kOwner);  // a fresh station meets the lock file anew
    Files files(station);
    c.make();
    EXPECT_EQ(files.STA.Share().code, c.code);
    EXPECT_EQ(station.ErrorText(), c.text);
    EXPECT_EQ(files.STA.Create().code, c.code);
    for (const char* name : {"STATUS.DAT", "loop", "TAPEDEX.LCK"}) {
      std::filesystem::remove(dir_ / name);
    }
  }
  Open(sta);
}

// The format number stored in a file: a newer one is refused as newer, one that is no
// number as damaged (it used to read as 0, an old format, and open).
TEST_F(KeyedFileTest, StoredFormatNumberIsReadStrictly) {
  auto& vid = files_->VID;
  Open(vid);
  vid.Close();
  const std::pair<const char*, int> cases[] = {
      {"999", kNewerFormat}, {"", kDamaged}, {"x1", kDamaged}, {"1x", kDamaged}};
  for (const auto& [format, code] : cases) {
    SCOPED_TRACE(format);
    Sql(dir_ / "VIDEO.DAT",
        std::string("UPDATE tapedex_meta SET value = '") + format + "' WHERE name = 'format'");
    EXPECT_EQ(vid.Share().code, code);
    vid.Close();
  }
}

// The root page of every key of a file: a key that is made again gets a new one.
std::map<std::string, int64_t> KeyRoots(const std::filesystem::path& path) {
  std::map<std::string, int64_t> roots;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, rootpage FROM sqlite_schema WHERE type = 'index'", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      roots[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
          sqlite3_column_int64(st, 1);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return roots;
}

// A rebuild remakes only what the open found missing, and tells its progress.
TEST_F(KeyedFileTest, RebuildRemakesOnlyTheMissingKeys) {
  auto& vid = files_->VID;
  Open(vid);
  for (const char* title : {"c", "A", "b"}) AddVideo(vid, title);
  vid.Close();
  const std::filesystem::path path = dir_ / "VIDEO.DAT";
  Sql(path, "DROP INDEX TITLE_KEY");
  const std::map<std::string, int64_t> before = KeyRoots(path);

  ASSERT_EQ(vid.Share().code, kRebuildKeys);
  ASSERT_EQ(vid.OpenExclusive().code, 0);
  std::vector<int> told;
  ASSERT_EQ(vid.Build([&](int percent) { told.push_back(percent); }).code, 0);
  std::map<std::string, int64_t> after = KeyRoots(path);
  ASSERT_TRUE(after.contains("TITLE_KEY"));
  after.erase("TITLE_KEY");
  EXPECT_EQ(after, before) << "the keys that were sound are left as they were";
  EXPECT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), 100);
  vid.Close();

  ASSERT_EQ(vid.Share().code, 0);
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  EXPECT_EQ(WalkForward(vid).size(), 3u);
  EXPECT_EQ(vid.Records(), 3);
}

// Runs SQL on a data file through the stock sqlite3 tool with the extension loaded, and
// returns what the tool wrote; false when the tool or the extension is not there.
bool StockTool(const std::filesystem::path& file, const std::string& sql, std::string* out,
               int* status) {
  const std::string ext = std::string(TAPEDEX_BINARY_DIR) + "/tools/tapedex.so";
  if (!std::filesystem::exists(ext) || std::system("command -v sqlite3 >/dev/null") != 0) {
    return false;
  }
  std::string cmd = "sqlite3 -cmd '.load " + ext.substr(0, ext.size() - 3) + "' '" + file.string() +
                    "' \"" + sql + "\"";
  FILE* pipe = popen(cmd.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return false;
  out->clear();
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) *out += chunk;
  *status = pclose(pipe);
  return true;
}

// The stock sqlite3 tool with the extension: integrity check, keyed query and a write
// that the program then finds by its key.
TEST_F(KeyedFileTest, StockToolWorksWithTheExtension) {
  auto& sta = files_->STA;
  Open(sta);
  sta.STATUSNUM = 1;
  sta.STATUSDESC = "\x82t\x82";  // été
  ASSERT_EQ(sta.Add().code, 0);
  sta.Close();

  std::string out;
  int status = 0;
  if (!StockTool(dir_ / "STATUS.DAT",
                 "PRAGMA integrity_check; INSERT INTO STATUS(STATUSNUM, STATUSDESC) "
                 "VALUES(2, 'lent'); SELECT STATUSDESC FROM STATUS WHERE STATUSDESC = 'ÉTÉ';",
                 &out, &status)) {
    GTEST_SKIP() << "needs the sqlite3 tool and the tapedex_sqlite target";
  }
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok\nété \n");

  ASSERT_EQ(sta.Share().code, 0);
  sta.Clear();
  sta.STATUSDESC = "LENT";
  ASSERT_EQ(sta.Get(sta.STATDES_KEY).code, 0);
  EXPECT_EQ(sta.STATUSNUM, 2);
  EXPECT_EQ(sta.STATUSDESC, "lent") << "padded to the field's width";
}

// Records added and deleted through the tool while a station has the file open are
// counted, and the station sees the new count at once.
// What a connection from outside writes (it moves no write counter) shows in a walk once
// the read-ahead is no longer trusted on the counters alone, also while the walk goes
// on step by step meanwhile.
TEST_F(KeyedFileTest, WalkSeesOutsideWritesAfterATenthOfASecond) {
  auto& vid = files_->VID;
  Open(vid);
  for (const char* title : {"b", "d", "f", "g", "h", "i", "j", "k", "l"}) AddVideo(vid, title);
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  ASSERT_EQ(vid.Next().code, 0);
  Sql(dir_ / "VIDEO.DAT", "UPDATE VIDEO SET TITLE = 'c' WHERE TITLE = 'd'");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "c");

  Sql(dir_ / "VIDEO.DAT", "UPDATE VIDEO SET TITLE = 'm' WHERE TITLE = 'l'");
  for (const char* title : {"f", "g", "h", "i", "j", "k"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_EQ(vid.Next().code, 0);
    EXPECT_EQ(vid.TITLE.Trimmed(), title);
  }
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "m");
}

TEST_F(KeyedFileTest, CountFollowsWritesThroughTheStockTool) {
  auto& vid = files_->VID;
  Open(vid);
  AddVideo(vid, "kept");
  EXPECT_EQ(vid.Records(), 1);
  std::string out;
  int status = 0;
  if (!StockTool(dir_ / "VIDEO.DAT",
                 "INSERT INTO VIDEO(TITLE) VALUES('added'); INSERT INTO VIDEO(TITLE) "
                 "VALUES('gone'); DELETE FROM VIDEO WHERE TITLE = 'GONE';",
                 &out, &status)) {
    GTEST_SKIP() << "needs the sqlite3 tool and the tapedex_sqlite target";
  }
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(vid.Records(), 2);
  EXPECT_EQ(vid.Records(vid.TITLE_KEY), 2);
  ASSERT_TRUE(
      StockTool(dir_ / "VIDEO.DAT", "DELETE FROM VIDEO WHERE TITLE = 'kept';", &out, &status));
  EXPECT_EQ(vid.Records(), 1);
  EXPECT_EQ(vid.CheckIntegrity().code, 0);
}

TAPEDEX_ON_EVERY_STORE(KeyedFileEngineTest);

}  // namespace
}  // namespace data::testing

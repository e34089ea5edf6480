// What only a collection on a server has: the same order as the files for the same
// records, a connection that fails and comes back, the server's refusals, and keys
// changed on the server from outside.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "data/schema.h"
#include "data/server_station.h"
#include "keyed_file_fixture.h"

namespace data::testing {
namespace {

// Runs SQL on the test's schema from outside the layer.
void ServerSql(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* r = PQexec(conn, sql.c_str());
  EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
      << PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
}

// The first value that `sql` reads, run from outside the layer; empty when none.
std::string ServerValue(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  PGresult* r = PQexec(conn, sql.c_str());
  std::string value =
      PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  PQfinish(conn);
  return value;
}

std::string SchemaOf(const std::string& conninfo) {
  std::string s = conninfo.substr(conninfo.find("search_path=") + 12);
  s.pop_back();
  return s;
}

class ServerTest : public CollectionTest {
 protected:
  Store store() const override { return Store::kServerSocket; }
};

// Every key of the videos and the actors, walked both ways over the same generated
// records (every byte of the code page in the text, letters in both cases, repeated
// values), gives the same records in the same order on files and on the server.
TEST_F(ServerTest, EveryKeyWalksInTheSameOrderAsOnFiles) {
  auto files = StationOn(dir_.string());
  Files on_files(*files);
  Files& on_server = *files_;
  std::mt19937 rng(11);
  auto text = [&](std::size_t n) {
    static const char kCommon[] = "aAbB eE\x82\x90\x85\x8e\x84zZ09";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      s += rng() % 3 ? kCommon[rng() % (sizeof kCommon - 1)] : static_cast<char>(rng() % 256);
    }
    return s;
  };
  for (Files* f : {&on_files, &on_server}) {
    Open(f->VID);
    Open(f->ACT);
  }
  for (int i = 0; i < 300; ++i) {
    VideoRecord v;
    v.ALPHA = text(1);
    v.TAPENUM = static_cast<int32_t>(rng() % 5);
    v.DUP = text(1);
    v.TIME = static_cast<int32_t>(rng() % 4) * 1000;
    v.TITLE.Assign(text(rng() % 6));
    v.LENGTH = static_cast<int32_t>(rng() % 3);
    v.YEAR = static_cast<int16_t>(1980 + rng() % 4);
    v.RATENUM = static_cast<uint8_t>(rng() % 3 ? rng() % 4 : 255);
    v.TYPENUM = static_cast<int16_t>(rng() % 3);
    v.STAR1 = static_cast<int16_t>(rng() % 3);
    v.STAR2 = static_cast<int16_t>(-(rng() % 3));
    v.STAR3 = static_cast<int16_t>(rng() % 2 * 32767);
    v.STAR4 = static_cast<int16_t>(rng() % 2 * -32768);
    v.DESCRIPTION = text(30);
    ActorsRecord a;
    a.ACTORSNUM = static_cast<int16_t>(i + 1);
    a.FIRSTN.Assign(text(2) + std::to_string(i));  // names are a unique key
    a.LASTN.Assign(text(rng() % 8));
    a.BIRTH = static_cast<int32_t>(rng() % 5);
    for (Files* f : {&on_files, &on_server}) {
      f->VID.Buffer() = v;
      ASSERT_EQ(f->VID.Add().code, 0);
      f->ACT.Buffer() = a;
      ASSERT_EQ(f->ACT.Add().code, 0);
    }
  }
  auto walk = [](DataFile& file, int key, bool forward) {
    std::vector<RecNo> seen;
    EXPECT_EQ(file.Set(Key{key}).code, 0);
    while (forward ? !file.Eof() : !file.Bof()) {
      if (!(forward ? file.Next() : file.Previous()).ok()) break;
      seen.push_back(file.Pointer());
    }
    return seen;
  };
  for (auto [mine_ptr, theirs_ptr] :
       {std::pair<DataFile*, DataFile*>{&on_files.VID, &on_server.VID},
        {&on_files.ACT, &on_server.ACT}}) {
    DataFile& mine = *mine_ptr;
    DataFile& theirs = *theirs_ptr;
    for (int k = 0; k < static_cast<int>(mine.Def().keys.size()); ++k) {
      for (bool forward : {true, false}) {
        std::vector<RecNo> want = walk(mine, k, forward);
        ASSERT_EQ(want.size(), 300u);
        EXPECT_EQ(walk(theirs, k, forward), want)
            << mine.Def().label << " " << mine.Def().keys[k].name << (forward ? "" : " backward");
      }
    }
  }
}

// Keys dropped or made invalid on the server from outside ask for a rebuild, which
// puts them back.
TEST_F(ServerTest, MissingKeyOrCountAsksForARebuild) {
  auto& vid = files_->VID;
  Open(vid);
  vid.Clear();
  vid.TITLE = "kept";
  ASSERT_EQ(vid.Add().code, 0);
  vid.Close();
  const std::string schema = "\"" + SchemaOf(conninfo_) + "\"";
  for (const std::string& sql :
       {"DROP INDEX " + schema + ".\"VIDEO:TITLE_KEY\"",
        "ALTER TABLE " + schema + ".\"VIDEO\" DISABLE TRIGGER tapedex_added",
        "DELETE FROM " + schema +
            ".tapedex_count WHERE slot = " + std::to_string(VideoDef().slot)}) {
    SCOPED_TRACE(sql);
    ServerSql(conninfo_, sql);
    EXPECT_EQ(vid.Share().code, kRebuildKeys);
    ASSERT_EQ(vid.OpenExclusive().code, 0);
    EXPECT_EQ(vid.Records(), 1);
    ASSERT_EQ(vid.Build().code, 0);
    vid.Close();
    ASSERT_EQ(vid.Share().code, 0);
    EXPECT_EQ(vid.Records(), 1);
    vid.TITLE = "KEPT";
    EXPECT_EQ(vid.Get(vid.TITLE_KEY).code, 0);
    vid.Close();
  }
}

// A key dropped or altered from outside is the only one the rebuild makes again: it comes
// back as it was made, and every other key stays the index it was.
TEST_F(ServerTest, TheRebuildRemakesOnlyTheKeysFoundMissingOrAltered) {
  auto& vid = files_->VID;
  Open(vid);
  vid.Clear();
  vid.TITLE = "kept";
  ASSERT_EQ(vid.Add().code, 0);
  vid.Close();
  const std::string schema = "\"" + SchemaOf(conninfo_) + "\"";
  auto index = [&](const char* what, const char* key) {
    return ServerValue(conninfo_, std::string("SELECT ") + what +
                                      " FROM pg_index WHERE indexrelid = to_regclass('" + schema +
                                      ".\"VIDEO:" + key + "\"')");
  };
  const std::string title = index("pg_get_indexdef(indexrelid)", "TITLE_KEY");
  const std::string other = index("indexrelid", "TAPETIME_KEY");
  ASSERT_FALSE(title.empty());
  ASSERT_FALSE(other.empty());
  const std::string drop = "DROP INDEX " + schema + ".\"VIDEO:TITLE_KEY\"";
  std::string remade = drop;
  remade.append("; CREATE INDEX \"VIDEO:TITLE_KEY\" ON ")
      .append(schema)
      .append(".\"VIDEO\" (\"ALPHA\")");
  for (const std::string& sql : {drop, remade}) {
    SCOPED_TRACE(sql);
    ServerSql(conninfo_, sql);
    EXPECT_EQ(vid.Share().code, kRebuildKeys);
    ASSERT_EQ(vid.OpenExclusive().code, 0);
    ASSERT_EQ(vid.Build().code, 0);
    vid.Close();
    EXPECT_EQ(index("pg_get_indexdef(indexrelid)", "TITLE_KEY"), title);
    EXPECT_EQ(index("indexrelid", "TAPETIME_KEY"), other) << "made again";
    ASSERT_EQ(vid.Share().code, 0);
    vid.TITLE = "KEPT";
    EXPECT_EQ(vid.Get(vid.TITLE_KEY).code, 0);
    vid.Close();
  }
}

// The check compares every key with its table: a key whose entries no longer stand for
// the records (its folding changed under it) is damage; a sound file passes.
TEST_F(ServerTest, TheCheckComparesEveryKeyWithItsTable) {
  auto& vid = files_->VID;
  Open(vid);
  for (const char* title : {"alpha", "beta"}) {
    vid.Clear();
    vid.TITLE = title;
    ASSERT_EQ(vid.Add().code, 0);
  }
  EXPECT_EQ(vid.CheckIntegrity().code, 0);
  const std::string schema = "\"" + SchemaOf(conninfo_) + "\"";
  ServerSql(conninfo_, "CREATE OR REPLACE FUNCTION " + schema +
                           ".tapedex_fold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT AS "
                           "$$ SELECT 'x' || $1 $$");
  // A station that starts after the change: a connection keeps the folding it read.
  std::unique_ptr<Collection> later = Station();
  Files files(*later);
  ASSERT_EQ(files.VID.Share().code, 0);
  EXPECT_EQ(files.VID.CheckIntegrity().code, kDamaged);
}

// A table of a file's name that the program did not make is not one of its files,
// whether or not the schema holds the program's own tables.
TEST_F(ServerTest, ATableOfAnotherProgramIsNotADataFile) {
  const std::string schema = "\"" + SchemaOf(conninfo_) + "\"";
  ServerSql(conninfo_, "CREATE SCHEMA " + schema + "; CREATE TABLE " + schema +
                           ".\"STATUS\"(id integer); CREATE TABLE " + schema +
                           ".\"SPEED\"(id integer)");
  EXPECT_EQ(files_->STA.Share().code, kNotDataFile);
  EXPECT_EQ(files_->STA.Create().code, kFileExists);
  Open(files_->RAT);  // now the program's own tables are there
  EXPECT_EQ(files_->SPE.Share().code, kNotDataFile);
  EXPECT_EQ(files_->COL.Share().code, kFileNotFound);
}

// A file that another station is creating (its mark held, its table not committed) is
// in use, so that a station starting beside it waits instead of taking it for missing.
TEST_F(ServerTest, AFileBeingCreatedIsInUseNotMissing) {
  Open(files_->RAT);  // the shared tables exist
  const std::string schema = SchemaOf(conninfo_);
  PGconn* creating = PQconnectdb(conninfo_.c_str());
  ASSERT_EQ(PQstatus(creating), CONNECTION_OK);
  const std::string slot = std::to_string(StatusDef().slot);
  PQclear(PQexec(creating,
                 ("SELECT pg_advisory_lock(hashtext('" + schema + "'), " + slot + ")").c_str()));
  EXPECT_EQ(files_->STA.Share().code, kInUse);
  EXPECT_EQ(files_->STA.Create().code, kInUse);
  PQclear(PQexec(creating, "SELECT pg_advisory_unlock_all()"));
  PQfinish(creating);
  EXPECT_EQ(files_->STA.Share().code, kFileNotFound);
  EXPECT_EQ(files_->STA.Create().code, 0);
  EXPECT_EQ(files_->STA.Share().code, 0);
}

TEST_F(ServerTest, AServerThatCannotBeUsedGivesItsOwnMessage) {
  // Nothing listens on the port of a server that was stopped.
  {
    PrivateCluster gone;
    if (gone.conninfo().empty()) GTEST_SKIP() << gone.why();
    ASSERT_TRUE(gone.Stop());
    Collection col(Collection::Server{gone.conninfo()}, kOwner);
    Files files(col);
    Status s = files.STA.Share();
    EXPECT_EQ(s.code, kCannotConnect);
    EXPECT_EQ(s.text.rfind("CANNOT CONNECT TO THE SERVER: ", 0), 0u) << s.text;
    EXPECT_NE(s.text.find("127.0.0.1"), std::string::npos) << s.text;
    EXPECT_EQ(files.STA.Create().code, kCannotConnect);
  }
  // A database that is not there: the server says so.
  std::string why;
  std::string base = TestServer(Store::kServerSocket, &why);
  Collection col(Collection::Server{base + "x"}, kOwner);  // dbname=tapedexx
  Files files(col);
  Status s = files.STA.Create();
  EXPECT_EQ(s.code, kCannotConnect);
  EXPECT_NE(s.text.find("tapedexx"), std::string::npos) << s.text;
}

// A lock that another session keeps and does not let go (a transaction a tool left open
// on a table, a station stuck while it takes a hold) ends the station's wait after its
// limit with "FILE IS BUSY", for a read and for a held read; once the lock is gone the
// same operations go through.
TEST_F(ServerTest, AWaitForALockThatNeverComesEndsAfterItsLimit) {
  auto& vid = files_->VID;
  Open(vid);
  vid.Clear();
  vid.TITLE = "kept";
  ASSERT_EQ(vid.Add().code, 0);
  col_->ServerSide().SetLockWait(std::chrono::milliseconds(300));
  const std::string schema = SchemaOf(conninfo_);
  struct Case {
    const char* name;
    std::string lock;
    bool held;
  };
  for (const Case& c :
       {Case{"a table locked from outside",
             "LOCK TABLE \"" + schema + "\".\"VIDEO\" IN ACCESS EXCLUSIVE MODE", false},
        Case{"the lock of the file's holds kept",
             "SELECT pg_advisory_xact_lock(hashtext('" + schema + "'), " +
                 std::to_string(100 + vid.Def().slot) + ")",
             true}}) {
    SCOPED_TRACE(c.name);
    PGconn* outside = PQconnectdb(conninfo_.c_str());
    ASSERT_EQ(PQstatus(outside), CONNECTION_OK);
    PQclear(PQexec(outside, "BEGIN"));
    PGresult* locked = PQexec(outside, c.lock.c_str());
    EXPECT_EQ(PQresultStatus(locked), c.held ? PGRES_TUPLES_OK : PGRES_COMMAND_OK) << c.lock;
    PQclear(locked);
    if (c.held) vid.Hold(0);
    const auto start = std::chrono::steady_clock::now();
    const Status waited = vid.Get(RecNo{1});
    const auto took = std::chrono::steady_clock::now() - start;
    PQclear(PQexec(outside, "COMMIT"));
    PQfinish(outside);
    EXPECT_EQ(waited.code, kBusy) << waited.text;
    EXPECT_EQ(waited.text, "FILE IS BUSY");
    EXPECT_LT(took, std::chrono::seconds(5));
    if (c.held) vid.Hold(0);
    EXPECT_EQ(vid.Get(RecNo{1}).code, 0);
    vid.Release();
  }
}

// A server restarted in the middle of work: reads go on over a new connection, a write
// in flight while it is down fails whole with the lost connection, and the station
// carries on without a new start: its open files, its position and its holds come back.
TEST(ServerRestartTest, OperationInFlightFailsAndTheStationCarriesOn) {
  PrivateCluster server;
  if (server.conninfo().empty()) GTEST_SKIP() << server.why();
  Collection col(Collection::Server{server.conninfo()}, kOwner);
  Files files(col);
  auto& vid = files.VID;
  ASSERT_EQ(vid.Create().code, 0);
  ASSERT_EQ(vid.Share().code, 0);
  for (const char* title : {"a", "b", "c"}) {
    vid.Clear();
    vid.TITLE = title;
    ASSERT_EQ(vid.Add().code, 0);
  }
  ASSERT_EQ(vid.Set(vid.TITLE_KEY).code, 0);
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "a");

  ASSERT_TRUE(server.Stop());
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(vid.Next().code, 0);
  EXPECT_EQ(vid.TITLE.Trimmed(), "b");
  EXPECT_EQ(vid.Records(), 3);

  // Down: every operation fails with the loss, a step the read-ahead would serve too.
  ASSERT_TRUE(server.Stop());
  EXPECT_EQ(vid.Next().code, kConnectionLost);
  EXPECT_EQ(col.ErrorText(), "CONNECTION TO THE SERVER WAS LOST");
  EXPECT_TRUE(vid.IsOpen());
  vid.Clear();
  vid.TITLE = "lost";
  EXPECT_EQ(vid.Add().code, kConnectionLost);
  EXPECT_EQ(vid.Add().code, kConnectionLost) << "still down";
  ASSERT_TRUE(server.Start());
  vid.TITLE = "d";
  ASSERT_EQ(vid.Add().code, 0);
  EXPECT_EQ(vid.Records(), 4);
  vid.TITLE = "lost";
  EXPECT_EQ(vid.Get(vid.TITLE_KEY).code, kRecordNotFound);

  // Holds are taken again after the restart, and another station still meets them.
  vid.Hold(0);
  ASSERT_EQ(vid.Get(1).code, 0);
  ASSERT_TRUE(server.Stop());
  vid.TITLE = "A";
  EXPECT_EQ(vid.Put().code, kConnectionLost);
  ASSERT_TRUE(server.Start());
  vid.Hold(0);
  ASSERT_EQ(vid.Get(1).code, 0);
  Collection other(Collection::Server{server.conninfo()}, kOwner);
  Files theirs(other);
  ASSERT_EQ(theirs.VID.Share().code, 0);
  theirs.VID.Hold(0);
  EXPECT_EQ(theirs.VID.Get(1).code, kRecordHeld);
  vid.TITLE = "A";
  ASSERT_EQ(vid.Put().code, 0);
  ASSERT_EQ(theirs.VID.Get(1).code, 0);
  EXPECT_EQ(theirs.VID.TITLE.Trimmed(), "A");
}

// A hold of a station whose connection the server lost: while the station's number was
// gone, another station could break the hold and write the record. The station's write
// under that hold is then refused as lost, and the other station's change stays; a hold
// that nobody broke meanwhile is the station's again once it is back.
TEST(ServerRestartTest, AHoldTheServerLostStandsOnlyWhereNoOtherStationBrokeIt) {
  PrivateCluster server;
  if (server.conninfo().empty()) GTEST_SKIP() << server.why();
  Collection col(Collection::Server{server.conninfo()}, kOwner);
  Files files(col);
  auto& vid = files.VID;
  ASSERT_EQ(vid.Create().code, 0);
  ASSERT_EQ(vid.Share().code, 0);
  for (const char* title : {"one", "two"}) {
    vid.Clear();
    vid.TITLE = title;
    ASSERT_EQ(vid.Add().code, 0);
  }
  Collection other(Collection::Server{server.conninfo()}, kOwner);
  Files theirs(other);

  // Broken meanwhile: the write that was in flight fails, and so does the next one.
  vid.Hold(0);
  ASSERT_EQ(vid.Get(RecNo{1}).code, 0);
  ASSERT_TRUE(server.CrashAndRestart());
  ASSERT_EQ(theirs.VID.Share().code, 0);
  theirs.VID.Hold(0);
  ASSERT_EQ(theirs.VID.Get(RecNo{1}).code, 0) << "the hold of a station gone is broken";
  theirs.VID.TITLE = "theirs";
  ASSERT_EQ(theirs.VID.Put().code, 0);
  vid.TITLE = "mine";
  EXPECT_EQ(vid.Put().code, kConnectionLost);
  EXPECT_EQ(vid.Put().code, kConnectionLost) << "the hold was lost";
  ASSERT_EQ(theirs.VID.Get(RecNo{1}).code, 0);
  EXPECT_EQ(theirs.VID.TITLE.Trimmed(), "theirs");

  // Not broken: once the station is back, the hold is its own again.
  vid.Hold(0);
  ASSERT_EQ(vid.Get(RecNo{2}).code, 0);
  ASSERT_TRUE(server.CrashAndRestart());
  EXPECT_EQ(vid.Records(), 2);
  theirs.VID.Hold(0);
  EXPECT_EQ(theirs.VID.Get(RecNo{2}).code, kRecordHeld);
  vid.TITLE = "mine";
  EXPECT_EQ(vid.Put().code, 0);
  ASSERT_EQ(theirs.VID.Get(RecNo{2}).code, 0);
  EXPECT_EQ(theirs.VID.TITLE.Trimmed(), "mine");
}

}  // namespace
}  // namespace data::testing

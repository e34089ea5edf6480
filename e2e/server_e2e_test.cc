// The program on a collection on a PostgreSQL server, in a real terminal: a first start
// on an empty schema, two stations on one server, and a server restarted mid-run.

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>

#include "e2e/tapedex_e2e.h"
#include "tests/data/test_server.h"

namespace e2e {
namespace {

class ServerE2eTest : public TapedexTest {
 protected:
  void SetUp() override {
    if (server_.conninfo().empty()) GTEST_SKIP() << server_.why();
    database_ = server_.conninfo();
  }

  // The program on the server, from the test's directory.
  bool StartOnServer() { return Start("--database '" + database_ + "'"); }

  // One video, its codes and the settings record, so that the program comes to the
  // main menu without the printer setup.
  void AddCollection() {
    data::Collection col(data::Collection::Server{database_});
    AddCollectionTo(col);
  }
  std::string StoredTitle() {
    data::Collection col(data::Collection::Server{database_});
    data::Files f(col);
    if (!f.VID.Share().ok()) return "<cannot open>";
    f.VID.Clear();
    f.VID.TAPENUM = 1;
    EXPECT_TRUE(f.VID.SetAt(f.VID.TAPETIME_KEY).ok());
    if (!f.VID.Next().ok()) return "<none>";
    return std::string(f.VID.TITLE.Trimmed());
  }

  data::testing::PrivateCluster server_;
  std::string database_;
};

TEST_F(ServerE2eTest, FirstStartOnAnEmptySchemaCreatesTheFiles) {
  ASSERT_TRUE(StartOnServer());
  ASSERT_TRUE(tmux().WaitForText("PRINTER     :", 10000)) << tmux().Capture();
  Keys({"C-Escape"});
  ASSERT_TRUE(tmux().WaitForText("Sequence    :", 5000)) << tmux().Capture();
  Keys({"C-Escape"});
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Esc();
  ASSERT_EQ(WaitForExit(), 0) << tmux().Capture();
  EXPECT_FALSE(Exists("VIDEO.DAT")) << "the files are on the server";
  data::Collection col(data::Collection::Server{database_});
  data::Files f(col);
  for (data::DataFile* file : std::initializer_list<data::DataFile*>{&f.VID, &f.ACT, &f.BTN}) {
    EXPECT_TRUE(file->Share().ok());
  }
  EXPECT_EQ(f.KST.Share().code, 0);
  EXPECT_EQ(f.KST.Records(), 1);
}

TEST_F(ServerE2eTest, AServerThatCannotBeReachedGivesTheStopBoxWithItsMessage) {
  ASSERT_TRUE(server_.Stop());
  ASSERT_TRUE(StartOnServer());
  ASSERT_TRUE(tmux().WaitForText("'Cannot Open KASSETT              - Error: CANNOT CONNECT"))
      << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("127.0.0.1")) << tmux().Capture();
  Esc();
  EXPECT_EQ(WaitForExit(), 1) << tmux().Capture();
}

// Two stations on one server change the same video: the later save is refused with
// the stored version shown, and the save after it writes.
TEST_F(ServerE2eTest, TheLaterSaveOfTwoStationsIsRefused) {
  ASSERT_NO_FATAL_FAILURE(AddCollection());
  Tmux other(Binary() + " --database '" + database_ + "'", dir_.string());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(StartOnServer());
  for (Tmux* t : {&tmux(), &other}) {
    ASSERT_TRUE(t->WaitForText(kTitle)) << t->Capture();
    t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitForText(" SHOW VIDEOS ")) << t->Capture();
    t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitForText("OLD TITLE")) << t->Capture();
    t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitForText("Record will be Changed")) << t->Capture();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int field = 0; field < 5; ++field) t->SendKeys({"Enter"});
  }
  other.SendText("THEIR TITLE");
  other.SendKeys({"C-Enter"});
  ASSERT_TRUE(other.WaitForText("000001  24:00:00 THEIR TITLE")) << other.Capture();

  tmux().SendText("MY TITLE");
  Keys({"C-Enter"});
  ASSERT_TRUE(tmux().WaitForText("CHANGED BY ANOTHER STATION")) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("Title : THEIR TITLE")) << tmux().Capture();
  Keys({"C-Enter"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 THEIR TITLE")) << tmux().Capture();
  EXPECT_EQ(StoredTitle(), "THEIR TITLE");
}

TEST_F(ServerE2eTest, AnotherStationsSavesShowAtTheNextPageKeyAndAfterAClash) {
  ASSERT_NO_FATAL_FAILURE(AddCollection());
  Tmux other(Binary() + " --database '" + database_ + "'", dir_.string());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(StartOnServer());
  ASSERT_NO_FATAL_FAILURE(AnotherStationsSavesShow(other));
  data::Collection col(data::Collection::Server{database_});
  data::Files f(col);
  ASSERT_TRUE(f.VID.Share().ok());
  ASSERT_TRUE(f.VID.Get(data::RecNo{1}).ok());
  EXPECT_EQ(f.VID.YEAR, 2005);
}

// The server goes down while a station has a video in its form: the save reports the
// lost connection in the stop box and the form stays with the typed title; the server
// comes back and the station carries on without a new start: the next Ctrl-Enter stores
// the title, and the save after it too.
TEST_F(ServerE2eTest, AStationWhoseServerRestartsReportsItAndCarriesOn) {
  ASSERT_NO_FATAL_FAILURE(AddCollection());
  ASSERT_TRUE(StartOnServer());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 OLD TITLE")) << tmux().Capture();
  auto edit_title = [&](const std::string& title) {
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText("Record will be Changed")) << tmux().Capture();
    for (int field = 0; field < 5; ++field) Keys({"Enter"});
    tmux().SendText(title);
  };
  ASSERT_NO_FATAL_FAILURE(edit_title("LOST TITLE"));

  ASSERT_TRUE(server_.Stop());
  Keys({"C-Enter"});
  ASSERT_TRUE(tmux().WaitForText("CONNECTION TO THE SERVER WAS LOST")) << tmux().Capture();
  ASSERT_TRUE(server_.Start());
  Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText("Title : LOST TITLE")) << tmux().Capture();
  EXPECT_EQ(StoredTitle(), "OLD TITLE") << "nothing half written";
  Keys({"C-Enter"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 LOST TITLE")) << tmux().Capture();
  EXPECT_EQ(StoredTitle(), "LOST TITLE");

  ASSERT_NO_FATAL_FAILURE(edit_title("AFTER RESTART"));
  Keys({"C-Enter"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 AFTER RESTART")) << tmux().Capture();
  EXPECT_EQ(StoredTitle(), "AFTER RESTART");
  Esc();
  Esc();
  Esc();
  EXPECT_EQ(WaitForExit(), 0) << tmux().Capture();
}

// The server crashes and comes back while a station stands idle in a list: the next key
// meets the broken connection, which is reported once as lost; Enter goes on, and the
// station, on a new connection, opens the video's form.
TEST_F(ServerE2eTest, AServerThatCrashedWhileTheStationWasIdleIsReportedOnce) {
  ASSERT_NO_FATAL_FAILURE(AddCollection());
  ASSERT_TRUE(StartOnServer());
  ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
  Keys({"Enter"});
  ASSERT_TRUE(WaitAt(5, 3, "000001  24:00:00 OLD TITLE")) << tmux().Capture();
  ASSERT_TRUE(server_.CrashAndRestart());
  Keys({"Enter"});
  int boxes = 0;
  for (; boxes < 6 && !tmux().WaitForText("Record will be Changed", 3000); ++boxes) {
    ASSERT_TRUE(tmux().WaitForText("CONNECTION TO THE SERVER WAS LOST", 2000)) << tmux().Capture();
    Keys({"Enter"});
  }
  EXPECT_LE(boxes, 1) << tmux().Capture();
  EXPECT_TRUE(tmux().WaitForText("Title : OLD TITLE")) << tmux().Capture();
}

// The same collection on files and, copied by tapedex copy, on the server: the list
// shows the same rows and the listing prints the same bytes.
TEST_F(ServerE2eTest, ACopiedCollectionShowsAndPrintsTheSame) {
  const std::filesystem::path files = dir_ / "files";
  std::filesystem::create_directories(files);
  {
    data::Collection col(files);
    ASSERT_NO_FATAL_FAILURE(AddCollectionTo(col, 10));
  }
  std::string out;
  ASSERT_EQ(RunProgram({Binary(), "copy", files.string(), database_}, &out), 0);

  // The listing is named without a directory: it lands where the program was started.
  auto run = [&](const std::string& where, const std::filesystem::path& cwd,
                 const std::string& listing, std::string* rows, std::string* printed) {
    ASSERT_TRUE(Start(where));
    ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
    Keys({"Enter"});
    ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText("OLD TITLE")) << tmux().Capture();
    for (int row = 5; row <= 20; ++row) *rows += tmux().Row(row) + "\n";
    Esc();
    ASSERT_TRUE(WaitAt(6, 33, " SHOW VIDEOS ")) << tmux().Capture();
    Esc();
    ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
    Keys({"R"});
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText(" Reports ")) << tmux().Capture();
    tmux().SendText(listing);
    Keys({"Enter"});
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText("Starting Tape Number")) << tmux().Capture();
    Keys({"Enter"});
    tmux().SendText("1");
    Keys({"Enter"});
    tmux().SendText("3");
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText("Press Any Key to Continue")) << tmux().Capture();
    Keys({"Enter"});
    const std::filesystem::path path = cwd / listing;
    ASSERT_TRUE(Tmux::WaitUntil(
        [&] {
          std::ifstream in(path, std::ios::binary);
          std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          *printed = s;
          return s.find('\f') != std::string::npos;
        },
        5000))
        << tmux().Capture();
    tmux().SendKeys({"C-]"});
    ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
    Esc();
    ASSERT_EQ(WaitForExit(), 0) << tmux().Capture();
  };
  std::string rows_files, rows_server, printed_files, printed_server;
  ASSERT_NO_FATAL_FAILURE(
      run("--dir '" + files.string() + "'", dir_, "a.txt", &rows_files, &printed_files));
  ASSERT_NO_FATAL_FAILURE(
      run("--database '" + database_ + "'", dir_, "b.txt", &rows_server, &printed_server));
  EXPECT_EQ(rows_server, rows_files);
  EXPECT_NE(printed_files.find("OLD TITLE"), std::string::npos);
  EXPECT_EQ(printed_server, printed_files);
}

TEST_F(ServerE2eTest, TheGeneratorFillsAServer) {
  const std::string gen = std::string(TAPEDEX_BINARY_DIR) + "/tools/tapedex-gen";
  std::string out;
  ASSERT_EQ(RunProgram({gen, "--database", database_, "--videos", "120"}, &out), 0) << out;
  EXPECT_EQ(RunProgram({gen, "--database", database_, "--videos", "1"}, &out), 1)
      << "a schema that holds a collection is refused";
  EXPECT_EQ(RunProgram({gen, dir_.string(), "--database", database_, "--videos", "1"}, &out), 2);
  data::Collection col(data::Collection::Server{database_});
  data::Files f(col);
  ASSERT_TRUE(f.VID.Share().ok());
  EXPECT_EQ(f.VID.Records(), 120);
  ASSERT_TRUE(f.VID.CheckIntegrity().ok());
  ASSERT_TRUE(f.KST.Share().ok());
  EXPECT_EQ(f.KST.Records(), 1);
}

TEST_F(ServerE2eTest, CommandLine) {
  std::string out;
  EXPECT_EQ(RunProgram({Binary(), "--help"}, &out), 0);
  EXPECT_NE(out.find("--database"), std::string::npos);
  EXPECT_EQ(RunProgram({Binary(), "--database", database_ + " password=secret"}, &out), 2);
  EXPECT_EQ(RunProgram({Binary(), "--database", "postgresql://me:secret@localhost/x"}, &out), 2);
  EXPECT_EQ(RunProgram({Binary(), "--database", "host='unclosed"}, &out), 2);
  EXPECT_EQ(RunProgram({Binary(), "--dir", dir_.string(), "--database", database_}, &out), 2);
  EXPECT_EQ(RunProgram({"env", "TAPEDEX_DATABASE=" + database_ + " password=x", Binary()}, &out),
            2);
}

}  // namespace
}  // namespace e2e

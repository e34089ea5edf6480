#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "data/collation.h"
#include "data/format.h"
#include "data/schema.h"
#include "station/catalogue.h"
#include "tests/app/app_fixture.h"
#include "tests/data/crash_image.h"
#include "tests/data/small_disk.h"
#include "tests/outside_sql.h"
#include "ui/stop_box.h"

namespace app {
namespace {

using station::Catalogue;
using station::Station;

using testing::AppTest;

// The status line as start-up shows it: the text centred in 80 columns, the odd spare
// blank before it.
std::string Centred(const std::string& text) {
  const int spare = 80 - static_cast<int>(text.size());
  const int before = (spare + 1) / 2;
  return std::string(before, ' ') + text + std::string(spare - before, ' ');
}

const char* const kStartupFiles[] = {"KASSETT.DAT", "PRT_CODE.DAT", "VIDEO.DAT",  "ACTORS.DAT",
                                     "STATUS.DAT",  "SPEED.DAT",    "RATING.DAT", "COLOR.DAT",
                                     "TYPE.DAT",    "BATCHTAP.DAT"};

class StartTest : public AppTest {
 protected:
  StartTest() { RecordPrinterSetup(); }
  void RecordPrinterSetup() { Record(&Catalogue::PRT_SETUP, "PRT_SETUP"); }

  bool Exists(const std::string& name) const { return std::filesystem::exists(dir() / name); }

  // Runs sqlite3 on one of the collection's files.
  void Sql(const std::string& file, const std::string& sql) {
    const std::string cmd = "sqlite3 '" + (dir() / file).string() + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // A first run that leaves three videos in the collection.
  void StartWithVideos() {
    G_OPENFILES(st());
    for (const char* title : {"ALIEN", "brazil", "Casablanca"}) {
      st().VID.Clear();
      st().VID.TITLE = title;
      st().VID.TAPENUM = 7;
      ASSERT_TRUE(st().VID.Add().ok());
    }
    Restart();
    RecordPrinterSetup();
  }

  bool SawStatus(const std::string& text) const {
    const auto& lines = backend_->status_lines;
    return std::find(lines.begin(), lines.end(), Centred(text)) != lines.end();
  }
};

TEST_F(StartTest, FirstStartCreatesEveryFileAndTheSettingsRecord) {
  G_OPENFILES(st());
  for (const char* name : kStartupFiles) EXPECT_TRUE(Exists(name)) << name;
  // The printer files are kept closed outside the printer setup.
  EXPECT_FALSE(st().PRT.IsOpen());
  EXPECT_FALSE(st().PRI.IsOpen());
  for (data::DataFile* f :
       {static_cast<data::DataFile*>(&st().KST), static_cast<data::DataFile*>(&st().VID),
        static_cast<data::DataFile*>(&st().BTN)}) {
    EXPECT_TRUE(f->IsOpen()) << f->Def().label;
  }
  EXPECT_EQ(st().KST.Records(), 1);
  EXPECT_EQ(calls_, std::vector<std::string>{"PRT_SETUP"});
  EXPECT_TRUE(SawStatus("SHARING FILE: VIDEO"));
  EXPECT_TRUE(SawStatus("SHARING FILE: PRT_CODE"));
  // Each status text is cleared once its file is open.
  EXPECT_EQ(keys().RowText(25), std::string(80, ' '));
}

TEST_F(StartTest, SecondStartReadsTheSettingsRecordAndAddsNone) {
  G_OPENFILES(st());
  st().KST.PRINTER = 12;
  st().KST.PRTR_DESCR = "LASER";
  ASSERT_TRUE(st().KST.Put().ok());

  Restart();
  RecordPrinterSetup();
  calls_.clear();
  G_OPENFILES(st());
  EXPECT_EQ(st().KST.Records(), 1);
  EXPECT_EQ(st().KST.PRINTER, 12);
  EXPECT_EQ(st().KST.PRTR_DESCR.Trimmed(), "LASER");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(StartTest, BatchIsEmptiedAtEveryStart) {
  G_OPENFILES(st());
  for (int tape : {3, 4}) {
    st().BTN.Clear();
    st().BTN.BATCHALPHA = "A";
    st().BTN.BATCHTNUM = tape;
    ASSERT_TRUE(st().BTN.Add().ok());
  }
  Restart();
  G_OPENFILES(st());
  EXPECT_TRUE(st().BTN.IsOpen());
  EXPECT_EQ(st().BTN.Records(), 0);
}

// A start that finds everything as it was writes nothing to the data files: a second
// station would otherwise find them changed, and a collection on a disk that is nearly
// full or read-only would pay for a start. The first start after the files were made
// may note what it checked; the ones after it write nothing at all.
TEST_F(StartTest, StartThatChangesNothingWritesNothing) {
  StartWithVideos();
  G_OPENFILES(st());
  Restart();
  RecordPrinterSetup();
  // Every data file as the last station left it: (name and size, modification time).
  auto stamps = [&] {
    std::vector<std::pair<std::string, std::filesystem::file_time_type>> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".DAT")) {
        out.emplace_back(name + " " + std::to_string(entry.file_size()), entry.last_write_time());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto before = stamps();
  // Long enough for the clock of file times to move on.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  G_OPENFILES(st());
  ASSERT_FALSE(st().ending);
  ASSERT_EQ(st().VID.Records(), 3);
  Restart();
  EXPECT_EQ(stamps(), before);
}

TEST_F(StartTest, PrinterSequencesAreLoadedForTheChosenPrinter) {
  G_OPENFILES(st());
  st().KST.PRINTER = 3;
  ASSERT_TRUE(st().KST.Put().ok());
  ASSERT_TRUE(st().PRT.Share().ok());
  struct Seq {
    int16_t printer;
    const char* code;
    std::string seq;
  };
  const Seq seqs[] = {{3, "LABEL",
                       std::string("\x1b"
                                   "E\0\x0f",
                                   4)},
                      {4, "REPORT", "OTHER"},
                      {3, "BOLD", "\x1bG"}};
  for (const Seq& s : seqs) {
    st().PRT.Clear();
    st().PRT.PRT_NUM = s.printer;
    st().PRT.PRT_CODE = s.code;
    st().PRT.PRT_SEQ = s.seq;
    ASSERT_TRUE(st().PRT.Add().ok());
  }
  st().PRT.Close();
  st().GLO.REPORT_SEQ = "STALE";

  GET_PRT_CODE(st());
  EXPECT_EQ(st().GLO.LABEL_SEQ.View(), data::Str<10>(seqs[0].seq).View());
  // Printer 3 has no "REPORT": ten blanks, whatever stood there before.
  EXPECT_TRUE(st().GLO.REPORT_SEQ.Blank());
  EXPECT_FALSE(st().PRT.IsOpen());
}

TEST_F(StartTest, FirstStartWithoutPrinterFilesLoadsBlankSequences) {
  st().GLO.LABEL_SEQ = "X";
  G_OPENFILES(st());
  EXPECT_TRUE(st().GLO.LABEL_SEQ.Blank());
  EXPECT_TRUE(st().GLO.REPORT_SEQ.Blank());
}

TEST_F(StartTest, DroppedKeyIsRebuiltAndEveryRecordIsFoundByIt) {
  StartWithVideos();
  Sql("VIDEO.DAT", "DROP INDEX TITLE_KEY;");

  G_OPENFILES(st());
  EXPECT_TRUE(SawStatus("REBUILDING KEY FILES FOR VIDEO"));
  ASSERT_TRUE(st().VID.IsOpen());
  EXPECT_EQ(keys().RowText(25), std::string(80, ' '));
  EXPECT_EQ(keys().AttrAt(25, 1), ui::MakeAttr(7, 0));
  // The title key lists every video, in title order regardless of case.
  std::vector<std::string> titles;
  EXPECT_TRUE(st().VID.Set(data::VideoRecord::TITLE_KEY).ok());
  while (st().VID.Next().ok()) titles.emplace_back(st().VID.TITLE.Trimmed());
  EXPECT_EQ(titles, (std::vector<std::string>{"ALIEN", "brazil", "Casablanca"}));
}

TEST_F(StartTest, RebuildRefusedWhileAnotherStationHasTheFileOpen) {
  StartWithVideos();
  // Another station on the same directory keeps VIDEO open.
  data::Collection other_collection(dir(), kOwner);
  data::Files other(other_collection);
  ASSERT_TRUE(other.VID.Share().ok());
  Sql("VIDEO.DAT", "DROP INDEX TITLE_KEY;");

  keys().PushAction([&] {
    EXPECT_EQ(keys().RowText(25), Centred("EXCLUSIVE ACCESS REQUIRED TO REBUILD KEYS FOR VIDEO"));
    EXPECT_EQ(keys().AttrAt(25, 20), ui::MakeAttr(0, 7));
  });
  keys().PushKey('x');  // any key goes on
  G_OPENFILES(st());
  EXPECT_FALSE(keys().ran_dry());
  EXPECT_FALSE(st().ending);
  // Start-up went on without VIDEO; using the closed file fails with a code, no crash.
  EXPECT_FALSE(st().VID.IsOpen());
  EXPECT_TRUE(st().ACT.IsOpen());
  EXPECT_TRUE(st().BTN.IsOpen());
  EXPECT_EQ(st().VID.Set(data::VideoRecord::TITLE_KEY).code, data::kNotOpen);
  EXPECT_FALSE(st().VID.Next().ok());
  EXPECT_FALSE(st().VID.Add().ok());
  EXPECT_EQ(st().VID.Records(), 0);
}

// Two stations starting at once on a collection that lacks a file: one creates it, and
// holds it alone meanwhile; the other waits for that instead of stopping.
TEST_F(StartTest, AFileAnotherStationIsCreatingIsWaitedFor) {
  data::Collection other_collection(dir(), kOwner);
  data::Files other(other_collection);
  ASSERT_TRUE(other.BTN.Create().ok());
  ASSERT_TRUE(other.BTN.OpenExclusive().ok());
  std::thread creator([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.BTN.Close();
  });
  OPF(st(), "BATCHTAP", st().BTN);
  creator.join();
  EXPECT_FALSE(st().ending);
  EXPECT_TRUE(st().BTN.IsOpen());
}

TEST_F(StartTest, DamagedFileStopsTheProgramAndOpensNothingAfterIt) {
  {
    std::ofstream garbage(dir() / "VIDEO.DAT", std::ios::binary);
    for (int i = 0; i < 4096; ++i) garbage.put(static_cast<char>(i * 37 + 11));
  }
  int boxes = 0;
  auto expect_box = [&] {
    ++boxes;
    const std::string screen = keys().Dump();
    EXPECT_NE(screen.find("'Cannot Open VIDEO                - Error: "), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Press Esc to quit program, Enter to continue"), std::string::npos);
  };
  keys().PushAction(expect_box);
  keys().PushKey(ui::kEnter);  // the same box again, no new attempt
  keys().PushAction(expect_box);
  keys().PushKey(ui::kEsc);
  Record(&Catalogue::MAIN, "MAIN");

  KASSETT(st());
  EXPECT_EQ(boxes, 2);
  EXPECT_TRUE(keys().ended());
  EXPECT_TRUE(st().ending);
  EXPECT_FALSE(st().VID.IsOpen());
  EXPECT_FALSE(Exists("ACTORS.DAT"));
  EXPECT_FALSE(Exists("BATCHTAP.DAT"));
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "MAIN"), 0);
}

// A start after a station was killed whose log was then cut short: the keys of VIDEO no
// longer match its records. The stop box says the file is damaged and offers the key
// rebuild; Enter rebuilds them and the start goes on with every video in every key.
TEST_F(StartTest, KeysDamagedByALogCutShortAreRebuiltOnTheUsersWord) {
  G_OPENFILES(st());
  for (int i = 0; i < 300; ++i) {
    st().VID.Clear();
    st().VID.TITLE = "FILM " + std::to_string(i);
    st().VID.YEAR = static_cast<int16_t>(1930 + i % 90);
    ASSERT_TRUE(st().VID.Add().ok());
  }
  Restart();
  RecordPrinterSetup();
  const std::filesystem::path video = dir() / "VIDEO.DAT";
  std::uintmax_t first_add = 0;
  tests::CrashImageOfVideos(video, dir() / "image", &first_add);
  std::filesystem::copy_file(dir() / "image" / "VIDEO.DAT", video,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(dir() / "image" / "VIDEO.DAT-wal", dir() / "VIDEO.DAT-wal");
  std::filesystem::resize_file(dir() / "VIDEO.DAT-wal", first_add);

  bool seen = false;
  keys().PushAction([&] {
    const std::string screen = keys().Dump();
    seen = screen.find("DATA FILE IS DAMAGED") != std::string::npos &&
           screen.find("rebuilds its keys") != std::string::npos &&
           screen.find("Press Esc to quit program, Enter to continue") != std::string::npos;
  });
  keys().PushKey(ui::kEnter);
  G_OPENFILES(st());
  EXPECT_TRUE(seen) << keys().Dump();
  EXPECT_TRUE(SawStatus("REBUILDING KEY FILES FOR VIDEO"));
  EXPECT_FALSE(st().ending);
  ASSERT_TRUE(st().VID.IsOpen());
  EXPECT_EQ(st().VID.CheckIntegrity().code, 0);
  int64_t by_year = 0;
  EXPECT_TRUE(st().VID.Set(data::VideoRecord::YEAR_KEY).ok());
  while (st().VID.Next().ok()) ++by_year;
  EXPECT_EQ(by_year, st().VID.Records());
}

TEST_F(StartTest, FileThatCannotBeCreatedStopsTheProgram) {
  // VIDEO.DAT leads nowhere: the file is missing, and creating it fails.
  std::filesystem::create_symlink(dir() / "no-such-dir" / "VIDEO.DAT", dir() / "VIDEO.DAT");
  keys().PushAction([&] {
    EXPECT_NE(keys().Dump().find("'Cannot Open VIDEO                - Error: "), std::string::npos)
        << keys().Dump();
  });
  keys().PushKey(ui::kEsc);
  G_OPENFILES(st());
  EXPECT_TRUE(keys().ended());
  EXPECT_FALSE(Exists("ACTORS.DAT"));
}

// Runs SQL on one of the collection's files with the key comparison and the word fold,
// as the sqlite3 tool with its extension would.
void SqlWithKeys(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  tests::RegisterDataFunctions(db);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_free(error);
  sqlite3_close(db);
}

// Start-up that meets an error it cannot mend: the stop box with the file's name and the
// error, again after Enter, and the program ends at Esc with no later file opened.
class StartStopTest : public StartTest {
 protected:
  void ExpectStop(const std::string& name, const std::string& error) {
    // As the box lays the message out, on more lines where it is long.
    const std::vector<std::string> lines = ui::StopBoxLines(
        "Cannot Open " + name + std::string(20 - name.size(), ' ') + " - Error: " + error);
    auto expect_box = [this, lines] {
      ++boxes_;
      for (const std::string& line : lines) {
        EXPECT_NE(keys().Dump().find(line), std::string::npos) << keys().Dump();
      }
    };
    keys().PushAction(expect_box);
    keys().PushKey(ui::kEnter);
    keys().PushAction(expect_box);
    keys().PushKey(ui::kEsc);
    Record(&Catalogue::MAIN, "MAIN");
    KASSETT(st());
    EXPECT_EQ(boxes_, 2);
    EXPECT_TRUE(keys().ended());
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "MAIN"), 0);
  }
  int boxes_ = 0;
};

// A rebuild that cannot be made used to be silent: the list then showed no actor and
// the first error came at a save, as "FILE IS NOT OPEN".
TEST_F(StartStopTest, RebuildThatFailsStops) {
  StartWithVideos();
  SqlWithKeys(dir() / "ACTORS.DAT",
              "DROP INDEX ACTORNUM_KEY; INSERT INTO ACTORS(ACTORSNUM, LASTN) VALUES(4, 'ONE'); "
              "INSERT INTO ACTORS(ACTORSNUM, LASTN) VALUES(4, 'OTHER')");
  ExpectStop("ACTORS", "CREATES DUPLICATE KEY");
  EXPECT_FALSE(st().ACT.IsOpen());
  EXPECT_FALSE(st().STA.IsOpen()) << "no later file is opened";
}

TEST_F(StartStopTest, DamagedSettingsFileStops) {
  StartWithVideos();
  st().KST.Close();
  const auto path = dir() / "KASSETT.DAT";
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
  ExpectStop("KASSETT", "DATA FILE IS DAMAGED");
  EXPECT_EQ(calls_, std::vector<std::string>{"PRT_SETUP"}) << "only the first start's";
}

// What is wrong with a path is what the stop box says, not "ACCESS DENIED" or a disk
// error.
TEST_F(StartStopTest, PathProblemsAreNamed) {
  StartWithVideos();
  st_.reset();
  std::filesystem::remove(dir() / "VIDEO.DAT");
  std::filesystem::create_directory(dir() / "VIDEO.DAT");
  Restart();
  RecordPrinterSetup();
  ExpectStop("VIDEO", "DATA FILE IS A DIRECTORY");
}

TEST_F(StartStopTest, LockFileThatIsADirectoryIsNamed) {
  StartWithVideos();
  st_.reset();
  collection_.reset();
  std::filesystem::remove(dir() / "TAPEDEX.LCK");
  std::filesystem::create_directory(dir() / "TAPEDEX.LCK");
  Restart();
  RecordPrinterSetup();
  ExpectStop("KASSETT", "LOCK FILE TAPEDEX.LCK IS A DIRECTORY");
}

// The disk is full before the first file is made.
TEST_F(StartStopTest, StartOnAFullDiskSaysSo) {
  data::testing::SmallDisk disk(256 * 1024);
  if (!disk.Problem().empty()) GTEST_SKIP() << "no small disk: " << disk.Problem();
  dir_ = disk.Path() / "tapes";
  std::filesystem::create_directory(dir_);
  Restart();
  RecordPrinterSetup();
  disk.Fill(0);
  ExpectStop("KASSETT", "DISK IS FULL");
  st_.reset();
  collection_.reset();
  std::filesystem::remove_all(dir_);
}

// Keys missing from a collection of 2,000 videos and too little room to make them again
// (the other files open in what is left): the videos used to show as none.
TEST_F(StartStopTest, RebuildOnAFullDiskSaysSo) {
  data::testing::SmallDisk disk(8 * 1024 * 1024);
  if (!disk.Problem().empty()) GTEST_SKIP() << "no small disk: " << disk.Problem();
  dir_ = disk.Path() / "tapes";
  std::filesystem::create_directory(dir_);
  Restart();
  RecordPrinterSetup();
  G_OPENFILES(st());
  for (int i = 0; i < 2000; ++i) {
    st().VID.Clear();
    st().VID.TITLE = "A FILM CALLED " + std::to_string(i * 7919 % 2000);
    st().VID.TAPENUM = i / 4;
    st().VID.DESCRIPTION = std::string(200, 'm');
    ASSERT_TRUE(st().VID.Add().ok());
  }
  Restart();
  RecordPrinterSetup();
  std::string drops;
  for (const data::KeyDef& key : st().VID.Def().keys) drops += "DROP INDEX " + key.name + ";";
  SqlWithKeys(dir_ / "VIDEO.DAT", drops + "VACUUM;");
  disk.Fill(256 * 1024);
  ExpectStop("VIDEO", "DISK IS FULL");
  EXPECT_FALSE(st().VID.IsOpen());
  st_.reset();
  collection_.reset();
  std::filesystem::remove_all(dir_);
}

TEST_F(StartTest, KassettBlanksTheScreenOpensTheFilesAndRunsTheMainMenu) {
  screen_->Fill(1, 1, 25, 80, 'x', ui::MakeAttr(14, 1));
  Record(&Catalogue::MAIN, "MAIN", [this](Station& st) {
    EXPECT_TRUE(st.VID.IsOpen());
    EXPECT_TRUE(st.BTN.IsOpen());
    EXPECT_EQ(keys().RowText(3), std::string(80, ' '));
    EXPECT_EQ(keys().AttrAt(3, 40), ui::MakeAttr(7, 0));
    EXPECT_TRUE(static_cast<bool>(st.screen.help_handler));
  });
  KASSETT(st());
  EXPECT_EQ(calls_, (std::vector<std::string>{"PRT_SETUP", "MAIN"}));
}

}  // namespace
}  // namespace app

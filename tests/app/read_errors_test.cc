// A data file with one page overwritten, as a disk that lost a page leaves it: every walk
// meets the damage and stops in the stop box with its error, never taking the damaged
// file for the end of the data (an empty list that offers to add, a listing of its
// heading alone).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/schema.h"
#include "station/catalogue.h"
#include "tests/reports/catalogue_fixture.h"

namespace reports {
namespace {

using testing::CatalogueTest;
using namespace ui;  // key codes

constexpr std::size_t kPage = 4096;

class ReadErrorTest : public CatalogueTest {
 protected:
  // Overwrites with garbage a page of the file such that the file still opens (its
  // header and schema are whole) but `first_read` fails with the damage; leaves the
  // file open shared.
  void DamageAPage(data::DataFile& file, const std::function<data::Status()>& first_read) {
    file.Close();  // the last station out folds the log into the file
    const auto path = dir() / file.Def().disk_name;
    const auto pristine = dir() / "pristine";
    std::filesystem::copy_file(path, pristine, std::filesystem::copy_options::overwrite_existing);
    const std::size_t pages = std::filesystem::file_size(path) / kPage;
    for (std::size_t page = pages; page >= 2; --page) {
      std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
      {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>((page - 1) * kPage));
        const std::string garbage(kPage, '\xA5');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
      }
      if (!file.Share().ok()) continue;
      if (first_read().code == data::kDamaged) return;
      file.Close();
    }
    FAIL() << "no page of " << path << " damages the first read";
  }

  void DamageTheFirstTapes() {
    for (int tape = 1; tape <= 120; ++tape) {
      AddVideo({.alpha = 'A',
                .tape = tape,
                .title = "FILM " + std::to_string(tape),
                .rate = 3,
                .memo = std::string(200, 'm')});
    }
    auto& vid = st().VID;
    DamageAPage(vid, [&] {
      EXPECT_TRUE(vid.Set(vid.TAPETIME_KEY).ok());
      data::Status by_time = vid.Next();
      EXPECT_TRUE(vid.Set(vid.TAPENUM_KEY).ok());
      data::Status by_tape = vid.Next();
      return by_time.ok() ? by_time : by_tape.ok() ? by_tape : by_time;
    });
  }

  // Queues a look at the screen for the stop box and its message, then Enter.
  void ExpectStopBox(const std::string& message, bool* seen) {
    keys().PushAction([this, message, seen] {
      *seen = OnScreen("Press Esc to quit program, Enter to continue") && OnScreen(message);
    });
    Press({kEnter});
  }
};

TEST_F(ReadErrorTest, EveryWalkOfADamagedVideoFileStopsInTheStopBox) {
  DamageTheFirstTapes();
  bool added = false;
  st().call.UPD_VIDEO = [&added](station::Station&) { added = true; };
  struct Case {
    const char* what;
    std::function<void()> keys;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"the list by tape", [] {}, [&] { st().call.BY_TAPE_TIME(st()); }},
      {"the tape listing", [&] { TypeTapeRange("A", "1", "120"); },
       [&] { reports::REP_TAPETIME(st()); }},
      {"the tape labels",
       [&] {
         Press({kEnter});  // sequentially
         TypeTapeRange("A", "1", "120");
       },
       [&] { reports::LAB_TAPETIME(st()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.keys();
    bool seen = false;
    ExpectStopBox("'Error: DATA FILE IS DAMAGED Reading VIDEO'", &seen);
    c.run();
    EXPECT_TRUE(seen) << backend_->Dump();
    EXPECT_EQ(keys().KeysLeft(), 0);
    EXPECT_FALSE(keys().ran_dry()) << "the procedure ended after the stop box";
    EXPECT_FALSE(added) << "no add form on a file that failed to read";
  }
}

TEST_F(ReadErrorTest, ALookupInADamagedCodeTableStopsInTheStopBox) {
  for (int16_t type = 10; type < 200; ++type) {
    AddCode(st().TYP, [type](auto& r) {
      r.TYPENUM = type;
      r.TYPEDESC = "TYPE NUMBER " + std::to_string(type) + std::string(10, '.');
    });
  }
  DamageAPage(st().TYP, [&] {
    st().TYP.TYPENUM = 7;
    return st().TYP.Get(st().TYP.TYPENUM_KEY);
  });
  bool seen = false;
  ExpectStopBox("'Error: DATA FILE IS DAMAGED Reading TYPE'", &seen);
  EXPECT_EQ(forms::FILL_TYPE(st(), 7), std::string(15, ' '));
  EXPECT_TRUE(seen);
  EXPECT_EQ(keys().KeysLeft(), 0);
}

TEST_F(ReadErrorTest, PrinterSequencesOfADamagedFileStopInTheStopBox) {
  auto& prt = st().PRT;
  ASSERT_TRUE(prt.Create().ok());
  ASSERT_TRUE(prt.Share().ok());
  for (int16_t printer = 1; printer <= 60; ++printer) {
    for (const char* code : {"LABEL", "REPORT"}) {
      AddCode(prt, [&](auto& r) {
        r.PRT_NUM = printer;
        r.PRT_CODE = code;
        r.PRT_SEQ = "\x1b" + std::to_string(printer);
      });
    }
  }
  st().KST.PRINTER = 30;
  DamageAPage(prt, [&] {
    prt.PRT_NUM = 30;
    prt.PRT_CODE = "LABEL";
    return prt.Get(data::PrtCodeRecord::PRT_CODE_KEY);
  });
  bool seen = false;
  ExpectStopBox("'Error: DATA FILE IS DAMAGED Reading PRT_CODE'", &seen);
  Press({kEnter});  // the second sequence meets it too
  app::GET_PRT_CODE(st());
  EXPECT_TRUE(seen);
  EXPECT_TRUE(st().GLO.LABEL_SEQ.Blank());
  EXPECT_EQ(keys().KeysLeft(), 0);
}

}  // namespace
}  // namespace reports

// A collection copied from files to a server and back keeps every record, memo and
// record number, and gives no number out again.

#include "data/copy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "keyed_file_fixture.h"

namespace data::testing {
namespace {

class CopyTest : public CollectionTest {
 protected:
  Store store() const override { return Store::kServerSocket; }
};

std::map<RecNo, std::string> Videos(DataFile& vid, const VideoRecord& buffer) {
  std::map<RecNo, std::string> out;
  EXPECT_EQ(vid.SetFile().code, 0);
  while (!vid.Eof() && vid.Next().ok()) {
    out[vid.Pointer()] = std::string(buffer.TITLE.View()) + "|" +
                         std::string(buffer.DESCRIPTION.View()) + "|" + std::to_string(buffer.YEAR);
  }
  return out;
}

TEST_F(CopyTest, FilesToServerAndBackKeepEveryRecordAndNumber) {
  auto source = StationOn(dir_.string());
  std::map<RecNo, std::string> want;
  {
    Files f(*source);
    Open(f.VID);
    Open(f.STA);
    for (int i = 0; i < 30; ++i) {
      f.VID.Clear();
      f.VID.TITLE = "title \x82" + std::to_string(i);
      f.VID.DESCRIPTION = std::string(1 + i, static_cast<char>(0x80 + i));
      f.VID.YEAR = static_cast<int16_t>(1950 + i);
      ASSERT_EQ(f.VID.Add().code, 0);
      if (i % 4 == 0) {
        ASSERT_EQ(f.VID.Delete().code, 0);  // gaps in the numbers
      }
    }
    f.VID.Clear();
    f.VID.TITLE = "last";
    ASSERT_EQ(f.VID.Add().code, 0);
    ASSERT_EQ(f.VID.Delete().code, 0);  // the highest number is given out, then gone
    f.STA.STATUSNUM = 3;
    f.STA.STATUSDESC = "LENT";
    ASSERT_EQ(f.STA.Add().code, 0);
    want = Videos(f.VID, f.VID);
  }
  int64_t told = -1;
  ASSERT_EQ(CopyCollection(*source, *col_,
                           [&](const std::string& file, int64_t done, int64_t total) {
                             if (file == "VIDEO" && done == total) told = done;
                           })
                .code,
            0);
  EXPECT_EQ(told, static_cast<int64_t>(want.size()));

  auto& vid = files_->VID;
  ASSERT_EQ(vid.Share().code, 0) << "keys built and the file whole";
  EXPECT_EQ(Videos(vid, vid), want);
  EXPECT_EQ(vid.Records(), static_cast<int64_t>(want.size()));
  vid.TITLE =
      "TITLE \x90"
      "7";
  ASSERT_EQ(vid.Get(vid.TITLE_KEY).code, 0);
  EXPECT_EQ(vid.YEAR, 1957);
  vid.Clear();
  ASSERT_EQ(vid.Add().code, 0);
  EXPECT_EQ(vid.Pointer(), 32) << "numbers given out at the source are not given again";
  ASSERT_EQ(vid.Delete().code, 0);
  files_->STA.STATUSDESC = "lent";
  ASSERT_EQ(files_->STA.Share().code, 0);
  EXPECT_EQ(files_->STA.Get(files_->STA.STATDES_KEY).code, 0);
  EXPECT_EQ(files_->STA.STATUSNUM, 3);
  files_->STA.Close();
  vid.Close();

  // And back into a new directory; a second copy to a place that has files is refused.
  const std::filesystem::path back = dir_ / "back";
  std::filesystem::create_directories(back);
  auto again = StationOn(back.string());
  ASSERT_EQ(CopyCollection(*col_, *again, nullptr).code, 0);
  Files g(*again);
  ASSERT_EQ(g.VID.Share().code, 0);
  EXPECT_EQ(Videos(g.VID, g.VID), want);
  g.VID.Clear();
  ASSERT_EQ(g.VID.Add().code, 0);
  EXPECT_EQ(g.VID.Pointer(), 33);
  g.VID.Close();
  Status s = CopyCollection(*col_, *again, nullptr);
  EXPECT_EQ(s.code, kFileExists);
  EXPECT_EQ(s.text.rfind("VIDEO: ", 0), 0u) << s.text;
}

TEST_F(CopyTest, TheOwnerCheckAppliesAtBothEnds) {
  auto source = StationOn(dir_.string(), "OTHERS");
  {
    Files f(*source);
    Open(f.STA);
  }
  Status s = CopyCollection(*StationOn(dir_.string()), *col_, nullptr);
  EXPECT_EQ(s.code, kOtherOwner) << s.text;
  EXPECT_NE(s.text.find("STATUS"), std::string::npos) << s.text;
  // The copy is made for the owner of its end, and refused to another.
  ASSERT_EQ(CopyCollection(*source, *Station("OTHERS"), nullptr).code, 0);
  EXPECT_EQ(files_->STA.Share().code, kOtherOwner);
}

TEST(CopyPlaceTest, ServersAreToldFromDirectories) {
  for (const char* server : {"postgresql://host/db", "postgres:///db", "host=x dbname=y"}) {
    EXPECT_TRUE(NamesServer(server)) << server;
  }
  for (const char* dir : {"/srv/tapes", "tapes", "./postgresql"}) {
    EXPECT_FALSE(NamesServer(dir)) << dir;
  }
}

}  // namespace
}  // namespace data::testing

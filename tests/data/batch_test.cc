// Bulk loading: writes grouped into one transaction, with or without the keys set aside.

#include <gtest/gtest.h>

#include <string>

#include "tests/data/keyed_file_fixture.h"

namespace data::testing {
namespace {

class BatchTest : public EngineTest {
 protected:
  void OpenAlone(DataFile& file) {
    ASSERT_EQ(file.Create().code, 0);
    ASSERT_EQ(file.OpenExclusive().code, 0);
  }
  Status AddStatus(int number, const std::string& desc) {
    auto& sta = files_->STA;
    sta.Clear();
    sta.STATUSNUM = static_cast<uint8_t>(number);
    sta.STATUSDESC = desc;
    return sta.Add();
  }
};

TEST_P(BatchTest, NeedsTheFileAlone) {
  Open(files_->STA);
  EXPECT_EQ(files_->STA.BeginBatch().code, kNeedsExclusive);
}

TEST_P(BatchTest, DeferredKeysAreThereAfterTheBatch) {
  auto& vid = files_->VID;
  OpenAlone(vid);
  ASSERT_TRUE(vid.BeginBatch(/*defer_keys=*/true).ok());
  for (const char* title : {"Zorro", "alpha", "Midway", "ALPHA"}) {
    vid.Clear();
    vid.TITLE = title;
    ASSERT_TRUE(vid.Add().ok());
  }
  ASSERT_TRUE(vid.EndBatch().ok());
  vid.Close();
  // A fresh open checks that every key is there as it should be.
  ASSERT_TRUE(vid.Share().ok());
  EXPECT_EQ(vid.Records(VideoRecord::TITLE_KEY), 4);
  vid.Clear();
  vid.TITLE = "midway";
  ASSERT_TRUE(vid.Get(VideoRecord::TITLE_KEY).ok());
  EXPECT_EQ(vid.TITLE.Trimmed(), "Midway");
  ASSERT_TRUE(vid.Set(VideoRecord::TITLE_KEY).ok());
  std::string order;
  while (vid.Next().ok()) order += std::string(vid.TITLE.Trimmed()) + ",";
  EXPECT_EQ(order.substr(order.size() - 13), "Midway,Zorro,");
}

// The count of records follows the writes of a batch as they are made, with the keys
// set aside or not, and stays right once the batch is committed.
TEST_P(BatchTest, CountFollowsTheBatch) {
  auto& vid = files_->VID;
  OpenAlone(vid);
  int64_t expected = 0;
  for (bool defer : {false, true}) {
    SCOPED_TRACE(defer ? "keys set aside" : "keys kept");
    ASSERT_TRUE(vid.BeginBatch(defer).ok());
    for (const char* title : {"one", "two", "three"}) {
      vid.Clear();
      vid.TITLE = title;
      ASSERT_TRUE(vid.Add().ok());
    }
    ASSERT_TRUE(vid.Delete().ok());
    expected += 2;
    EXPECT_EQ(vid.Records(), expected);
    ASSERT_TRUE(vid.EndBatch().ok());
    EXPECT_EQ(vid.Records(), expected);
  }
  vid.Close();
  ASSERT_TRUE(vid.Share().ok());
  EXPECT_EQ(vid.Records(VideoRecord::TITLE_KEY), expected);
}

TEST_P(BatchTest, RepeatedUniqueValueUndoesTheDeferredBatch) {
  OpenAlone(files_->STA);
  ASSERT_TRUE(AddStatus(1, "OK").ok());
  ASSERT_TRUE(files_->STA.BeginBatch(/*defer_keys=*/true).ok());
  ASSERT_TRUE(AddStatus(2, "LENT").ok());
  ASSERT_TRUE(AddStatus(3, "lent").ok());  // found out only when the keys are made
  EXPECT_EQ(files_->STA.EndBatch().code, kDuplicateKey);
  EXPECT_EQ(files_->STA.Records(), 1);
  EXPECT_EQ(AddStatus(4, "WANT").code, 0);  // the file works on, keys and all
  EXPECT_EQ(AddStatus(5, "want").code, kDuplicateKey);
}

TEST_P(BatchTest, FailedWriteUndoesTheBatch) {
  OpenAlone(files_->STA);
  ASSERT_TRUE(files_->STA.BeginBatch().ok());
  ASSERT_TRUE(AddStatus(1, "OK").ok());
  EXPECT_EQ(AddStatus(1, "LENT").code, kDuplicateKey);
  EXPECT_EQ(files_->STA.Records(), 0);
  EXPECT_TRUE(files_->STA.EndBatch().ok());  // the batch has already ended
  EXPECT_TRUE(AddStatus(1, "OK").ok());
  EXPECT_EQ(files_->STA.Records(), 1);
}

TEST_P(BatchTest, CloseUndoesAnOpenBatch) {
  OpenAlone(files_->STA);
  ASSERT_TRUE(files_->STA.BeginBatch(/*defer_keys=*/true).ok());
  ASSERT_TRUE(AddStatus(1, "OK").ok());
  files_->STA.Close();
  ASSERT_TRUE(files_->STA.Share().ok());  // keys back as they were
  EXPECT_EQ(files_->STA.Records(), 0);
}

TAPEDEX_ON_EVERY_STORE(BatchTest);

}  // namespace
}  // namespace data::testing

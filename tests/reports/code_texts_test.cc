// The code texts kept through a print run.

#include "station/code_texts.h"

#include <chrono>
#include <string>
#include <thread>

#include "data/collection.h"
#include "data/files.h"
#include "data/format.h"
#include "tests/reports/catalogue_fixture.h"

namespace reports {
namespace {

using station::CodeTexts;

class CodeTextsTest : public testing::CatalogueTest {};

// Each text is read once; a change another station writes is seen at the next lookup
// after a short while, and so is a code it adds.
TEST_F(CodeTextsTest, KeptUntilAnotherStationWritesTheTable) {
  CodeTexts codes(st());
  EXPECT_EQ(codes.Rate(3), data::Centre("PG", 5));
  EXPECT_EQ(codes.Actor(1), "WAYNE,JOHN");
  EXPECT_EQ(codes.Rate(9), "     ");
  const int64_t reads = st().RAT.reads() + st().ACT.reads();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(codes.Rate(3), data::Centre("PG", 5));
    EXPECT_EQ(codes.Actor(1), "WAYNE,JOHN");
  }
  EXPECT_EQ(st().RAT.reads() + st().ACT.reads(), reads) << "served from memory";

  data::Collection other_station(dir(), "TESTER");
  data::Files other(other_station);
  ASSERT_TRUE(other.RAT.Share().ok());
  other.RAT.RATENUM = 3;
  ASSERT_TRUE(other.RAT.Get(other.RAT.RATENUM_KEY).ok());
  other.RAT.RATEDESC = "R";
  ASSERT_TRUE(other.RAT.Put().ok());
  other.RAT.Clear();
  other.RAT.RATENUM = 9;
  other.RAT.RATEDESC = "NC-17";
  ASSERT_TRUE(other.RAT.Add().ok());

  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(codes.Rate(3), data::Centre("R", 5));
  EXPECT_EQ(codes.Rate(9), "NC-17");
  EXPECT_EQ(codes.Actor(1), "WAYNE,JOHN");
}

}  // namespace
}  // namespace reports

// Dates and times as export text: every stored value comes back, out-of-range ones too.

#include "commands/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/format.h"

namespace commands {
namespace {

TEST(TextTest, DatesAndTimesComeBackExactly) {
  struct Case {
    int32_t value;
    const char* date;  // as DateText writes the value
    const char* time;  // as TimeText writes it
  };
  // A time counts hundredths of a second from 1 at midnight: 109211 is 109210 hundredths, or 18
  // min 12.10 s. Dates run from 4 to 109211, times from 1 to 8640000; 0 is empty text, and other
  // values are written as plain numbers.
  const Case cases[] = {
      {0, "", ""},
      {1, "1", "00:00:00.00"},
      {4, "1801-01-01", "00:00:00.03"},
      {109211, "2099-12-31", "00:18:12.10"},
      {109212, "109212", "00:18:12.11"},
      {8640000, "8640000", "23:59:59.99"},
      {8640001, "8640001", "8640001"},
      {-5, "-5", "-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DateText(c.value), c.date);
    EXPECT_EQ(TimeText(c.value), c.time);
    // Plain numbers must parse too, or values outside the range would be lost on the way back.
    EXPECT_EQ(ParseDateText(c.date), c.value);
    EXPECT_EQ(ParseTimeText(c.time), c.value);
  }
}

TEST(TextTest, TextThatIsNoDateOrTime) {
  // 2100-01-01 would be 109212, one past the last date, which is written only as a number.
  for (const char* bad : {"1999-02-30", "1999-2-3", "99-02-03", "2100-01-01", "x", "1999/02/03"}) {
    EXPECT_EQ(ParseDateText(bad), std::nullopt) << bad;
  }
  // Likewise 24:00:00 would be 8640001, one past the last time.
  for (const char* bad : {"12:75:00", "24:00:00", "1:2:3:4", "1:", ":", "1:30.", "aa:bb"}) {
    EXPECT_EQ(ParseTimeText(bad), std::nullopt) << bad;
  }
  // Shorter forms a person types.
  EXPECT_EQ(ParseTimeText("1:30"), data::TimeValue(1, 30, 0));
  // The digit after the point is tenths, so .5 means 50 hundredths.
  EXPECT_EQ(ParseTimeText("1:30:05.5"), data::TimeValue(1, 30, 5, 50));
}

TEST(TextTest, CountsWithTheirThousandsSeparated) {
  // 999 and 1000 straddle the first comma.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(Grouped(n), text);
  EXPECT_EQ(Counted(1, "video"), "1 video");
  EXPECT_EQ(Counted(1234, "new code"), "1,234 new codes");
}

}  // namespace
}  // namespace commands

/*
 * Pins down how days, clock times, numbers and text turn into fixed-width text and back. The first
 * tests fix the number encodings that the Picture tables then use as input and expected values.
 * Format and Parse are each checked against a table, and a round trip then ties the two together.
 * The tests share no state and can run in any order.
 */
#include "data/format.h"

#include <gtest/gtest.h>

#include <string>

namespace data {
namespace {

// Day 4 is the first date, so smaller values are free to mean no date. The 299 years from 1801 to
// 2099 hold 299 * 365 + 73 leap days = 109208 days, which puts the last one at 109211.
TEST(DayNumber, EndsOfTheRangeAndLeapYears) {
  EXPECT_EQ(DayNumber(1801, 1, 1), 4);
  EXPECT_EQ(DayNumber(2099, 12, 31), 109211);
  EXPECT_EQ(DayNumber(1900, 2, 29), std::nullopt);  // 1900 is no leap year
  EXPECT_TRUE(DayNumber(2000, 2, 29).has_value());  // 2000 is
  EXPECT_EQ(*DayNumber(1900, 3, 1) - *DayNumber(1900, 2, 28), 1);
  EXPECT_EQ(DayNumber(95, 6, 15), DayNumber(1995, 6, 15));  // two-digit years are 19xx
  EXPECT_EQ(DayNumber(1800, 12, 31), std::nullopt);
  EXPECT_EQ(DayNumber(2100, 1, 1), std::nullopt);
  EXPECT_EQ(DayNumber(1990, 13, 1), std::nullopt);
  EXPECT_EQ(DayNumber(1990, 4, 31), std::nullopt);
  EXPECT_EQ(DayNumber(1990, 4, 0), std::nullopt);
}

TEST(DayNumber, RoundTripsEveryValidDay) {
  // Walks the whole range, so a slip at any month end or leap day shows. The ASSERTs stop at the
  // first bad day instead of reporting thousands, and keep an empty date from being dereferenced.
  for (int32_t day = kFirstDay; day <= kLastDay; ++day) {
    const auto date = DateOfDay(day);
    ASSERT_TRUE(date.has_value()) << day;
    ASSERT_EQ(DayNumber(date->year, date->month, date->day), day);
  }
  EXPECT_EQ(DateOfDay(3), std::nullopt);
  EXPECT_EQ(DateOfDay(109212), std::nullopt);
}

// A time is the hundredths of a second since midnight plus 1, which leaves 0 for no time: 1:30:00
// is 5400 seconds, so 540000 + 1.
TEST(TimeValue, Encoding) {
  EXPECT_EQ(TimeValue(0, 0, 0), 1);
  EXPECT_EQ(TimeValue(1, 30, 0), 540001);
  EXPECT_EQ(TimeValue(23, 59, 59, 99), kLastTime);
  EXPECT_EQ(TimeValue(24, 0, 0), std::nullopt);
  EXPECT_EQ(TimeValue(1, 60, 0), std::nullopt);
  EXPECT_EQ(ClockOfTime(540001), (ClockTime{1, 30, 0, 0}));
  EXPECT_EQ(ClockOfTime(kLastTime), (ClockTime{23, 59, 59, 99}));
  EXPECT_EQ(ClockOfTime(0), std::nullopt);
  EXPECT_EQ(ClockOfTime(kLastTime + 1), std::nullopt);
}

// These read the real clock, so only the range can be checked, not a value.
TEST(Clock, TodayAndNowAreValid) {
  EXPECT_TRUE(IsValidDay(Today()));
  EXPECT_TRUE(IsValidTime(TimeNow()));
}

struct FormatCase {
  Picture picture;
  int64_t value;
  std::string shown;
};

// Days and times out of range show as blanks between their separators, and numbers too wide for
// the picture as a row of '#'. Midnight shows as 24:00:00: value 100 is still 99 hundredths after
// it, while 101 is one full second and shows 0:00:01. A comma takes up a column, so 99999 fills
// the six of Separated and 100000 no longer fits.
TEST(Picture, Format) {
  const FormatCase cases[] = {
      {Picture::ShortDate(), 4, " 1/01/01"},
      {Picture::LongDate(), 4, " 1/01/1801"},
      {Picture::ShortDate(), 109211, "12/31/99"},
      {Picture::LongDate(), 109211, "12/31/2099"},
      {Picture::ShortDate(), *DayNumber(2000, 2, 29), " 2/29/00"},
      {Picture::ShortDate(), 0, "  /  /  "},
      {Picture::LongDate(), 0, "  /  /    "},
      {Picture::ShortDate(), 3, "  /  /  "},
      {Picture::LongDate(), 109212, "  /  /    "},
      {Picture::ShortDate(), -5, "  /  /  "},
      {Picture::Time(), 1, "24:00:00"},
      {Picture::Time(), 100, "24:00:00"},  // hundredths alone do not show
      {Picture::Time(), 101, " 0:00:01"},
      {Picture::Time(), 540001, " 1:30:00"},
      {Picture::Time(), *TimeValue(0, 5, 0), " 0:05:00"},
      {Picture::Time(), *TimeValue(13, 7, 9, 50), "13:07:09"},
      {Picture::Time(), kLastTime, "23:59:59"},
      {Picture::Time(), 0, "  :  :  "},
      {Picture::Time(), kLastTime + 1, "  :  :  "},
      {Picture::Number(6), 0, "     0"},
      {Picture::Number(6), 42, "    42"},
      {Picture::Number(6), 999999, "999999"},
      {Picture::Number(6), 1000000, "######"},
      {Picture::Number(5), -12, "  -12"},
      {Picture::Number(3), -120, "###"},
      {Picture::Number(1), 3, "3"},
      {Picture::ZeroFilled(6), 42, "000042"},
      {Picture::ZeroFilled(6), 0, "000000"},
      {Picture::ZeroFilled(4), 12345, "####"},
      {Picture::ZeroFilled(4), -7, "-007"},
      {Picture::Separated(), 0, "     0"},
      {Picture::Separated(), 999, "   999"},
      {Picture::Separated(), 1000, " 1,000"},
      {Picture::Separated(), 99999, "99,999"},
      {Picture::Separated(), 100000, "######"},
      {Picture::Separated(), -1234, "-1,234"},
      {Picture::SignedSeparated(), 12, "     12"},
      {Picture::SignedSeparated(), -12, "-    12"},
      {Picture::SignedSeparated(), -32768, "-32,768"},
      {Picture::SignedSeparated(), 123456, "#######"},
      {Picture::SignedSeparated(), -12345, "-12,345"},
  };
  for (const FormatCase& c : cases) {
    const std::string shown = c.picture.Format(c.value);
    EXPECT_EQ(shown, c.shown) << "value " << c.value;
    // Holds for the blank and '#' results too: whatever the value, the text fills the picture's
    // width exactly.
    EXPECT_EQ(static_cast<int>(shown.size()), c.picture.width());
  }
}

// Text is padded on the right or cut to the width. A number given to a text picture shows as
// blanks.
TEST(Picture, FormatText) {
  EXPECT_EQ(Picture::Text(5).FormatText("PG"), "PG   ");
  EXPECT_EQ(Picture::Text(2).FormatText("PG-13"), "PG");
  EXPECT_EQ(Picture::Text(3).Format(7), "   ");
}

struct ParseCase {
  Picture picture;
  std::string typed;
  // No value means the text is refused; 0 means it was blank, which is accepted as no date, no
  // time or the number zero.
  std::optional<int64_t> value;
};

// Separators may be left out: 060595 splits into 6, 5 and 95. Missing parts of a time count as
// zero, so "1" is one o'clock, 360001, but a date needs all three parts. Numbers must fit the
// picture's width: -120 takes four columns and is refused by Number(3). Commas are optional in
// Separated, so "1000" reads as 1000, but a misplaced one as in ",5" is refused.
TEST(Picture, Parse) {
  const ParseCase cases[] = {
      {Picture::ShortDate(), " 1/01/01", *DayNumber(1901, 1, 1)},  // two digits: 19yy
      {Picture::ShortDate(), " 1/01/1801", 4},
      {Picture::LongDate(), " 1/01/1801", 4},
      {Picture::LongDate(), "12/31/2099", 109211},
      {Picture::ShortDate(), "12/31/99", *DayNumber(1999, 12, 31)},
      {Picture::ShortDate(), " 2/29/2000", *DayNumber(2000, 2, 29)},
      {Picture::ShortDate(), "6/5/95", *DayNumber(1995, 6, 5)},
      {Picture::ShortDate(), "060595", *DayNumber(1995, 6, 5)},
      {Picture::LongDate(), "06051995", *DayNumber(1995, 6, 5)},
      {Picture::ShortDate(), "  /  /  ", 0},
      {Picture::ShortDate(), "", 0},
      {Picture::ShortDate(), " 2/29/00", std::nullopt},  // 1900
      {Picture::ShortDate(), "13/01/90", std::nullopt},
      {Picture::ShortDate(), " 1/  /90", std::nullopt},
      {Picture::ShortDate(), " 1/15", std::nullopt},
      {Picture::ShortDate(), "1/x/90", std::nullopt},
      {Picture::LongDate(), " 1/01/2100", std::nullopt},
      {Picture::ShortDate(), "0105", std::nullopt},
      {Picture::Time(), " 1:30:00", 540001},
      {Picture::Time(), "1:30", 540001},  // typed from the left
      {Picture::Time(), "1:30:  ", 540001},
      {Picture::Time(), "1", 360001},
      {Picture::Time(), "013000", 540001},
      {Picture::Time(), "0130", 540001},
      {Picture::Time(), "24:00:00", 1},
      {Picture::Time(), " 0:00:00", 1},
      {Picture::Time(), "23:59:59", *TimeValue(23, 59, 59)},
      {Picture::Time(), "  :  :  ", 0},
      {Picture::Time(), "", 0},
      {Picture::Time(), "24:00:01", std::nullopt},
      {Picture::Time(), "25:00:00", std::nullopt},
      {Picture::Time(), " 1:60:00", std::nullopt},
      {Picture::Time(), " 1:30:00:00", std::nullopt},
      {Picture::Time(), " 1:3a:00", std::nullopt},
      {Picture::Time(), "1234567", std::nullopt},
      {Picture::Number(6), "    42", 42},
      {Picture::Number(6), "42    ", 42},
      {Picture::Number(6), "      ", 0},
      {Picture::Number(6), "999999", 999999},
      {Picture::Number(5), "  -12", -12},
      {Picture::Number(3), "-120", std::nullopt},
      {Picture::Number(6), "1 2", std::nullopt},
      {Picture::Number(6), "1,234", std::nullopt},
      {Picture::Number(6), "-", std::nullopt},
      {Picture::Number(6), "12a", std::nullopt},
      {Picture::ZeroFilled(6), "000042", 42},
      {Picture::ZeroFilled(3), "1000", std::nullopt},
      {Picture::Separated(), " 1,000", 1000},
      {Picture::Separated(), "1000", 1000},
      {Picture::Separated(), "123456", std::nullopt},
      {Picture::Separated(), ",5", std::nullopt},
      {Picture::SignedSeparated(), "-    12", -12},
      {Picture::SignedSeparated(), "-12,345", -12345},
      {Picture::Text(5), "PG", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(c.picture.Parse(c.typed), c.value) << '"' << c.typed << '"';
  }
}

TEST(Picture, ParseReadsBackWhatFormatShows) {
  const Picture pictures[] = {
      Picture::ShortDate(),   Picture::LongDate(),  Picture::Time(),           Picture::Number(6),
      Picture::ZeroFilled(6), Picture::Separated(), Picture::SignedSeparated()};
  // For the short date only 0 and 36525, a day in December 1900, get past the skips below; the
  // others fall outside the 1900s.
  const int64_t values[] = {0, 4, 1000, 36525, 99999, 109211};
  for (const Picture& p : pictures) {
    for (int64_t v : values) {
      // A short date shows two digits of the year, so it reads back into the 1900s only.
      if (p.kind() == Picture::Kind::kShortDate && v > *DayNumber(1999, 12, 31)) continue;
      if (p.kind() == Picture::Kind::kShortDate && v > 0 && v < *DayNumber(1900, 1, 1)) continue;
      // Drops 109211 for both comma pictures: SignedSeparated keeps its first column for the sign,
      // so six digits do not fit there either.
      if (p.Format(v).find('#') != std::string::npos) continue;  // too wide to show
      int64_t expected = v;
      // The shown time has no hundredths, so they are cut off: 1000 gives 999 / 100 * 100 + 1 =
      // 901. Zero needs its own branch, as the formula would turn it into 1, which is midnight
      // rather than no time.
      if (p.IsTime()) expected = v == 0 ? 0 : (v - 1) / 100 * 100 + 1;  // whole seconds
      EXPECT_EQ(p.Parse(p.Format(v)), expected) << p.Format(v);
    }
  }
}

// AB in a width of 5 leaves three blanks, two before and one after. Text that is too long keeps
// its left part.
TEST(Centre, OddSpareBlankGoesBefore) {
  struct Case {
    std::string text;
    int width;
    std::string out;
  };
  for (const Case& c : {Case{"AB", 5, "  AB "}, Case{"  AB  ", 6, "  AB  "}, Case{"ABC", 4, " ABC"},
                        Case{"ABCDEF", 4, "ABCD"}, Case{"", 3, "   "}, Case{"X", 1, "X"}}) {
    EXPECT_EQ(Centre(c.text, c.width), c.out) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace data

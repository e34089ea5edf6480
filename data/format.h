#pragma once
// Dates, times and the display formats ("pictures") that screens and reports show
// fields through, both ways: value to text and typed text back to value.
//
// A date is a day number: days since 28 December 1800, so 1 January 1801 is 4; valid
// 4 (1 Jan 1801) to 109211 (31 Dec 2099), Gregorian. A time is hundredths of a second
// since midnight plus 1; valid 1 to 8640000. A running length uses the time encoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace data {

inline constexpr int32_t kFirstDay = 4;        // 1 January 1801
inline constexpr int32_t kLastDay = 109211;    // 31 December 2099
inline constexpr int32_t kFirstTime = 1;       // 00:00:00.00
inline constexpr int32_t kLastTime = 8640000;  // 23:59:59.99

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const CalendarDate&) const = default;
};

struct ClockTime {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
  bool operator==(const ClockTime&) const = default;
};

bool IsValidDay(int32_t day_number);
bool IsValidTime(int32_t time);

// The day number of a calendar date; a year below 100 means 1900 plus it. nullopt when
// the date does not exist or lies outside 1801..2099.
std::optional<int32_t> DayNumber(int year, int month, int day);
// The calendar date of a day number; nullopt outside the valid range.
std::optional<CalendarDate> DateOfDay(int32_t day_number);

// The time value of a clock time; nullopt when a part is out of range.
std::optional<int32_t> TimeValue(int hours, int minutes, int seconds, int hundredths = 0);
// The clock time of a time value; nullopt outside the valid range.
std::optional<ClockTime> ClockOfTime(int32_t time);

// Today's local date from the system clock, as a day number.
int32_t Today();
// The local time of day from the system clock, in the time encoding.
int32_t TimeNow();

// `text` centred in `width` positions: outer blanks removed, and where the spare
// blanks are odd the extra one goes before the text. A text longer than `width` is
// cut on the right.
std::string Centre(std::string_view text, int width);

// One display format.
class Picture {
 public:
  enum class Kind {
    kShortDate,        // mm/dd/yy, 8
    kLongDate,         // mm/dd/yyyy, 10
    kTime,             // hh:mm:ss, 8
    kNumber,           // n positions, leading blanks
    kZeroFilled,       // n digits, leading zeros
    kSeparated,        // 6: up to five digits, "," before the last three
    kSignedSeparated,  // 7: the same with a sign position in front
    kText,             // n characters as stored
  };

  static Picture ShortDate() { return Picture(Kind::kShortDate, 8); }
  static Picture LongDate() { return Picture(Kind::kLongDate, 10); }
  static Picture Time() { return Picture(Kind::kTime, 8); }
  static Picture Number(int width) { return Picture(Kind::kNumber, width); }
  static Picture ZeroFilled(int width) { return Picture(Kind::kZeroFilled, width); }
  static Picture Separated() { return Picture(Kind::kSeparated, 6); }
  static Picture SignedSeparated() { return Picture(Kind::kSignedSeparated, 7); }
  static Picture Text(int width) { return Picture(Kind::kText, width); }

  Kind kind() const { return kind_; }
  int width() const { return width_; }
  bool IsText() const { return kind_ == Kind::kText; }
  bool IsDate() const { return kind_ == Kind::kShortDate || kind_ == Kind::kLongDate; }
  bool IsTime() const { return kind_ == Kind::kTime; }

  // The value shown through the picture: exactly width() CP437 bytes. A date or time
  // outside its valid range shows only its separators. A number too wide for the
  // picture shows as width() '#' characters rather than a wrong number. For kText the
  // value is ignored (use FormatText).
  std::string Format(int64_t value) const;
  // Text through a kText picture (or any picture): cut or blank-padded to width().
  std::string FormatText(std::string_view text) const;

  // The value of text typed through the picture, nullopt when it is not one. Blank
  // input is 0 for every numeric kind (an empty date or time). Dates: "m/d/y" with the
  // parts as typed (blanks ignored, a year below 100 is 19yy), or only digits taken as
  // mmddyy[yy]. Times are typed from the left: "1:30" is 1:30:00, "24:00:00" is
  // midnight, only digits are taken in pairs as hhmmss. Numbers: blanks ignored, an
  // optional "-" sign, "," allowed in the separated kinds, at most as many digits as
  // the picture shows. For kText this always fails (the text is the value).
  std::optional<int64_t> Parse(std::string_view typed) const;

  bool operator==(const Picture&) const = default;

 private:
  Picture(Kind kind, int width) : kind_(kind), width_(width) {}
  Kind kind_;
  int width_;
};

}  // namespace data

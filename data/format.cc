#include "data/format.h"

#include <sys/time.h>

#include <ctime>
#include <vector>

namespace data {
namespace {

// Days from 1 January 1970 to a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr int64_t kEpoch = DaysFromCivil(1800, 12, 28);  // day number 0
static_assert(DaysFromCivil(1801, 1, 1) - kEpoch == kFirstDay);
static_assert(DaysFromCivil(2099, 12, 31) - kEpoch == kLastDay);

CalendarDate CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Two digits, the first shown as a blank when it is a zero and `blank_zero` is set.
void PutTwo(int v, bool blank_zero, std::string* out) {
  out->push_back(blank_zero && v < 10 ? ' ' : static_cast<char>('0' + v / 10));
  out->push_back(static_cast<char>('0' + v % 10));
}

std::string FormatDate(int64_t value, bool long_year) {
  if (value < kFirstDay || value > kLastDay) return long_year ? "  /  /    " : "  /  /  ";
  const CalendarDate date = CivilFromDays(value + kEpoch);
  std::string out;
  PutTwo(date.month, true, &out);
  out.push_back('/');
  PutTwo(date.day, false, &out);
  out.push_back('/');
  if (long_year) PutTwo(date.year / 100, false, &out);
  PutTwo(date.year % 100, false, &out);
  return out;
}

std::string FormatTime(int64_t value) {
  if (value < kFirstTime || value > kLastTime) return "  :  :  ";
  const auto clock = ClockOfTime(static_cast<int32_t>(value));
  int hours = clock->hours;
  // Midnight, and a zero length, read as the end of the day.
  if (hours == 0 && clock->minutes == 0 && clock->seconds == 0) hours = 24;
  std::string out;
  PutTwo(hours, true, &out);
  out.push_back(':');
  PutTwo(clock->minutes, false, &out);
  out.push_back(':');
  PutTwo(clock->seconds, false, &out);
  return out;
}

std::string Digits(uint64_t magnitude) { return std::to_string(magnitude); }

std::string WithSeparator(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string RightAlign(const std::string& s, int width) {
  if (static_cast<int>(s.size()) > width) return std::string(width, '#');
  return std::string(width - s.size(), ' ') + s;
}

std::string FormatNumber(Picture::Kind kind, int width, int64_t value) {
  const bool negative = value < 0;
  const uint64_t magnitude =
      negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  std::string digits = Digits(magnitude);
  switch (kind) {
    case Picture::Kind::kZeroFilled: {
      const int room = width - (negative ? 1 : 0);
      if (static_cast<int>(digits.size()) > room) return std::string(width, '#');
      return (negative ? "-" : "") + std::string(room - digits.size(), '0') + digits;
    }
    case Picture::Kind::kSeparated:
      if (digits.size() > 5) return std::string(width, '#');
      return RightAlign((negative ? "-" : "") + WithSeparator(digits), width);
    case Picture::Kind::kSignedSeparated:
      if (digits.size() > 5) return std::string(width, '#');
      return (negative ? "-" : " ") + RightAlign(WithSeparator(digits), width - 1);
    default:
      return RightAlign((negative ? "-" : "") + digits, width);
  }
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int ToInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Splits at `sep`, trimming blanks around each part.
std::vector<std::string_view> SplitParts(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    parts.push_back(TrimBlanks(s.substr(start, at == std::string_view::npos ? at : at - start)));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Nothing but blanks and separators: the field was left empty.
bool EmptyEntry(std::string_view s, char sep) {
  for (char c : s) {
    if (c != ' ' && c != sep) return false;
  }
  return true;
}

std::optional<int64_t> ParseDate(std::string_view typed) {
  if (EmptyEntry(typed, '/')) return 0;
  std::string_view month, day, year;
  const std::string_view trimmed = TrimBlanks(typed);
  if (trimmed.find('/') == std::string_view::npos) {
    if (!AllDigits(trimmed) || (trimmed.size() != 6 && trimmed.size() != 8)) return std::nullopt;
    month = trimmed.substr(0, 2), day = trimmed.substr(2, 2), year = trimmed.substr(4);
  } else {
    const auto parts = SplitParts(trimmed, '/');
    if (parts.size() != 3) return std::nullopt;
    month = parts[0], day = parts[1], year = parts[2];
  }
  if (!AllDigits(month) || !AllDigits(day) || !AllDigits(year)) return std::nullopt;
  if (month.size() > 2 || day.size() > 2 || year.size() > 4) return std::nullopt;
  const auto number = DayNumber(ToInt(year), ToInt(month), ToInt(day));
  if (!number) return std::nullopt;
  return *number;
}

std::optional<int64_t> ParseTime(std::string_view typed) {
  if (EmptyEntry(typed, ':')) return 0;
  const std::string_view trimmed = TrimBlanks(typed);
  std::vector<std::string_view> parts;
  if (trimmed.find(':') == std::string_view::npos) {
    if (!AllDigits(trimmed) || trimmed.size() > 6) return std::nullopt;
    for (size_t i = 0; i < trimmed.size(); i += 2) parts.push_back(trimmed.substr(i, 2));
  } else {
    parts = SplitParts(trimmed, ':');
    if (parts.size() > 3) return std::nullopt;
  }
  int values[3] = {0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;  // a part not typed yet is 0
    if (!AllDigits(parts[i]) || parts[i].size() > 2) return std::nullopt;
    values[i] = ToInt(parts[i]);
  }
  if (values[0] == 24 && values[1] == 0 && values[2] == 0) values[0] = 0;
  const auto time = TimeValue(values[0], values[1], values[2]);
  if (!time) return std::nullopt;
  return *time;
}

std::optional<int64_t> ParseNumber(Picture::Kind kind, int width, std::string_view typed) {
  std::string_view s = TrimBlanks(typed);
  if (s.empty()) return 0;
  const bool negative = s.front() == '-';
  if (negative) s = TrimBlanks(s.substr(1));
  const bool separators =
      kind == Picture::Kind::kSeparated || kind == Picture::Kind::kSignedSeparated;
  int digits = 0;
  int64_t value = 0;
  for (char c : s) {
    if (c == ',' && separators && digits > 0) continue;
    if (c < '0' || c > '9') return std::nullopt;
    if (++digits > 18) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (digits == 0) return std::nullopt;
  int max_digits = width;
  if (separators) max_digits = 5;
  if (kind == Picture::Kind::kNumber && negative) max_digits = width - 1;
  if (digits > max_digits) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

bool IsValidDay(int32_t day_number) { return day_number >= kFirstDay && day_number <= kLastDay; }
bool IsValidTime(int32_t time) { return time >= kFirstTime && time <= kLastTime; }

std::optional<int32_t> DayNumber(int year, int month, int day) {
  if (year >= 0 && year < 100) year += 1900;
  if (year < 1801 || year > 2099 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  return static_cast<int32_t>(DaysFromCivil(year, month, day) - kEpoch);
}

std::optional<CalendarDate> DateOfDay(int32_t day_number) {
  if (!IsValidDay(day_number)) return std::nullopt;
  return CivilFromDays(day_number + kEpoch);
}

std::optional<int32_t> TimeValue(int hours, int minutes, int seconds, int hundredths) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
      hundredths < 0 || hundredths > 99) {
    return std::nullopt;
  }
  return hours * 360000 + minutes * 6000 + seconds * 100 + hundredths + 1;
}

std::optional<ClockTime> ClockOfTime(int32_t time) {
  if (!IsValidTime(time)) return std::nullopt;
  const int32_t t = time - 1;
  return ClockTime{t / 360000, t / 6000 % 60, t / 100 % 60, t % 100};
}

int32_t Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const auto day = DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return day.value_or(0);
}

int32_t TimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  const std::time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  return TimeValue(local.tm_hour, local.tm_min, seconds, static_cast<int>(tv.tv_usec / 10000))
      .value_or(0);
}

std::string Centre(std::string_view text, int width) {
  if (width <= 0) return {};
  text = TrimBlanks(text);
  if (static_cast<int>(text.size()) > width) text = text.substr(0, width);
  const int spare = width - static_cast<int>(text.size());
  const int before = (spare + 1) / 2;
  return std::string(before, ' ') + std::string(text) + std::string(spare - before, ' ');
}

std::string Picture::Format(int64_t value) const {
  switch (kind_) {
    case Kind::kShortDate:
      return FormatDate(value, false);
    case Kind::kLongDate:
      return FormatDate(value, true);
    case Kind::kTime:
      return FormatTime(value);
    case Kind::kText:
      return std::string(width_, ' ');
    default:
      return FormatNumber(kind_, width_, value);
  }
}

std::string Picture::FormatText(std::string_view text) const {
  std::string out(text.substr(0, std::min<size_t>(text.size(), width_)));
  out.resize(width_, ' ');
  return out;
}

std::optional<int64_t> Picture::Parse(std::string_view typed) const {
  switch (kind_) {
    case Kind::kShortDate:
    case Kind::kLongDate:
      return ParseDate(typed);
    case Kind::kTime:
      return ParseTime(typed);
    case Kind::kText:
      return std::nullopt;
    default:
      return ParseNumber(kind_, width_, typed);
  }
}

}  // namespace data

/*
 * Converts text between the outside encodings and code page 437, and field values to and from
 * their written form. ToCp437 brings text in and AppendUtf8Of takes it out. The date and time
 * parsers accept what DateText and AppendTimeText write, including the bare number used for a
 * value outside the calendar or clock. Nothing is shared between calls but a constant table built
 * on first use.
 */
#include "commands/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "data/cp437.h"
#include "data/format.h"

namespace commands {

std::optional<Encoding> EncodingNamed(std::string_view name) {
  std::string n;
  // tolower is undefined for a negative char, hence the cast to unsigned first.
  for (char c : name) n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (n == "utf-8" || n == "utf8") return Encoding::kUtf8;
  if (n == "cp437" || n == "ibm437") return Encoding::kCp437;
  if (n == "latin1" || n == "latin-1" || n == "iso-8859-1") return Encoding::kLatin1;
  return std::nullopt;
}

namespace {

std::string CodePointName(uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", cp);
  return buf;
}

}  // namespace

// On failure *out may hold the part converted so far, so the result counts only when true is
// returned.
bool ToCp437(std::string_view text, Encoding encoding, std::string* out, std::string* problem) {
  out->clear();
  // A raw NUL is no character of a record (code page 437's 0 is written as U+2400).
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    *problem =
        "a NUL byte at byte " + std::to_string(nul + 1) + " (the character 0 is written as U+2400)";
    return false;
  }
  if (encoding == Encoding::kCp437) {
    out->assign(text);
    return true;
  }
  // Counts characters while i counts bytes: in UTF-8 "éa☃" the snowman starts at i = 3 and is
  // reported as character 3.
  std::size_t position = 0;
  for (std::size_t i = 0; i < text.size();) {
    ++position;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out->push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    // A Latin-1 byte is its own code point, so only UTF-8 has to be decoded.
    uint32_t cp = byte;
    int len = 1;
    if (encoding == Encoding::kUtf8) {
      len = data::DecodeUtf8(text.substr(i), &cp);
      if (len <= 0) {
        *problem = "malformed UTF-8 at character " + std::to_string(position) +
                   " (is the file in another encoding? see --encoding)";
        return false;
      }
    }
    const int b = data::UnicodeToCp437(cp);
    if (b < 0) {
      std::string shown;
      // The message is UTF-8, so a raw Latin-1 byte is not quoted in it; the U+ name stands alone.
      if (encoding == Encoding::kUtf8) {
        shown = "'" + std::string(text.substr(i, len)) + "' ";
      }
      *problem = "the character " + shown + "(" + CodePointName(cp) + ") at character " +
                 std::to_string(position) + " has no place in the collection's code page 437";
      return false;
    }
    out->push_back(static_cast<char>(b));
    i += static_cast<std::size_t>(len);
  }
  return true;
}

void AppendUtf8Of(std::string_view cp437, std::string* out) {
  struct Entry {
    uint8_t len;
    char bytes[3];
  };
  // Three bytes are enough for an entry because the code points of code page 437 lie below U+2700.
  // std::copy does not check this, so a mapping beyond U+FFFF would overrun the array.
  static const auto table = [] {
    std::array<Entry, 256> t{};
    for (int b = 0; b < 256; ++b) {
      std::string s;
      data::AppendUtf8(data::Cp437ToUnicode(static_cast<uint8_t>(b)), &s);
      t[b].len = static_cast<uint8_t>(s.size());
      std::copy(s.begin(), s.end(), t[b].bytes);
    }
    return t;
  }();
  for (char c : cp437) {
    const Entry& e = table[static_cast<uint8_t>(c)];
    if (e.len == 1) {
      out->push_back(e.bytes[0]);
    } else {
      out->append(e.bytes, e.len);
    }
  }
}

std::size_t Utf8Length(std::string_view utf8) {
  // Counts the bytes that are not continuation bytes (10xxxxxx): "é" is C3 A9 and counts once. The
  // text is not validated.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  // from_chars takes a minus sign but no plus, so the plus is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up: "12a" stops at the a and is refused, as is a number too large
  // for 64 bits.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Works from the right, so earlier positions stay valid: 1234567 becomes 1234,567 at 4, then
  // 1,234,567 at 1. Stopping at 0 keeps "123" from getting a leading comma.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  }
  return n < 0 ? "-" + digits : digits;
}

std::string Counted(int64_t n, std::string_view noun) {
  return Grouped(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string DateText(int32_t day) {
  if (day == 0) return {};
  const auto date = data::DateOfDay(day);
  if (!date) return std::to_string(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date->year, date->month, date->day);
  return buf;
}

std::string TimeText(int32_t time) {
  std::string s;
  AppendTimeText(time, &s);
  return s;
}

void AppendTimeText(int32_t time, std::string* out) {
  if (time == 0) return;
  if (!data::IsValidTime(time)) {
    *out += std::to_string(time);
    return;
  }
  // The stored value is one more than the hundredths, since 0 means no time: 1 is midnight, and
  // 4500001 gives 4500000, which is 12:30:00.00.
  int32_t h = time - 1;  // hundredths since midnight
  const int parts[4] = {h / 360000, h / 6000 % 60, h / 100 % 60, h % 100};
  // Each pair of digits starts at i * 3, so the loop steps over the separators. There is no
  // closing NUL; the append goes by size.
  char buf[11] = {0, 0, ':', 0, 0, ':', 0, 0, '.', 0, 0};
  for (int i = 0; i < 4; ++i) {
    buf[i * 3] = static_cast<char>('0' + parts[i] / 10);
    buf[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
  }
  out->append(buf, sizeof buf);
}

namespace {

// Digits only, 1 to `max` of them.
std::optional<int> Part(std::string_view s, std::size_t min, std::size_t max) {
  // The length limit also keeps v from overflowing, as callers ask for four digits at most.
  if (s.size() < min || s.size() > max) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// A lone "-" leaves all_of an empty range, which passes, so it is excluded at the end. A leading
// plus does not count as plain.
bool PlainNumber(std::string_view s) {
  return !s.empty() && std::all_of(s.begin() + (s[0] == '-' ? 1 : 0), s.end(), [](char c) {
    return c >= '0' && c <= '9';
  }) && s != "-";
}

std::optional<int32_t> Int32(std::string_view s) {
  const auto v = ParseInteger(s);
  // Refuses instead of wrapping: 2147483648 gives nullopt.
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

}  // namespace

std::optional<int32_t> ParseDateText(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return 0;
  // Tested before the calendar form, so "20240115" is the raw day value 20240115 and not a date in
  // January.
  if (PlainNumber(text)) return Int32(text);
  // The exact length makes the fixed positions below valid. Only digits and widths are checked
  // here; 2024-02-30 gets as far as DayNumber.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = Part(text.substr(0, 4), 4, 4), m = Part(text.substr(5, 2), 2, 2),
             d = Part(text.substr(8, 2), 2, 2);
  if (!y || !m || !d || *y < 100) return std::nullopt;
  return data::DayNumber(*y, *m, *d);
}

std::optional<int32_t> ParseTimeText(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return 0;
  if (PlainNumber(text)) return Int32(text);
  int hundredths = 0;
  if (const auto dot = text.find('.'); dot != std::string_view::npos) {
    const auto h = Part(text.substr(dot + 1), 1, 2);
    if (!h) return std::nullopt;
    // A single digit means tenths: ".5" is 50 hundredths, while ".05" is 5.
    hundredths = text.size() - dot - 1 == 1 ? *h * 10 : *h;
    text = text.substr(0, dot);
  }
  int parts[3] = {0, 0, 0};
  int n = 0;
  for (;;) {
    const auto colon = text.find(':');
    const auto p = Part(text.substr(0, colon), 1, 2);
    // Testing n before the store stops a fourth part from being written past the end of parts.
    if (!p || n == 3) return std::nullopt;
    parts[n++] = *p;
    if (colon == std::string_view::npos) break;
    text = text.substr(colon + 1);
  }
  // Hours alone are not a time: "12.5" has one part and is refused. "9:05" passes with its seconds
  // left at 0.
  if (n < 2) return std::nullopt;
  return data::TimeValue(parts[0], parts[1], parts[2], hundredths);
}

}  // namespace commands

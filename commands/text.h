#pragma once
// Text at the edges of the commands: the character sets that files come in, turned into
// the code page 437 bytes that the records hold, and the values of the fields as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace commands {

enum class Encoding { kUtf8, kCp437, kLatin1 };

// "utf-8" (or "utf8"), "cp437", "latin1" (or "iso-8859-1"), without regard to case.
std::optional<Encoding> EncodingNamed(std::string_view name);

// Turns text of `encoding` into code page 437. On a character that code page 437 has
// no place for, or malformed UTF-8, returns false with *problem saying which and where
// (its place in the text, from 1).
bool ToCp437(std::string_view text, Encoding encoding, std::string* out, std::string* problem);

// Appends code page 437 text as UTF-8 (the mapping of data/cp437.h), table driven.
void AppendUtf8Of(std::string_view cp437, std::string* out);

// The number of characters of UTF-8 text.
std::size_t Utf8Length(std::string_view utf8);

// Blanks and tabs off both ends.
std::string_view Trim(std::string_view s);
// Blanks off the right end.
std::string_view TrimRight(std::string_view s);

// `n` with its thousands separated by commas ("1,234"), and that followed by `noun`, in
// the plural with an "s" unless n is 1 ("1 video", "1,234 videos").
std::string Grouped(int64_t n);
std::string Counted(int64_t n, std::string_view noun);

// A whole decimal integer (optional sign); nullopt when the text is not one.
std::optional<int64_t> ParseInteger(std::string_view text);

// Dates as yyyy-mm-dd and times as hh:mm:ss.cc (the time encoding: hundredths since
// midnight plus 1). 0 is the empty text. A value outside the valid range, which no
// calendar text can hold, is written as its plain number so that it comes back exactly.
std::string DateText(int32_t day);
std::string TimeText(int32_t time);
void AppendTimeText(int32_t time, std::string* out);
// The inverse: "" is 0, a plain number is taken as it stands. Times may leave out the
// hundredths or the seconds. nullopt when the text is neither.
std::optional<int32_t> ParseDateText(std::string_view text);
std::optional<int32_t> ParseTimeText(std::string_view text);

}  // namespace commands

#pragma once
// How key text is stored and compared in the data files.
//
// STRING fields are stored as UTF-8 text through the CP437 mapping of cp437.h, which is a
// bijection on all 256 bytes (no text holds U+0000), so a field comes back byte for byte.
// Key text compares without regard to letter case: both sides are turned back into CP437,
// folded to upper case with Cp437Upper, padded with blanks to the same length and
// compared byte by byte. The comparison is pure: the data files register it with every
// connection, and the loadable extension for the sqlite3 tool registers the same code.

#include <cstddef>
#include <string>
#include <string_view>

namespace data {

// The name under which key columns declare the comparison.
inline constexpr const char* kCollationName = "TAPEDEX437";
// Changes whenever the stored text form or the comparison changes; a file whose keys were
// built under another version must have them rebuilt.
inline constexpr int kKeyVersion = 1;

// <0, 0 or >0 as stored text a sorts before, with or after b.
int CompareStoredText(const void* a, int a_len, const void* b, int b_len);

// CP437 bytes to their stored form, appended to *out.
void ToStoredText(std::string_view cp437, std::string* out);
// Stored text back to exactly `width` CP437 bytes: cut, or padded with blanks. A code
// point with no CP437 byte (text written by an outside tool) becomes '?'.
void FromStoredText(const unsigned char* utf8, int len, char* out, std::size_t width);

}  // namespace data

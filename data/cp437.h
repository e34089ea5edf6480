#pragma once
// Code page 437, the character set of every text inside the program, and its mapping to
// Unicode at the edges (terminal, help file, text columns read by outside tools).
//
// The mapping is a bijection between the 256 bytes and 256 distinct code points. Bytes
// 1 to 31 and 127 map to their graphic glyphs (☺ ☻ ♥ … ⌂), as the text screen shows
// them. Byte 0 maps to U+2400 (␀) so that no text ever carries U+0000.

#include <cstdint>
#include <string>
#include <string_view>

namespace data {

// The code point that byte 0 stands for.
inline constexpr uint32_t kCp437NulCodePoint = 0x2400;

// The Unicode code point of a CP437 byte. Never 0.
uint32_t Cp437ToUnicode(uint8_t byte);
// The CP437 byte of a code point, or -1 when CP437 has none. U+0000 maps to byte 0 as
// well as U+2400; other C0 controls (U+0001..U+001F, U+007F) map to the same bytes,
// so plain ASCII text passes through unchanged.
int UnicodeToCp437(uint32_t code_point);

// CP437 text to UTF-8.
std::string Cp437ToUtf8(std::string_view cp437);
// UTF-8 text to CP437. A code point with no CP437 byte becomes '?'; a malformed
// UTF-8 byte becomes '?' too, one per byte, so the length of the damage shows.
std::string Utf8ToCp437(std::string_view utf8);

// Decodes one UTF-8 character from the front of `utf8`. Returns the number of bytes it
// takes (1 to 4), 0 when `utf8` holds only the beginning of a character, or -1 when the
// first byte cannot begin a well-formed character (one byte should then be skipped).
int DecodeUtf8(std::string_view utf8, uint32_t* code_point);
// Appends the UTF-8 form of a code point.
void AppendUtf8(uint32_t code_point, std::string* out);

// Upper-case fold used to compare text without regard to letter case: a-z to A-Z,
// small letters with a CP437 capital to it (é→É, ä→Ä, ö→Ö, ü→Ü, ç→Ç, å→Å, æ→Æ, ñ→Ñ),
// other accented small letters to their plain capital (â à á → A, ÿ → Y, …).
// Every other byte is returned as it is.
uint8_t Cp437Upper(uint8_t byte);
// The fold applied to every byte of a text.
std::string Cp437UpperText(std::string_view cp437);

}  // namespace data

#pragma once
// SQL text for a collection on a server: names and texts quoted, so that no name or value
// can change what a statement does.
//
// Internal to data/.

#include <string>
#include <string_view>

namespace data {

// `text` between two `quote` characters, every quote inside it doubled.
inline std::string Quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

// A name (schema, table, column, index) as an SQL identifier.
inline std::string Ident(std::string_view name) { return Quoted(name, '"'); }

// A text as an SQL string literal.
inline std::string Literal(std::string_view text) { return Quoted(text, '\''); }

}  // namespace data

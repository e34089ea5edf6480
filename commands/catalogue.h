#pragma once
// The flat catalogue table of a spreadsheet: a row per video with its tape as the screen
// shows it, its time and length as hh:mm:ss, and the texts of its codes and stars
// instead of their numbers. Shared by export --catalogue and import --catalogue.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/keyed_file.h"
#include "data/schema.h"

namespace commands {

// The eight orders of the video lists, by the names the options take.
struct Order {
  std::string_view name;
  data::Key key;
};
const std::vector<Order>& Orders();
std::optional<data::Key> OrderNamed(std::string_view name);

// The catalogue's columns, in the order export writes them.
enum class Column {
  kTape,
  kTime,
  kLocation,
  kTitle,
  kLength,
  kYear,
  kStatus,
  kSpeed,
  kRating,
  kColour,
  kType,
  kStar1,
  kStar2,
  kStar3,
  kStar4,
  kDescription,
  kStars,  // import only: several stars in one column
};
struct ColumnName {
  Column column;
  std::string_view header;  // as export writes it
};
const std::vector<ColumnName>& Columns();
// The column a header or map name stands for: without regard to case, blanks or
// underscores ("Star 1", "STAR1", "colour", "color").
std::optional<Column> ColumnNamed(std::string_view name);

// One code table in memory: number to description and folded description to number.
struct CodeTable {
  const data::FileDef* def = nullptr;
  int lowest = 1, highest = 255;      // the numbers its form accepts
  std::map<int, std::string> text;    // trimmed CP437
  std::map<std::string, int> number;  // by folded trimmed description
  // The text of a number ("" when none), and the number of a text (folded as the keys
  // fold), nullopt when none.
  std::string Text(int n) const;
  std::optional<int> Find(std::string_view cp437) const;
  // The next number above every number in use, nullopt when none is left.
  std::optional<int> NextFree() const;
  void Put(int n, std::string_view cp437);
};

// The actors in memory, by number and by folded (last name, first name).
struct ActorTable {
  std::map<int, std::string> text;  // "LAST,FIRST", as the screens show a star
  std::map<std::pair<std::string, std::string>, int> number;
  std::string Text(int n) const;
  // Splits a name written "LAST, FIRST" or "First Last" (the last word is the last name).
  static std::pair<std::string, std::string> Split(std::string_view cp437);
  std::optional<int> Find(const std::pair<std::string, std::string>& last_first) const;
  std::optional<int> NextFree() const;
  void Put(int n, std::string_view last, std::string_view first);
};

// The numbers each code table's form accepts.
CodeTable EmptyCodeTable(const data::FileDef& def);

}  // namespace commands

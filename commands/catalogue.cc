#include "commands/catalogue.h"

#include <cctype>

#include "commands/text.h"
#include "data/cp437.h"
#include "data/records.h"

namespace commands {

const std::vector<Order>& Orders() {
  using V = data::VideoRecord;
  static const std::vector<Order> orders = {
      {"tape-time", V::TAPETIME_KEY}, {"tape-location", V::TAPENUM_KEY},
      {"title", V::TITLE_KEY},        {"length", V::LENGTITL_KEY},
      {"year", V::YEARRATE_KEY},      {"rating", V::RATEYEAR_KEY},
      {"type", V::TYP_LEN_KEY},       {"star", V::STAR1_KEY}};
  return orders;
}

std::optional<data::Key> OrderNamed(std::string_view name) {
  for (const Order& o : Orders()) {
    if (o.name == name) return o.key;
  }
  return std::nullopt;
}

const std::vector<ColumnName>& Columns() {
  static const std::vector<ColumnName> columns = {
      {Column::kTape, "Tape"},         {Column::kTime, "Time"},
      {Column::kLocation, "Location"}, {Column::kTitle, "Title"},
      {Column::kLength, "Length"},     {Column::kYear, "Year"},
      {Column::kStatus, "Status"},     {Column::kSpeed, "Speed"},
      {Column::kRating, "Rating"},     {Column::kColour, "Colour"},
      {Column::kType, "Type"},         {Column::kStar1, "Star 1"},
      {Column::kStar2, "Star 2"},      {Column::kStar3, "Star 3"},
      {Column::kStar4, "Star 4"},      {Column::kDescription, "Description"}};
  return columns;
}

namespace {

std::string Squeezed(std::string_view name) {
  std::string s;
  for (char c : Trim(name)) {
    if (c != ' ' && c != '_')
      s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return s;
}

std::string Folded(std::string_view cp437) { return data::Cp437UpperText(Trim(cp437)); }

}  // namespace

std::optional<Column> ColumnNamed(std::string_view name) {
  const std::string s = Squeezed(name);
  if (s == "color") return Column::kColour;
  if (s == "stars") return Column::kStars;
  for (const ColumnName& c : Columns()) {
    if (Squeezed(c.header) == s) return c.column;
  }
  return std::nullopt;
}

std::string CodeTable::Text(int n) const {
  auto it = text.find(n);
  return it == text.end() ? std::string() : it->second;
}

std::optional<int> CodeTable::Find(std::string_view cp437) const {
  auto it = number.find(Folded(cp437));
  if (it == number.end()) return std::nullopt;
  return it->second;
}

std::optional<int> CodeTable::NextFree() const {
  const int next = text.empty() ? lowest : std::max(lowest, text.rbegin()->first + 1);
  if (next > highest) return std::nullopt;
  return next;
}

void CodeTable::Put(int n, std::string_view cp437) {
  text[n] = std::string(TrimRight(cp437));
  number[Folded(cp437)] = n;
}

CodeTable EmptyCodeTable(const data::FileDef& def) {
  CodeTable t;
  t.def = &def;
  if (&def == &data::SpeedDef()) t.lowest = 0;
  if (&def == &data::RatingDef() || &def == &data::TypeDef()) t.highest = 99;
  if (&def == &data::ColorDef()) t.highest = 3;
  return t;
}

std::string ActorTable::Text(int n) const {
  auto it = text.find(n);
  return it == text.end() ? std::string() : it->second;
}

std::pair<std::string, std::string> ActorTable::Split(std::string_view cp437) {
  cp437 = Trim(cp437);
  if (const auto comma = cp437.find(','); comma != std::string_view::npos) {
    return {std::string(Trim(cp437.substr(0, comma))), std::string(Trim(cp437.substr(comma + 1)))};
  }
  const auto blank = cp437.find_last_of(' ');
  if (blank == std::string_view::npos) return {std::string(cp437), {}};
  return {std::string(Trim(cp437.substr(blank + 1))), std::string(Trim(cp437.substr(0, blank)))};
}

std::optional<int> ActorTable::Find(const std::pair<std::string, std::string>& last_first) const {
  auto it = number.find({Folded(last_first.first), Folded(last_first.second)});
  if (it == number.end()) return std::nullopt;
  return it->second;
}

std::optional<int> ActorTable::NextFree() const {
  const int next = text.empty() ? 1 : text.rbegin()->first + 1;
  if (next > 32767) return std::nullopt;
  return next;
}

void ActorTable::Put(int n, std::string_view last, std::string_view first) {
  text[n] = std::string(TrimRight(last)) + "," + std::string(TrimRight(first));
  number[{Folded(last), Folded(first)}] = n;
}

}  // namespace commands

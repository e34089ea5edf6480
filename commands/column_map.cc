/*
 * Decides which video field each spreadsheet column fills. ParseMap turns the --map texts into
 * entries, checking each way of reading against its field, and BindColumns applies those entries
 * to a header row, after the columns recognised by their own names. IsScore stands apart and
 * judges a single cell. Nothing is kept between calls.
 */
#include "commands/column_map.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "commands/text.h"

namespace commands {
namespace {

// The cast is needed because tolower is undefined for negative values, which bytes above 127 are
// where char is signed.
std::string Lower(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// The way that follows a map entry's last colon; false with *error set for none.
bool ParseHow(std::string_view name, How* how, std::string* error) {
  static const std::map<std::string, How> kHows = {{"minutes", How::kMinutes},
                                                   {"seconds", How::kSeconds},
                                                   {"first", How::kFirst},
                                                   {"list", How::kList}};
  const auto it = kHows.find(Lower(Trim(name)));
  if (it == kHows.end()) {
    *error = "--map: no way '" + std::string(name) + "' (minutes, seconds, first or list)";
    return false;
  }
  *how = it->second;
  return true;
}

// Whether `column` can be read in the way `how`; false with *error set when not.
bool Fits(Column column, How how, std::string* error) {
  // Only the timed ways and list are restricted; as-is and first pass for every field.
  const bool timed = column == Column::kTime || column == Column::kLength;
  if ((how == How::kMinutes || how == How::kSeconds) && !timed) {
    *error = "--map: minutes and seconds are for time and length";
    return false;
  }
  if (how == How::kList && column != Column::kStars) {
    *error = "--map: list is for stars";
    return false;
  }
  return true;
}

// Cuts at the first '=' and then at the last ':' after it. "length=Run Time:minutes" gives the
// field length, the column "Run Time" and the way kMinutes. *entry is written only when every test
// has passed.
bool ParseEntry(std::string_view item, MapEntry* entry, std::string* error) {
  const auto eq = item.find('=');
  if (eq == std::string_view::npos) {
    *error = "--map: '" + std::string(item) + "' is not FIELD=COLUMN[:HOW] or FIELD=";
    return false;
  }
  const std::string field(Trim(item.substr(0, eq)));
  std::string_view header = Trim(item.substr(eq + 1));
  How how = How::kAsIs;
  // Whatever follows the last colon must be a way. A column name with a colon of its own therefore
  // needs one: "title=Film: Name" is refused, while "title=Film: Name:first" reads the column
  // "Film: Name".
  if (const auto colon = header.rfind(':'); colon != std::string_view::npos) {
    if (!ParseHow(header.substr(colon + 1), &how, error)) return false;
    header = Trim(header.substr(0, colon));
    // "title=:first" is an error, but a plain "title=" never gets here and leaves the field out.
    if (header.empty()) {
      *error = "--map: '" + std::string(item) + "' names a way of reading but no column";
      return false;
    }
  }
  const std::optional<Column> column = ColumnNamed(field);
  if (!column) {
    *error = "--map: no field '" + field + "' (tape, time, location, title, length, year, " +
             "status, speed, rating, colour, type, star1 to star4, stars, description)";
    return false;
  }
  if (!Fits(*column, how, error)) return false;
  *entry = {*column, std::string(header), how};
  return true;
}

}  // namespace

bool ParseMap(const std::vector<std::string>& maps, std::vector<MapEntry>* out,
              std::string* error) {
  for (const std::string& map : maps) {
    std::string_view rest = map;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      // Without a comma the position is npos and substr takes all that is left. Commas always part
      // entries, so a mapped column name cannot contain one.
      const std::string_view item = Trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (item.empty()) continue;
      MapEntry entry{Column::kTitle, {}, How::kAsIs};
      // Entries parsed before the bad one remain in *out.
      if (!ParseEntry(item, &entry, error)) return false;
      out->push_back(std::move(entry));
    }
  }
  return true;
}

std::vector<std::optional<Binding>> BindColumns(const std::vector<std::string>& header,
                                                const std::vector<MapEntry>& map,
                                                std::vector<std::string>* missing) {
  std::vector<std::optional<Binding>> bindings(header.size());
  const auto mapped = [&](Column c) {
    return std::any_of(map.begin(), map.end(), [&](const MapEntry& m) { return m.column == c; });
  };
  for (std::size_t j = 0; j < header.size(); ++j) {
    // A field named in the map is skipped here even if its entry is empty or its column is
    // missing, so its usual column stays unbound.
    if (auto col = ColumnNamed(header[j]); col && !mapped(*col)) {
      bindings[j] = Binding{*col, How::kAsIs, /*by_name=*/true};
    }
  }
  // Runs second so that the map wins over names: with "title=Year" the Year column, bound to the
  // year above, is bound anew to the title. If two entries give the same column, the later one
  // holds.
  for (const MapEntry& m : map) {
    if (m.header.empty()) continue;
    bool found = false;
    // Goes on after a match, so every column with that header is bound.
    for (std::size_t j = 0; j < header.size(); ++j) {
      if (Lower(Trim(header[j])) == Lower(m.header)) {
        bindings[j] = Binding{m.column, m.how};
        found = true;
      }
    }
    if (!found) missing->push_back(m.header);
  }
  return bindings;
}

// "8", "4.5" and "3,5" are scores. "4." and ".5" lack digits on one side, and "4.5.1" leaves "5.1"
// after the first point, so these are not.
bool IsScore(std::string_view text) {
  text = Trim(text);
  const auto digits = [](std::string_view s) {
    // all_of is true for an empty range, so emptiness has to be ruled out first.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
  };
  const auto point = text.find_first_of(".,");
  if (point == std::string_view::npos) return digits(text);
  return digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

}  // namespace commands

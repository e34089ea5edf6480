#pragma once
// Which field of a video each column of a spreadsheet fills: the columns known by their
// names, and the --map entries that name others, leave one out or read one another way.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalogue.h"

namespace commands {

// How a cell is read: as it is, as a number of minutes or seconds (times and lengths),
// as the first item of a comma-separated list, or as names separated by commas (stars).
enum class How { kAsIs, kMinutes, kSeconds, kFirst, kList };

// The field a column fills. `by_name` when its header named the field, not --map.
struct Binding {
  Column column;
  How how = How::kAsIs;
  bool by_name = false;
};

// One FIELD=COLUMN[:HOW] of --map; an empty `header` (FIELD=) leaves the field out.
struct MapEntry {
  Column column;
  std::string header;
  How how;
};

// Parses the values of every --map option (each a comma-separated list of entries)
// onto *out. False with *error set on an entry that names no field or no way of reading,
// or a way that its field cannot take.
bool ParseMap(const std::vector<std::string>& maps, std::vector<MapEntry>* out, std::string* error);

// The field each column of `header` fills, nullopt for a column left alone. A column
// fills a field by its name unless --map names that field: then only the columns that
// the map gives fill it (none for FIELD=). A mapped column name is compared without
// regard to case or outer blanks. Each map entry whose column the header lacks is put in
// *missing.
std::vector<std::optional<Binding>> BindColumns(const std::vector<std::string>& header,
                                                const std::vector<MapEntry>& map,
                                                std::vector<std::string>* missing);

// Whether a cell is a score as other catalogues give one (4.5, 8, 3,5): no code of a
// rating table, so a Rating column known by name leaves it out.
bool IsScore(std::string_view text);

}  // namespace commands

#pragma once
// The code tables and the actors of an open collection, read into memory.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/catalogue.h"
#include "commands/frame.h"

namespace commands {

struct Tables {
  // By the file's label: STATUS, SPEED, RATING, COLOR, TYPE.
  std::map<std::string, CodeTable> codes;
  ActorTable actors;
};

// Reads the five code tables and the actors; their files must be open.
data::Status LoadTables(Collection& c, Tables* tables);

// A video's links to other files: its five codes and its four stars.
struct VideoLink {
  const char* field;        // VIDEO's field: "STATUSNUM", ..., "STAR4"
  const char* kind;         // for a message: "status", ..., "star"
  const data::FileDef* to;  // the file whose record it names
};
const std::vector<VideoLink>& VideoLinks();

// Calls dangling(link, number) for each link of `video` that is not 0 (none) and names
// no record of `tables`.
void DanglingLinks(const Tables& tables, const data::VideoRecord& video,
                   const std::function<void(const VideoLink&, int)>& dangling);

// Calls each(record) for every record of the slot's file (open), in record-number order.
data::Status WalkRecords(Collection::Slot slot, const std::function<void(const char*)>& each);

}  // namespace commands

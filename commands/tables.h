#pragma once
// The code tables and the actors of an open collection, read into memory.

#include <map>
#include <string>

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

}  // namespace commands

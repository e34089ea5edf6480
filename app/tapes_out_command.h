#pragma once
// tapedex loans --print: the printout of the tapes out from the command line.

#include <string>

#include "data/collection.h"

namespace app {

// Prints the tapes out of `collection` to `device` as typed on the reports menu (blank:
// the standard printer device), by a station with no one at its screen: a printer fault
// ends the run as Abort does, and every message goes to standard error. Returns the exit
// status: 0 printed, 1 the printout failed, 2 a data file could not be read.
int PrintTapesOutCommand(data::Collection& collection, const std::string& device);

}  // namespace app

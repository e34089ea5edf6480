#pragma once
// A whole collection copied to another place: a directory of files to a server and
// back, or between two of either.

#include <cstdint>
#include <functional>
#include <string>

#include "data/collection.h"

namespace data {

// Where a collection lies, as the command line names it: a postgresql:// (or
// postgres://) URI or a libpq "key=value" connection string is a server, anything else a
// directory.
bool NamesServer(const std::string& place);

// How far the copy of one file has come: `done` of `total` records.
using CopyProgress = std::function<void(const std::string& file, int64_t done, int64_t total)>;

// Copies every file of `from` into `to`, where none of them may exist yet: every record
// with its memo and its record number, the numbers already given out kept from being
// given again, the keys built at the end of each file, and the counts of both ends
// compared. Both collections apply their owner check (a file of another owner is
// refused at either end). The source files are opened for exclusive use, so no
// station may have them open meanwhile. On failure the Status names the file in its
// text; a file left half made at `to` is removed only by its own undo (each file is
// one transaction).
Status CopyCollection(Collection& from, Collection& to, const CopyProgress& progress);

}  // namespace data

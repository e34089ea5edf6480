#pragma once
// The facts that every data file keeps about itself, on every engine: what it is, the
// format it was written in, the version of its keys and the proof of its owner. Written
// when the file is made, checked at every open.
//
// Internal to data/.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/collection.h"
#include "data/keyed_file.h"

namespace data {

struct FileDef;

using FileFacts = std::map<std::string, std::string>;

// The facts of a file of `def` made now, in the order they are written; an empty list
// when the owner setting gives no proof (then the file must not be made: 105).
std::vector<std::pair<std::string, std::string>> NewFileFacts(const FileDef& def,
                                                              const std::string& keys_version,
                                                              const Collection& collection);

// Checks the stored facts of a file opened as `def`: kNotDataFile when it is not a data file of
// this program (or another file's), kDamaged when its format number is no number, kNewerFormat when
// it was written by a newer version, kOtherOwner when it belongs to another owner. On success
// *previous tells whether the owner is proved the previous way, so that the file is given new
// facts.
Status CheckFileFacts(const FileDef& def, const FileFacts& facts, const Collection& collection,
                      bool* previous);

}  // namespace data

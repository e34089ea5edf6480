#include "data/files.h"

#include <cstdio>
#include <cstdlib>

namespace data {
namespace {

// A programming error: the members of Files and AllFileDefs() must name the same files
// in the same order, or a walk over the files would miss one.
[[noreturn]] void ListsDiffer(const char* what) {
  std::fprintf(stderr, "tapedex: the station's files and the list of data files differ: %s\n",
               what);
  std::abort();
}

}  // namespace

Files::Files(Collection& collection) : collection_(collection) {
  const std::vector<const FileDef*>& defs = AllFileDefs();
  if (all_.size() != defs.size()) ListsDiffer("not as many");
  for (std::size_t i = 0; i < defs.size(); ++i) {
    if (&all_[i]->Def() != defs[i]) ListsDiffer(defs[i]->label.c_str());
  }
}

DataFile* Files::Of(const FileDef& def) const {
  for (DataFile* file : all_) {
    if (&file->Def() == &def) return file;
  }
  return nullptr;
}

}  // namespace data

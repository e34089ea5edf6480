#pragma once
// The cached collections of the benchmarks outlive the program version that made them.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>

#include "data/collection.h"
#include "data/files.h"
#include "data/keyed_file.h"

namespace bench {

// Rebuilds, in place, every file of the collection in `dir` whose open asks for it (46,
// a file made by an older version), as the program does at start. Exits on any other
// failure to open. Looks once per directory and process.
inline void RebuildOlderFiles(const std::filesystem::path& dir) {
  static std::set<std::string> looked;
  if (!looked.insert(dir.string()).second) return;
  data::Collection collection(dir);
  data::Files files(collection);
  for (data::DataFile* file : std::initializer_list<data::DataFile*>{
           &files.VID, &files.ACT, &files.STA, &files.SPE, &files.RAT, &files.COL, &files.TYP,
           &files.KST, &files.PRI, &files.PRT, &files.BTN}) {
    data::Status s = file->Share();
    file->Close();
    if (s.code == data::kFileNotFound) continue;
    if (s.code == data::kRebuildKeys) {
      std::fprintf(stderr, "rebuilding %s (made by an older version) ...\n",
                   collection.PathOf(file->Def()).c_str());
      s = file->OpenExclusive();
      if (s.ok()) s = file->Build();
      file->Close();
    }
    if (!s.ok()) {
      std::fprintf(stderr, "cannot open %s: %d %s\n", collection.PathOf(file->Def()).c_str(),
                   s.code, s.text.c_str());
      std::exit(1);
    }
  }
}

}  // namespace bench

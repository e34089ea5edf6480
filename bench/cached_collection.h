#pragma once
// The generated collections the benchmarks run on: made once by tapedex-gen into a cache
// directory, reused by later runs, and brought up to date when an older version made them.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
  // Every file of the one list, the borrowers and loans and what joins them later too.
  for (data::DataFile* file : files.All()) {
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

// The cache directory: $TAPEDEX_BENCH_DIR, else /tmp/tapedex-bench.
inline std::filesystem::path CacheRoot() {
  const char* dir = std::getenv("TAPEDEX_BENCH_DIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/tmp/tapedex-bench");
}

// $TAPEDEX_GEN, else the tapedex-gen built beside the benchmarks.
inline std::filesystem::path GenProgram() {
  if (const char* gen = std::getenv("TAPEDEX_GEN"); gen && *gen) return gen;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" /
         "tapedex-gen";
}

// The directory of the collection of `videos` videos (seed 1), made unless it is there.
// tapedex-gen runs without a shell, and the collection gets its final name only once it
// is complete, so an interrupted run is not taken for a collection later.
inline std::filesystem::path EnsureCollection(int64_t videos) {
  namespace fs = std::filesystem;
  fs::path dir = CacheRoot() / std::to_string(videos);
  if (fs::exists(dir / "VIDEO.DAT")) {
    RebuildOlderFiles(dir);
    return dir;
  }
  const fs::path partial = dir.string() + ".partial";
  fs::remove_all(partial);
  fs::create_directories(dir.parent_path());
  const std::string gen = GenProgram().string();
  const std::string count = std::to_string(videos);
  std::fprintf(stderr, "making %s with %s ...\n", dir.c_str(), gen.c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    execl(gen.c_str(), gen.c_str(), partial.c_str(), "--videos", count.c_str(), "--seed", "1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "tapedex-gen failed (build the tapedex-gen target first)\n");
    std::exit(1);
  }
  fs::rename(partial, dir);
  return dir;
}

}  // namespace bench

#pragma once
// Where the tests make their collection directories.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tests {

enum class Disk {
  // A RAM disk (/dev/shm) when there is one: the same files, without the cost of the
  // syncs that SQLite makes at every write, which are most of a test's time on a disk.
  kRam,
  // The system's temporary directory: for tests about durability (a writer killed, a
  // disk that fills), which must see what a real disk keeps.
  kReal,
};

// Makes a new, empty directory named `prefix` and a unique suffix on `disk`; empty when
// it cannot.
inline std::filesystem::path MakeScratchDir(const std::string& prefix, Disk disk = Disk::kRam) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  if (disk == Disk::kRam && access("/dev/shm", W_OK | X_OK) == 0) root = "/dev/shm";
  std::string pattern = (root / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace tests

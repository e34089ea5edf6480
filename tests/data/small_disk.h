#pragma once
// A real file system of a few hundred kilobytes for tests of a full disk: a tmpfs mounted
// in a mount namespace of the test process's own, so that nothing of it shows outside
// the process and it vanishes with the process, however the test ends. Needs root (or
// CAP_SYS_ADMIN); where the machine does not allow it, Problem() says why and the test
// skips.

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace data::testing {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    static const std::string isolated = [] {
      if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("private mounts: ") + std::strerror(errno);
      }
      return std::string();
    }();
    if (!isolated.empty()) {
      problem_ = isolated;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tapedex-disk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      problem_ = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tapedex-test", pattern.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      problem_ = std::string("mount: ") + std::strerror(errno);
      std::filesystem::remove(pattern);
      return;
    }
    path_ = pattern;
  }
  ~SmallDisk() {
    if (path_.empty()) return;
    ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Empty when the disk is mounted.
  const std::string& Problem() const { return problem_; }
  const std::filesystem::path& Path() const { return path_; }

  std::size_t Free() const {
    struct statvfs vfs;
    if (::statvfs(path_.c_str(), &vfs) != 0) return 0;
    return static_cast<std::size_t>(vfs.f_bavail) * vfs.f_frsize;
  }

  // Takes up the room with a ballast file until at most `left` bytes are free.
  void Fill(std::size_t left) {
    std::ofstream ballast(path_ / "ballast", std::ios::binary | std::ios::app);
    const std::string block(4096, 'x');
    while (Free() > left && ballast.write(block.data(), block.size()).flush()) {
    }
  }

 private:
  std::filesystem::path path_;
  std::string problem_;
};

}  // namespace data::testing

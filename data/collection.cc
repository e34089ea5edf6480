#include "data/collection.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "data/schema.h"

namespace data {
namespace {

// Used when the setting is unset; a collection that wants its own sets TAPEDEX_OWNER.
constexpr const char* kDefaultOwner = "TAPDEX";
constexpr const char* kLockFileName = "TAPEDEX.LCK";
// Station bytes lie far above the file bytes (0..63) of the lock file; locks past the
// end of a file are allowed and do not grow it.
constexpr int64_t kStationBase = int64_t{1} << 20;
constexpr int64_t kStationRange = int64_t{1} << 40;
// The lock file's first page holds the change counters, 64 bytes apart.
constexpr std::size_t kCounterBytes = 4096;
constexpr std::size_t kCounterStride = 8;
// The bytes whose locks guard the counters' updates, one per file slot, between the file
// bytes and the station bytes.
constexpr int64_t kCounterLockBase = int64_t{1} << 19;
constexpr int kCounterLockTries = 2500;  // 200 us apart: half a second
// Iterations of the digest: slows a guess of the six letters from a stolen file.
constexpr int kProofRounds = 2000;

// SHA-256 (FIPS 180-4).
class Sha256 {
 public:
  Sha256() { Reset(); }
  void Update(const void* data, std::size_t len) {
    auto p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < len; ++i) {
      block_[fill_++] = p[i];
      if (fill_ == 64) {
        Compress();
        fill_ = 0;
      }
    }
    bits_ += uint64_t{len} * 8;
  }
  std::array<uint8_t, 32> Finish() {
    uint64_t bits = bits_;
    uint8_t pad = 0x80;
    Update(&pad, 1);
    uint8_t zero = 0;
    while (fill_ != 56) Update(&zero, 1);
    for (int i = 7; i >= 0; --i) block_[fill_++] = static_cast<uint8_t>(bits >> (i * 8));
    Compress();
    std::array<uint8_t, 32> out;
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<uint8_t>(h_[i] >> (24 - j * 8));
    }
    Reset();
    return out;
  }

 private:
  static uint32_t Rot(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  void Reset() {
    static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(h_, kInit, sizeof h_);
    fill_ = 0;
    bits_ = 0;
  }
  void Compress() {
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = uint32_t{block_[i * 4]} << 24 | uint32_t{block_[i * 4 + 1]} << 16 |
             uint32_t{block_[i * 4 + 2]} << 8 | block_[i * 4 + 3];
    }
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rot(w[i - 15], 7) ^ Rot(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rot(w[i - 2], 17) ^ Rot(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (Rot(e, 6) ^ Rot(e, 11) ^ Rot(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (Rot(a, 2) ^ Rot(a, 13) ^ Rot(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }

  uint32_t h_[8];
  uint8_t block_[64];
  std::size_t fill_;
  uint64_t bits_;
};

std::string Hex(const uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

int64_t RandomStation() {
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    r = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&r));
  }
  return 1 + static_cast<int64_t>(r % static_cast<uint64_t>(kStationRange - 1));
}

struct flock ByteLock(short type, int64_t offset) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return fl;
}

}  // namespace

bool Collection::ValidOwner(std::string_view owner) {
  if (owner.size() != 6) return false;
  for (char c : owner) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

std::string Collection::OwnerSettingProblem() {
  const char* value = std::getenv(kOwnerVariable);
  if (value == nullptr || ValidOwner(value)) return {};
  return std::string(kOwnerVariable) +
         " must be exactly six capital letters (A to Z); it is set to something else.";
}

Collection::Collection(std::filesystem::path directory)
    : Collection(std::move(directory), [] {
        const char* value = std::getenv(kOwnerVariable);
        return std::string(value ? value : kDefaultOwner);
      }()) {}

Collection::Collection(std::filesystem::path directory, std::string owner)
    : directory_(std::move(directory)), owner_(std::move(owner)) {
  owner_ok_ = ValidOwner(owner_);
}

Collection::Collection(Server server)
    : Collection(std::filesystem::path(), [] {
        const char* value = std::getenv(kOwnerVariable);
        return std::string(value ? value : kDefaultOwner);
      }()) {
  database_ = std::move(server.database);
}

Collection::Collection(Server server, std::string owner)
    : Collection(std::filesystem::path(), std::move(owner)) {
  database_ = std::move(server.database);
}

Collection::~Collection() {
  // Close() unregisters, so walk a copy.
  std::vector<DataFile*> files(open_files_.begin(), open_files_.end());
  for (DataFile* file : files) file->Close();
  server_.reset();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::optional<uint64_t> Collection::ReadCounter(int slot) const {
  uint64_t value = 0;
  const off_t at = static_cast<off_t>(slot * kCounterStride * sizeof(uint64_t));
  if (::pread(lock_fd_, &value, sizeof value, at) != static_cast<ssize_t>(sizeof value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint64_t> Collection::Changes(int slot) const {
  if (!counters_) return std::nullopt;
  // The counters are read with pread, never through a mapping: a lock file that another
  // process cuts short then gives a short read instead of SIGBUS. A read is not atomic
  // against another station's write of the same counter, so a value is trusted only when
  // two reads agree; otherwise the caller checks the file itself.
  std::optional<uint64_t> first = ReadCounter(slot);
  if (!first || ReadCounter(slot) != first) return std::nullopt;
  return first;
}

void Collection::NoteChange(int slot) {
  if (!counters_) return;
  // Stations count under a lock of the counter's own byte, so no write is lost to a
  // read-then-write race; a station that dies holding it drops it with its descriptor.
  // The wait has a limit (a station stopped right there must not freeze the others):
  // past it the count goes on unlocked, and a count lost to the race costs readers at
  // most their trust window before they check the file itself.
  struct flock fl = ByteLock(F_WRLCK, kCounterLockBase + slot);
  bool locked = false;
  for (int attempt = 0; attempt < kCounterLockTries && !locked; ++attempt) {
    locked = ::fcntl(lock_fd_, F_OFD_SETLK, &fl) == 0;
    if (!locked) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const off_t at = static_cast<off_t>(slot * kCounterStride * sizeof(uint64_t));
  uint64_t value = ReadCounter(slot).value_or(0) + 1;
  // A failed write (the file cut short and the disk full) leaves the count as it was;
  // readers then see no change and fall back on the file's own data version within
  // their trust window.
  (void)!::pwrite(lock_fd_, &value, sizeof value, at);
  if (locked) {
    fl.l_type = F_UNLCK;
    ::fcntl(lock_fd_, F_OFD_SETLK, &fl);
  }
}

std::filesystem::path Collection::PathOf(const FileDef& def) const {
  return directory_ / def.disk_name;
}

std::filesystem::path Collection::LockPath() const { return directory_ / kLockFileName; }

int Collection::LockErrorCode(int err) {
  if (err == EISDIR) return kLockIsDirectory;
  const int code = CodeOfErrno(err);
  return code == kIoError || code == kFileNotFound ? kLockFileError : code;
}

int64_t Collection::Station(Status* error) {
  if (station_ != 0) return station_;
  if (lock_fd_ < 0) {
    lock_fd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd_ < 0) {
      int code = LockErrorCode(errno);
      *error = {code, data::ErrorText(code)};
      return 0;
    }
  }
  if (!counters_) {
    // Reserved for real, not as a hole that a full disk could not fill later; grown,
    // never shrunk, by whichever station comes first. Without them stations only lose
    // the cheap check of their read-ahead.
    struct stat st;
    counters_ = ::fstat(lock_fd_, &st) == 0 &&
                (st.st_size >= static_cast<off_t>(kCounterBytes) ||
                 ::posix_fallocate(lock_fd_, 0, static_cast<off_t>(kCounterBytes)) == 0);
  }
  // A number already taken by a live station is refused by its lock; draw again.
  for (int attempt = 0; attempt < 64; ++attempt) {
    int64_t candidate = RandomStation();
    struct flock fl = ByteLock(F_WRLCK, kStationBase + candidate);
    if (::fcntl(lock_fd_, F_OFD_SETLK, &fl) == 0) {
      station_ = candidate;
      return station_;
    }
  }
  *error = {kLockFileError, data::ErrorText(kLockFileError)};
  return 0;
}

bool Collection::StationAlive(int64_t station) const {
  if (station == station_) return true;
  if (lock_fd_ < 0) return true;  // cannot tell: keep the hold
  struct flock fl = ByteLock(F_WRLCK, kStationBase + station);
  if (::fcntl(lock_fd_, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

std::string Collection::OwnerProof(const std::string& salt_hex) const {
  auto known = proofs_.find(salt_hex);
  if (known != proofs_.end()) return known->second;
  Sha256 sha;
  sha.Update(salt_hex.data(), salt_hex.size());
  sha.Update(owner_.data(), owner_.size());
  std::array<uint8_t, 32> digest = sha.Finish();
  for (int i = 1; i < kProofRounds; ++i) {
    sha.Update(digest.data(), digest.size());
    sha.Update(salt_hex.data(), salt_hex.size());
    digest = sha.Finish();
  }
  return proofs_[salt_hex] = Hex(digest.data(), digest.size());
}

}  // namespace data

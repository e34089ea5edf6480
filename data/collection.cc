#include "data/collection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
// The lock file's first page holds the change counters, 64 bytes apart (one cache line).
constexpr std::size_t kCounterBytes = 4096;
constexpr std::size_t kCounterStride = 8;
// The previous proof: SHA-256 iterated this many times over a salt of the file's own.
// Still read, so that files written with it open (and are given the current proof).
constexpr int kPreviousProofRounds = 2000;
// The current proof: the owner identifier stretched once per start with Argon2id over a
// salt that every file of the collection shares, then a keyed BLAKE2b of each file's own
// salt, which costs microseconds to check. Six letters are few: the memory-hard
// stretch is what slows a guess made from a stolen file, and it is sized to cost about
// a millisecond, once.
constexpr unsigned long long kStretchOps = 2;
constexpr std::size_t kStretchMemory = std::size_t{1} << 20;
constexpr std::size_t kStretchBytes = crypto_generichash_KEYBYTES;
constexpr std::size_t kProofBytes = crypto_generichash_BYTES;
constexpr std::string_view kProofContext = "TAPEDEX owner proof";

std::string Hex(const uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

std::optional<std::string> Unhex(std::string_view hex) {
  std::string bytes(hex.size() / 2, '\0');
  std::size_t len = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(),
                     hex.size(), nullptr, &len, nullptr) != 0 ||
      len * 2 != hex.size()) {
    return std::nullopt;
  }
  return bytes;
}

std::string RandomSaltHex() {
  uint8_t salt[crypto_pwhash_SALTBYTES];
  randombytes_buf(salt, sizeof salt);
  return Hex(salt, sizeof salt);
}

// Compares two proofs in time that does not depend on where they differ.
bool SameProof(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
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

Collection::~Collection() {
  // Close() unregisters, so walk a copy.
  std::vector<DataFile*> files(open_files_.begin(), open_files_.end());
  for (DataFile* file : files) file->Close();
  if (changes_ != nullptr) ::munmap(changes_, kCounterBytes);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  for (auto& [salt, key] : stretched_) sodium_memzero(key.data(), key.size());
}

bool Collection::CountersMapped() const {
  if (changes_ == nullptr) return false;
  // Touching the mapping of a lock file that something cut short would kill the
  // program with SIGBUS; without the counters a station only loses a cheap check.
  struct stat st;
  return ::fstat(lock_fd_, &st) == 0 && st.st_size >= static_cast<off_t>(kCounterBytes);
}

std::optional<uint64_t> Collection::Changes(int slot) const {
  if (!CountersMapped()) return std::nullopt;
  return std::atomic_ref<uint64_t>(changes_[slot * kCounterStride]).load();
}

void Collection::NoteChange(int slot) {
  if (CountersMapped()) std::atomic_ref<uint64_t>(changes_[slot * kCounterStride]).fetch_add(1);
}

std::filesystem::path Collection::PathOf(const FileDef& def) const {
  return directory_ / def.disk_name;
}

std::filesystem::path Collection::LockPath() const { return directory_ / kLockFileName; }

int64_t Collection::Station(Status* error) {
  if (station_ != 0) return station_;
  if (lock_fd_ < 0) {
    lock_fd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd_ < 0) {
      int code = errno == EACCES ? kAccessDenied : kIoError;
      *error = {code, data::ErrorText(code)};
      return 0;
    }
  }
  if (changes_ == nullptr) {
    // Grown, never shrunk, by whichever station comes first; without it stations only
    // lose the cheap check of their read-ahead.
    struct stat st;
    if (::fstat(lock_fd_, &st) == 0 && (st.st_size >= static_cast<off_t>(kCounterBytes) ||
                                        ::ftruncate(lock_fd_, kCounterBytes) == 0)) {
      void* p = ::mmap(nullptr, kCounterBytes, PROT_READ | PROT_WRITE, MAP_SHARED, lock_fd_, 0);
      if (p != MAP_FAILED) changes_ = static_cast<uint64_t*>(p);
    }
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
  *error = {kIoError, data::ErrorText(kIoError)};
  return 0;
}

bool Collection::StationAlive(int64_t station) const {
  if (station == station_) return true;
  if (lock_fd_ < 0) return true;  // cannot tell: keep the hold
  struct flock fl = ByteLock(F_WRLCK, kStationBase + station);
  if (::fcntl(lock_fd_, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

Collection::OwnerMatch Collection::MatchOwner(const OwnerFacts& stored) const {
  if (stored.kdf_salt.empty()) {
    return SameProof(stored.proof, PreviousProof(stored.salt)) ? OwnerMatch::kPrevious
                                                               : OwnerMatch::kNo;
  }
  const std::optional<std::string> proof = Proof(stored.kdf_salt, stored.salt);
  if (!proof || !SameProof(stored.proof, *proof)) return OwnerMatch::kNo;
  // The collection's salt, for the files this station writes from now on.
  if (kdf_salt_.empty()) kdf_salt_ = stored.kdf_salt;
  return OwnerMatch::kCurrent;
}

Collection::OwnerFacts Collection::NewOwnerFacts() const {
  if (kdf_salt_.empty()) kdf_salt_ = RandomSaltHex();
  OwnerFacts facts;
  facts.kdf_salt = kdf_salt_;
  facts.salt = RandomSaltHex();
  facts.proof = Proof(facts.kdf_salt, facts.salt).value_or(std::string());
  return facts;
}

std::optional<std::string> Collection::Proof(const std::string& kdf_salt_hex,
                                             const std::string& salt_hex) const {
  auto known = stretched_.find(kdf_salt_hex);
  if (known == stretched_.end()) {
    const std::optional<std::string> kdf_salt = Unhex(kdf_salt_hex);
    if (!kdf_salt || kdf_salt->size() != crypto_pwhash_SALTBYTES || sodium_init() < 0) {
      return std::nullopt;
    }
    std::string key(kStretchBytes, '\0');
    if (crypto_pwhash(reinterpret_cast<unsigned char*>(key.data()), key.size(), owner_.data(),
                      owner_.size(), reinterpret_cast<const unsigned char*>(kdf_salt->data()),
                      kStretchOps, kStretchMemory, crypto_pwhash_ALG_ARGON2ID13) != 0) {
      return std::nullopt;
    }
    known = stretched_.emplace(kdf_salt_hex, std::move(key)).first;
  }
  uint8_t proof[kProofBytes];
  crypto_generichash_state state;
  crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(known->second.data()),
                          known->second.size(), sizeof proof);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kProofContext.data()),
                            kProofContext.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(salt_hex.data()),
                            salt_hex.size());
  crypto_generichash_final(&state, proof, sizeof proof);
  return Hex(proof, sizeof proof);
}

std::string Collection::PreviousProof(const std::string& salt_hex) const {
  if (sodium_init() < 0) return {};
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_state sha;
  crypto_hash_sha256_init(&sha);
  crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(salt_hex.data()),
                            salt_hex.size());
  crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(owner_.data()),
                            owner_.size());
  crypto_hash_sha256_final(&sha, digest);
  for (int i = 1; i < kPreviousProofRounds; ++i) {
    crypto_hash_sha256_init(&sha);
    crypto_hash_sha256_update(&sha, digest, sizeof digest);
    crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(salt_hex.data()),
                              salt_hex.size());
    crypto_hash_sha256_final(&sha, digest);
  }
  return Hex(digest, sizeof digest);
}

}  // namespace data

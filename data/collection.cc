#include "data/collection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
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
// How long the counters read in one action serve it.
constexpr auto kActionCountersLast = std::chrono::milliseconds(1);
// The bytes whose locks guard the counters' updates, one per file slot, between the file
// bytes and the station bytes.
constexpr int64_t kCounterLockBase = int64_t{1} << 19;
constexpr int kCounterLockTries = 2500;  // 200 us apart: half a second
// The byte whose lock marks a journal's writer alive, below the counters' locks.
constexpr int64_t kJournalMarkByte = int64_t{1} << 18;
constexpr const char* kJournalFileName = "TAPEDEX.JNL";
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
  for (auto& [salt, key] : stretched_) sodium_memzero(key.data(), key.size());
}

std::optional<uint64_t> Collection::ReadCounter(int slot) const {
  uint64_t value = 0;
  const off_t at = static_cast<off_t>(slot * kCounterStride * sizeof(uint64_t));
  if (::pread(lock_fd_, &value, sizeof value, at) != static_cast<ssize_t>(sizeof value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint64_t> Collection::Changes(int slot, std::optional<uint64_t> expect) const {
  if (kind() == Kind::kServer) return ServerChanges(slot);
  if (!counters_) return std::nullopt;
  return action_ != 0 ? ActionChanges(slot) : SlotChanges(slot, expect);
}

std::optional<uint64_t> Collection::ActionChanges(int slot) const {
  // One read of every counter serves the action's checks of all its files (a key's
  // list, its code tables and its record count), instead of a read or two each. A write
  // committed before the key is seen, being before the action's first read; the
  // millisecond bounds how late one made during a long action (a listing) shows.
  ActionCounters& c = action_counters_;
  const auto now = std::chrono::steady_clock::now();
  const std::size_t at = static_cast<std::size_t>(slot) * kCounterStride;
  if (c.action != action_ || now - c.read >= kActionCountersLast || at >= c.values.size()) {
    // Trusted only when two reads agree: a read is not atomic against another station's
    // write of a counter. Otherwise this check reads its own counter as without actions.
    c.action = 0;
    std::vector<uint64_t> again(kCounterBytes / sizeof(uint64_t));
    c.values.resize(again.size());
    const auto bytes = static_cast<ssize_t>(kCounterBytes);
    if (::pread(lock_fd_, c.values.data(), kCounterBytes, 0) != bytes ||
        ::pread(lock_fd_, again.data(), kCounterBytes, 0) != bytes || again != c.values ||
        at >= c.values.size()) {
      return SlotChanges(slot, std::nullopt);
    }
    c.action = action_;
    c.read = now;
  }
  return c.values[at];
}

std::optional<uint64_t> Collection::SlotChanges(int slot, std::optional<uint64_t> expect) const {
  // The counters are read with pread, never through a mapping: a lock file that another
  // process cuts short then gives a short read instead of SIGBUS. A read is not atomic
  // against another station's write of the same counter, so a new value is trusted only
  // when two reads agree; otherwise the caller checks the file itself. A read that finds
  // the value expected needs no second. Torn by a write of the count from V to V + 1, a
  // read mixes the bytes of the two, which makes the expected value only when that is V
  // itself (the read then stands for one just before the write) or a value the count
  // passed 255 or more writes before: callers that expect hold it for a tenth of a second
  // at most, in which no file takes that many writes.
  std::optional<uint64_t> first = ReadCounter(slot);
  if (first && first == expect) return first;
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
  action_counters_.action = 0;  // this station's own write shows at its next check
  if (locked) {
    fl.l_type = F_UNLCK;
    ::fcntl(lock_fd_, F_OFD_SETLK, &fl);
  }
}

std::filesystem::path Collection::PathOf(const FileDef& def) const {
  return directory_ / def.disk_name;
}

std::filesystem::path Collection::LockPath() const { return directory_ / kLockFileName; }

std::filesystem::path Collection::JournalPath() const { return directory_ / kJournalFileName; }

bool Collection::TakeJournalMark(Status* error) {
  if (journal_marked_) return true;
  if (Station(error) == 0) return false;
  struct flock fl = ByteLock(F_WRLCK, kJournalMarkByte);
  journal_marked_ = ::fcntl(lock_fd_, F_OFD_SETLK, &fl) == 0;
  return journal_marked_;
}

void Collection::DropJournalMark() {
  if (!journal_marked_) return;
  struct flock fl = ByteLock(F_UNLCK, kJournalMarkByte);
  ::fcntl(lock_fd_, F_OFD_SETLK, &fl);
  journal_marked_ = false;
}

int Collection::LockErrorCode(int err) {
  if (err == EISDIR) return kLockIsDirectory;
  const int code = CodeOfErrno(err);
  return code == kIoError || code == kFileNotFound ? kLockFileError : code;
}

bool Collection::ReadOnly() const {
  if (!read_only_) {
    read_only_ = kind() == Kind::kFiles && ::access(directory_.c_str(), W_OK) != 0 &&
                 (errno == EROFS || errno == EACCES || errno == EPERM);
  }
  return *read_only_;
}

int64_t Collection::Station(Status* error) {
  if (station_ != 0) return station_;
  if (ReadOnly()) return ReadOnlyStation();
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

// A station of a collection that cannot be written takes no hold and writes nothing: its
// number needs no lock of its own. A read lock on it, where the lock file is there to be
// read, keeps a writing station (through a path that can write) from drawing it.
int64_t Collection::ReadOnlyStation() {
  if (lock_fd_ < 0) lock_fd_ = ::open(LockPath().c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  counters_ = lock_fd_ >= 0 && ::fstat(lock_fd_, &st) == 0 &&
              st.st_size >= static_cast<off_t>(kCounterBytes);
  station_ = RandomStation();
  if (lock_fd_ >= 0) {
    struct flock fl = ByteLock(F_RDLCK, kStationBase + station_);
    (void)::fcntl(lock_fd_, F_OFD_SETLK, &fl);
  }
  return station_;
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

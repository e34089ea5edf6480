#include "data/snapshot.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "data/collation.h"
#include "data/snapshot_impl.h"
#include "data/sqlite_rows.h"

namespace data {
namespace {

Status FromSqlite(sqlite3* db, int rc) {
  int code = kDataFileError;
  switch ((db ? sqlite3_extended_errcode(db) : rc) & 0xFF) {
    case SQLITE_CORRUPT:
      code = kDamaged;
      break;
    case SQLITE_NOTADB:
      code = kNotDataFile;
      break;
    case SQLITE_FULL:
      code = kDiskFull;
      break;
    case SQLITE_IOERR:
      code = kIoError;
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      code = kBusy;
      break;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      code = kAccessDenied;
      break;
    case SQLITE_NOMEM:
      code = kOutOfMemory;
      break;
  }
  return {code, ErrorText(code)};
}

int Collate(void*, int a_len, const void* a, int b_len, const void* b) {
  return CompareStoredText(a, a_len, b, b_len);
}

std::string Quote(const std::string& name) { return "\"" + name + "\""; }

// Opens a data file with the key comparison registered; *db is set even on failure.
Status Connect(const std::filesystem::path& path, int flags, const std::string& vfs, sqlite3** db) {
  int rc = sqlite3_open_v2(path.c_str(), db, flags | SQLITE_OPEN_NOMUTEX,
                           vfs.empty() ? nullptr : vfs.c_str());
  if (rc != SQLITE_OK) return FromSqlite(nullptr, rc);
  sqlite3_extended_result_codes(*db, 1);
  sqlite3_busy_timeout(*db, 10000);
  rc = sqlite3_create_collation_v2(*db, kCollationName, SQLITE_UTF8, nullptr, Collate, nullptr);
  return rc == SQLITE_OK ? Status{} : FromSqlite(*db, rc);
}

// Opens a data file of `collection` for reading, as a collection that cannot be written
// needs it (ReadOnlyOpen) when it is one.
Status ConnectToRead(const Collection& collection, const std::filesystem::path& path,
                     sqlite3** db) {
  std::string name = path.string();
  int flags = SQLITE_OPEN_READONLY;
  if (collection.ReadOnly() && !ReadOnlyOpen(path, &name, &flags)) {
    return {kAccessDenied, ErrorText(kAccessDenied)};
  }
  return Connect(name, flags, collection.Vfs(), db);
}

Status Exec(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status{} : FromSqlite(db, rc);
}

// The copy's file, seen through a VFS that gathers the pager's page-sized writes into
// large sequential ones: a copy written a page per call spends most of its time in
// system calls. Every other call writes the gathered bytes out first, so reads, sizes,
// syncs and truncations see the file as if each page had been written at once.
constexpr const char* kGatherVfs = "tapedex-gather";
// The unix VFS writes at most 128 KiB less one byte in one call.
constexpr int kGatherBytes = 124 << 10;

struct GatherFile {
  sqlite3_file base;
  sqlite3_file* real;  // the base VFS's file, in the same allocation after this one
  char* buffer;
  sqlite3_int64 start;  // file offset of buffer[0]
  int used;
  int failed;  // the first failed write, kept: SQLite ignores what a close returns
};

int GatherFlush(GatherFile* f) {
  if (f->used == 0) return SQLITE_OK;
  const int rc = f->real->pMethods->xWrite(f->real, f->buffer, f->used, f->start);
  f->used = 0;
  if (rc != SQLITE_OK && f->failed == SQLITE_OK) f->failed = rc;
  return rc;
}

GatherFile* AsGather(sqlite3_file* file) { return reinterpret_cast<GatherFile*>(file); }

int GatherClose(sqlite3_file* file) {
  GatherFile* f = AsGather(file);
  const int flushed = GatherFlush(f);
  const int rc = f->real->pMethods->xClose(f->real);
  sqlite3_free(f->buffer);
  f->buffer = nullptr;
  return flushed != SQLITE_OK ? flushed : rc;
}

int GatherRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  GatherFile* f = AsGather(file);
  if (int rc = GatherFlush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int GatherWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  GatherFile* f = AsGather(file);
  if (f->used > 0 && offset == f->start + f->used && f->used + amount <= kGatherBytes) {
    std::memcpy(f->buffer + f->used, data, amount);
    f->used += amount;
    return SQLITE_OK;
  }
  if (int rc = GatherFlush(f); rc != SQLITE_OK) return rc;
  if (amount >= kGatherBytes) return f->real->pMethods->xWrite(f->real, data, amount, offset);
  std::memcpy(f->buffer, data, amount);
  f->start = offset;
  f->used = amount;
  return SQLITE_OK;
}

int GatherTruncate(sqlite3_file* file, sqlite3_int64 size) {
  GatherFile* f = AsGather(file);
  if (int rc = GatherFlush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xTruncate(f->real, size);
}

int GatherSync(sqlite3_file* file, int flags) {
  GatherFile* f = AsGather(file);
  if (int rc = GatherFlush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xSync(f->real, flags);
}

int GatherFileSize(sqlite3_file* file, sqlite3_int64* size) {
  GatherFile* f = AsGather(file);
  if (int rc = GatherFlush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xFileSize(f->real, size);
}

int GatherLock(sqlite3_file* file, int level) {
  return AsGather(file)->real->pMethods->xLock(AsGather(file)->real, level);
}

int GatherUnlock(sqlite3_file* file, int level) {
  GatherFile* f = AsGather(file);
  if (int rc = GatherFlush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xUnlock(f->real, level);
}

int GatherCheckReservedLock(sqlite3_file* file, int* out) {
  return AsGather(file)->real->pMethods->xCheckReservedLock(AsGather(file)->real, out);
}

int GatherFileControl(sqlite3_file* file, int op, void* arg) {
  GatherFile* f = AsGather(file);
  if (int rc = GatherFlush(f); rc != SQLITE_OK) return rc;
  if (f->failed != SQLITE_OK) return f->failed;
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

int GatherSectorSize(sqlite3_file* file) {
  return AsGather(file)->real->pMethods->xSectorSize(AsGather(file)->real);
}

int GatherDeviceCharacteristics(sqlite3_file* file) {
  return AsGather(file)->real->pMethods->xDeviceCharacteristics(AsGather(file)->real);
}

// Version 1: no shared memory and no mapping, so the copy is written in a rollback
// journal mode (OFF) and switched to WAL on a connection of the base VFS afterwards.
const sqlite3_io_methods kGatherMethods = {1,
                                           GatherClose,
                                           GatherRead,
                                           GatherWrite,
                                           GatherTruncate,
                                           GatherSync,
                                           GatherFileSize,
                                           GatherLock,
                                           GatherUnlock,
                                           GatherCheckReservedLock,
                                           GatherFileControl,
                                           GatherSectorSize,
                                           GatherDeviceCharacteristics,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr};

int GatherOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
               int* out_flags) {
  sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  GatherFile* f = AsGather(file);
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->buffer = nullptr;
  f->start = 0;
  f->used = 0;
  f->failed = SQLITE_OK;
  int rc = base->xOpen(base, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  f->buffer = static_cast<char*>(sqlite3_malloc(kGatherBytes));
  if (!f->buffer) {
    f->real->pMethods->xClose(f->real);
    return SQLITE_NOMEM;
  }
  f->base.pMethods = &kGatherMethods;
  return SQLITE_OK;
}

// The VFS under the gathering one.
sqlite3_vfs* Below(sqlite3_vfs* gather) { return static_cast<sqlite3_vfs*>(gather->pAppData); }

// Registers the gathering VFS over the default one; its name is kGatherVfs.
void RegisterGatherVfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs{};
    vfs.iVersion = 1;
    vfs.szOsFile = static_cast<int>(sizeof(GatherFile)) + base->szOsFile;
    vfs.mxPathname = base->mxPathname;
    vfs.zName = kGatherVfs;
    vfs.pAppData = base;
    vfs.xOpen = GatherOpen;
    // Everything else is the base VFS's own, called with the base VFS.
    vfs.xDelete = [](sqlite3_vfs* v, const char* n, int sync) {
      return Below(v)->xDelete(Below(v), n, sync);
    };
    vfs.xAccess = [](sqlite3_vfs* v, const char* n, int flags, int* out) {
      return Below(v)->xAccess(Below(v), n, flags, out);
    };
    vfs.xFullPathname = [](sqlite3_vfs* v, const char* n, int size, char* out) {
      return Below(v)->xFullPathname(Below(v), n, size, out);
    };
    vfs.xDlOpen = [](sqlite3_vfs* v, const char* n) { return Below(v)->xDlOpen(Below(v), n); };
    vfs.xDlError = [](sqlite3_vfs* v, int size, char* out) {
      Below(v)->xDlError(Below(v), size, out);
    };
    vfs.xDlSym = [](sqlite3_vfs* v, void* h, const char* n) {
      return Below(v)->xDlSym(Below(v), h, n);
    };
    vfs.xDlClose = [](sqlite3_vfs* v, void* h) { Below(v)->xDlClose(Below(v), h); };
    vfs.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
      return Below(v)->xRandomness(Below(v), size, out);
    };
    vfs.xSleep = [](sqlite3_vfs* v, int us) { return Below(v)->xSleep(Below(v), us); };
    vfs.xCurrentTime = [](sqlite3_vfs* v, double* out) {
      return Below(v)->xCurrentTime(Below(v), out);
    };
    vfs.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
      return Below(v)->xGetLastError(Below(v), size, out);
    };
    sqlite3_vfs_register(&vfs, 0);
  });
}

}  // namespace

namespace {

struct SqliteSnapshot final : Snapshot::Impl {
  const FileDef* file = nullptr;
  sqlite3* db = nullptr;
  sqlite3_stmt* walk = nullptr;
  bool text_as_stored = false;
  bool finished = false;

  ~SqliteSnapshot() override {
    if (walk) sqlite3_finalize(walk);
    if (db) {
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close_v2(db);
    }
  }
  int64_t Records() override {
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT count(*) FROM " + Quote(file->label);
    int64_t n = 0;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return n;
  }

  Status Walk(int key_index, bool as_stored) override {
    text_as_stored = as_stored;
    finished = false;
    const FileDef& def = *file;
    if (key_index >= static_cast<int>(def.keys.size())) return {kNoSuchKey, ErrorText(kNoSuchKey)};
    std::string sql = "SELECT \"RECNO\"";
    for (const FieldDef& f : def.fields) sql += ", " + Quote(f.name);
    sql += " FROM " + Quote(def.label) + " ORDER BY ";
    if (key_index >= 0) {
      for (int c : def.keys[key_index].components) sql += Quote(def.fields[c].name) + ", ";
    }
    sql += "\"RECNO\"";
    if (walk) sqlite3_finalize(walk);
    walk = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &walk, nullptr);
    return rc == SQLITE_OK ? Status{} : FromSqlite(db, rc);
  }

  Status Next(void* buffer, RecNo* recno, bool* done) override {
    *done = false;
    sqlite3_stmt* st = walk;
    if (!st) return {kNoCurrentRecord, ErrorText(kNoCurrentRecord)};
    if (finished) {
      *done = true;
      return {};
    }
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
      finished = true;  // a further step would start the walk again
      *done = true;
      return {};
    }
    if (rc != SQLITE_ROW) return FromSqlite(db, rc);
    *recno = static_cast<RecNo>(sqlite3_column_int64(st, 0));
    ReadStoredFields(st, *file, static_cast<char*>(buffer), !text_as_stored);
    return {};
  }

  Status Order(int key_index, std::vector<RecNo>* recnos) override {
    const FileDef& def = *file;
    if (key_index < 0 || key_index >= static_cast<int>(def.keys.size())) {
      return {kNoSuchKey, ErrorText(kNoSuchKey)};
    }
    // The key's index holds the record numbers: this reads the index alone.
    std::string sql = "SELECT \"RECNO\" FROM " + Quote(def.label) + " ORDER BY ";
    for (int c : def.keys[key_index].components) sql += Quote(def.fields[c].name) + ", ";
    sql += "\"RECNO\"";
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    recnos->clear();
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      recnos->push_back(static_cast<RecNo>(sqlite3_column_int64(st, 0)));
      rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? Status{} : FromSqlite(db, rc);
  }

  std::string_view Stored(int field) override {
    sqlite3_stmt* st = walk;
    const auto text = reinterpret_cast<const char*>(sqlite3_column_text(st, field + 1));
    return text ? std::string_view(text, sqlite3_column_bytes(st, field + 1)) : std::string_view();
  }
};

}  // namespace

Status OpenSqliteSnapshot(const Collection& collection, const FileDef& def,
                          std::unique_ptr<Snapshot::Impl>* out) {
  const std::filesystem::path path = collection.PathOf(def);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {kFileNotFound, ErrorText(kFileNotFound)};
  auto impl = std::make_unique<SqliteSnapshot>();
  impl->file = &def;
  Status s = ConnectToRead(collection, path, &impl->db);
  // Reads through a mapping of the file, not a copy of each page.
  if (s.ok()) s = Exec(impl->db, "PRAGMA mmap_size=4294967296");
  // A read transaction holds its snapshot from its first read to its end.
  if (s.ok()) s = Exec(impl->db, "BEGIN");
  if (s.ok()) s = Exec(impl->db, "SELECT count(*) FROM tapedex_meta");
  if (!s.ok()) return s;
  *out = std::move(impl);
  return {};
}

Snapshot::Snapshot(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Snapshot::~Snapshot() = default;

Status Snapshot::Open(const Collection& collection, const FileDef& def,
                      std::unique_ptr<Snapshot>* out) {
  std::unique_ptr<Impl> impl;
  Status s = OpenSnapshotImpl(collection, def, &impl);
  if (s.ok()) out->reset(new Snapshot(std::move(impl)));
  return s;
}

int64_t Snapshot::Records() { return impl_->Records(); }
Status Snapshot::Walk(int key_index, bool text_as_stored) {
  return impl_->Walk(key_index, text_as_stored);
}
Status Snapshot::Next(void* buffer, RecNo* recno, bool* done) {
  return impl_->Next(buffer, recno, done);
}
Status Snapshot::Order(int key_index, std::vector<RecNo>* recnos) {
  return impl_->Order(key_index, recnos);
}
std::string_view Snapshot::Stored(int field) { return impl_->Stored(field); }

Status CopyDataFile(const Collection& collection, const FileDef& def,
                    const std::filesystem::path& dest) {
  const std::filesystem::path source = collection.PathOf(def);
  std::error_code ec;
  if (!std::filesystem::exists(source, ec)) return {kFileNotFound, ErrorText(kFileNotFound)};
  std::filesystem::path temp = dest;
  temp += ".part" + std::to_string(getpid());
  std::filesystem::remove(temp, ec);
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  Status s = ConnectToRead(collection, source, &from);
  RegisterGatherVfs();
  if (s.ok()) s = Connect(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kGatherVfs, &to);
  // The copy is nobody's until it is renamed into place: it needs no journal while it is
  // written, and one sync at the end instead of one per step.
  if (s.ok()) s = Exec(to, "PRAGMA journal_mode=OFF");
  if (s.ok()) s = Exec(to, "PRAGMA synchronous=OFF");
  if (s.ok()) s = Exec(from, "PRAGMA mmap_size=4294967296");
  if (s.ok()) {
    // One step copies every page under one read transaction: a single consistent state,
    // while writers go on committing to the WAL.
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b) {
      s = FromSqlite(to, SQLITE_ERROR);
    } else {
      int rc = sqlite3_backup_step(b, -1);
      sqlite3_backup_finish(b);
      if (rc != SQLITE_DONE) s = FromSqlite(to, rc);
    }
  }
  if (s.ok()) {
    // The sync is left to the end; on its way down the file control writes out what the
    // gathering VFS still holds, and fails if any write of the copy failed.
    const int rc = sqlite3_file_control(to, "main", SQLITE_FCNTL_SYNC_OMITTED, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_NOTFOUND) s = FromSqlite(nullptr, rc);
  }
  if (from) sqlite3_close_v2(from);
  if (to && sqlite3_close_v2(to) != SQLITE_OK && s.ok()) s = {kIoError, ErrorText(kIoError)};
  to = nullptr;
  // The pages carry the original's WAL mode: the copy opens in it on the base VFS.
  if (s.ok()) s = Connect(temp, SQLITE_OPEN_READWRITE, "", &to);
  if (s.ok()) s = Exec(to, "PRAGMA synchronous=OFF");
  // Holds belong to the stations of the original; the copy starts with none.
  if (s.ok()) s = Exec(to, "DELETE FROM tapedex_holds");
  if (s.ok()) s = Exec(to, "PRAGMA journal_mode=WAL");
  if (s.ok()) s = Exec(to, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (to && sqlite3_close_v2(to) != SQLITE_OK && s.ok()) s = {kIoError, ErrorText(kIoError)};
  // On the disk before it takes its name: the copy is closed, so this descriptor drops
  // no lock of SQLite's.
  if (s.ok()) {
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) s = {kIoError, ErrorText(kIoError)};
    if (fd >= 0) ::close(fd);
  }
  if (s.ok()) {
    std::filesystem::rename(temp, dest, ec);
    if (ec) s = {kIoError, ErrorText(kIoError)};
  }
  if (!s.ok()) {
    std::filesystem::remove(temp, ec);
    std::filesystem::path wal = temp;
    std::filesystem::remove(wal += "-wal", ec);
    std::filesystem::path shm = temp;
    std::filesystem::remove(shm += "-shm", ec);
  }
  return s;
}

}  // namespace data

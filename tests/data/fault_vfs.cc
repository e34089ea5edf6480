/*
 * Passes SQLite's file and system calls on to the default VFS, and can turn a read, a write or a
 * sync into an error on the way. Open puts a table of forwarding methods in front of the real
 * file, so later I/O lands on a wrapper here that finds the real file and calls the same method on
 * it. Read, Write and Sync first ask Check, which counts the call in the process-wide State and
 * answers SQLITE_OK or the armed error. Fail and Off set that State; Calls and Failed read it.
 * Register must run before a database is opened under this VFS's name.
 */
#include "fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace data::testing {
namespace {

struct State {
  std::atomic<bool> armed{false};
  std::atomic<int> op{0};
  std::atomic<int> rc{SQLITE_OK};
  std::atomic<int> nth{0};
  std::atomic<bool> once{false};
  // Indexed by the numeric value of FaultOp, so a new operation there needs a longer array here.
  std::atomic<int> calls[3] = {0, 0, 0};
  std::atomic<int> failed{0};
};

State& Faults() {
  static State state;
  return state;
}

// Counts a call of `op` and says which error it gives: SQLITE_OK to go on to the disk.
int Check(FaultOp op) {
  State& f = Faults();
  // Counted before the armed test, so Calls also works with no fault set. The atomic increment
  // gives each call its own number even when threads overlap.
  int n = ++f.calls[static_cast<int>(op)];
  if (!f.armed || f.op != static_cast<int>(op)) return SQLITE_OK;
  // With nth = 3, calls 1 and 2 pass and call 3 fails; call 4 fails too, unless once is set, when
  // only n == 3 does.
  if (n < f.nth || (f.once && n != f.nth)) return SQLITE_OK;
  ++f.failed;
  return f.rc;
}

// Our file: the methods below, then the default VFS's own file.
struct FaultFile {
  // Must stay the first member: SQLite holds a pointer to this base, and R casts it back to the
  // whole FaultFile.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_vfs* Real() {
  // Null asks for the default VFS. Register leaves that default in place, so this never finds our
  // own VFS and calls itself.
  static sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  return real;
}

sqlite3_file* R(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

int Close(sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); }

int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset) {
  // A failed read returns before the disk is touched, so buf keeps what it held.
  if (int rc = Check(FaultOp::kRead); rc != SQLITE_OK) return rc;
  return R(f)->pMethods->xRead(R(f), buf, n, offset);
}

int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset) {
  if (int rc = Check(FaultOp::kWrite); rc != SQLITE_OK) return rc;
  return R(f)->pMethods->xWrite(R(f), buf, n, offset);
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) { return R(f)->pMethods->xTruncate(R(f), size); }

int Sync(sqlite3_file* f, int flags) {
  // Only the sync is skipped; writes that passed earlier have already reached the default VFS.
  if (int rc = Check(FaultOp::kSync); rc != SQLITE_OK) return rc;
  return R(f)->pMethods->xSync(R(f), flags);
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) { return R(f)->pMethods->xFileSize(R(f), size); }

int Lock(sqlite3_file* f, int level) { return R(f)->pMethods->xLock(R(f), level); }
int Unlock(sqlite3_file* f, int level) { return R(f)->pMethods->xUnlock(R(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return R(f)->pMethods->xCheckReservedLock(R(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return R(f)->pMethods->xFileControl(R(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  return R(f)->pMethods->xShmMap(R(f), region, size, extend, p);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return R(f)->pMethods->xShmLock(R(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); }
int ShmUnmap(sqlite3_file* f, int delete_flag) {
  return R(f)->pMethods->xShmUnmap(R(f), delete_flag);
}

// Version 2: without xFetch SQLite reads every page through xRead, even with a mapping
// asked for, so a read fault reaches every read.
const sqlite3_io_methods kMethods = {
    2,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    nullptr,
    nullptr,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<FaultFile*>(f);
  file->base.pMethods = nullptr;
  // The real file lives in the same block, right behind ours; Register asks for the room.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  int rc = Real()->xOpen(Real(), name, file->real, flags, out_flags);
  // SQLite calls xClose even after a failed open if pMethods is set. So ours is set just when the
  // real file has methods to close it with, and stays null otherwise.
  if (file->real->pMethods != nullptr) file->base.pMethods = &kMethods;
  return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return Real()->xDelete(Real(), name, sync_dir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return Real()->xAccess(Real(), name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return Real()->xFullPathname(Real(), name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return Real()->xDlOpen(Real(), name); }
void DlError(sqlite3_vfs*, int n, char* out) { Real()->xDlError(Real(), n, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return Real()->xDlSym(Real(), handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { Real()->xDlClose(Real(), handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return Real()->xRandomness(Real(), n, out); }
int Sleep(sqlite3_vfs*, int micros) { return Real()->xSleep(Real(), micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return Real()->xCurrentTime(Real(), out); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return Real()->xGetLastError(Real(), n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return Real()->xCurrentTimeInt64(Real(), out);
}

}  // namespace

void FaultVfs::Register() {
  static std::once_flag done;
  std::call_once(done, [] {
    static sqlite3_vfs vfs;
    std::memset(&vfs, 0, sizeof vfs);
    vfs.iVersion = 2;
    // SQLite allocates this many bytes per open file: our header plus whatever the default VFS
    // needs for its own.
    vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + Real()->szOsFile;
    vfs.mxPathname = Real()->mxPathname;
    vfs.zName = kName;
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPathname;
    vfs.xDlOpen = DlOpen;
    vfs.xDlError = DlError;
    vfs.xDlSym = DlSym;
    vfs.xDlClose = DlClose;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = GetLastError;
    vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    // SQLite keeps the pointer, hence the static vfs. The 0 means it is not made the default.
    sqlite3_vfs_register(&vfs, 0);
  });
}

void FaultVfs::Fail(FaultOp op, int rc, int nth, bool once) {
  Off();
  State& f = Faults();
  f.op = static_cast<int>(op);
  f.rc = rc;
  f.nth = nth;
  f.once = once;
  // Armed last, so a thread that sees this store also sees the settings stored before it.
  f.armed = true;
}

void FaultVfs::Off() {
  State& f = Faults();
  f.armed = false;
  for (auto& c : f.calls) c = 0;
  f.failed = 0;
}

int FaultVfs::Calls(FaultOp op) { return Faults().calls[static_cast<int>(op)]; }
int FaultVfs::Failed() { return Faults().failed; }

}  // namespace data::testing

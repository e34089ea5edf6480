#pragma once
// A SQLite VFS for tests that wraps the default one and fails on demand: a write, a sync
// or a read of any file opened through it (the data file and its log) returns the error
// a real disk would give. Open a collection's files through it with
// Collection::SetVfs(FaultVfs::kName).
//
// The faults are one setting for the whole process; tests run one at a time.

namespace data::testing {

enum class FaultOp { kWrite, kSync, kRead };

class FaultVfs {
 public:
  static constexpr const char* kName = "tapedex-faults";

  // Registers the VFS (not as the default); harmless when done already.
  static void Register();

  // From now on, the nth call of `op` (counted from 1 at this call) fails with `rc`
  // (SQLITE_FULL, SQLITE_IOERR_WRITE, SQLITE_IOERR_FSYNC, SQLITE_IOERR_READ, ...); so
  // does every later one unless `once`. Replaces any fault set before and restarts the
  // counts.
  static void Fail(FaultOp op, int rc, int nth = 1, bool once = false);
  // No faults; the counts start again from 0.
  static void Off();

  // Calls of `op` since the last Fail or Off, failed ones included.
  static int Calls(FaultOp op);
  // Calls that were made to fail since the last Fail or Off.
  static int Failed();
};

}  // namespace data::testing

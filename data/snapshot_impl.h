#pragma once
// What a snapshot is on each engine (internal to data/): Snapshot's operations, as
// snapshot.h describes them.

#include <memory>
#include <string_view>
#include <vector>

#include "data/snapshot.h"

namespace data {

struct Snapshot::Impl {
  virtual ~Impl() = default;
  virtual int64_t Records() = 0;
  virtual Status Walk(int key_index, bool text_as_stored) = 0;
  virtual Status Next(void* buffer, RecNo* recno, bool* done) = 0;
  virtual Status Order(int key_index, std::vector<RecNo>* recnos) = 0;
  virtual std::string_view Stored(int field) = 0;
};

// A snapshot of `def`'s file in the engine of the collection's kind (engines.cc).
Status OpenSnapshotImpl(const Collection& collection, const FileDef& def,
                        std::unique_ptr<Snapshot::Impl>* out);

// A snapshot of `def`'s file in its SQLite file: one read transaction on a connection
// of its own. kFileNotFound when the file does not exist.
Status OpenSqliteSnapshot(const Collection& collection, const FileDef& def,
                          std::unique_ptr<Snapshot::Impl>* out);
// A snapshot of `def`'s file on the server of `collection`: one read-only transaction
// at REPEATABLE READ on a connection of its own. kFileNotFound when the file does not exist.
Status OpenServerSnapshot(const Collection& collection, const FileDef& def,
                          std::unique_ptr<Snapshot::Impl>* out);

}  // namespace data

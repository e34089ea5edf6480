// The one place where a collection's kind chooses the code of its engine.

#include "data/collection.h"
#include "data/engine.h"
#include "data/snapshot_impl.h"

namespace data {

// No default label, so a compiler that warns about unhandled enumerators can point at a kind added
// later; until it has a case here, it would run on SQLite.
std::unique_ptr<Engine> MakeEngine(Collection& collection, const FileDef& def, const char* buffer) {
  switch (collection.kind()) {
    case Collection::Kind::kServer:
      return MakeServerEngine(collection, def, buffer);
    case Collection::Kind::kFiles:
      break;
  }
  return MakeSqliteEngine(collection, def, buffer);
}

// Must choose as MakeEngine does, or a snapshot would read a different store from the one the
// collection's files are written to. The opener's status is passed on as it is.
Status OpenSnapshotImpl(const Collection& collection, const FileDef& def,
                        std::unique_ptr<Snapshot::Impl>* out) {
  switch (collection.kind()) {
    case Collection::Kind::kServer:
      return OpenServerSnapshot(collection, def, out);
    case Collection::Kind::kFiles:
      break;
  }
  return OpenSqliteSnapshot(collection, def, out);
}

}  // namespace data

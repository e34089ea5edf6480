#pragma once
// Whole-file reads and copies for the command-line commands: a consistent view of one
// data file while other stations go on writing, and an online copy of it.
//
// Neither takes a lock that keeps another station out: SQLite's WAL lets a reader keep
// the state of the moment it began while writers commit beside it. Open the file through
// DataFile::Share first: that is where its owner, kind and keys are checked, and it keeps
// a key rebuild by another station out while the snapshot reads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "data/collection.h"
#include "data/keyed_file.h"
#include "data/schema.h"

namespace data {

class Snapshot {
 public:
  // Opens `def`'s file of `collection` read-only and fixes the state that every later
  // read sees. kFileNotFound when the file does not exist.
  static Status Open(const Collection& collection, const FileDef& def,
                     std::unique_ptr<Snapshot>* out);
  ~Snapshot();
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // Number of records in the snapshot.
  int64_t Records();
  // Starts a walk over every record: in record-number order for key_index -1, else in
  // the order of that key (ties by record number), as the program's lists show them.
  // With text_as_stored, Next leaves the text fields of the buffer alone and Stored
  // gives them as the file holds them.
  Status Walk(int key_index, bool text_as_stored = false);
  // Reads the walk's next record into `buffer` (a record buffer of the file) and its
  // number into *recno. *done is set instead at the end of the walk, and stays set.
  Status Next(void* buffer, RecNo* recno, bool* done);
  // The record numbers of every record in the order of key `key_index`, read from the
  // key alone (cheaper than a walk in that order, which visits the records at random).
  Status Order(int key_index, std::vector<RecNo>* recnos);
  // The stored text (UTF-8, see collation.h) of text field `field` of the record just
  // read; valid until the next Next.
  std::string_view Stored(int field);

  // Each engine's side of a snapshot (snapshot_impl.h).
  struct Impl;

 private:
  explicit Snapshot(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Copies `def`'s file of `collection` as one consistent state into `dest` (a new file,
// written under a temporary name beside it and renamed when complete), without the
// holds of running stations. The copy opens as the original does. `dest` is replaced
// if it exists.
Status CopyDataFile(const Collection& collection, const FileDef& def,
                    const std::filesystem::path& dest);

}  // namespace data

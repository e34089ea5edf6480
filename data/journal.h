#pragma once
// Writes to several data files of a collection that stand or fall as one.
//
// Each file's own commit is atomic, but a process killed between the commits of two files
// would leave some written and others not. A Journal names, before the first of those
// commits, each file written and how its writes are undone; when every file has
// committed it is removed, and that removal is the moment the writes take effect. An
// open of any file of the collection that finds a journal whose writer is gone first
// undoes what it names, so the collection is as it was before.
//
// On a directory of files the journal is the file TAPEDEX.JNL beside them, and the writer
// marks itself alive with a lock on the lock file. On a server nothing is put on disk:
// an unfinished journal is undone only by the writer itself (Undo).

#include <cstdint>
#include <vector>

#include "data/collection.h"
#include "data/keyed_file.h"

namespace data {

class Journal {
 public:
  // REQUIRES: collection outlives this object.
  explicit Journal(Collection& collection) : col_(collection) {}
  // A journal on disk that was not finished stays there for the next open to undo.
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Notes how `file` is brought back to what it holds now: emptied when it holds no
  // record, else its records numbered above its highest number so far removed.
  // REQUIRES: open for exclusive use, before this journal's writes to it commit.
  void Note(DataFile& file);
  // Puts the journal on disk, synced, before the first commit. Fails with 96 while
  // another station is writing a journal of its own, or with the disk's error.
  Status Start();
  // After every noted file has committed: removes the journal, so the writes stand.
  Status Finish();
  // Undoes the committed writes of every noted file (still open for exclusive use), as
  // an open would after a failure, and removes the journal.
  Status Undo();

 private:
  struct Noted {
    DataFile* file;
    bool empty;     // held no record: undone by emptying it
    RecNo highest;  // else: undone by removing the records numbered above this
  };
  void Release();
  Collection& col_;
  std::vector<Noted> noted_;
  bool started_ = false;
};

// Undoes an unfinished journal of the collection whose writer is gone, if there is one.
// Called by every open of a data file before it opens; cheap when there is none. Fails
// as the opens of the journal's files for exclusive use fail (96 while a station has one
// open), or with the disk's error; the journal then stays for the next open.
Status SettleJournal(Collection& collection);

// Removes from `file` (open for exclusive use) every record numbered above `highest`,
// or all of them when `empty`. One transaction.
Status UndoWrites(DataFile& file, bool empty, RecNo highest);

}  // namespace data

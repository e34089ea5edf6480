#pragma once
// What a storage engine gives the keyed-file layer: one file's records, its keys as
// orders to scan, its holds table and its open marks, each operation atomic. The layer
// itself (keyed_file.cc) keeps what is the same on every engine: the position, the
// read-ahead, the rules of holds and the record buffer.
//
// Internal to data/: nothing above this folder sees which engine a file runs on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/keyed_file.h"

namespace data {

struct FileDef;

// One record as read: its number and its bytes in the layout of the record buffer.
struct Entry {
  int64_t id = 0;
  std::vector<char> rec;
};

// Where a scan starts and which way it goes, in record-number order (order < 0) or
// along key `order`.
struct Range {
  int order = -1;
  bool forward = true;
  bool edge = false;          // from the start (forward) or the end, ignoring value and id
  bool inclusive = false;     // the entry at (value, id) itself is in the range
  const char* rec = nullptr;  // the key value, in a record buffer
  int64_t id = 0;
};

inline Status Err(int code) { return {code, ErrorText(code)}; }

// The four concerns of an engine, each its own interface, as a pager is apart from the
// b-tree above it. One object gives all four for one file (Engine); the keyed-file layer
// speaks to each through its own part.

// The file as a whole: it is opened and made here, and its keys, its kept count and the
// rest of its shape are built, checked and remade here.
class FileSchema {
 public:
  virtual ~FileSchema() = default;

  // Opens the file; fails as DataFile::Share and OpenExclusive say, except that a file
  // whose keys must be rebuilt opens and reports it through KeysOk.
  virtual Status Open(bool exclusive) = 0;
  virtual Status Create() = 0;
  // Removes the file whole (its records, keys and what the collection keeps of it);
  // 23 (in use) while any station has it open, the file then left as it is.
  virtual Status Remove() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Whether the keys and the kept record count are whole and of this version.
  virtual bool KeysOk() const = 0;
  // Whether keys that KeysOk finds wrong were found damaged (not matching the records)
  // rather than missing or of another version.
  virtual bool KeysDamaged() const { return false; }

  // Remakes what the open found missing or altered (all of it when nothing), telling
  // `progress` (when given) the share done in whole percent.
  virtual Status Build(const std::function<void(int)>& progress) = 0;
  virtual Status Empty() = 0;
  // Compares the stored file with what it says of itself: every key with the records,
  // the kept count with the count.
  virtual Status CheckIntegrity() = 0;
  // As DataFile::QuickCheck; sound where the engine keeps its pages whole itself.
  virtual Status QuickCheck() { return {}; }
  // A batch of writes is one transaction; with `defer_keys` the keys are made once at
  // its end, with `progress` told as Build tells it.
  virtual Status BeginBatch(bool defer_keys) = 0;
  virtual Status EndBatch(const std::function<void(int)>& progress) = 0;
};

// The records: scans along an order from a position, reads by number or key value, and
// the writes, each one transaction unless inside a batch.
class RecordStore {
 public:
  virtual ~RecordStore() = default;

  virtual Status Count(int64_t* n) = 0;
  // Up to `limit` entries of the range, in its order.
  virtual Status Scan(const Range& range, std::size_t limit, std::vector<Entry>* out) = 0;
  // The record with this number; *found false when there is none.
  virtual Status ReadId(int64_t id, Entry* out, bool* found) = 0;
  // The records with these numbers, those there are, in no set order. By ReadId one by
  // one here; an engine for which each read is a round trip reads them together.
  virtual Status ReadIds(const std::vector<int64_t>& ids, std::vector<Entry>* out) {
    out->clear();
    for (int64_t id : ids) {
      Entry e;
      bool found = false;
      if (Status s = ReadId(id, &e, &found); !s.ok()) return s;
      if (found) out->push_back(std::move(e));
    }
    return {};
  }
  // The entry of lowest number whose value of key `key` equals the buffer's.
  virtual Status FindEqual(int key, const char* rec, Entry* out, bool* found) = 0;
  // Whether an entry other than record `id` has the buffer's value of key `key`.
  virtual bool Duplicate(int key, const char* rec, int64_t id) = 0;
  // The word index and the number fields, as DataFile::WordIds and ValueIds say (a
  // `limit` of 0: all).
  virtual Status WordIds(int field, const std::vector<std::string>& words, bool prefix,
                         std::size_t limit, std::vector<int64_t>* ids) = 0;
  virtual Status ValueIds(const std::vector<int>& fields, const std::vector<int64_t>& values,
                          std::size_t limit, std::vector<int64_t>* ids) = 0;

  // Update and Delete give kRecordNotFound when the record is gone, and drop `station`'s hold on
  // the record in the same transaction (*dropped: whether there was one).
  virtual Status Insert(const char* rec, int64_t* id) = 0;
  // Copying: a record with its own number (kDuplicateKey when the number is taken), the highest
  // number ever given out, and numbers up to `id` kept from being given out again.
  virtual Status InsertAt(const char* rec, int64_t id) = 0;
  virtual Status HighestNumber(int64_t* id) = 0;
  virtual Status ReserveNumbers(int64_t id) = 0;
  virtual Status Update(int64_t id, const char* rec, int64_t station, bool* dropped) = 0;
  virtual Status Delete(int64_t id, int64_t station, bool* dropped) = 0;
  // After a write met a full disk: gives back what room the engine holds for itself
  // (SQLite's log), true when a second try can help. Not inside a transaction.
  virtual bool FreeRoom() = 0;
};

// Holds on records, taken and ended by the stations of the collection.
//
// HoldLook starts a transaction that keeps other takers of holds on the file out and
// reads who holds record `id` (0 when nobody) and since when; it is ended by HoldWait
// (nothing taken) or HoldTake, which replaces this station's holds by one on `id` and
// reads the record afresh before it commits (kRecordNotFound when the record is gone). A hold is
// known by its holder, the time it was taken and a random token.
class HoldTable {
 public:
  virtual ~HoldTable() = default;

  // This station's number among the stations of the collection.
  virtual int64_t Station() const = 0;
  virtual Status HoldLook(int64_t id, int64_t* holder, int64_t* taken, int64_t* token) = 0;
  virtual void HoldWait() = 0;
  virtual Status HoldTake(int64_t id, int64_t station, int64_t token, Entry* fresh) = 0;
  // Ends every hold of `station` on the file.
  virtual Status DropHolds(int64_t station) = 0;
  // Whether the station with this number is still running.
  virtual bool StationAlive(int64_t station) = 0;
};

// Change detection for the read-ahead: whether another station wrote since a page was
// read. CheapChanges is a count of writes by every station that costs nothing to ask
// (empty when the engine has none), found sooner when it is still `expect`; Version
// changes with every committed write, whoever made it, and may cost a round trip.
class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;

  virtual std::optional<uint64_t> CheapChanges(std::optional<uint64_t> expect) = 0;
  virtual int64_t Version() = 0;
  // The version as of the engine's last read, known without asking again; empty where
  // the engine cannot tell it (Version() is then asked before the read).
  virtual std::optional<int64_t> VersionOfLastRead() { return std::nullopt; }
  // Called after each committed write of this station.
  virtual void NoteChange() = 0;
};

// One file's engine: the four concerns of one file on one kind of store.
class Engine : public FileSchema, public RecordStore, public HoldTable, public ChangeWatch {};

// The engine of the collection's kind for one file: the one place where the kind of a
// collection chooses its code. `buffer` is the file's record buffer, whose bytes between
// fields the records read keep.
std::unique_ptr<Engine> MakeEngine(Collection& collection, const FileDef& def, const char* buffer);

// The engines, for MakeEngine.
std::unique_ptr<Engine> MakeSqliteEngine(Collection& collection, const FileDef& def,
                                         const char* buffer);
std::unique_ptr<Engine> MakeServerEngine(Collection& collection, const FileDef& def,
                                         const char* buffer);

}  // namespace data

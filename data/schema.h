#pragma once
// The description of each data file that the keyed-file layer works from: its disk name,
// the fields of its record buffer (where each lies and how wide it is), its keys and its
// memo. One FileDef per file, made once and never changed.

#include <cstddef>
#include <string>
#include <vector>

namespace data {

enum class FieldType { kByte, kShort, kLong, kString };

struct FieldDef {
  std::string name;  // "TITLE": also the column name in the disk file
  FieldType type;
  std::size_t offset;  // within the record buffer
  std::size_t width;   // bytes: 1, 2, 4, or the string's length
  bool memo = false;   // the memo travels with the record but is in no key
};

struct KeyDef {
  std::string name;             // "TITLE_KEY": also the index name in the disk file
  std::vector<int> components;  // field indexes, most significant first
  bool unique;
};

struct FileDef {
  std::string label;      // "VIDEO": the name the program shows
  std::string disk_name;  // "VIDEO.DAT"
  std::string prefix;     // "VID"
  int slot;               // 0..63, unique per file: its byte in the collection's lock file
  std::size_t record_size;
  std::vector<FieldDef> fields;
  std::vector<KeyDef> keys;
  // Opened with the others when the program starts; false for a file opened only for
  // the moment it is used (PRINTER, by the printer setup).
  bool opened_at_start = true;
  // The fields (indexes, STRING fields) whose words the file's word index holds; none
  // when the file has no word index. Kept by every write, as the keys are.
  std::vector<int> word_fields;

  // Index of the named field, or -1.
  int FieldIndex(const std::string& name) const;
};

// The files. A new file of records is: its record layout (records.h), its FileDef here
// and in AllFileDefs(), and its member in Files (files.h); see docs/design_notes.md.
const FileDef& VideoDef();
const FileDef& ActorsDef();
const FileDef& StatusDef();
const FileDef& SpeedDef();
const FileDef& RatingDef();
const FileDef& ColorDef();
const FileDef& TypeDef();
const FileDef& KassettDef();
const FileDef& PrinterDef();
const FileDef& PrtCodeDef();
const FileDef& BatchDef();
// The borrowers and their loans of tapes.
const FileDef& BorrowerDef();
const FileDef& LoanDef();

// Every data file of a collection, in slot order: the one list that every walk over
// the files follows.
const std::vector<const FileDef*>& AllFileDefs();

}  // namespace data

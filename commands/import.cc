// tapedex import: an export's CSV files, or a spreadsheet's catalogue, into a collection,
// all or nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "commands/catalogue.h"
#include "commands/column_map.h"
#include "commands/csv.h"
#include "commands/frame.h"
#include "commands/record_text.h"
#include "commands/tables.h"
#include "data/cp437.h"
#include "data/format.h"
#include "data/journal.h"

namespace commands {
namespace {

// Brings CSV text into a collection along one of two paths, which Import chooses by --catalogue.
// ImportFiles fills empty data files from an export's files, keeping the record numbers;
// CatalogueImport turns a spreadsheet's rows into new videos. Both work through a Writes, which
// takes a data file exclusively and gathers its changes in a batch. Mistakes in the data collect
// in a Problems while the reading goes on, so that one run can report many of them. Writes::Commit
// is reached only when there are none; a Writes destroyed uncommitted undoes its batches and
// removes the files it made.
constexpr const char* kHelp =
    "Usage: tapedex import [--dir DIR | --database URI] [--encoding ENC] SOURCE...\n"
    "       tapedex import [--dir DIR | --database URI] --catalogue FILE [--map MAP]\n"
    "                      [--add-codes]\n"
    "                      [--tape-letter L] [--first-tape N] [--encoding ENC]\n"
    "                      [--delimiter C]\n"
    "\n"
    "Reads the CSV files of `tapedex export` into the collection in DIR (default: the\n"
    "current directory; made, as a first start makes it, when it does not exist). SOURCE\n"
    "is a directory of such files or the files themselves (VIDEO.csv, ACTORS.csv, ...).\n"
    "Every file that receives records must be empty; the records keep their numbers.\n"
    "\n"
    "With --catalogue, reads a spreadsheet of videos instead (the table of `tapedex\n"
    "export --catalogue`, or another program's list) and adds its rows as new videos.\n"
    "Columns are matched by name without regard to case: Tape, Time, Location, Title,\n"
    "Length, Year, Status, Speed, Rating, Colour, Type, Star 1 to Star 4, Stars,\n"
    "Description; other names through --map. Codes are found by their text, stars by\n"
    "name (\"LAST, FIRST\" or \"First Last\"). A number in a column named Rating (a\n"
    "score such as Letterboxd's 4.5) is no rating code and is left out, unless the\n"
    "column is mapped.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR        the collection in DIR\n"
    "  --database URI       the collection on a PostgreSQL server (also named by\n"
    "                       TAPEDEX_DATABASE); files it has to create there stay,\n"
    "                       empty, if it fails\n"
    "  --encoding ENC       the files' character set: utf-8 (default), cp437, latin1\n"
    "  --catalogue FILE     import the spreadsheet FILE\n"
    "  --map MAP            columns under other names: FIELD=COLUMN[:HOW],... for\n"
    "                       example 'length=Runtime (mins):minutes,type=Genres:first'.\n"
    "                       A mapped field takes only the columns mapped to it;\n"
    "                       FIELD= (empty) leaves out the column of its own name.\n"
    "                       HOW: minutes or seconds (a number, for time and length),\n"
    "                       first (the first of a comma-separated list), list (stars:\n"
    "                       names separated by commas)\n"
    "  --add-codes          add unknown code texts and stars with the next free numbers\n"
    "                       (otherwise they are errors)\n"
    "  --tape-letter L      without a Tape column each video gets a tape of its own,\n"
    "                       with this letter (default A)\n"
    "  --first-tape N       ... numbered from N (default: after the letter's last tape)\n"
    "  --delimiter C        the spreadsheet's field delimiter (default ',')\n"
    "  -h, --help           show this text\n"
    "\n"
    "All or nothing: an import that meets any error writes nothing and names the file,\n"
    "line and column of each error (the first 20, then a count of the rest). While it\n"
    "writes, the import holds the files it writes to for itself alone: it cannot start\n"
    "while a station has them open, and stations cannot open them until it ends.\n"
    "Exit status: 0 done, 1 data errors (nothing written), 2 usage.\n";

constexpr std::string_view kName = "import";

std::string Place(const std::string& file, int64_t line, int column) {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes from 0x80 up become where char is signed.
std::string Lower(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// The files one import writes to, each open for this station alone with its writes
// gathered in one transaction until all of them can be committed.
class Writes {
 public:
  explicit Writes(Collection& c) : c_(c) {}
  // After a successful Commit both lists are empty and this does nothing. On the other ways out,
  // early returns included, it is what undoes the import.
  ~Writes() { Abandon(); }

  // Makes every data file that is missing, as a first start does. False with *error set.
  bool CreateMissing(std::string* error) {
    for (const Collection::Slot& slot : c_.slots()) {
      if (!MakeIfMissing(*slot.file, error)) return false;
    }
    return true;
  }

  // Opens the slot's file for the import (created when missing), empty unless
  // `may_hold_records`. False with *error set.
  bool Take(const data::FileDef& def, bool may_hold_records, std::string* error) {
    data::DataFile& f = *c_.SlotOf(def).file;
    // A file already taken passes at once, without a second look at `may_hold_records`.
    // CheckVideoLinks relies on this when it asks for code files that ImportFile may have just
    // filled.
    if (std::find(taken_.begin(), taken_.end(), &f) != taken_.end()) return true;
    if (!MakeIfMissing(f, error)) return false;
    // From here the file is held until Commit or Abandon closes it, so what is read from it for
    // the checks (its record count, the code tables) cannot be changed by another station before
    // the commit.
    data::Status s = f.OpenExclusive();
    if (s.code == data::kInUse) {
      *error = def.disk_name +
               " is open at another station: an import needs the files it writes to for "
               "itself while it writes; try again when no station has the collection open";
      return false;
    }
    // The count is asked only once the file is held, as an earlier answer could be out of date.
    // The file is not in taken_ yet, so it has to be closed here: Abandon would not find it.
    if (s.ok() && !may_hold_records && f.Records() != 0) {
      *error = def.disk_name + " already holds " + std::to_string(f.Records()) +
               " records: an export is imported only into empty files";
      f.Close();
      return false;
    }
    // A file without unique keys has its keys made once at the end: far faster for a
    // large file, and there is no repeated value for them to catch on the way.
    bool unique = false;
    for (const data::KeyDef& k : def.keys) unique = unique || k.unique;
    // Noted before its batch begins, so that each file in taken_, and thus each one Commit works
    // on, is known to the journal.
    if (s.ok()) journal_.Note(f);
    // Keys are put off only when the file is empty and has no unique key. One unique key is enough
    // to keep them up during the batch, because ImportFile's Duplicate test has to find the
    // earlier records.
    if (s.ok()) s = f.BeginBatch(/*defer_keys=*/!unique && f.Records() == 0);
    if (!s.ok()) {
      *error = FileError(def, s);
      f.Close();
      return false;
    }
    taken_.push_back(&f);
    return true;
  }

  // Commits every file as one: the journal names them before the first commit and is
  // removed after the last, so a failure or a kill between two commits is undone (here,
  // or by the next open). False with *error set.
  bool Commit(std::string* error) {
    // This must succeed before the first EndBatch. If it fails, no batch has ended yet, and
    // closing the files is still enough to undo the whole import.
    data::Status s = journal_.Start();
    if (!s.ok()) {
      *error = "cannot write the import's journal " +
               c_.collection().JournalPath().filename().string() + ": " + s.text;
      return false;
    }
    // Stops at the first failure. If the second of three files fails, the first has been committed
    // and needs the journal's Undo, while the third still has its batch open and loses it when
    // Abandon closes it.
    for (data::DataFile* f : taken_) {
      s = f->EndBatch();
      if (!s.ok()) {
        *error = FileError(f->Def(), s);
        break;
      }
    }
    // A journal that cannot be removed makes the import a failure even though the batches have
    // ended: left behind, it would have the next open undo them, so they are undone now and the
    // user is told.
    if (s.ok()) {
      s = journal_.Finish();
      if (!s.ok()) *error = "cannot remove the import's journal: " + s.text;
    }
    if (!s.ok()) {
      // The files were held throughout: nobody saw what is undone.
      (void)journal_.Undo();
      return false;
    }
    for (data::DataFile* f : taken_) f->Close();
    // Both lists are emptied so that the destructor's Abandon has nothing left to do. With
    // created_ still filled, it would remove the files that were just imported.
    taken_.clear();
    created_.clear();
    return true;
  }

  // Undoes every write and removes the files it made.
  void Abandon() {
    // Closing comes before removing, because a file this import made is usually in both lists and
    // still open with a batch.
    for (data::DataFile* f : taken_) f->Close();  // undoes the open batch
    taken_.clear();
    // A file that cannot be removed now (another station opened it meanwhile) stays,
    // empty, as a first start would have made it.
    for (data::DataFile* f : created_) (void)f->Remove();
    created_.clear();
  }

 private:
  // Creates the file when it does not exist; false with *error set. Whether it exists is
  // asked of its collection (a server's schema or the directory), never of a local path.
  bool MakeIfMissing(data::DataFile& f, std::string* error) {
    const data::FileDef& def = f.Def();
    // An open file must not reach the test below, whose Close would give up the hold on it.
    if (f.IsOpen()) return true;
    // Opening the file shared serves only to learn whether it exists. An error other than
    // kFileNotFound counts as existing; if the trouble lasts, OpenExclusive in Take meets it and
    // reports it.
    const data::Status there = f.Share();
    f.Close();
    if (there.code != data::kFileNotFound) return true;
    if (data::Status s = f.Create(); !s.ok()) {
      *error = FileError(def, s);
      return false;
    }
    created_.push_back(&f);
    return true;
  }

  Collection& c_;
  // Has to stay below c_, which its initialiser reads: members are built in the order of their
  // declaration.
  data::Journal journal_{c_.collection()};
  // In the order taken, which is also the order of committing. The pointers belong to the
  // Collection, which has to outlive this object.
  std::vector<data::DataFile*> taken_;
  // Files that did not exist before this import. One can be here without being in taken_, since
  // CreateMissing makes files without opening them for writing.
  std::vector<data::DataFile*> created_;
};

// Gives 0 when the size cannot be had, which Progress reads as an unknown total.
int64_t FileSize(std::FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? st.st_size : 0;
}

// --- the files of an export ---

struct Source {
  std::filesystem::path path;
  // Later tests compare this pointer, not the label, to tell whether two sources mean the same
  // data file and whether a source is VIDEO.
  const data::FileDef* def;
};

// The data file that an export's file name stands for ("VIDEO.csv"), or nullptr.
const data::FileDef* DefOfName(const std::filesystem::path& path) {
  // Case is folded in the extension and in the stem, so "video.CSV" stands for VIDEO as well.
  if (Lower(path.extension().string()) != ".csv") return nullptr;
  const std::string stem = Lower(path.stem().string());
  for (const data::FileDef* def : data::AllFileDefs()) {
    if (Lower(def->label) == stem) return def;
  }
  return nullptr;
}

// A directory is searched one level deep, and entries that name no data file are passed over in
// silence. A file given outright has to match a label and exist, or the import ends here.
bool FindSources(const std::vector<std::string>& operands, std::vector<Source>* sources,
                 std::string* error) {
  for (const std::string& op : operands) {
    std::error_code ec;
    if (std::filesystem::is_directory(op, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(op, ec)) {
        if (const data::FileDef* def = DefOfName(entry.path())) {
          sources->push_back({entry.path(), def});
        }
      }
      if (ec) {
        *error = "cannot read the directory '" + op + "': " + ec.message();
        return false;
      }
      continue;
    }
    const data::FileDef* def = DefOfName(op);
    if (!def) {
      *error = "'" + op + "' names no data file: an export's files are VIDEO.csv, ACTORS.csv, ...";
      return false;
    }
    if (!std::filesystem::exists(op, ec)) {
      *error = "'" + op + "' does not exist";
      return false;
    }
    sources->push_back({op, def});
  }
  // One file of each, in the order of the files.
  std::sort(sources->begin(), sources->end(),
            [](const Source& a, const Source& b) { return a.def->slot < b.def->slot; });
  // Sorting has put equal files side by side, so comparing neighbours is enough. A repeat arises
  // when a directory is given together with one of its own files. It has to be stopped here,
  // because Take lets a file already taken through without asking again whether it is empty.
  for (std::size_t i = 1; i < sources->size(); ++i) {
    if ((*sources)[i].def == (*sources)[i - 1].def) {
      *error = "two files for " + (*sources)[i].def->label + ": '" +
               (*sources)[i - 1].path.string() + "' and '" + (*sources)[i].path.string() + "'";
      return false;
    }
  }
  if (sources->empty()) {
    *error = "no CSV file of a data file (VIDEO.csv, ACTORS.csv, ...) to import";
    return false;
  }
  return true;
}

// Where each video came from, for the messages about its codes and stars.
struct VideoPlaces {
  // Stays empty until a VIDEO source has been read; ImportFiles takes an empty name to mean that
  // no videos came in and skips the link check.
  std::string name;                                // the file's name
  std::unordered_map<data::RecNo, int64_t> lines;  // by record number
  std::vector<int> columns;                        // by field: its column, from 1
};

// Reads one export file into its data file. Errors go to `problems`; for VIDEO, where
// each record came from to `places`.
void ImportFile(Collection& c, const Source& src, Encoding encoding, Writes& writes,
                Problems& problems, VideoPlaces& places) {
  const data::FileDef& def = *src.def;
  const std::string name = src.path.filename().string();
  std::string error;
  if (!writes.Take(def, false, &error)) {
    problems.Add(name, error);
    return;
  }
  std::FILE* in = std::fopen(src.path.c_str(), "rb");
  if (!in) {
    problems.Add(name, std::string("cannot read: ") + std::strerror(errno));
    return;
  }
  Collection::Slot slot = c.SlotOf(def);
  // The data file's own record buffer: SetField fills it, and Duplicate and AddAt then take the
  // record from there without being handed it.
  char* rec = static_cast<char*>(slot.buffer);
  CsvReader csv(in, ',', false);
  Progress progress(name, FileSize(in), "bytes");
  CsvRow row;
  // The header: each field once, and the record number, in any order.
  std::vector<int> field_of;  // per column: the field's index, -1 for RECNO
  if (!csv.Next(&row)) {
    if (!csv.failed()) problems.Add(name, "the file is empty: it has no header row");
  } else {
    // One flag per field, shifted up by one so that RECNO's -1 lands on flag 0. The field with
    // index 2 sets seen[3]; a flag still false after the loop is a missing column.
    std::vector<bool> seen(def.fields.size() + 1, false);
    for (std::size_t j = 0; j < row.fields.size(); ++j) {
      const std::string h(Trim(row.fields[j]));
      int index = Lower(h) == "recno" ? -1 : def.FieldIndex(std::string(data::Cp437UpperText(h)));
      // FieldIndex answers -1 for a name it does not know, the same value RECNO is given above, so
      // the name is looked at again to tell the two apart. This test also has to come first,
      // before the index is used on `seen`.
      if (index == -1 && Lower(h) != "recno") {
        problems.Add(Place(name, row.line, static_cast<int>(j + 1)),
                     "'" + h + "' is no field of " + def.label);
        index = -2;
      } else if (seen[index + 1]) {
        problems.Add(Place(name, row.line, static_cast<int>(j + 1)), "'" + h + "' appears twice");
      } else {
        seen[index + 1] = true;
      }
      field_of.push_back(index);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (!seen[i]) {
        problems.Add(Place(name, row.line, 1),
                     "no column " + (i == 0 ? std::string("RECNO") : def.fields[i - 1].name));
      }
    }
  }
  const bool header_ok = !problems.any();
  std::unordered_set<data::RecNo> numbers;
  bool writing = header_ok;
  while (header_ok && csv.Next(&row)) {
    progress.Set(csv.bytes_read());
    // The column reported is the first one missing or the first one too many: with a header of 5,
    // a row of 3 cells is reported at column 4 and a row of 7 at column 6. The row is then
    // skipped, as its cells may not line up with the fields.
    if (row.fields.size() != field_of.size()) {
      problems.Add(
          Place(name, row.line, static_cast<int>(std::min(row.fields.size(), field_of.size()) + 1)),
          std::to_string(row.fields.size()) + " fields where the header has " +
              std::to_string(field_of.size()));
      continue;
    }
    slot.file->Clear();
    data::RecNo recno = 0;
    bool row_ok = true;
    for (std::size_t j = 0; j < row.fields.size(); ++j) {
      const std::string place = Place(name, row.line, static_cast<int>(j + 1));
      if (field_of[j] == -1) {
        // A number joins the set even when another cell of its row is bad, so a repeat is also
        // found against a rejected row. A bad number leaves recno at 0, but row_ok is then false
        // and the row never reaches AddAt.
        const auto n = ParseInteger(Trim(row.fields[j]));
        if (!n || *n < 1 || *n > INT32_MAX) {
          problems.Add(place,
                       "RECNO: '" + row.fields[j] + "' is no record number (1 to 2147483647)");
          row_ok = false;
        } else if (!numbers.insert(static_cast<data::RecNo>(*n)).second) {
          problems.Add(place, "RECNO: record number " + std::to_string(*n) + " repeats");
          row_ok = false;
        } else {
          recno = static_cast<data::RecNo>(*n);
        }
        continue;
      }
      const data::FieldDef& f = def.fields[field_of[j]];
      // An empty answer means that the text was stored. The loop goes on after a bad cell, so that
      // one row can report several.
      const std::string problem = SetField(def, f, row.fields[j], encoding, rec);
      if (!problem.empty()) {
        problems.Add(place, f.name + ": " + problem);
        row_ok = false;
      }
    }
    // Once an AddAt has failed, later rows still have their cells converted and their numbers
    // tested, but go no further: the file no longer holds the earlier records that the key test
    // would compare with.
    if (!row_ok || !writing) continue;
    (void)slot.file->Get(data::RecNo{0});  // reads nothing: the duplicate test covers all
    // Each unique key is tried on its own, so a row that repeats two of them gets two messages,
    // each naming its key.
    for (std::size_t k = 0; k < def.keys.size(); ++k) {
      if (def.keys[k].unique && slot.file->Duplicate(data::Key{static_cast<int>(k)})) {
        problems.Add(Place(name, row.line, 1),
                     "repeats the " + def.keys[k].name + " of an earlier record");
        row_ok = false;
      }
    }
    if (!row_ok) continue;
    if (data::Status s = slot.file->AddAt(recno); !s.ok()) {
      // The file's writes are undone: only the reading goes on, for further errors.
      problems.Add(Place(name, row.line, 1), FileError(def, s));
      writing = false;
    }
    // CheckVideoLinks runs after the whole file has been read and has only record numbers to go
    // by; this leads it back to the line.
    if (&def == &data::VideoDef()) places.lines[recno] = row.line;
  }
  if (&def == &data::VideoDef()) {
    places.name = name;
    places.columns.assign(def.fields.size(), 1);
    for (std::size_t j = 0; j < field_of.size(); ++j) {
      if (field_of[j] >= 0) places.columns[field_of[j]] = static_cast<int>(j + 1);
    }
  }
  if (csv.failed()) {
    problems.Add(Place(name, csv.error_line(), csv.error_column()), csv.error());
  }
  std::fclose(in);
}

// The codes and stars of the imported videos that name no record, with the place of
// each: of the files imported with them, or of those the collection holds.
void CheckVideoLinks(Collection& c, Writes& writes, const VideoPlaces& places, Problems& problems) {
  std::string error;
  // Files imported in this run are taken already and pass straight through. The others are opened
  // with the records they hold and kept for this import, so that a code found now is still there
  // at the commit.
  for (const data::FileDef* def : {&data::ActorsDef(), &data::StatusDef(), &data::SpeedDef(),
                                   &data::RatingDef(), &data::ColorDef(), &data::TypeDef()}) {
    if (!writes.Take(*def, true, &error)) {
      problems.Add(def->disk_name, error);
      return;
    }
  }
  Tables tables;
  // Loaded only after the sources have been read, so the tables include the codes and stars that
  // came in with this same import.
  if (data::Status s = LoadTables(c, &tables); !s.ok()) {
    problems.Add(places.name, s.text);
    return;
  }
  const data::VideoRecord& video = c.files().VID;
  const data::FileDef& def = data::VideoDef();
  // The callback ignores its argument and looks at `video`, a reference bound once to VID's own
  // record, where the walk leaves each record in turn. The record number comes from VID in the
  // same way.
  data::Status s = WalkRecords(c.SlotOf(def), [&](const char*) {
    const auto line = places.lines.find(c.files().VID.Pointer());
    DanglingLinks(tables, video, [&](const VideoLink& link, int n) {
      const int column = places.columns[def.FieldIndex(link.field)];
      problems.Add(Place(places.name, line == places.lines.end() ? 0 : line->second, column),
                   std::string(link.field) + ": " + std::to_string(n) + " names no " + link.kind +
                       " (not in " + link.to->disk_name + ")");
    });
  });
  if (!s.ok()) problems.Add(places.name, FileError(def, s));
}

int ImportFiles(Collection& c, const Args& args, Encoding encoding) {
  std::vector<Source> sources;
  std::string error;
  if (!FindSources(args.operands(), &sources, &error)) return Fail(kName, error, kDataError);
  // Lives until the function returns. The early returns below do no undoing of their own; they
  // leave it to this object's destructor.
  Writes writes(c);
  if (!writes.CreateMissing(&error)) return Fail(kName, error, kDataError);
  Problems problems;
  VideoPlaces places;
  for (const Source& src : sources) ImportFile(c, src, encoding, writes, problems, places);
  // Links are checked only when the files were read without a problem. Otherwise one rejected row
  // of ACTORS.csv would also bring up a message for each video that names that star.
  if (!problems.any() && !places.name.empty()) CheckVideoLinks(c, writes, places, problems);
  if (problems.any()) {
    problems.Finish();
    std::fputs("Nothing was imported.\n", stderr);
    return kDataError;
  }
  // Every file that took records was empty: what it holds now is what came in.
  int64_t records = 0;
  // Counted before Commit, because Commit closes the files.
  for (const Source& src : sources) records += c.SlotOf(*src.def).file->Records();
  Progress keys("import", 0, "records");
  keys.Hold("building the keys");
  const bool committed = writes.Commit(&error);
  keys.End();
  if (!committed) return Fail(kName, error + "; nothing was imported", kDataError);
  std::printf("imported %s into %s\n", Counted(records, "record").c_str(),
              Counted(static_cast<int64_t>(sources.size()), "file").c_str());
  return kDone;
}

// --- a spreadsheet's catalogue ---

class CatalogueImport {
 public:
  CatalogueImport(Collection& c, const Args& args, Encoding encoding)
      : c_(c), args_(args), encoding_(encoding), writes_(c) {}

  // Options are checked before the spreadsheet is opened, so a usage mistake is reported ahead of
  // any data error. The stream is opened and closed here, which leaves Read free to return from
  // anywhere. Meant to be called once: the counters, tables and tape numbers are not reset.
  int Run() {
    std::vector<MapEntry> map;
    std::string error;
    if (!ParseMap(args_.All("map"), &map, &error)) return Fail(kName, error, kUsage);
    const std::string delimiter = args_.Get("delimiter", ",");
    // size() counts bytes, so a delimiter that takes two bytes in UTF-8 is refused too. A quote
    // cannot be used because CSV puts it round cells.
    if (delimiter.size() != 1 || delimiter == "\"") {
      return Fail(kName, "the delimiter must be one character other than a quote", kUsage);
    }
    const std::string letter = args_.Get("tape-letter", "A");
    if (letter.size() != 1) return Fail(kName, "--tape-letter takes one letter", kUsage);
    tape_letter_ = letter[0];
    if (args_.Has("first-tape")) {
      const auto n = ParseInteger(args_.Get("first-tape"));
      if (!n || *n < 1 || *n > 999999) {
        return Fail(kName, "--first-tape takes a number from 1 to 999999", kUsage);
      }
      next_tape_ = static_cast<int32_t>(*n);
    }
    add_codes_ = args_.Has("add-codes");
    path_ = args_.Get("catalogue");
    name_ = std::filesystem::path(path_).filename().string();
    std::FILE* in = std::fopen(path_.c_str(), "rb");
    if (!in) return Fail(kName, path_ + ": " + std::strerror(errno), kDataError);
    const int status = Read(in, delimiter[0], map);
    std::fclose(in);
    return status;
  }

 private:
  int Read(std::FILE* in, char delimiter, const std::vector<MapEntry>& map) {
    std::string error;
    // Records are allowed in these files, since the rows are added to what the collection holds.
    // They are taken before LoadTables, so that the tables in memory stay in step with the files
    // for the rest of the run.
    for (const data::FileDef* def :
         {&data::VideoDef(), &data::ActorsDef(), &data::StatusDef(), &data::SpeedDef(),
          &data::RatingDef(), &data::ColorDef(), &data::TypeDef()}) {
      if (!writes_.Take(*def, true, &error)) return Fail(kName, error, kDataError);
    }
    if (data::Status s = LoadTables(c_, &tables_); !s.ok()) return Fail(kName, s.text, kDataError);
    CsvReader csv(in, delimiter, true);
    CsvRow row;
    if (!csv.Next(&row)) {
      if (csv.failed()) {
        problems_.Add(Place(name_, csv.error_line(), csv.error_column()), csv.error());
      } else {
        problems_.Add(name_, "the file is empty: it has no header row");
      }
      return Finish();
    }
    if (!Bind(row, map)) return Finish();
    // 0 means that --first-tape was not given; the option itself starts at 1, so the two cannot be
    // confused. If the letter's last tape is 41 numbering goes on at 42, and a letter without
    // tapes starts at 1.
    if (!has_tape_ && next_tape_ == 0) next_tape_ = LastTape() + 1;
    Progress progress(name_, FileSize(in), "bytes");
    while (csv.Next(&row)) {
      progress.Set(csv.bytes_read());
      Row(row);
    }
    if (csv.failed()) {
      problems_.Add(Place(name_, csv.error_line(), csv.error_column()), csv.error());
    }
    if (!problems_.any()) progress.Hold("building the keys");
    return Finish(&progress);
  }

  // Commits the import unless it met problems; `bar`, when given, is ended before the
  // outcome is told.
  int Finish(Progress* bar = nullptr) {
    // Returning without Commit is all that a failed import needs: writes_ still has its batches
    // open and undoes them when this object is destroyed.
    if (problems_.any()) {
      problems_.Finish();
      std::fputs("Nothing was imported.\n", stderr);
      return kDataError;
    }
    std::string error;
    const bool committed = writes_.Commit(&error);
    if (bar) bar->End();
    if (!committed) return Fail(kName, error + "; nothing was imported", kDataError);
    std::printf("imported %s, %s, %s\n", Counted(videos_, "video").c_str(),
                Counted(new_codes_, "new code").c_str(), Counted(new_stars_, "new star").c_str());
    return kDone;
  }

  // Decides what each column of the header feeds. Title is required; a Tape column is not, but its
  // absence makes Row number the tapes itself. On false the caller stops before the first row,
  // since cells without a sound header would only bring follow-on messages.
  bool Bind(const CsvRow& header, const std::vector<MapEntry>& map) {
    std::vector<std::string> missing;
    bindings_ = BindColumns(header.fields, map, &missing);
    for (const std::string& m : missing) {
      problems_.Add(Place(name_, header.line, 1), "no column '" + m + "'");
    }
    bool title = false;
    for (const auto& b : bindings_) {
      title = title || (b && b->column == Column::kTitle);
      has_tape_ = has_tape_ || (b && b->column == Column::kTape);
    }
    if (!title) problems_.Add(Place(name_, header.line, 1), "no Title column");
    return !problems_.any();
  }

  // The highest tape number of the tape letter in the collection, 0 when none.
  int32_t LastTape() {
    data::File<data::VideoRecord>& vid = c_.files().VID;
    // Takes its place in TAPETIME_KEY order from a buffer that holds the letter, then steps back
    // one record. That record may belong to another letter when this one has no tapes, so its
    // letter is compared again, without regard to case. VID's buffer is overwritten, which does no
    // harm before the first row.
    vid.Clear(1);
    vid.ALPHA[0] = tape_letter_;
    if (vid.SetAt(vid.TAPETIME_KEY).ok() && vid.Previous().ok() &&
        data::Cp437Upper(static_cast<uint8_t>(vid.ALPHA[0])) ==
            data::Cp437Upper(static_cast<uint8_t>(tape_letter_))) {
      return vid.TAPENUM;
    }
    return 0;
  }

  // Builds the video in `v`, a blank record of its own, and copies it into VID's buffer just
  // before Add. A bad cell does not stop the others from being checked. Codes and stars may
  // already have been added by then; if the import fails, they are undone along with the videos.
  void Row(const CsvRow& row) {
    data::File<data::VideoRecord>& vid = c_.files().VID;
    data::VideoRecord v;  // blank
    int star_slot = 0;
    bool ok = true;
    for (std::size_t j = 0; j < row.fields.size() && j < bindings_.size(); ++j) {
      if (!bindings_[j]) continue;
      place_ = Place(name_, row.line, static_cast<int>(j + 1));
      std::string cp437, problem;
      if (!ToCp437(row.fields[j], encoding_, &cp437, &problem)) {
        // A description that does not convert is no error yet: Set hands its raw text to
        // MemoFromText, which reports problems of its own.
        if (bindings_[j]->column != Column::kDescription) {
          ok = Problem(problem);
          continue;
        }
      }
      // Set stands to the left of && so that it runs, and reports, even when an earlier cell of
      // the row has failed.
      ok = Set(*bindings_[j], row.fields[j], cp437, &v, &star_slot) && ok;
    }
    if (row.fields.size() != bindings_.size()) {
      place_ = Place(name_, row.line,
                     static_cast<int>(std::min(row.fields.size(), bindings_.size()) + 1));
      ok = Problem(std::to_string(row.fields.size()) + " fields where the header has " +
                   std::to_string(bindings_.size()));
    }
    // Asked only of a row without other errors; a title already reported as too long would
    // otherwise be reported as absent too.
    if (ok && v.TITLE.Blank()) {
      place_ = Place(name_, row.line, 1);
      ok = Problem("the video has no title");
    }
    // From the first problem on no video is added, in this row or a later one, but the later rows
    // still pass through the checks above. No tape numbers are used up either.
    if (!ok || problems_.any()) return;
    // Each video becomes the first recording on a tape of its own. With --first-tape 100 the rows
    // get 100, 101, 102 and so on; 999999 is the last number given out, in line with the six
    // digits Tape accepts.
    if (!has_tape_) {
      if (next_tape_ > 999999) {
        place_ = Place(name_, row.line, 1);
        Problem("no tape numbers are left after 999999 for the letter");
        return;
      }
      v.ALPHA[0] = tape_letter_;
      v.TAPENUM = next_tape_++;
      v.TIME = data::kFirstTime;
    }
    vid.Buffer() = v;
    if (data::Status s = vid.Add(); s.ok()) {
      ++videos_;
    } else {
      place_ = Place(name_, row.line, 1);
      Problem(FileError(data::VideoDef(), s));
    }
  }

  // Answers false so that a caller can report and fail in one expression. The message goes to
  // place_, which therefore has to be set for the cell or row beforehand.
  bool Problem(const std::string& text) {
    problems_.Add(place_, text);
    return false;
  }

  // "Drama, Comedy" gives "Drama". Without a comma find returns npos, and substr then takes the
  // whole text.
  static std::string FirstItem(std::string_view s) {
    return std::string(Trim(s.substr(0, s.find(','))));
  }

  // Stores one cell in its field of `v`; false once a problem has been reported. The text arrives
  // twice: converted in `cp437`, which most columns use, and as read in `raw`, for the
  // description. `text` is a view of `cp437`, so the cut for kFirst has to come before it is made.
  bool Set(const Binding& b, std::string_view raw, std::string cp437, data::VideoRecord* v,
           int* star_slot) {
    if (b.how == How::kFirst) cp437 = FirstItem(cp437);
    const std::string_view text = Trim(cp437);
    switch (b.column) {
      case Column::kTape:
        return Tape(text, v);
      case Column::kTime:
      case Column::kLength: {
        int32_t& field = b.column == Column::kTime ? v->TIME : v->LENGTH;
        return Time(text, b.how, &field);
      }
      case Column::kLocation:
        return Number(text, 0, 32767, "location",
                      [&](int64_t n) { v->LOCATION = static_cast<int16_t>(n); });
      case Column::kYear:
        return Number(text, 0, 9999, "year", [&](int64_t n) { v->YEAR = static_cast<int16_t>(n); });
      case Column::kTitle:
        // CP437 has one byte per character, so size() is the number of characters here. An
        // accented letter of two bytes in UTF-8 counts once.
        if (text.size() > v->TITLE.size()) {
          return Problem("the title has " + std::to_string(text.size()) +
                         " characters; it holds 68");
        }
        v->TITLE = text;
        return true;
      case Column::kStatus:
        return Code("STATUS", text, [&](int n) { v->STATUSNUM = static_cast<uint8_t>(n); });
      case Column::kSpeed:
        return Code("SPEED", text, [&](int n) { v->SPEEDNUM = static_cast<uint8_t>(n); });
      case Column::kRating:
        // Another catalogue's score of the viewer's own (Letterboxd's 4.5) is no rating.
        if (b.by_name && IsScore(text)) return true;
        return Code("RATING", text, [&](int n) { v->RATENUM = static_cast<uint8_t>(n); });
      case Column::kColour:
        return Code("COLOR", text, [&](int n) { v->COLORNUM = static_cast<uint8_t>(n); });
      case Column::kType:
        return Code("TYPE", text, [&](int n) { v->TYPENUM = static_cast<int16_t>(n); });
      case Column::kStar1:
      case Column::kStar2:
      case Column::kStar3:
      case Column::kStar4: {
        // The index is the distance from kStar1, so kStar3 gives 2 and STAR3. The four enumerators
        // have to stay consecutive and in this order in Column.
        int16_t* stars[] = {&v->STAR1, &v->STAR2, &v->STAR3, &v->STAR4};
        return Star(text, stars[static_cast<int>(b.column) - static_cast<int>(Column::kStar1)]);
      }
      case Column::kStars:
        return Stars(text, b.how, v, star_slot);
      case Column::kDescription: {
        std::string memo;
        const std::string problem = MemoFromText(raw, encoding_, &memo);
        if (!problem.empty()) return Problem(problem);
        v->DESCRIPTION = memo;
        return true;
      }
    }
    return true;
  }

  // Splits a tape into letter, number and suffix: "A123B" gives 'A', 123 and 'B', while "12" gives
  // 12 with blanks on both sides. "A1234567" is refused for its seven digits and "A12BC" for its
  // two characters after the number. An empty cell has no digits and is an error too, unlike in
  // the other columns.
  bool Tape(std::string_view text, data::VideoRecord* v) {
    std::string_view t = text;
    char letter = ' ', dup = ' ';
    if (!t.empty() && !std::isdigit(static_cast<unsigned char>(t.front()))) {
      letter = t.front();
      t.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < t.size() && std::isdigit(static_cast<unsigned char>(t[digits]))) ++digits;
    if (digits == 0 || digits > 6 || t.size() - digits > 1) {
      return Problem("'" + std::string(text) +
                     "' is no tape (a letter, up to six digits, a suffix)");
    }
    if (t.size() > digits) dup = t.back();
    v->ALPHA[0] = letter;
    v->TAPENUM = static_cast<int32_t>(*ParseInteger(t.substr(0, digits)));
    v->DUP[0] = dup;
    return true;
  }

  // Times are stored in hundredths of a second plus one: 90 minutes become 90 * 6000 + 1 = 540001,
  // and 0 becomes 1. An empty cell leaves the field as it is in the blank record.
  bool Time(std::string_view text, How how, int32_t* field) {
    if (text.empty()) return true;
    if (how == How::kMinutes || how == How::kSeconds) {
      const auto n = ParseInteger(text);
      const int64_t unit = how == How::kMinutes ? 6000 : 100;
      if (!n || *n < 0 || *n * unit >= data::kLastTime) {
        return Problem("'" + std::string(text) + "' is no number of " +
                       (how == How::kMinutes ? "minutes" : "seconds") + " under 24 hours");
      }
      *field = static_cast<int32_t>(*n * unit + 1);
      return true;
    }
    // Bare digits are refused, not guessed at: "142" does not say what it counts, and the message
    // tells the user how to name the unit.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    // Midnight shows as 24:00:00 on the screens and in the catalogue.
    const std::optional<int32_t> t = plain                ? std::nullopt
                                     : text == "24:00:00" ? data::kFirstTime
                                                          : ParseTimeText(text);
    if (!t) {
      return Problem("'" + std::string(text) + "' is no time (hh:mm:ss); a number of minutes " +
                     "is read with --map FIELD=COLUMN:minutes");
    }
    *field = *t;
    return true;
  }

  // `set` is called only with a value inside the bounds, so the callers' casts to int16_t lose
  // nothing: 32767 and 9999 both fit. An empty cell is accepted and `set` is not called.
  template <typename SetTo>
  bool Number(std::string_view text, int64_t lo, int64_t hi, const char* what, SetTo set) {
    if (text.empty()) return true;
    const auto n = ParseInteger(text);
    if (!n) return Problem("'" + std::string(text) + "' is not a whole number");
    if (*n < lo || *n > hi) {
      return Problem(std::string(text) + " is out of range for the " + what + " (" +
                     std::to_string(lo) + " to " + std::to_string(hi) + ")");
    }
    set(*n);
    return true;
  }

  // Looks the text up in the table of `label` and passes its number to `set`. An unknown text is
  // an error unless --add-codes was given; then it gets the next free number and a record in the
  // code file, within the same import. An empty cell leaves the code unset.
  template <typename SetTo>
  bool Code(const std::string& label, std::string_view text, SetTo set) {
    if (text.empty()) return true;
    CodeTable& table = tables_.codes[label];
    if (auto n = table.Find(text)) {
      set(*n);
      return true;
    }
    const data::FileDef& def = *table.def;
    const data::FieldDef& desc = def.fields[1];
    if (!add_codes_) {
      return Problem("unknown " + Lower(label) + " '" + data::Cp437ToUtf8(text) + "' (not in " +
                     def.disk_name + "; --add-codes adds it)");
    }
    // A text too long for its field is reported, not cut short, since two long texts could
    // otherwise end up as the same code.
    if (text.size() > desc.width) {
      return Problem("the " + Lower(label) + " '" + data::Cp437ToUtf8(text) +
                     "' is longer than its " + std::to_string(desc.width) + " characters");
    }
    const std::optional<int> n = table.NextFree();
    if (!n) return Problem("no free number is left in " + def.disk_name);
    // Relies on the code files being laid out alike, with the number in field 0 and the text in
    // field 1.
    Collection::Slot slot = c_.SlotOf(def);
    char* rec = static_cast<char*>(slot.buffer);
    slot.file->Clear();
    SetField(def, def.fields[0], std::to_string(*n), Encoding::kCp437, rec);
    SetField(def, desc, data::Cp437UpperText(text), Encoding::kCp437, rec);
    if (data::Status s = slot.file->Add(); !s.ok()) return Problem(FileError(def, s));
    ++new_codes_;
    // Enters the new code in the table in memory as well, so that a later row with this text finds
    // the number and no second record is added.
    table.Put(*n, data::Cp437UpperText(text));
    set(*n);
    return true;
  }

  // Works as Code does, but with a name in two parts. Split gives the last name as `first` and the
  // first name as `second`, which is easy to swap by mistake. Each part may have 15 characters,
  // and a new star is stored in upper case.
  bool Star(std::string_view text, int16_t* field) {
    if (text.empty()) return true;
    const auto name = ActorTable::Split(text);
    if (auto n = tables_.actors.Find(name)) {
      *field = static_cast<int16_t>(*n);
      return true;
    }
    if (!add_codes_) {
      return Problem("unknown star '" + data::Cp437ToUtf8(text) +
                     "' (not in ACTORS.DAT; --add-codes adds it)");
    }
    if (name.first.size() > 15 || name.second.size() > 15) {
      return Problem("the star '" + data::Cp437ToUtf8(text) +
                     "' has a name longer than its 15 characters");
    }
    const std::optional<int> n = tables_.actors.NextFree();
    if (!n) return Problem("no free number is left in ACTORS.DAT");
    data::File<data::ActorsRecord>& act = c_.files().ACT;
    act.Clear();
    act.ACTORSNUM = static_cast<int16_t>(*n);
    act.LASTN = data::Cp437UpperText(name.first);
    act.FIRSTN = data::Cp437UpperText(name.second);
    if (data::Status s = act.Add(); !s.ok()) return Problem(FileError(data::ActorsDef(), s));
    ++new_stars_;
    // The table gets the names as the record now holds them, so a later cell with the same star is
    // matched against what was stored.
    tables_.actors.Put(*n, act.LASTN.View(), act.FIRSTN.View());
    *field = static_cast<int16_t>(*n);
    return true;
  }

  // Several names in one cell: separated by ';' (each "LAST, FIRST" or "First Last"), or
  // with :list by commas (each "First Last").
  bool Stars(std::string_view text, How how, data::VideoRecord* v, int* slot) {
    const char sep = how == How::kList || text.find(';') == std::string_view::npos ? ',' : ';';
    int16_t* stars[] = {&v->STAR1, &v->STAR2, &v->STAR3, &v->STAR4};
    bool ok = true;
    // Empty names, as between two separators or after a closing one, are skipped and use up no
    // place. The first name goes to STAR1 and a fifth is an error. `slot` belongs to the row, so a
    // second Stars column goes on where the first one stopped.
    while (!text.empty()) {
      const auto cut = text.find(sep);
      const std::string_view name = Trim(text.substr(0, cut));
      text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
      if (name.empty()) continue;
      if (*slot == 4) return Problem("more than four stars");
      ok = Star(name, stars[(*slot)++]) && ok;
    }
    return ok;
  }

  Collection& c_;
  const Args& args_;
  Encoding encoding_;
  Writes writes_;
  Problems problems_;
  Tables tables_;
  std::string path_, name_, place_;
  // One entry per column of the header; an empty one is a column that is not imported.
  std::vector<std::optional<Binding>> bindings_;
  bool has_tape_ = false, add_codes_ = false;
  char tape_letter_ = 'A';
  int32_t next_tape_ = 0;
  int64_t videos_ = 0, new_codes_ = 0, new_stars_ = 0;  // added, for the closing line
};

}  // namespace

// The options are checked against each other before OpenCollection, which is told to create and
// may make a directory, so a usage mistake found here leaves nothing behind.
int Import(int argc, char** argv) {
  Args args;
  std::string error;
  if (!args.Parse(argc, argv,
                  {{"catalogue", true},
                   {"map", true},
                   {"add-codes", false},
                   {"tape-letter", true},
                   {"first-tape", true},
                   {"encoding", true},
                   {"delimiter", true}},
                  &error)) {
    return Fail(kName, error + " (see tapedex import --help)", kUsage);
  }
  if (args.help()) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  const std::optional<Encoding> encoding = EncodingNamed(args.Get("encoding", "utf-8"));
  if (!encoding) {
    return Fail(kName, "no encoding '" + args.Get("encoding") + "' (utf-8, cp437, latin1)", kUsage);
  }
  const bool catalogue = args.Has("catalogue");
  if (catalogue && !args.operands().empty()) {
    return Fail(kName, "--catalogue takes its file; no SOURCE goes with it", kUsage);
  }
  if (!catalogue) {
    // --encoding is not in this list because both kinds of import use it.
    for (const char* only : {"map", "add-codes", "tape-letter", "first-tape", "delimiter"}) {
      if (args.Has(only)) {
        return Fail(kName, "--" + std::string(only) + " belongs to --catalogue", kUsage);
      }
    }
    if (args.operands().empty()) return Fail(kName, "no SOURCE to import (see --help)", kUsage);
  }
  int status = kDone;
  std::unique_ptr<Collection> c = OpenCollection(args, true, &error, &status);
  if (!c) return Fail(kName, error, status);
  // Shown only when standard error is a terminal, so the messages a script collects are left
  // without it.
  if (isatty(STDERR_FILENO)) {
    std::fputs("tapedex import: holding the files it writes to for itself while it writes\n",
               stderr);
  }
  // The CatalogueImport is a temporary that is gone once its status has been returned, so its
  // Writes is wound up while *c still exists. ImportFiles keeps the same order with its local one.
  if (catalogue) return CatalogueImport(*c, args, *encoding).Run();
  return ImportFiles(*c, args, *encoding);
}

}  // namespace commands

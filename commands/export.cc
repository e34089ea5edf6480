// tapedex export: every data file as a CSV file, or the videos as one flat catalogue.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/catalogue.h"
#include "commands/csv.h"
#include "commands/frame.h"
#include "commands/record_text.h"
#include "commands/tables.h"
#include "data/collation.h"
#include "data/cp437.h"
#include "data/format.h"
#include "data/snapshot.h"

namespace commands {
namespace {

constexpr const char* kHelp =
    "Usage: tapedex export [--dir DIR | --database URI] [--to OUTDIR]\n"
    "       tapedex export [--dir DIR | --database URI] --catalogue FILE\n"
    "                      [--order ORDER] [--delimiter C] [--bom]\n"
    "\n"
    "Writes every data file of the collection as one CSV file in OUTDIR (default: the\n"
    "current directory): VIDEO.csv, ACTORS.csv, ... A header row names the fields, each\n"
    "row is one record with its record number (RECNO); numbers as numbers, dates as\n"
    "yyyy-mm-dd, times and lengths as hh:mm:ss.cc, the description as one cell with its\n"
    "line breaks; UTF-8. `tapedex import` reads such a set back as an exact copy.\n"
    "\n"
    "With --catalogue, writes one table for a spreadsheet instead: a row per video with\n"
    "its tape as the lists show it, its time and length as h:mm:ss (midnight 0:00:00)\n"
    "and the texts of its codes and stars.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR       the collection in DIR (default: the current directory)\n"
    "  --database URI      the collection on a PostgreSQL server (also named by\n"
    "                      TAPEDEX_DATABASE); the same CSV bytes as from files\n"
    "  --to OUTDIR         where the CSV files go (created if missing)\n"
    "  --catalogue FILE    write the flat catalogue to FILE ('-': standard output)\n"
    "  --order ORDER       the catalogue's order: tape-time, tape-location, title\n"
    "                      (default), length, year, rating, type or star\n"
    "  --delimiter C       the catalogue's field delimiter (default ','; ';' for\n"
    "                      spreadsheets that use the comma in numbers)\n"
    "  --bom               begin the catalogue with a UTF-8 byte-order mark, for\n"
    "                      spreadsheet programs that need one to read UTF-8\n"
    "  -h, --help          show this text\n"
    "\n"
    "Stations may go on working meanwhile: each file is read as it stood when the\n"
    "export began (on a server: one read-only transaction per file). Every output\n"
    "file is written under a temporary name; they are renamed only when all are\n"
    "complete and every data file was found sound meanwhile (each page read, each key\n"
    "counted against the records). A damaged file is named and nothing is written.\n"
    "Exit status: 0 done, 1 a file is damaged or could not be read or written, 2 usage.\n";

constexpr std::string_view kName = "export";

// Opens every data file shared and fixes a snapshot of each.
bool Snapshots(Collection& c, std::vector<std::unique_ptr<data::Snapshot>>* snaps,
               std::string* error) {
  // Each slot adds exactly one entry, so snaps[i] belongs to c.slots()[i]; both exports index the
  // two lists together. The entry is added before the file is opened, which leaves a null pointer
  // for a file that is not there.
  for (const Collection::Slot& slot : c.slots()) {
    const data::FileDef& def = slot.file->Def();
    snaps->emplace_back();
    data::Status s = slot.file->Share();
    if (s.code == data::kFileNotFound) continue;  // as good as empty: a start makes it so
    if (s.ok()) s = data::Snapshot::Open(c.collection(), def, &snaps->back());
    // A failure other than a missing file ends the export here, before either export has opened an
    // output file.
    if (!s.ok()) {
      *error = FileError(def, s);
      return false;
    }
  }
  // Single missing files are accepted above, but a collection with none at all is refused. Without
  // this test an unrelated directory would export as a set of files holding only headers.
  if (std::none_of(snaps->begin(), snaps->end(), [](const auto& p) { return p != nullptr; })) {
    *error = "no collection in " + c.Where() + ": it holds no data file";
    return false;
  }
  return true;
}

// Checks the file of every snapshot beside the export, on a thread of its own (each
// file's pages, and its keys counted against its records): the first damage found,
// named by its file; empty when every file is sound. Nothing else may use the files
// meanwhile: the export reads the snapshots alone.
std::future<std::string> CheckBeside(Collection& c,
                                     const std::vector<std::unique_ptr<data::Snapshot>>& snaps) {
  std::vector<data::DataFile*> files;
  for (std::size_t i = 0; i < snaps.size(); ++i) {
    if (snaps[i]) files.push_back(c.slots()[i].file);
  }
  return std::async(std::launch::async, [files] {
    for (data::DataFile* file : files) {
      const data::Status s = file->QuickCheck();
      if (!s.ok()) return FileError(file->Def(), s);
    }
    return std::string();
  });
}

// Text as the file stores it is UTF-8 already, in the mapping the export uses: plain
// ASCII goes out as it is; anything else is read as the program reads it.
void StoredFieldText(const data::FieldDef& f, std::string_view stored, char* rec,
                     std::string* out) {
  // Plain means 0x20 to 0x7e in each byte; a line break, another control character or a byte from
  // 0x80 up takes the slower path. An empty text counts as plain and comes out empty.
  const bool plain =
      std::all_of(stored.begin(), stored.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  out->clear();
  if (plain) {
    // Plain ASCII is the same text in code page 437.
    if (f.memo) {
      *out = MemoToText(stored.substr(0, f.width));
    } else {
      out->append(TrimRight(stored.substr(0, f.width)));
    }
    return;
  }
  // The text is decoded into the field's own place in rec and then read back from there at its
  // full width, so rec must be a buffer the caller may overwrite. In both exports it belongs to a
  // chunk that one worker alone is using.
  data::FromStoredText(reinterpret_cast<const unsigned char*>(stored.data()),
                       static_cast<int>(stored.size()), rec + f.offset, f.width);
  *out = f.memo ? MemoToText(std::string_view(rec + f.offset, f.width))
                : data::Cp437ToUtf8(TrimRight(std::string_view(rec + f.offset, f.width)));
}

// Records read from a snapshot in one go: their buffers, numbers and stored texts, to
// be turned into CSV on another thread while the next are read.
struct Chunk {
  // Must be set before ReadChunk or Rec is called, since both take the record size from it.
  const data::FileDef* def = nullptr;
  std::vector<char> recs;
  std::vector<data::RecNo> recnos;
  std::string texts;                                       // the stored text fields
  // Holds start and length in `texts`, not pointers, because `texts` may move as it grows. With
  // four text fields per record, text 1 of record 2 is spans[2 * 4 + 1], that is spans[9].
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // per record, per text field
  std::size_t per_record = 0;

  std::size_t size() const { return recnos.size(); }
  char* Rec(std::size_t i) { return recs.data() + i * def->record_size; }
  std::string_view Text(std::size_t i, std::size_t j) const {
    const auto [at, len] = spans[i * per_record + j];
    return std::string_view(texts).substr(at, len);
  }
};

// Bounds the memory of one chunk and the work of one task.
constexpr std::size_t kChunkRecords = 4096;

// Reads the walk's next chunk (empty at its end).
data::Status ReadChunk(data::Snapshot& snap, const std::vector<int>& text_fields, Chunk* c) {
  const std::size_t size = c->def->record_size;
  c->per_record = text_fields.size();
  // The buffer gets its full size before the first read, so it does not move while records are
  // read into it through Rec.
  c->recs.assign(kChunkRecords * size, 0);
  for (std::size_t i = 0; i < kChunkRecords; ++i) {
    data::RecNo recno = 0;
    bool done = false;
    data::Status s = snap.Next(c->Rec(i), &recno, &done);
    if (!s.ok()) return s;
    // The slot just offered to Next gets no record number, so size() does not count it. Pipeline
    // calls again after a short chunk and stops only at an empty one, so Next has to go on
    // reporting the end.
    if (done) break;
    c->recnos.push_back(recno);
    for (int f : text_fields) {
      // The stored text is copied at once, so the workers need nothing from the snapshot while the
      // main thread moves it on.
      const std::string_view stored = snap.Stored(f);
      c->spans.emplace_back(c->texts.size(), stored.size());
      c->texts.append(stored);
    }
  }
  // Cuts off the unused slots of a last, short chunk.
  c->recs.resize(c->size() * size);
  return {};
}

// Turns the walk's records into CSV with `format` (std::string(Chunk&), called on
// worker threads) while the main thread reads on, and writes the pieces in order.
template <typename Format>
data::Status Pipeline(data::Snapshot& snap, const data::FileDef& def,
                      const std::vector<int>& text_fields, std::FILE* out, Progress& progress,
                      const Format& format) {
  // Half the hardware threads, between 1 and 4: 2 give 1, 6 give 3, 16 give 4.
  // hardware_concurrency may return 0 when the count is unknown, which the lower bound turns into
  // 1.
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
  std::deque<std::future<std::string>> pending;
  // Waits for the oldest task even if later ones are done. This is what keeps the rows in the
  // order of the walk.
  const auto write_first = [&] {
    const std::string piece = pending.front().get();
    std::fwrite(piece.data(), 1, piece.size(), out);
    pending.pop_front();
  };
  data::Status s;
  for (;;) {
    auto chunk = std::make_shared<Chunk>();
    chunk->def = &def;
    s = ReadChunk(snap, text_fields, chunk.get());
    // An error and the end of the walk leave the loop the same way. Chunks handed out earlier are
    // still written, a chunk cut short by an error is dropped, and the caller sees the status and
    // gives up the output file.
    if (!s.ok() || chunk->size() == 0) break;
    progress.Add(static_cast<int64_t>(chunk->size()));
    // The task shares ownership of its chunk, but holds `format` only by reference. That is sound
    // because the queue is emptied before Pipeline returns, while the caller's `format` still
    // exists.
    pending.push_back(std::async(std::launch::async, [chunk, &format] { return format(*chunk); }));
    // Keeps reading from running ahead of formatting and writing. With 4 workers the fifth chunk
    // makes the main thread wait for the first, so at most five are held at a time.
    if (pending.size() > workers) write_first();
  }
  while (!pending.empty()) write_first();
  return s;
}

// The indexes of the text fields of a file.
std::vector<int> TextFields(const data::FileDef& def) {
  std::vector<int> fields;
  for (std::size_t k = 0; k < def.fields.size(); ++k) {
    // Ascending field order is part of the contract: ExportFiles finds a record's texts by
    // counting its text fields in this same order.
    if (def.fields[k].type == data::FieldType::kString) fields.push_back(static_cast<int>(k));
  }
  return fields;
}

int ExportFiles(Collection& c, const std::filesystem::path& to) {
  std::string error;
  std::vector<std::unique_ptr<data::Snapshot>> snaps;
  if (!Snapshots(c, &snaps, &error)) return Fail(kName, error, kDataError);
  std::error_code ec;
  std::filesystem::create_directories(to, ec);
  if (!std::filesystem::is_directory(to, ec)) {
    return Fail(kName, "cannot make the directory '" + to.string() + "'", kDataError);
  }
  std::future<std::string> damage = CheckBeside(c, snaps);
  // Every file is put in place only once all are written and found sound: a damaged
  // file leaves no part of a set behind.
  std::vector<std::unique_ptr<OutputFile>> outs;
  for (std::size_t i = 0; i < c.slots().size(); ++i) {
    const data::FileDef& def = c.slots()[i].file->Def();
    outs.push_back(std::make_unique<OutputFile>(to / (def.label + ".csv")));
    OutputFile& out = *outs.back();
    if (!out.Open(&error)) return Fail(kName, error, kDataError);
    CsvWriter csv(out.stream());
    csv.Field("RECNO");
    for (const data::FieldDef& f : def.fields) csv.Field(f.name);
    csv.EndRow();
    if (data::Snapshot* snap = snaps[i].get()) {
      Progress progress(def.disk_name, snap->Records(), "records");
      std::vector<FieldKind> kinds;
      for (const data::FieldDef& f : def.fields) kinds.push_back(KindOf(def, f));
      const std::vector<int> texts = TextFields(def);
      const auto format = [&](Chunk& chunk) {
        CsvWriter rows(nullptr);
        std::string text;
        for (std::size_t i = 0; i < chunk.size(); ++i) {
          char* rec = chunk.Rec(i);
          rows.Number(chunk.recnos[i]);
          for (std::size_t k = 0, t = 0; k < def.fields.size(); ++k) {
            const data::FieldDef& f = def.fields[k];
            if (kinds[k] == FieldKind::kNumber) {  // no quoting test
              rows.Number(NumberOf(f, rec));
              continue;
            }
            if (f.type == data::FieldType::kString) {
              StoredFieldText(f, chunk.Text(i, t++), rec, &text);
            } else {
              FieldText(def, f, rec, &text);
            }
            rows.Field(text);
          }
          rows.EndRow();
        }
        return rows.Take();
      };
      csv.Flush();
      data::Status s = snap->Walk(-1, /*text_as_stored=*/true);
      if (s.ok()) s = Pipeline(*snap, def, texts, out.stream(), progress, format);
      if (!s.ok()) return Fail(kName, FileError(def, s), kDataError);
    }
    csv.Flush();
  }
  if (error = damage.get(); !error.empty()) return Fail(kName, error, kDataError);
  for (const auto& out : outs) {
    if (!out->Commit(&error)) return Fail(kName, error, kDataError);
  }
  return kDone;
}

// A time or length as a spreadsheet reads a time of day, h:mm:ss (midnight 0:00:00,
// where the screens show 24:00:00); empty for 0.
void ShownTime(int32_t value, std::string* out) {
  out->clear();
  if (value == 0) return;
  if (!data::IsValidTime(value)) {
    out->append(Trim(data::Picture::Time().Format(value)));
    return;
  }
  const int32_t h = value - 1;
  const int hours = h / 360000, minutes = h / 6000 % 60, seconds = h / 100 % 60;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", hours, minutes, seconds);
  out->append(buf);
}

int ExportCatalogue(Collection& c, const Args& args) {
  const std::string order = args.Get("order", "title");
  const std::optional<data::Key> key = OrderNamed(order);
  if (!key) {
    return Fail(kName, "no order '" + order + "' (see tapedex export --help)", kUsage);
  }
  const std::string delimiter = args.Get("delimiter", ",");
  if (delimiter.size() != 1 || delimiter == "\"" || delimiter == "\n" || delimiter == "\r") {
    return Fail(kName, "the delimiter must be one character other than a quote", kUsage);
  }
  std::string error;
  std::vector<std::unique_ptr<data::Snapshot>> snaps;
  if (!Snapshots(c, &snaps, &error)) return Fail(kName, error, kDataError);
  Tables tables;
  if (data::Status s = LoadTables(c, &tables); !s.ok()) return Fail(kName, s.text, kDataError);

  std::future<std::string> damage = CheckBeside(c, snaps);
  OutputFile out(args.Get("catalogue"));
  // What goes to standard output cannot be taken back: the check comes first there.
  if (out.path() == "-" && !(error = damage.get()).empty()) return Fail(kName, error, kDataError);
  if (!out.Open(&error)) return Fail(kName, error, kDataError);
  // The byte-order mark tells spreadsheet programs that read other character sets by
  // default that the table is UTF-8.
  if (args.Has("bom")) std::fputs("\xEF\xBB\xBF", out.stream());
  CsvWriter csv(out.stream(), delimiter[0]);
  for (const ColumnName& col : Columns()) csv.Field(col.header);
  csv.EndRow();
  data::Snapshot* snap = nullptr;
  for (std::size_t i = 0; i < c.slots().size(); ++i) {
    if (&c.slots()[i].file->Def() == &data::VideoDef()) snap = snaps[i].get();
  }
  if (snap) {
    Progress progress("catalogue", snap->Records(), "videos");
    data::VideoRecord v;
    data::Status s = snap->Walk(key->index, /*text_as_stored=*/true);
    const int title = data::VideoDef().FieldIndex("TITLE");
    const int memo = data::VideoDef().FieldIndex("DESCRIPTION");
    const int alpha = data::VideoDef().FieldIndex("ALPHA");
    const int dup = data::VideoDef().FieldIndex("DUP");
    // The texts of every code and star, ready in UTF-8.
    std::map<std::string, std::map<int, std::string>> code_texts;
    for (auto& [label, table] : tables.codes) {
      for (const auto& [n, text] : table.text) code_texts[label][n] = data::Cp437ToUtf8(text);
    }
    std::vector<std::string> star_texts(32768);
    for (const auto& [n, text] : tables.actors.text) {
      if (n >= 0 && n < 32768) star_texts[n] = data::Cp437ToUtf8(text);
    }
    const std::map<int, std::string>* by_label[5];
    const char* labels[5] = {"STATUS", "SPEED", "RATING", "COLOR", "TYPE"};
    for (int i = 0; i < 5; ++i) by_label[i] = &code_texts[labels[i]];
    static const std::string kNone;
    const auto code = [&](int table, int n) -> const std::string& {
      const auto it = by_label[table]->find(n);
      return it == by_label[table]->end() ? kNone : it->second;
    };
    const auto star = [&](int n) -> const std::string& {
      return n >= 0 && n < 32768 ? star_texts[n] : kNone;
    };
    // ALPHA, DUP, TITLE and DESCRIPTION, as the chunks hold them.
    const std::vector<int> texts = {alpha, dup, title, memo};
    const auto format = [&](Chunk& chunk) {
      CsvWriter rows(nullptr, delimiter[0]);
      std::string text, title_text;
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        char* rec = chunk.Rec(i);
        for (int t : {0, 1}) {
          const std::string_view stored = chunk.Text(i, t);
          const data::FieldDef& field = data::VideoDef().fields[texts[t]];
          data::FromStoredText(reinterpret_cast<const unsigned char*>(stored.data()),
                               static_cast<int>(stored.size()), rec + field.offset, field.width);
        }
        data::VideoRecord r;
        std::memcpy(static_cast<void*>(&r), rec, sizeof r);
        // The tape as the lists show it: letter, six digits, suffix; a blank letter
        // left out, so that the cell begins with the digits.
        text.clear();
        if (r.ALPHA[0] != ' ') AppendUtf8Of(std::string_view(r.ALPHA.c.data(), 1), &text);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(r.TAPENUM % 1000000));
        text += r.TAPENUM >= 0 && r.TAPENUM <= 999999 ? digits : "######";
        AppendUtf8Of(std::string_view(r.DUP.c.data(), 1), &text);
        rows.Field(TrimRight(text));
        ShownTime(r.TIME, &text);
        rows.Field(text);
        rows.Number(r.LOCATION);
        StoredFieldText(data::VideoDef().fields[title], chunk.Text(i, 2), rec, &title_text);
        rows.Field(title_text);
        ShownTime(r.LENGTH, &text);
        rows.Field(text);
        rows.Number(r.YEAR);
        rows.Field(code(0, r.STATUSNUM));
        rows.Field(code(1, r.SPEEDNUM));
        rows.Field(code(2, r.RATENUM));
        rows.Field(code(3, r.COLORNUM));
        rows.Field(code(4, r.TYPENUM));
        for (int16_t n : {r.STAR1, r.STAR2, r.STAR3, r.STAR4}) rows.Field(star(n));
        StoredFieldText(data::VideoDef().fields[memo], chunk.Text(i, 3), rec, &text);
        rows.Field(text);
        rows.EndRow();
      }
      return rows.Take();
    };
    csv.Flush();
    if (s.ok()) s = Pipeline(*snap, data::VideoDef(), texts, out.stream(), progress, format);
    if (!s.ok()) return Fail(kName, FileError(data::VideoDef(), s), kDataError);
  }
  csv.Flush();
  if (damage.valid() && !(error = damage.get()).empty()) return Fail(kName, error, kDataError);
  if (!out.Commit(&error)) return Fail(kName, error, kDataError);
  return kDone;
}

}  // namespace

int Export(int argc, char** argv) {
  Args args;
  std::string error;
  if (!args.Parse(
          argc, argv,
          {{"to", true}, {"catalogue", true}, {"order", true}, {"delimiter", true}, {"bom", false}},
          &error)) {
    return Fail(kName, error + " (see tapedex export --help)", kUsage);
  }
  if (args.help()) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  if (!args.operands().empty()) {
    return Fail(kName, "unexpected argument '" + args.operands()[0] + "'", kUsage);
  }
  const bool catalogue = args.Has("catalogue");
  if (catalogue && args.Has("to")) {
    return Fail(kName, "--to and --catalogue do not go together", kUsage);
  }
  if (!catalogue && (args.Has("order") || args.Has("delimiter") || args.Has("bom"))) {
    return Fail(kName, "--order, --delimiter and --bom belong to --catalogue", kUsage);
  }
  if (catalogue && args.Get("catalogue").empty()) {
    return Fail(kName, "the catalogue's file name is empty", kUsage);
  }
  int status = kDone;
  std::unique_ptr<Collection> c = OpenCollection(args, false, &error, &status);
  if (!c) return Fail(kName, error, status);
  return catalogue ? ExportCatalogue(*c, args) : ExportFiles(*c, args.Get("to", "."));
}

}  // namespace commands

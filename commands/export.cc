// tapedex export: every data file as a CSV file, or the videos as one flat catalogue.

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>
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
    "Usage: tapedex export [--dir DIR] [--to OUTDIR]\n"
    "       tapedex export [--dir DIR] --catalogue FILE [--order ORDER] [--delimiter C]\n"
    "\n"
    "Writes every data file of the collection as one CSV file in OUTDIR (default: the\n"
    "current directory): VIDEO.csv, ACTORS.csv, ... A header row names the fields, each\n"
    "row is one record with its record number (RECNO); numbers as numbers, dates as\n"
    "yyyy-mm-dd, times and lengths as hh:mm:ss.cc, the description as one cell with its\n"
    "line breaks; UTF-8. `tapedex import` reads such a set back as an exact copy.\n"
    "\n"
    "With --catalogue, writes one table for a spreadsheet instead: a row per video with\n"
    "its tape, time and length as the screens show them and the texts of its codes and\n"
    "stars.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR       the collection in DIR (default: the current directory)\n"
    "  --to OUTDIR         where the CSV files go (created if missing)\n"
    "  --catalogue FILE    write the flat catalogue to FILE\n"
    "  --order ORDER       the catalogue's order: tape-time, tape-location, title\n"
    "                      (default), length, year, rating, type or star\n"
    "  --delimiter C       the catalogue's field delimiter (default ','; ';' for\n"
    "                      spreadsheets that use the comma in numbers)\n"
    "  -h, --help          show this text\n"
    "\n"
    "Stations may go on working meanwhile: each file is read as it stood when the\n"
    "export began. Every output file is written under a temporary name and renamed when\n"
    "complete. Exit status: 0 done, 1 a file could not be read or written, 2 usage.\n";

constexpr std::string_view kName = "export";

// Opens every data file shared and fixes a snapshot of each.
bool Snapshots(Collection& c, std::vector<std::unique_ptr<data::Snapshot>>* snaps,
               std::string* error) {
  for (const Collection::Slot& slot : c.slots()) {
    const data::FileDef& def = slot.file->Def();
    snaps->emplace_back();
    data::Status s = slot.file->Share();
    if (s.code == data::kFileNotFound) continue;  // as good as empty: a start makes it so
    if (s.ok()) s = data::Snapshot::Open(c.collection(), def, &snaps->back());
    if (!s.ok()) {
      *error = FileError(def, s);
      return false;
    }
  }
  return true;
}

// Text as the file stores it is UTF-8 already, in the mapping the export uses: plain
// ASCII goes out as it is; anything else is read as the program reads it.
void StoredFieldText(const data::FieldDef& f, std::string_view stored, char* rec,
                     std::string* out) {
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
  data::FromStoredText(reinterpret_cast<const unsigned char*>(stored.data()),
                       static_cast<int>(stored.size()), rec + f.offset, f.width);
  *out = f.memo ? MemoToText(std::string_view(rec + f.offset, f.width))
                : data::Cp437ToUtf8(TrimRight(std::string_view(rec + f.offset, f.width)));
}

int ExportFiles(Collection& c, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::create_directories(to, ec);
  if (!std::filesystem::is_directory(to, ec)) {
    return Fail(kName, "cannot make the directory '" + to.string() + "'", kDataError);
  }
  std::string error;
  std::vector<std::unique_ptr<data::Snapshot>> snaps;
  if (!Snapshots(c, &snaps, &error)) return Fail(kName, error, kDataError);
  for (std::size_t i = 0; i < c.slots().size(); ++i) {
    const data::FileDef& def = c.slots()[i].file->Def();
    OutputFile out(to / (def.label + ".csv"));
    if (!out.Open(&error)) return Fail(kName, error, kDataError);
    CsvWriter csv(out.stream());
    csv.Field("RECNO");
    for (const data::FieldDef& f : def.fields) csv.Field(f.name);
    csv.EndRow();
    if (data::Snapshot* snap = snaps[i].get()) {
      Progress progress(def.disk_name, snap->Records(), "records");
      std::vector<char> rec(def.record_size);
      std::vector<FieldKind> kinds;
      for (const data::FieldDef& f : def.fields) kinds.push_back(KindOf(def, f));
      std::string text;
      data::Status s = snap->Walk(-1, /*text_as_stored=*/true);
      for (bool done = false; s.ok();) {
        data::RecNo recno = 0;
        s = snap->Next(rec.data(), &recno, &done);
        if (!s.ok() || done) break;
        csv.Number(recno);
        for (std::size_t k = 0; k < def.fields.size(); ++k) {
          // Numbers need no quoting test.
          const data::FieldDef& f = def.fields[k];
          if (kinds[k] == FieldKind::kNumber) {
            csv.Number(NumberOf(f, rec.data()));
          } else if (f.type == data::FieldType::kString) {
            StoredFieldText(f, snap->Stored(static_cast<int>(k)), rec.data(), &text);
            csv.Field(text);
          } else {
            FieldText(def, def.fields[k], rec.data(), &text);
            csv.Field(text);
          }
        }
        csv.EndRow();
        progress.Add();
      }
      if (!s.ok()) return Fail(kName, FileError(def, s), kDataError);
    }
    csv.Flush();
    if (!out.Commit(&error)) return Fail(kName, error, kDataError);
  }
  return kDone;
}

// A time or length as the screens show it (h:mm:ss, 24:00:00 for midnight), without the
// blank that stands for a leading zero; empty for 0.
void ShownTime(int32_t value, std::string* out) {
  out->clear();
  if (value == 0) return;
  if (!data::IsValidTime(value)) {
    out->append(Trim(data::Picture::Time().Format(value)));
    return;
  }
  const int32_t h = value - 1;
  int hours = h / 360000;
  const int minutes = h / 6000 % 60, seconds = h / 100 % 60;
  if (hours == 0 && minutes == 0 && seconds == 0) hours = 24;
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

  OutputFile out(args.Get("catalogue"));
  if (!out.Open(&error)) return Fail(kName, error, kDataError);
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
    std::string text;
    char* rec = reinterpret_cast<char*>(&v);
    for (bool done = false; s.ok();) {
      data::RecNo recno = 0;
      s = snap->Next(&v, &recno, &done);
      if (!s.ok() || done) break;
      StoredFieldText(data::VideoDef().fields[title], snap->Stored(title), rec, &text);
      const std::string title_text = text;
      for (int f : {alpha, dup}) {
        const std::string_view stored = snap->Stored(f);
        const data::FieldDef& field = data::VideoDef().fields[f];
        data::FromStoredText(reinterpret_cast<const unsigned char*>(stored.data()),
                             static_cast<int>(stored.size()), rec + field.offset, field.width);
      }
      const data::VideoRecord& r = v;
      // The tape as the lists show it: letter, six digits, suffix.
      text.clear();
      AppendUtf8Of(std::string_view(r.ALPHA.c.data(), 1), &text);
      char digits[8];
      std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(r.TAPENUM % 1000000));
      text += r.TAPENUM >= 0 && r.TAPENUM <= 999999 ? digits : "######";
      AppendUtf8Of(std::string_view(r.DUP.c.data(), 1), &text);
      csv.Field(TrimRight(text));
      ShownTime(r.TIME, &text);
      csv.Field(text);
      csv.Number(r.LOCATION);
      csv.Field(title_text);
      ShownTime(r.LENGTH, &text);
      csv.Field(text);
      csv.Number(r.YEAR);
      csv.Field(code(0, r.STATUSNUM));
      csv.Field(code(1, r.SPEEDNUM));
      csv.Field(code(2, r.RATENUM));
      csv.Field(code(3, r.COLORNUM));
      csv.Field(code(4, r.TYPENUM));
      for (int16_t n : {r.STAR1, r.STAR2, r.STAR3, r.STAR4}) csv.Field(star(n));
      StoredFieldText(data::VideoDef().fields[memo], snap->Stored(memo), rec, &text);
      csv.Field(text);
      csv.EndRow();
      progress.Add();
    }
    if (!s.ok()) return Fail(kName, FileError(data::VideoDef(), s), kDataError);
  }
  csv.Flush();
  if (!out.Commit(&error)) return Fail(kName, error, kDataError);
  return kDone;
}

}  // namespace

int Export(int argc, char** argv) {
  Args args;
  std::string error;
  if (!args.Parse(argc, argv,
                  {{"to", true}, {"catalogue", true}, {"order", true}, {"delimiter", true}},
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
  if (!catalogue && (args.Has("order") || args.Has("delimiter"))) {
    return Fail(kName, "--order and --delimiter belong to --catalogue", kUsage);
  }
  if (catalogue && args.Get("catalogue").empty()) {
    return Fail(kName, "the catalogue's file name is empty", kUsage);
  }
  std::unique_ptr<Collection> c = OpenCollection(args, false, &error);
  if (!c) return Fail(kName, error, kDataError);
  return catalogue ? ExportCatalogue(*c, args) : ExportFiles(*c, args.Get("to", "."));
}

}  // namespace commands

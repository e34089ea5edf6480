// tapedex export: every data file as a CSV file, or the videos as one flat catalogue.

#include <cstdio>
#include <system_error>

#include "commands/catalogue.h"
#include "commands/csv.h"
#include "commands/frame.h"
#include "commands/record_text.h"
#include "commands/tables.h"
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
      data::Status s = snap->Walk(-1);
      for (bool done = false; s.ok();) {
        data::RecNo recno = 0;
        s = snap->Next(rec.data(), &recno, &done);
        if (!s.ok() || done) break;
        csv.Number(recno);
        for (const data::FieldDef& f : def.fields) csv.Field(FieldText(def, f, rec.data()));
        csv.EndRow();
        progress.Add();
      }
      if (!s.ok()) return Fail(kName, FileError(def, s), kDataError);
    }
    if (!out.Commit(&error)) return Fail(kName, error, kDataError);
  }
  return kDone;
}

std::string Trimmed(std::string s) { return std::string(Trim(s)); }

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
    data::Status s = snap->Walk(key->index);
    const auto code = [&](const char* table, int n) {
      return data::Cp437ToUtf8(tables.codes[table].Text(n));
    };
    const auto star = [&](int n) { return data::Cp437ToUtf8(tables.actors.Text(n)); };
    const data::Picture time = data::Picture::Time();
    for (bool done = false; s.ok();) {
      data::RecNo recno = 0;
      s = snap->Next(&v, &recno, &done);
      if (!s.ok() || done) break;
      csv.Field(data::Cp437ToUtf8(std::string(TrimRight(
          v.ALPHA.Text() + data::Picture::ZeroFilled(6).Format(v.TAPENUM) + v.DUP.Text()))));
      csv.Field(v.TIME ? Trimmed(time.Format(v.TIME)) : "");
      csv.Number(v.LOCATION);
      csv.Field(data::Cp437ToUtf8(TrimRight(v.TITLE.View())));
      csv.Field(v.LENGTH ? Trimmed(time.Format(v.LENGTH)) : "");
      csv.Number(v.YEAR);
      csv.Field(code("STATUS", v.STATUSNUM));
      csv.Field(code("SPEED", v.SPEEDNUM));
      csv.Field(code("RATING", v.RATENUM));
      csv.Field(code("COLOR", v.COLORNUM));
      csv.Field(code("TYPE", v.TYPENUM));
      for (int16_t n : {v.STAR1, v.STAR2, v.STAR3, v.STAR4}) csv.Field(star(n));
      csv.Field(MemoToText(v.DESCRIPTION.View()));
      csv.EndRow();
      progress.Add();
    }
    if (!s.ok()) return Fail(kName, FileError(data::VideoDef(), s), kDataError);
  }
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

// tapedex check: every data file's integrity, and every key against its records.

#include <cstdio>
#include <system_error>

#include "commands/frame.h"
#include "commands/tables.h"
#include "data/schema.h"

namespace commands {
namespace {

constexpr const char* kHelp =
    "Usage: tapedex check [--dir DIR | --database URI]\n"
    "\n"
    "Reads every data file of the collection whole and checks it: that it is a data file\n"
    "of this collection's owner, that its records, its memo, every key and the word\n"
    "index agree, and that the kept record count is right. Prints one line per file,\n"
    "\"ok\" or what is wrong, then one line for each kind of code or star that videos\n"
    "name but no record holds, with the number of such videos. A word index found wrong\n"
    "is made again at the next start. Stations may go on working meanwhile.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR   the collection in DIR (default: the current directory)\n"
    "  --database URI  the collection on a PostgreSQL server (or TAPEDEX_DATABASE);\n"
    "                  the server keeps its pages whole: checked there are each\n"
    "                  file's owner, kind and keys, every key against its table\n"
    "                  (with the server's amcheck extension, made in the\n"
    "                  collection's schema where this user may), and its kept\n"
    "                  record count\n"
    "  -h, --help      show this text\n"
    "\n"
    "Exit status: 0 when every file is sound, 1 when any is not (a missing file\n"
    "included), 2 usage.\n";

constexpr std::string_view kName = "check";

// The videos whose codes or stars name no record, one line a kind with its count (a
// video counted once a kind); true when there are none. Left to the files' own lines
// when a file it needs does not open.
bool CheckLinks(Collection& c) {
  std::vector<data::DataFile*> opened;
  auto close_all = [&] {
    for (data::DataFile* f : opened) f->Close();
  };
  for (const data::FileDef* def :
       {&data::VideoDef(), &data::ActorsDef(), &data::StatusDef(), &data::SpeedDef(),
        &data::RatingDef(), &data::ColorDef(), &data::TypeDef()}) {
    data::DataFile* f = c.SlotOf(*def).file;
    if (!f->Share().ok()) {
      close_all();
      return true;
    }
    opened.push_back(f);
  }
  Tables tables;
  std::vector<std::pair<const VideoLink*, int64_t>> counts;  // one a kind, in order
  for (const VideoLink& link : VideoLinks()) {
    if (counts.empty() || counts.back().first->to != link.to) counts.emplace_back(&link, 0);
  }
  data::Status s = LoadTables(c, &tables);
  if (s.ok()) {
    s = WalkRecords(c.SlotOf(data::VideoDef()), [&](const char*) {
      std::vector<bool> seen(counts.size(), false);
      DanglingLinks(tables, c.files().VID, [&](const VideoLink& link, int) {
        for (std::size_t k = 0; k < counts.size(); ++k) {
          if (counts[k].first->to == link.to && !seen[k]) {
            seen[k] = true;
            ++counts[k].second;
          }
        }
      });
    });
  }
  close_all();
  if (!s.ok()) return true;  // the files' own lines tell
  bool none = true;
  for (const auto& [link, n] : counts) {
    if (n == 0) continue;
    none = false;
    std::string line = data::VideoDef().disk_name;
    line.resize(14, ' ');
    std::printf("%s%lld %s a %s that is not in %s\n", line.c_str(), static_cast<long long>(n),
                n == 1 ? "video names" : "videos name", link->kind, link->to->disk_name.c_str());
  }
  return none;
}

}  // namespace

int Check(int argc, char** argv) {
  Args args;
  std::string error;
  if (!args.Parse(argc, argv, {}, &error)) {
    return Fail(kName, error + " (see tapedex check --help)", kUsage);
  }
  if (args.help()) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  if (!args.operands().empty()) {
    return Fail(kName, "unexpected argument '" + args.operands()[0] + "'", kUsage);
  }
  int status = kDone;
  std::unique_ptr<Collection> c = OpenCollection(args, false, &error, &status);
  if (!c) return Fail(kName, error, status);
  bool sound = true;
  for (const Collection::Slot& slot : c->slots()) {
    const data::FileDef& def = slot.file->Def();
    data::Status s = slot.file->Share();
    if (s.ok()) s = slot.file->CheckIntegrity();
    const int64_t records = s.ok() ? slot.file->Records() : 0;
    slot.file->Close();
    // Every file is on the same server: said once, not once a file.
    if (s.code == data::kCannotConnect) return Fail(kName, s.text, kDataError);
    std::string line = def.disk_name;
    line.resize(14, ' ');
    if (s.ok()) {
      line += "ok (" + std::to_string(records) + (records == 1 ? " record)" : " records)");
    } else {
      line += s.text;
      sound = false;
    }
    std::printf("%s\n", line.c_str());
  }
  if (!CheckLinks(*c)) sound = false;
  std::fflush(stdout);
  return sound ? kDone : kDataError;
}

}  // namespace commands

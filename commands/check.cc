// tapedex check: every data file's integrity, and every key against its records.

#include <cstdio>
#include <system_error>

#include "commands/frame.h"
#include "data/schema.h"

namespace commands {
namespace {

constexpr const char* kHelp =
    "Usage: tapedex check [--dir DIR | --database URI]\n"
    "\n"
    "Reads every data file of the collection whole and checks it: that it is a data file\n"
    "of this collection's owner, that its records, its memo and every key agree, and\n"
    "that the kept record count is right. Prints one line per file, \"ok\" or what is\n"
    "wrong. Stations may go on working meanwhile.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR   the collection in DIR (default: the current directory)\n"
    "  --database URI  the collection on a PostgreSQL server (or TAPEDEX_DATABASE);\n"
    "                  the server keeps its pages whole: checked there are each\n"
    "                  file's owner, kind and keys, and its kept record count\n"
    "  -h, --help      show this text\n"
    "\n"
    "Exit status: 0 when every file is sound, 1 when any is not (a missing file\n"
    "included), 2 usage.\n";

constexpr std::string_view kName = "check";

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
  std::fflush(stdout);
  return sound ? kDone : kDataError;
}

}  // namespace commands

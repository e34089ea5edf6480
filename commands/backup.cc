// tapedex backup: a consistent copy of every data file while stations run.

#include <cstdio>
#include <system_error>

#include "commands/frame.h"
#include "data/schema.h"
#include "data/snapshot.h"

namespace commands {
namespace {

constexpr const char* kHelp =
    "Usage: tapedex backup [--dir DIR] DEST\n"
    "\n"
    "Copies every data file of the collection into the directory DEST (created if\n"
    "missing; it must hold no data file yet), each as one consistent state, while\n"
    "stations go on working. `tapedex --dir DEST` opens the copy as it is. Records that\n"
    "stations hold are copied without their holds.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR   the collection in DIR (default: the current directory)\n"
    "  --database URI  a collection on a PostgreSQL server (or TAPEDEX_DATABASE) is\n"
    "                  not backed up here: use the server's pg_dump (exit status 2)\n"
    "  -h, --help      show this text\n"
    "\n"
    "Each file is written under a temporary name and renamed when complete.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 usage.\n";

constexpr std::string_view kName = "backup";

}  // namespace

int Backup(int argc, char** argv) {
  Args args;
  std::string error;
  if (!args.Parse(argc, argv, {}, &error)) {
    return Fail(kName, error + " (see tapedex backup --help)", kUsage);
  }
  if (args.help()) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  if (args.operands().size() != 1) return Fail(kName, "give one DEST directory", kUsage);
  int status = kDone;
  std::unique_ptr<Collection> c = OpenCollection(args, false, &error, &status);
  if (!c) return Fail(kName, error, status);
  if (c->directory().empty()) {
    // Its files are tables of the server's own storage; only the server can copy them
    // as one consistent state.
    return Fail(kName,
                "a collection on a server is backed up with the server's own tools: "
                "pg_dump --format=custom --file=FILE DATABASE, and restored with pg_restore "
                "(see the server's part of the manual)",
                kUsage);
  }
  const std::filesystem::path dest = args.operands()[0];
  std::error_code ec;
  std::filesystem::create_directories(dest, ec);
  if (!std::filesystem::is_directory(dest, ec)) {
    return Fail(kName, "cannot make the directory '" + dest.string() + "'", kDataError);
  }
  if (std::filesystem::equivalent(dest, c->directory(), ec)) {
    return Fail(kName, "DEST is the collection's own directory", kUsage);
  }
  for (const Collection::Slot& slot : c->slots()) {
    if (std::filesystem::exists(dest / slot.file->Def().disk_name, ec)) {
      return Fail(kName, (dest / slot.file->Def().disk_name).string() + " exists already",
                  kDataError);
    }
  }
  Progress progress("backup", static_cast<int64_t>(c->slots().size()), "files");
  for (const Collection::Slot& slot : c->slots()) {
    const data::FileDef& def = slot.file->Def();
    // The shared open checks the file and keeps a key rebuild out while it is copied.
    data::Status s = slot.file->Share();
    if (s.code == data::kFileNotFound) continue;
    if (s.ok()) s = data::CopyDataFile(c->collection(), def, dest / def.disk_name);
    slot.file->Close();
    if (!s.ok()) return Fail(kName, FileError(def, s), kDataError);
    progress.Add();
  }
  return kDone;
}

}  // namespace commands

// tapedex copy: a whole collection from one place to another, a directory or a server at
// either end.

#include "data/copy.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "commands/frame.h"

namespace commands {
namespace {

constexpr const char* kHelp =
    "Usage: tapedex copy FROM TO\n"
    "\n"
    "Copies a whole collection from FROM to TO, each a directory or a collection on a\n"
    "PostgreSQL server (a postgresql:// URI or a libpq key=value connection string,\n"
    "without a password): every record with its memo and its record number; the keys\n"
    "are built at the end of each file and the counts of both ends compared. TO must\n"
    "hold no data file yet (a directory is made when missing); no station may have FROM\n"
    "open meanwhile. Both ends use the owner identifier of TAPEDEX_OWNER.\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this text\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 usage.\n";

constexpr std::string_view kName = "copy";

// The collection that `place` names; nullptr with *error and *status set when there is
// none to copy from or to. A directory for the copy (`to`) is made when missing.
std::unique_ptr<data::Collection> Place(const std::string& place, bool to, std::string* error,
                                        int* status) {
  // Tested first, so that an empty name gets a message saying which end it was meant for.
  if (place.empty()) {
    *error = std::string("the name of ") + (to ? "TO" : "FROM") + " is empty";
    *status = kUsage;
    return nullptr;
  }
  if (data::NamesServer(place)) {
    // A connection text with a problem is the caller's mistake, hence the usage status, where
    // trouble with a directory gives kDataError.
    if (std::string problem = data::Collection::DatabaseProblem(place); !problem.empty()) {
      *error = problem;
      *status = kUsage;
      return nullptr;
    }
    return std::make_unique<data::Collection>(data::Collection::Server{place});
  }
  std::error_code ec;
  // Only TO is created. A missing FROM falls through to the test below and is refused there.
  if (to && !std::filesystem::exists(place, ec)) {
    std::filesystem::create_directories(place, ec);
    if (ec) {
      *error = "cannot create the directory '" + place + "': " + ec.message();
      *status = kDataError;
      return nullptr;
    }
  }
  // Also catches a place that exists but is an ordinary file, at either end.
  if (!std::filesystem::is_directory(place, ec)) {
    *error = "'" + place + "' is not a directory" + (ec ? ": " + ec.message() : "");
    *status = kDataError;
    return nullptr;
  }
  return std::make_unique<data::Collection>(std::filesystem::path(place));
}

}  // namespace

// Checks the arguments and the owner setting, opens both ends and leaves the work to
// CopyCollection, which reports its progress through the callback. The order keeps a refused
// command from leaving traces: TO, the one end that may be created, comes last.
int Copy(int argc, char** argv) {
  Args args;
  std::string error;
  if (!args.Parse(argc, argv, {}, &error)) {
    return Fail(kName, error + " (see tapedex copy --help)", kUsage);
  }
  if (args.help()) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  // These options are accepted by the shared parsing, so they are refused here; otherwise they
  // would be ignored without a word.
  if (args.Has("dir") || args.Has("database")) {
    return Fail(kName, "FROM and TO name the collections; --dir and --database do not go with copy",
                kUsage);
  }
  if (args.operands().size() != 2) {
    return Fail(kName, "give FROM and TO (see tapedex copy --help)", kUsage);
  }
  // Comes before either place is looked at, so a bad setting is told before a directory is made
  // for TO.
  if (const std::string problem = data::Collection::OwnerSettingProblem(); !problem.empty()) {
    return Fail(kName, problem, kUsage);
  }
  int status = kDone;
  std::unique_ptr<data::Collection> from = Place(args.operands()[0], false, &error, &status);
  if (!from) return Fail(kName, error, status);
  // Only after FROM has proved usable, so that a mistyped FROM does not leave a new empty
  // directory behind.
  std::unique_ptr<data::Collection> to = Place(args.operands()[1], true, &error, &status);
  if (!to) return Fail(kName, error, status);
  // One bar a file, drawn only on a terminal.
  std::unique_ptr<Progress> bar;
  // The file that the present bar belongs to; a report with another name starts a new bar.
  std::string bar_file;
  const data::Status s =
      data::CopyCollection(*from, *to, [&](const std::string& file, int64_t done, int64_t total) {
        if (!bar || file != bar_file) {
          // The old bar must end first: the assignment alone would construct the new one while the
          // old one still existed.
          bar.reset();
          bar = std::make_unique<Progress>(file, total, "records");
          bar_file = file;
        }
        bar->Set(done);
      });
  // Ends the last bar before any error message is written. When nothing was reported there is no
  // bar, and this does nothing.
  bar.reset();
  if (!s.ok()) return Fail(kName, s.text, kDataError);
  return kDone;
}

}  // namespace commands

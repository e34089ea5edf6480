// tapedex: the catalogue of a video-tape collection, run on the collection in the
// current directory or in the directory named on the command line.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/tapes_out_command.h"
#include "commands/commands.h"
#include "data/collection.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/screen.h"
#include "ui/terminal.h"

namespace {

constexpr const char* kUsage =
    "Usage: tapedex [-C DIR | --dir DIR | --database URI]\n"
    "       tapedex --help | --version\n"
    "       tapedex [-C DIR | --dir DIR | --database URI] COMMAND ...\n"
    "       tapedex copy FROM TO\n"
    "\n"
    "TAPEDEX, the catalogue of a home video-tape collection, on an 80 x 25 terminal.\n"
    "The collection is the data files (VIDEO.DAT, ACTORS.DAT, ...) in the current\n"
    "directory, or in DIR (created if missing); the first start creates them.\n"
    "\n"
    "tapedex copy copies a whole collection from FROM to TO, each a directory or a\n"
    "server (a postgresql:// URI or a key=value connection string); TO must hold no\n"
    "collection yet.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR   use the collection in DIR\n"
    "  --database URI  use the collection on a PostgreSQL server: a libpq connection\n"
    "                  string or postgresql:// URI, without a password (libpq finds\n"
    "                  it in ~/.pgpass, PGPASSWORD or a service file)\n"
    "  -h, --help      show this text and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Commands (tapedex COMMAND --help for each; --dir and --database may come before\n"
    "or after the command's name):\n"
    "  export, import, backup, check, copy, find\n"
    "  loans (the tapes out), lend TAPE BORROWER, return TAPE\n"
    "\n"
    "Settings:\n"
    "  TAPEDEX_OWNER   the owner identifier of the collection's files: six capital\n"
    "                  letters, the same for every station of one collection\n"
    "  TAPEDEX_DATABASE the server, as --database; TAPEDEX_SCHEMA its schema\n"
    "                  (default tapedex)\n"
    "  TAPEDEX_PRINTER a file or device to print to when the reports menu names no\n"
    "                  device (appended to; a .pdf name gets a PDF); unset, each\n"
    "                  printout is a job for the system spooler (lp)\n"
    "  TAPEDEX_LOAN_DAYS the loan period: a new loan is due this many days after it\n"
    "                  is lent (default 28; blank or 0: no due date)\n"
    "\n"
    "Keys: Esc goes back, Ctrl-Esc (or Ctrl-]) leaves a window, Ctrl-Enter (or Ctrl-J)\n"
    "completes a window, F1 shows help.\n";

// The two optionals keep "not given" apart from "given but empty", which ParseArgs refuses. In a
// result it returns, at most one of them is set.
struct Options {
  std::optional<std::string> dir;
  std::optional<std::string> database;
  bool help = false;
  bool version = false;
};

// Parses the command line; on a mistake returns nullopt with *error set.
std::optional<Options> ParseArgs(int argc, char** argv, std::string* error) {
  Options opts;
  // A repeated option overwrites the earlier one, so the last wins. Help and version only set
  // flags, so a mistake later on the line is still reported.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      opts.help = true;
    } else if (arg == "-V" || arg == "--version") {
      opts.version = true;
    } else if (arg == "-C" || arg == "--dir") {
      // The value is the next word, whatever it looks like: "-C --help" names a directory called
      // --help. With "tapedex -C", i is 1 and argc is 2, so nothing is left to take.
      if (i + 1 >= argc) {
        *error = "option " + std::string(arg) + " needs a directory";
        return std::nullopt;
      }
      opts.dir = argv[++i];
    } else if (arg.starts_with("--dir=")) {
      // "--dir=" is six characters long; with nothing after it the name is empty and is refused
      // below the loop.
      opts.dir = std::string(arg.substr(6));
    } else if (arg == "--database") {
      if (i + 1 >= argc) {
        *error = "option --database needs a connection string";
        return std::nullopt;
      }
      opts.database = argv[++i];
    } else if (arg.starts_with("--database=")) {
      opts.database = std::string(arg.substr(11));
    } else {
      *error = "unknown argument '" + std::string(arg) + "'";
      return std::nullopt;
    }
  }
  if (opts.dir && opts.dir->empty()) {
    *error = "the directory name is empty";
    return std::nullopt;
  }
  // The environment is asked only when the command line named no server, so the option wins. A
  // variable set to nothing counts as unset.
  if (!opts.database) {
    if (const char* set = std::getenv(data::Collection::kDatabaseVariable); set && *set) {
      opts.database = set;
    }
  }
  // Only an empty value typed on the command line gets this far, since an empty variable was
  // passed over above.
  if (opts.database && opts.database->empty()) {
    *error = "the database connection string is empty";
    return std::nullopt;
  }
  // Tested after the environment was read, so --dir together with a server named there is refused
  // too.
  if (opts.dir && opts.database) {
    *error = "a collection is either a directory (--dir) or on a server (--database)";
    return std::nullopt;
  }
  return opts;
}

// Makes `dir` (created when missing, with its parents) the current directory; false with
// *error set when it cannot be. Every path problem (a symbolic link loop, a name too
// long, a part that is a file, no right to it) is named here, never thrown.
bool EnterDirectory(const std::string& dir, std::string* error) {
  // An error here is kept, not acted on: what counts is whether the directory is there afterwards,
  // which stat decides.
  std::error_code created;
  std::filesystem::create_directories(dir, created);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    // The reason from the creation comes first because it is the cause. Where a parent may not be
    // written in, creation says permission denied, while stat would only say that nothing is
    // there.
    const std::string why = created ? created.message() : std::strerror(errno);
    *error = "cannot create the directory '" + dir + "': " + why;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = "'" + dir + "' is not a directory";
    return false;
  }
  if (chdir(dir.c_str()) != 0) {
    *error = "cannot enter the directory '" + dir + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

// Hands the status back so that main can report and return in one statement.
int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "tapedex: %s\n", message.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A command takes over the whole run: its words go to RunCommand, and neither ParseArgs nor the
  // terminal is reached. An empty result means the full-screen program.
  if (std::vector<char*> line = commands::CommandLine(argc - 1, argv + 1); !line.empty()) {
    return commands::RunCommand(static_cast<int>(line.size()), line.data(),
                                {.tapes_out = app::PrintTapesOutCommand});
  }
  std::string error;
  const std::optional<Options> opts = ParseArgs(argc, argv, &error);
  if (!opts) return Fail(error + " (see tapedex --help)", 2);
  if (opts->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (opts->version) {
    std::printf("tapedex %s\n", TAPEDEX_VERSION);
    return 0;
  }
  // The settings are checked before the terminal is opened, so a complaint comes out as an
  // ordinary line on standard error.
  if (const std::string problem = data::Collection::OwnerSettingProblem(); !problem.empty()) {
    return Fail(problem, 2);
  }
  if (opts->database) {
    if (std::string problem = data::Collection::DatabaseProblem(*opts->database);
        !problem.empty()) {
      return Fail(problem, 2);
    }
  }
  // Printouts to a name without a directory go where the program was started.
  std::error_code start_ec;
  // Has to come before EnterDirectory, which changes the current directory of the whole process. A
  // failure is only remembered in start_ec; start_dir is then left as the station made it.
  const std::filesystem::path started = std::filesystem::current_path(start_ec);
  if (opts->dir && !EnterDirectory(*opts->dir, &error)) return Fail(error, 2);

  std::error_code ec;
  // Asked again after the move, so this is the collection's own directory; without --dir it is the
  // same as the starting one.
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return Fail("cannot find the current directory: " + ec.message(), 2);

  // Lives outside the block below so that it outlasts the screen drawn on it and can still be
  // asked how the run ended.
  std::unique_ptr<ui::Terminal> terminal = ui::Terminal::Open(&error);
  if (!terminal) return Fail(error, 1);
  {
    ui::Screen screen(*terminal);
    // On a server the files live there; the current directory still holds the help
    // file and the printouts, as it does for a collection of files.
    std::unique_ptr<data::Collection> collection =
        opts->database
            ? std::make_unique<data::Collection>(data::Collection::Server{*opts->database})
            : std::make_unique<data::Collection>(here);
    // Declared last, so it is destroyed first: the station goes before the collection and the
    // screen it was given.
    station::Station st(*collection, screen);
    // Must be filled before KASSETT runs, since start-up already calls GET_PRT_CODE, and on a new
    // collection PRT_SETUP, through this table.
    st.call = app::ProgramCatalogue();
    if (!start_ec) st.start_dir = started.string();
    // Caught inside the block, so the station and the collection are still destroyed in their
    // usual order when a question could not be answered.
    try {
      app::KASSETT(st);
    } catch (const ui::Unanswered& e) {
      terminal->EndProgram(e.what());
    }
  }
  // The program has unwound: its files are closed, the terminal is put back.
  const bool ended = terminal->ended();
  // Copied out before the reset destroys the terminal, and printed after it, so that the message
  // lands on the restored screen.
  const std::string message = terminal->end_message();
  terminal.reset();
  if (!message.empty()) std::fprintf(stderr, "tapedex: %s\n", message.c_str());
  return ended ? 1 : 0;
}

// tapedex: the catalogue of a video-tape collection, run on the collection in the
// current directory or in the directory named on the command line.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/commands.h"
#include "data/collection.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/screen.h"
#include "ui/terminal.h"

namespace {

constexpr const char* kUsage =
    "Usage: tapedex [-C DIR | --dir DIR]\n"
    "       tapedex --help | --version\n"
    "       tapedex export | import | backup | check ...   (tapedex COMMAND --help)\n"
    "\n"
    "TAPEDEX, the catalogue of a home video-tape collection, on an 80 x 25 terminal.\n"
    "The collection is the data files (VIDEO.DAT, ACTORS.DAT, ...) in the current\n"
    "directory, or in DIR (created if missing); the first start creates them.\n"
    "\n"
    "Options:\n"
    "  -C, --dir DIR   use the collection in DIR\n"
    "  -h, --help      show this text and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Commands (tapedex COMMAND --help for each):\n"
    "  export, import, backup, check\n"
    "\n"
    "Settings:\n"
    "  TAPEDEX_OWNER   the owner identifier of the collection's files: six capital\n"
    "                  letters, the same for every station of one collection\n"
    "  TAPEDEX_PRINTER a file or device to print to when the reports menu names no\n"
    "                  device (appended to; a .pdf name gets a PDF); unset, each\n"
    "                  printout is a job for the system spooler (lp)\n"
    "\n"
    "Keys: Esc goes back, Ctrl-Esc (or Ctrl-]) leaves a window, Ctrl-Enter (or Ctrl-J)\n"
    "completes a window, F1 shows help.\n";

struct Options {
  std::optional<std::string> dir;
  bool help = false;
  bool version = false;
};

// Parses the command line; on a mistake returns nullopt with *error set.
std::optional<Options> ParseArgs(int argc, char** argv, std::string* error) {
  Options opts;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      opts.help = true;
    } else if (arg == "-V" || arg == "--version") {
      opts.version = true;
    } else if (arg == "-C" || arg == "--dir") {
      if (i + 1 >= argc) {
        *error = "option " + std::string(arg) + " needs a directory";
        return std::nullopt;
      }
      opts.dir = argv[++i];
    } else if (arg.starts_with("--dir=")) {
      opts.dir = std::string(arg.substr(6));
    } else {
      *error = "unknown argument '" + std::string(arg) + "'";
      return std::nullopt;
    }
  }
  if (opts.dir && opts.dir->empty()) {
    *error = "the directory name is empty";
    return std::nullopt;
  }
  return opts;
}

// Makes `dir` (created when missing, with its parents) the current directory; false with
// *error set when it cannot be. Every path problem (a symbolic link loop, a name too
// long, a part that is a file, no right to it) is named here, never thrown.
bool EnterDirectory(const std::string& dir, std::string* error) {
  std::error_code created;
  std::filesystem::create_directories(dir, created);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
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

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "tapedex: %s\n", message.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && commands::IsCommand(argv[1])) return commands::RunCommand(argc - 1, argv + 1);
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
  if (const std::string problem = data::Collection::OwnerSettingProblem(); !problem.empty()) {
    return Fail(problem, 2);
  }
  if (opts->dir && !EnterDirectory(*opts->dir, &error)) return Fail(error, 2);

  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return Fail("cannot find the current directory: " + ec.message(), 2);

  std::unique_ptr<ui::Terminal> terminal = ui::Terminal::Open(&error);
  if (!terminal) return Fail(error, 1);
  {
    ui::Screen screen(*terminal);
    data::Collection collection(here);
    app::Station st(collection, screen);
    app::KASSETT(st);
  }
  terminal.reset();
  return 0;
}

/*
 * Carries what the subcommands share, from choosing the command to putting its output in place.
 * CommandLine moves leading collection options behind the command's name, RunCommand looks the
 * name up in kCommands and passes on the arguments after it, and a command such as Find parses
 * them into an Args, from which OpenCollection opens a directory or a server collection. An
 * OutputFile goes through Open, writing and Commit in that order; dropped before Commit, it
 * removes its temporary file. Progress and Fail write to stderr, which keeps stdout free for a
 * command's results.
 */
#include "commands/frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "commands/commands.h"
#include "data/schema.h"

namespace commands {

// Goes through the arguments once, left to right: options are appended to given_ in the order
// typed, repeats included, the rest to operands_. The options dir, database and help are accepted
// whatever the caller passes in defs. On false, *error holds the message and the members keep what
// was gathered up to there.
bool Args::Parse(int argc, char** argv, const std::vector<OptionDef>& defs, std::string* error) {
  std::vector<OptionDef> all = defs;
  all.push_back({"dir", true});
  all.push_back({"database", true});
  all.push_back({"help", false});
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" and an empty argument are operands too, as is everything after "--".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      operands_.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "-h") {
      given_.emplace_back("help", "");
      continue;
    }
    if (arg == "-C") {  // as the screen program takes it
      if (i + 1 >= argc) {
        *error = "option -C needs a directory";
        return false;
      }
      // Stored under the long name, so Get("dir") sees both spellings and the later one wins.
      given_.emplace_back("dir", argv[++i]);
      continue;
    }
    if (!arg.starts_with("--")) {
      *error = "unknown option '" + std::string(arg) + "'";
      return false;
    }
    std::string name(arg.substr(2));
    std::optional<std::string> value;
    // Splits at the first '=': --dir=a=b gives the name dir and the value a=b. "--to=" gives a
    // value that is empty but present, so the next argument is not taken for it.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const auto def =
        std::find_if(all.begin(), all.end(), [&](const OptionDef& d) { return d.name == name; });
    if (def == all.end()) {
      *error = "unknown option '--" + name + "'";
      return false;
    }
    if (def->takes_value && !value) {
      if (i + 1 >= argc) {
        *error = "option --" + name + " needs a value";
        return false;
      }
      // The next argument is the value whatever it looks like, even when it begins with a minus.
      value = argv[++i];
    } else if (!def->takes_value && value) {
      *error = "option --" + name + " takes no value";
      return false;
    }
    given_.emplace_back(name, value.value_or(""));
  }
  return true;
}

bool Args::Has(std::string_view name) const {
  return std::any_of(given_.begin(), given_.end(), [&](const auto& g) { return g.first == name; });
}

std::string Args::Get(std::string_view name, std::string fallback) const {
  // Searched from the back, so the last one given wins: --dir a --dir b yields b. A value given as
  // empty is returned as such; the fallback is only for an option not given.
  for (auto it = given_.rbegin(); it != given_.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return fallback;
}

std::vector<std::string> Args::All(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : given_) {
    if (n == name) values.push_back(v);
  }
  return values;
}

void Problems::Add(const std::string& place, const std::string& text) {
  // Counts every problem but prints only the first kShown. With kShown + 2 problems, Finish
  // reports 2 more.
  if (count_++ < kShown) std::fprintf(out_, "%s: %s\n", place.c_str(), text.c_str());
}

void Problems::Finish() {
  if (count_ > kShown) {
    std::fprintf(out_, "... and %lld more errors (%lld in all)\n",
                 static_cast<long long>(count_ - kShown), static_cast<long long>(count_));
  }
}

namespace {

int64_t NowNs() {
  // The steady clock never goes back, so setting the system time cannot upset rates or the time
  // left.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Clock(double seconds) {
  // Rounded before it is split, so 59.6 seconds show as 1:00 and not 0:60. 3725 seconds give
  // 1:02:05.
  const auto s = std::llround(seconds);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  }
  return buf;
}

// Bytes go up in steps of 1000 and stop at GB: 1500000 gives "1.5 MB". Other units are shown as
// whole numbers.
std::string Amount(double n, const std::string& unit) {
  char buf[32];
  if (unit == "bytes") {
    const char* units[] = {"B", "kB", "MB", "GB"};
    int u = 0;
    while (n >= 1000 && u < 3) n /= 1000, ++u;
    std::snprintf(buf, sizeof buf, "%.1f %s", n, units[u]);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f %s", n, unit.c_str());
  }
  return buf;
}

}  // namespace

Progress::Progress(std::string label, int64_t total, std::string unit)
    : label_(std::move(label)), unit_(std::move(unit)), total_(total) {
  // Without a terminal on stderr nothing is ever drawn, so a redirected log gets no control codes.
  on_ = isatty(STDERR_FILENO) == 1;
  start_ns_ = last_ns_ = NowNs();
}

Progress::~Progress() { End(); }

void Progress::Set(int64_t done) {
  done_ = done;
  // Spares a clock reading for each record: counting up by 100 with checked_ at 0, the clock is
  // first read at 300. done_ is kept up to date regardless.
  if (!on_ || done - checked_ < 256) return;
  checked_ = done;
  const int64_t now = NowNs();
  if (now - last_ns_ < 100'000'000) return;  // ten frames a second at most
  last_ns_ = now;
  Draw();
}

void Progress::Hold(const std::string& note) {
  if (!on_) return;
  // Fills the bar, then draws at once without the time check in Set. With no known total, only the
  // label and the note appear.
  if (total_ > 0) done_ = total_;
  Draw(note);
}

void Progress::Draw(const std::string& note) {
  const double elapsed = static_cast<double>(NowNs() - start_ns_) / 1e9;
  // The average since the start, not the current speed.
  const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
  std::string line = label_;
  line.resize(std::max<std::size_t>(line.size(), 12), ' ');
  if (total_ > 0) {
    // Capped because done_ may pass total_, which would make the bar longer than its width.
    const double part = std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_));
    constexpr int kWidth = 24;
    const int filled = static_cast<int>(part * kWidth);
    // Half done gives 12 '=', the '>' and 11 blanks, 24 in all. A full bar has no '>', and max
    // keeps the blank count from becoming -1.
    line += " [" + std::string(filled, '=') + (filled < kWidth ? ">" : "") +
            std::string(std::max(0, kWidth - filled - 1), ' ') + "] ";
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(part * 100));
    line += pct;
  } else if (note.empty()) {
    line += " " + Amount(static_cast<double>(done_), unit_);
  }
  if (!note.empty()) {
    line += "  " + note;
  } else {
    line += "  " + Amount(rate, unit_) + "/s";
  }
  // With 250 of 1000 done in 10 seconds the rate is 25 a second, and the 750 left show as 0:30.
  // The rate test also prevents a division by zero.
  if (note.empty() && total_ > 0 && rate > 0 && done_ < total_) {
    line += "  " + Clock(static_cast<double>(total_ - done_) / rate) + " left";
  }
  // 79 columns keep the line from wrapping on an 80-column terminal, where \r would return only to
  // the start of the last part. \x1b[K wipes what a longer earlier line left behind.
  line.resize(std::min<std::size_t>(line.size(), 79));
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::End() {
  // Clears the line only if one was drawn, so a second call, such as the destructor's, prints
  // nothing. With on_ off, a later Set only counts.
  if (drawn_) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }
  drawn_ = false;
  on_ = false;
}

Collection::Slot Collection::SlotOf(const data::FileDef& def) const {
  for (const Slot& s : slots_) {
    // Compared by address: def must be the very object the file refers to, not a copy. Otherwise
    // the slot returned holds null pointers.
    if (&s.file->Def() == &def) return s;
  }
  return {nullptr, nullptr};
}

std::string Collection::Where() const {
  // An empty directory_ marks a server collection; OpenCollection sets it only for a directory.
  return directory_.empty() ? std::string("the server collection") : directory_.string();
}

namespace {

// Every data file of `f` with its record buffer, in slot order.
void FillSlots(data::Files& f, std::vector<Collection::Slot>* slots) {
  slots->clear();
  for (data::DataFile* file : f.All()) slots->push_back({file, file->RecordBuffer()});
}

}  // namespace

// Returns null on failure, with the reason in *error and the exit status in *status: kUsage for
// the settings and the server options, kDataError for the directory. On success *status still
// holds one of these, so it means something only beside a null result.
std::unique_ptr<Collection> OpenCollection(const Args& args, bool create, std::string* error,
                                           int* status) {
  *status = kUsage;
  if (const std::string problem = data::Collection::OwnerSettingProblem(); !problem.empty()) {
    *error = problem;
    return nullptr;
  }
  // As the screen program takes them: --database, else the setting; never beside --dir,
  // so that a command meant for the server never reads or writes a local directory.
  std::optional<std::string> database;
  if (args.Has("database")) {
    // An empty --database is kept and refused below, whereas an empty environment variable counts
    // as not set.
    database = args.Get("database");
  } else if (const char* set = std::getenv(data::Collection::kDatabaseVariable); set && *set) {
    database = set;
  }
  if (database) {
    if (database->empty()) {
      *error = "the database connection string is empty";
      return nullptr;
    }
    if (args.Has("dir")) {
      *error = std::string("a collection is either a directory (--dir) or on a server (") +
               (args.Has("database") ? "--database" : data::Collection::kDatabaseVariable) + ")";
      return nullptr;
    }
    if (std::string problem = data::Collection::DatabaseProblem(*database); !problem.empty()) {
      *error = problem;
      return nullptr;
    }
    auto c = std::make_unique<Collection>();
    c->collection_ =
        std::make_unique<data::Collection>(data::Collection::Server{std::move(*database)});
    // The files are built on collection_ and the slots point to those files, so the three steps
    // need this order.
    c->files_ = std::make_unique<data::Files>(*c->collection_);
    FillSlots(*c->files_, &c->slots_);
    return c;
  }
  *status = kDataError;
  std::filesystem::path dir = args.Get("dir", ".");
  if (dir.empty()) {
    *error = "the directory name is empty";
    return nullptr;
  }
  std::error_code ec;
  // A path that exists but is no directory passes this step and is caught by the next check.
  if (create && !std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      *error = "cannot create the directory '" + dir.string() + "': " + ec.message();
      return nullptr;
    }
  }
  if (!std::filesystem::is_directory(dir, ec)) {
    *error = "'" + dir.string() + "' is not a directory" + (ec ? ": " + ec.message() : "");
    return nullptr;
  }
  auto c = std::make_unique<Collection>();
  // Made absolute now, so the path holds even if the working directory changes; if that fails, the
  // path as given is used.
  c->directory_ = std::filesystem::absolute(dir, ec);
  if (ec) c->directory_ = dir;
  c->collection_ = std::make_unique<data::Collection>(c->directory_);
  c->files_ = std::make_unique<data::Files>(*c->collection_);
  FillSlots(*c->files_, &c->slots_);
  return c;
}

std::string FileError(const data::FileDef& def, const data::Status& s) {
  return def.disk_name + ": " + s.text;
}

// Returns the status it was given, so a caller can report and leave in one statement. The name is
// printed with a length because a string_view need not end in NUL.
int Fail(std::string_view command, const std::string& message, int status) {
  std::fprintf(stderr, "tapedex %.*s: %s\n", static_cast<int>(command.size()), command.data(),
               message.c_str());
  return status;
}

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
  // The temporary file lies beside its target, so the rename stays within one directory; the
  // process id keeps two running exports apart, as in VIDEO.csv.part4711.
  temp_ = path_;
  temp_ += ".part" + std::to_string(getpid());
}

OutputFile::~OutputFile() {
  // out_ is set only between Open and Commit, so this removes just the output that was abandoned.
  if (out_ && !ToStdout()) {
    std::fclose(out_);
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

bool OutputFile::Open(std::string* error) {
  if (ToStdout()) {
    out_ = stdout;
    return true;
  }
  // The x makes fopen fail if the temporary file already exists, instead of overwriting it.
  out_ = std::fopen(temp_.c_str(), "wbx");
  if (!out_) {
    *error = "cannot write " + temp_.string() + ": " + std::strerror(errno);
    return false;
  }
  // Must come before the first write to the stream.
  std::setvbuf(out_, nullptr, _IOFBF, 1 << 20);
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (ToStdout()) {
    // ferror also catches a write that failed earlier, which a successful last flush would not
    // show.
    const bool ok = std::fflush(out_) == 0 && !std::ferror(out_);
    out_ = nullptr;
    if (!ok) *error = std::string("cannot write to standard output: ") + std::strerror(errno);
    return ok;
  }
  // The data is forced to disk before the rename, so that the final name does not come to stand
  // for a file whose contents were still in memory.
  bool ok = std::fflush(out_) == 0 && fsync(fileno(out_)) == 0;
  const int err = errno;
  // fclose stands first so that the stream is closed even after a failure. It may change errno,
  // hence the copy taken before it.
  ok = std::fclose(out_) == 0 && ok;
  out_ = nullptr;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp_, path_, ec);
  if (!ok || ec) {
    *error = "cannot write " + path_.string() + ": " + (ec ? ec.message() : std::strerror(err));
    // Reuses ec, so it has to follow the message built from it.
    std::filesystem::remove(temp_, ec);
    return false;
  }
  return true;
}

namespace {

// An entry sets one of the two functions: run_printing for a command that needs the Printouts,
// else run. RunCommand tries run_printing first.
struct CommandDef {
  std::string_view name;
  int (*run)(int, char**);
  int (*run_printing)(int, char**, const Printouts&) = nullptr;
};

constexpr CommandDef kCommands[] = {
    {"export", Export}, {"import", Import}, {"backup", Backup},
    {"check", Check},   {"copy", Copy},     {"loans", nullptr, Loans},
    {"lend", Lend},     {"return", Return}, {"find", Find}};

}  // namespace

bool IsCommand(std::string_view name) {
  return std::any_of(std::begin(kCommands), std::end(kCommands),
                     [&](const CommandDef& c) { return c.name == name; });
}

int RunCommand(int argc, char** argv, const Printouts& printouts) {
  for (const CommandDef& c : kCommands) {
    // argv[0] is the command's name here, not the program's, and is not touched when argc is 0.
    if (argc == 0 || c.name != argv[0]) continue;
    // The commands report every failure they foresee; whatever else a library throws
    // (a path the system cannot take, memory running out) still ends in a message and
    // an exit status, never in an abort.
    try {
      return c.run_printing ? c.run_printing(argc - 1, argv + 1, printouts)
                            : c.run(argc - 1, argv + 1);
    } catch (const std::bad_alloc&) {
      return Fail(c.name, "out of memory", kDataError);
    } catch (const std::exception& e) {
      return Fail(c.name, e.what(), kDataError);
    }
  }
  return Fail(argc > 0 ? argv[0] : "", "no such command", kUsage);
}

std::vector<char*> CommandLine(int argc, char** argv) {
  std::vector<char*> leading;
  int i = 0;
  while (i < argc) {
    const std::string_view arg = argv[i];
    const bool with_value = arg == "-C" || arg == "--dir" || arg == "--database";
    // An option without its value ends the loop; as it is no command name, the result is then
    // empty.
    if (with_value && i + 1 < argc) {
      leading.insert(leading.end(), {argv[i], argv[i + 1]});
      i += 2;
    } else if (arg.starts_with("--dir=") || arg.starts_with("--database=")) {
      leading.push_back(argv[i++]);
    } else {
      break;
    }
  }
  // An empty result means that no command follows the leading options.
  if (i == argc || !IsCommand(argv[i])) return {};
  // "-C /tapes find esc" becomes "find -C /tapes esc". The moved options come before the command's
  // own, so a --dir given after the name wins.
  std::vector<char*> line = {argv[i]};
  line.insert(line.end(), leading.begin(), leading.end());
  line.insert(line.end(), argv + i + 1, argv + argc);
  return line;
}

}  // namespace commands

/*
 * Fits one printout page onto an A4 or Letter sheet as CUPS text options, and asks the spooler's
 * command-line tools about queues and jobs. The layout half is arithmetic: a page shape and a
 * paper give a sheet layout, which then becomes lp arguments. The query half sends each command
 * through one runner that captures output in unnamed files, and small text helpers pick the answer
 * out of that output. Failed queries come back as an empty string or no value, so callers need no
 * separate error path. Nothing is kept between calls.
 */
#include "reports/spooler.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace reports {
namespace {

// Sheet sizes in points, as CUPS's PPD files give them.
constexpr double kA4Width = 595, kA4Height = 842;
constexpr double kLetterWidth = 612, kLetterHeight = 792;
// Wide enough for the unprintable edge of most printers.
constexpr double kMargin = 18;
// The densest type that still reads well on a portrait sheet.
constexpr double kPortraitCpiLimit = 12;

// The cells the text filter counts across `length` points at `per_inch` cells an inch.
// It computes in float and truncates; the same arithmetic here, so that a value that
// just fits on paper also fits there.
int CellsOf(double length, const std::string& per_inch) {
  const float from = static_cast<float>(kMargin);
  const float to = static_cast<float>(length) - static_cast<float>(kMargin);
  const float density = static_cast<float>(std::atof(per_inch.c_str()));
  return static_cast<int>((to - from) / 72.0 * density);
}

// The smallest density, to 1/100, at which `length` holds `cells` cells.
std::string DensityFor(double length, int cells) {
  const double exact = cells * 72.0 / (length - 2 * kMargin);
  // The search starts just under the exact density and steps up until the count is reached. For
  // 151 cells across 842 points the exact value is 13.489: "13.48" counts only 150 cells, "13.49"
  // counts 151 and is returned. The test parses the printed text back, so the string checked is
  // the very one the spooler gets.
  for (int hundredths = static_cast<int>(std::floor(exact * 100));; ++hundredths) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
    if (CellsOf(length, text) >= cells) return text;
  }
}

// Folds ASCII letters only, so the result does not depend on the locale and other bytes pass
// unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// The result is a view into the caller's text, which must outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Blank lines are kept, but a final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
// The views point into `text`.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Long media names match by prefix, so iso_a4_210x297mm is A4, while the short names must match
// whole.
std::optional<Paper> PaperNamed(std::string_view name) {
  const std::string n = Lower(Trim(name));
  if (n == "a4" || n.starts_with("iso_a4")) return Paper::kA4;
  if (n == "letter" || n.starts_with("na_letter")) return Paper::kLetter;
  return std::nullopt;
}

std::string ReadAll(int fd) {
  std::string out;
  if (fd < 0) return out;
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so
  // without the rewind the read would start at the end and find nothing.
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

int UnnamedFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Not every file system supports O_TMPFILE. The fallback makes a named file and unlinks it at
  // once, which leaves the same nameless file behind the descriptor.
  std::string name = dir + "/tapedex-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

SheetLayout LayOut(const PageShape& page, Paper paper) {
  SheetLayout l;
  l.paper = paper;
  l.margin = kMargin;
  const double shortside = paper == Paper::kA4 ? kA4Width : kLetterWidth;
  const double longside = paper == Paper::kA4 ? kA4Height : kLetterHeight;
  // A 151-column page on A4 would need 151 * 72 / 559 = 19.4 cpi upright, so it turns to
  // landscape; 75 columns need 9.7 and stay portrait.
  const double portrait_cpi = page.columns * 72.0 / (shortside - 2 * kMargin);
  l.landscape = portrait_cpi > kPortraitCpiLimit;
  l.width = l.landscape ? longside : shortside;
  l.height = l.landscape ? shortside : longside;
  // One line more than the page advances by: the form feed must find the sheet unfull.
  const int lines = page.lines + 1;
  l.cpi = DensityFor(l.width, page.columns);
  l.lpi = DensityFor(l.height, lines);
  // Counted again from the rounded-up densities, so these may exceed what the page asked for but
  // never fall below it.
  l.columns = CellsOf(l.width, l.cpi);
  l.lines = CellsOf(l.height, l.lpi);
  return l;
}

Paper PaperFrom(std::string_view queue_media) {
  if (auto p = PaperNamed(queue_media)) return *p;
  if (const char* env = std::getenv("PAPERSIZE")) {
    if (auto p = PaperNamed(env)) return *p;
  }
  std::ifstream in("/etc/papersize");
  std::string line;
  while (std::getline(in, line)) {
    if (Trim(line).empty() || Trim(line).front() == '#') continue;
    if (auto p = PaperNamed(line)) return *p;
    // The first line that is neither blank nor a comment decides; an unknown name there ends the
    // search and gives A4.
    break;
  }
  return Paper::kA4;
}

// Each option and its value are separate arguments, as no shell will split or unquote them.
std::vector<std::string> TextJobOptions(const SheetLayout& l) {
  char margin[16];
  std::snprintf(margin, sizeof margin, "%.0f", l.margin);
  std::vector<std::string> o = {
      "-o", "document-format=text/plain",
      "-o", std::string("media=") + (l.paper == Paper::kA4 ? "A4" : "Letter"),
      "-o", "cpi=" + l.cpi,
      "-o", "lpi=" + l.lpi,
      "-o", std::string("page-left=") + margin,
      "-o", std::string("page-right=") + margin,
      "-o", std::string("page-top=") + margin,
      "-o", std::string("page-bottom=") + margin,
      "-o", "wrap=false",
  };
  if (l.landscape) {
    o.push_back("-o");
    o.push_back("landscape");
  }
  return o;
}

CommandResult RunCommand(const std::vector<std::string>& argv, int input,
                         std::chrono::milliseconds limit) {
  CommandResult r;
  // Files instead of pipes let the command write any amount without blocking while this process
  // only polls for its end. If a file cannot be made, that stream goes to /dev/null and reads back
  // empty.
  const int out = UnnamedFile();
  const int err = UnnamedFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (err >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals are inherited through exec, so the command gets an empty mask and
  // the default SIGPIPE whatever this process has set.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  // The pointers refer to the strings in `argv`, which must hold at least the command name; the
  // list ends with the null pointer exec requires.
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  r.spawn_error = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (r.spawn_error == 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polling starts at 2 ms and doubles up to 20 ms, so a quick command returns promptly and a
    // slow one costs few wake-ups.
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        r.exited = WIFEXITED(status);
        r.status = r.exited ? WEXITSTATUS(status) : -1;
        break;
      }
      // Status stays 0 here, so ok() holds and callers go by the output alone.
      if (done < 0 && errno == ECHILD) {
        // Reaped behind our back (SIGCHLD ignored by whoever started us): no verdict.
        r.exited = true;
        break;
      }
      if (done < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        // The killed child must still be reaped or it would stay a zombie; a signal may interrupt
        // this wait, hence the loop.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        r.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  if (out >= 0) close(out);
  if (err >= 0) close(err);
  return r;
}

std::string OneLine(const CommandResult& result, size_t width) {
  for (const std::string* text : {&result.err, &result.out}) {
    const std::vector<std::string_view> lines = Lines(*text);
    // Searched from the end, so "warning\nfailed\n\n" gives "failed". Standard output is consulted
    // only when standard error is wholly blank.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      std::string_view line = Trim(*it);
      if (line.empty()) continue;
      return std::string(line.substr(0, width));
    }
  }
  return "";
}

std::chrono::milliseconds SpoolerWait() {
  if (const char* env = std::getenv("TAPEDEX_SPOOLER_WAIT")) {
    char* end = nullptr;
    const double seconds = std::strtod(env, &end);
    // Text that does not start with a number, zero and negative values fall through to the
    // default; "2.5" gives 2500 ms.
    if (end != env && seconds > 0) {
      return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }
  }
  return std::chrono::seconds(60);
}

std::optional<std::string> MatchQueue(std::string_view printer, std::chrono::milliseconds limit) {
  const std::string wanted = Lower(Trim(printer));
  if (wanted.empty()) return std::nullopt;
  const CommandResult r = RunCommand({"lpstat", "-e"}, -1, limit);
  if (!r.ok()) return std::nullopt;
  for (std::string_view line : Lines(r.out)) {
    line = Trim(line);
    // Returns the spooler's own spelling of the name, not the caller's.
    if (!line.empty() && Lower(line) == wanted) return std::string(line);
  }
  return std::nullopt;
}

std::string QueueMedia(const std::string& queue, std::chrono::milliseconds limit) {
  std::vector<std::string> argv = {"lpoptions"};
  if (!queue.empty()) {
    argv.push_back("-p");
    argv.push_back(queue);
  }
  const CommandResult r = RunCommand(argv, -1, limit);
  if (!r.ok()) return "";
  const std::string_view out = r.out;
  for (size_t at = out.find("media="); at != std::string_view::npos;
       at = out.find("media=", at + 1)) {
    // Skips a match inside a longer option name, such as one ending in "-media="; a real option
    // starts the text or follows a space.
    if (at > 0 && out[at - 1] != ' ') continue;
    const std::string_view value = out.substr(at + 6);
    return std::string(value.substr(0, value.find_first_of(" \n")));
  }
  return "";
}

std::string JobId(std::string_view lp_output) {
  constexpr std::string_view kMark = "request id is ";
  const size_t at = lp_output.find(kMark);
  if (at == std::string_view::npos) return "";
  const std::string_view rest = lp_output.substr(at + kMark.size());
  return std::string(rest.substr(0, rest.find_first_of(" \n")));
}

std::string JobQueue(std::string_view lp_output) {
  const std::string id = JobId(lp_output);
  // A queue name may itself contain dashes, so the job number is cut at the last one:
  // "front-desk-17" gives "front-desk".
  const size_t dash = id.rfind('-');
  return dash == std::string::npos ? "" : id.substr(0, dash);
}

std::string StoppedMessage(const std::string& queue, std::chrono::milliseconds limit) {
  if (queue.empty()) return "";
  const CommandResult r = RunCommand({"lpstat", "-p", queue}, -1, limit);
  if (!r.ok()) return "";
  const std::vector<std::string_view> lines = Lines(r.out);
  if (lines.empty() || lines[0].find(" disabled ") == std::string_view::npos) return "";
  // "printer raw disabled since ... -" and, on the lines below, why.
  std::string message(Trim(lines[0]));
  // Only the first non-blank line after the status line is joined on, which keeps the message to a
  // single line.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view reason = Trim(lines[i]);
    if (reason.empty()) continue;
    message += ' ';
    message += reason;
    break;
  }
  return message;
}

}  // namespace reports

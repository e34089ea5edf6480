#pragma once
// What the system spooler (CUPS, through its `lp` and `lpstat` commands) needs from a
// print run: the sheet that one printout page is laid on, the options that make CUPS's
// text filter lay it so, the queue a chosen printer names, and the spooler's commands
// run without a shell and with a time limit.
//
// The sheet layout follows CUPS's text filter: it lays a text job out in cells of
// 1/cpi by 1/lpi inch inside the page margins, as many whole columns and lines as fit,
// cuts (with wrap=false) what passes the last column, starts a sheet at a form feed and
// after the last line that fits. A printout page of `lines` line feeds then a form feed
// is therefore one sheet only if a sheet holds more than `lines` lines: the form feed
// alone would otherwise eject an empty sheet. A PDF written by the program uses the
// same layout, so that it looks as the printer's sheet.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

// One printout page: the print positions its widest line reaches and the line feeds it
// advances by (a listing page 151 and 59, a label page 75 and 60).
struct PageShape {
  int columns = 80;
  int lines = 60;
};

enum class Paper { kA4, kLetter };

// How one printout page sits on one sheet. Lengths in points (1/72 inch).
struct SheetLayout {
  Paper paper = Paper::kA4;
  bool landscape = false;
  double width = 0;   // of the sheet as it is read (landscape: the long side)
  double height = 0;  // likewise
  double margin = 0;  // on every side
  std::string cpi;    // characters per inch, as passed to the spooler ("13.49")
  std::string lpi;    // lines per inch, likewise
  int columns = 0;    // whole cells across and down, as the text filter counts them
  int lines = 0;
};

// The layout of `page` on `paper`: portrait when the widest line fits at 12 characters
// per inch or fewer, else landscape; the smallest cpi and lpi (to 1/100) at which the
// text filter counts at least page.columns columns and page.lines + 1 lines.
SheetLayout LayOut(const PageShape& page, Paper paper);

// The paper the spooler prints on by default: `media` of the queue's options when it
// names A4 or Letter, else the system's paper size (PAPERSIZE, then /etc/papersize),
// else A4.
Paper PaperFrom(std::string_view queue_media);

// The `lp` arguments (after "lp") of a text job laid out as `layout`.
std::vector<std::string> TextJobOptions(const SheetLayout& layout);

// A new file with no name in TMPDIR (or /tmp), open for reading and writing, gone once
// closed; -1 with errno set when none can be made.
int UnnamedFile();

// What a command run by RunCommand did.
struct CommandResult {
  int spawn_error = 0;     // an errno when the command could not be started
  bool timed_out = false;  // killed after the time limit
  bool exited = false;     // ended by itself; status is then its exit status
  int status = 0;
  std::string out;  // what it wrote on standard output
  std::string err;  // on standard error
  bool ok() const { return spawn_error == 0 && !timed_out && exited && status == 0; }
};

// Runs argv (found on PATH, no shell) with `input` (a descriptor, or -1 for /dev/null)
// as its standard input, and waits for it at most `limit`; a command still running then
// is killed. Its output is kept in full.
CommandResult RunCommand(const std::vector<std::string>& argv, int input,
                         std::chrono::milliseconds limit);

// The spooler's one-line message from what a command wrote: its last line that is not
// blank, standard error first, trimmed to `width` characters.
std::string OneLine(const CommandResult& result, size_t width);

// How long the hand-over of one print run waits for the spooler: TAPEDEX_SPOOLER_WAIT
// seconds, or 60.
std::chrono::milliseconds SpoolerWait();

// The CUPS queue whose name is `printer` ignoring case (blanks around it dropped), as
// `lpstat -e` lists the destinations; none when no queue is so named or the spooler
// does not answer.
std::optional<std::string> MatchQueue(std::string_view printer, std::chrono::milliseconds limit);

// The `media` option of a queue (or of the default destination, for an empty name), as
// `lpoptions` shows it; empty when it has none.
std::string QueueMedia(const std::string& queue, std::chrono::milliseconds limit);

// The destination of a job from `lp`'s "request id is QUEUE-17 (...)"; empty when the
// line is not there.
std::string JobQueue(std::string_view lp_output);
std::string JobId(std::string_view lp_output);

// The spooler's message when `queue` is stopped ("printer raw disabled since ... -
// Paused"), else empty.
std::string StoppedMessage(const std::string& queue, std::chrono::milliseconds limit);

}  // namespace reports

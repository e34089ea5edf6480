#pragma once
// The frame that every listing and label run is printed in. A procedure declares its
// report and hands the frame a body that prints the bands, polling the keyboard after
// each band of the body:
//
//   reports::PrintRun(st, def, [&](reports::ReportRun& run) {
//     while (NextEntry(st)) {
//       run.Print(line);
//       if (!run.Poll()) return;
//     }
//     run.Print(empty);
//     run.Poll();
//   });

#include <functional>
#include <optional>
#include <string>

#include "data/fixed_string.h"
#include "reports/report_writer.h"

namespace station {
struct Station;
}

namespace reports {

// A run in progress, as its body sees it.
class ReportRun {
 public:
  // REQUIRES: st and report outlive the run.
  ReportRun(station::Station& st, Report& report) : st_(st), report_(report) {}

  // Prints a band of the report (Report::Print); nothing once the run was aborted.
  void Print(const Band& band);
  // Completes the page at once (Report::PrintFooter).
  void PrintFooter();
  // Reads every key that is waiting and discards it; Ctrl-Esc aborts the run. False
  // when the body is to stop: the run was aborted, or the program is ending.
  bool Poll();
  bool aborted() const { return aborted_; }
  Report& report() { return report_; }
  int body_lines_used() const { return report_.body_lines_used(); }

 private:
  station::Station& st_;
  Report& report_;
  bool aborted_ = false;
};

// One print run of `def`: remembers the current VIDEO record; puts "+" in front of
// GLO.DEVICE (unless it begins with one) so a named file is appended to; opens the
// report, which prints the first header; runs `body`; closes the report (fill line
// feeds, footer and form feed, also after an abort); puts GLO.DEVICE back as it was;
// reads the remembered VIDEO record again. Returns the report's error code (0 or an
// errno), which the program does not need to test. A `device` given names the output
// instead of GLO.DEVICE, at any length (a command line's name).
int PrintRun(station::Station& st, const ReportDef& def,
             const std::function<void(ReportRun&)>& body,
             const std::optional<std::string>& device = std::nullopt);

}  // namespace reports

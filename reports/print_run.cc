#include "reports/print_run.h"

#include "station/station.h"
#include "ui/keys.h"

namespace reports {
namespace {

// The "+" that makes a named output be appended to by every run. The name keeps its
// width, so its last character drops off while the mark is on; the name as typed is
// put back afterwards, so a full-width name is not cut for good.
class DeviceMark {
 public:
  explicit DeviceMark(data::Str<30>& device) : device_(device), typed_(device) {
    if (device_[0] == '+') return;
    device_ = "+" + std::string(typed_.View().substr(0, data::Str<30>::size() - 1));
    added_ = true;
  }
  void Remove() {
    if (added_) device_ = typed_;
    added_ = false;
  }

 private:
  data::Str<30>& device_;
  const data::Str<30> typed_;
  bool added_ = false;
};

}  // namespace

void ReportRun::Print(const Band& band) {
  if (!aborted_) report_.Print(band);
}

void ReportRun::PrintFooter() {
  if (!aborted_) report_.PrintFooter();
}

bool ReportRun::Poll() {
  if (aborted_ || st_.ending) return false;
  while (st_.screen.PeekKey() != ui::kNoKey) {
    const int key = st_.screen.ReadKey();
    if (st_.ending) return false;
    if (key == ui::kCtrlEsc) {
      aborted_ = true;
      return false;
    }
  }
  return !st_.ending;
}

int PrintRun(station::Station& st, const ReportDef& def,
             const std::function<void(ReportRun&)>& body,
             const std::optional<std::string>& device) {
  const data::RecNo remembered = st.VID.Pointer();
  // The report opens the name as typed: with the mark on, GLO.DEVICE has lost its last
  // character.
  const std::string typed = device ? *device : std::string(st.GLO.DEVICE.View());
  DeviceMark mark(st.GLO.DEVICE);
  Report report(st, def);
  report.UseDevice(typed, true);
  report.Open();
  ReportRun run(st, report);
  // A named output that cannot be opened prints nothing; the status line says why.
  if (!st.ending && report.is_open()) body(run);
  if (run.aborted()) {
    mark.Remove();
    report.Close();
  } else {
    report.Close();
    mark.Remove();
  }
  // A video deleted meanwhile cannot be current again: none is then, as after a delete.
  (void)st.VID.Get(remembered);
  return report.error();
}

}  // namespace reports

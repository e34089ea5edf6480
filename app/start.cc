// Start-up: the entry procedure, the opening of every data file and the loading of the
// chosen printer's control sequences.

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "data/collection.h"
#include "data/format.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/help.h"
#include "ui/stop_box.h"

namespace app {

using station::Station;

namespace {

constexpr int kStatusRow = 25;
constexpr ui::Attr kNormal = ui::MakeAttr(7, 0);   // light grey on black
constexpr ui::Attr kReverse = ui::MakeAttr(0, 7);  // black on light grey
constexpr int kHoldLimitSeconds = 120;
// A key rebuild shorter than this shows no progress.
constexpr auto kQuietRebuild = std::chrono::seconds(1);

// The status line of start-up: `text` centred on line 25, the rest of the line blank.
// Shown at once, since start-up works on while it stands there.
void ShowStatus(Station& st, std::string_view text, ui::Attr attr) {
  st.screen.Show(kStatusRow, 1, data::Centre(text, ui::kCols), attr);
  st.screen.Refresh();
}

void BlankStatus(Station& st) { ShowStatus(st, "", kNormal); }

// The name padded with blanks (or cut) to 20 characters.
std::string Padded20(std::string_view name) {
  std::string s(name.substr(0, 20));
  s.resize(20, ' ');
  return s;
}

void StopOnOpenError(Station& st, std::string_view name, const data::Status& status);

// The keys of the file need rebuilding: rebuilt under exclusive use, then the file is
// opened shared again. False when another station has the file open; the file then
// stays closed and the message stays on the status line. A rebuild, or the open after
// it, that fails stops the program as any other open error does (a repeated value of a
// unique key, a full disk): a file left closed or without its keys would otherwise look
// empty, silently.
bool RebuildKeys(Station& st, std::string_view name, data::DataFile& file) {
  const std::string message = "REBUILDING KEY FILES FOR " + std::string(name);
  ShowStatus(st, message, kReverse);
  const data::Status exclusive = file.OpenExclusive();
  if (exclusive.code == data::kInUse) {
    ShowStatus(st, "EXCLUSIVE ACCESS REQUIRED TO REBUILD KEYS FOR " + std::string(name), kReverse);
    st.screen.ReadKey();
    return false;
  }
  data::Status status = exclusive;
  if (status.ok()) {
    // A rebuild that takes a while shows how far it has come after the message, which
    // stays where it stands.
    const auto started = std::chrono::steady_clock::now();
    std::string line = data::Centre(message, ui::kCols);
    const std::size_t after = line.find_last_not_of(' ') + 1;
    status = file.Build([&](int percent) {
      if (std::chrono::steady_clock::now() - started < kQuietRebuild) return;
      const std::string shown = " " + std::to_string(percent) + "%";
      line.replace(after, std::min(shown.size(), line.size() - after), shown);
      ShowStatus(st, line, kReverse);
    });
  }
  file.Close();
  if (status.ok()) status = file.Share();
  if (!status.ok()) {
    file.Close();
    StopOnOpenError(st, name, status);
    return false;
  }
  return true;
}

// Any other failure: the stop box, again after every Enter, until the user ends the
// program.
void StopOnOpenError(Station& st, std::string_view name, const data::Status& status) {
  const std::string message = "Cannot Open " + Padded20(name) + " - Error: " + status.text;
  while (ui::StopBox(st.screen, message)) {
  }
  st.ending = true;
}

// Keys found not to match the records after a close that was not clean: the stop box
// says so, and Enter rebuilds them from the records (Esc ends the program). Damage is
// never mended without a word, since records may be what was lost.
bool OfferKeyRebuild(Station& st, std::string_view name, const data::Status& status) {
  const std::string message = "Cannot Open " + Padded20(name) + " - Error: " + status.text +
                              ". Enter rebuilds its keys from the records";
  if (ui::StopBox(st.screen, message)) return true;
  st.ending = true;
  return false;
}

// Stations starting together on a new collection may each find the settings file empty
// and each add a record. The lowest-numbered one is the collection's; a station whose
// own came later takes its record back and goes on with that one, as at any later
// start. True when that happened.
bool KeepFirstSettingsRecord(Station& st) {
  const data::RecNo mine = st.KST.Pointer();
  if (!st.KST.SetFile().ok() || !st.KST.Next().ok() || st.KST.Pointer() == mine) return false;
  // One left behind is never read: every start reads the first.
  if (st.KST.Get(mine).ok()) (void)st.KST.Delete();
  return st.KST.SetFile().ok() && st.KST.Next().ok();
}

}  // namespace

void OPF(Station& st, std::string_view name, data::DataFile& file) {
  if (file.IsOpen()) file.Close();
  st.collection.SetHoldLimit(kHoldLimitSeconds);
  ShowStatus(st, "SHARING FILE: " + std::string(name), kNormal);
  // A file that cannot even be made (a directory we may not write in) stops the program
  // like any other open error: it would otherwise run on nothing.
  const data::Status status = data::ShareOrCreate(file);
  switch (status.code) {
    case data::kOk:
      break;
    case data::kRebuildKeys:
      if (!RebuildKeys(st, name, file)) return;
      break;
    case data::kDamagedKeys:
      if (!OfferKeyRebuild(st, name, status) || !RebuildKeys(st, name, file)) return;
      break;
    default:
      StopOnOpenError(st, name, status);
      return;
  }
  BlankStatus(st);
}

void GET_PRT_CODE(Station& st) {
  OPF(st, "PRT_CODE", st.PRT);
  if (st.ending) return;
  // A sequence the printer lacks is blank. So is one whose read fails, after the stop
  // box: a damaged file must not pass for a printer without sequences.
  auto load = [&st](std::string_view code, data::Str<10>& sequence) {
    st.PRT.PRT_NUM = static_cast<int16_t>(st.KST.PRINTER);
    st.PRT.PRT_CODE = code;
    const data::Status read = st.PRT.Get(data::PrtCodeRecord::PRT_CODE_KEY);
    sequence = read.ok() ? st.PRT.PRT_SEQ : data::Str<10>();
    // A file left closed (its rebuild refused) has had its message already.
    if (read.ok() || read.code == data::kRecordNotFound || read.code == data::kNotOpen) return;
    if (!st.ending && !ui::StopBox(st.screen, "Error: " + read.text + " Reading PRT_CODE")) {
      st.ending = true;
    }
  };
  load("LABEL", st.GLO.LABEL_SEQ);
  load("REPORT", st.GLO.REPORT_SEQ);
  st.PRT.Close();
}

void G_OPENFILES(Station& st) {
  OPF(st, "KASSETT", st.KST);
  if (st.ending) return;
  // A settings file left closed counts no records: it is not taken for a first start.
  // Nor is one that fails to read: that stops like an open error.
  if (st.KST.IsOpen()) {
    data::Status first = st.KST.SetFile();
    if (first.ok()) first = st.KST.Next();
    if (first.code == data::kPastEnd) {
      st.KST.Clear();
      if (const data::Status added = st.KST.Add(); !added.ok()) {
        StopOnOpenError(st, "KASSETT", added);
        return;
      }
      if (!KeepFirstSettingsRecord(st)) st.call.PRT_SETUP(st);
    } else if (!first.ok()) {
      StopOnOpenError(st, "KASSETT", first);
      return;
    }
  }
  if (st.ending) return;
  st.call.GET_PRT_CODE(st);
  if (st.ending) return;

  // The settings and the printer codes were opened first; files opened only where they
  // are used are not opened here.
  for (data::DataFile* file : st.All()) {
    const data::FileDef& def = file->Def();
    if (file == &st.KST || file == &st.PRT || !def.opened_at_start) continue;
    OPF(st, def.label, *file);
    if (st.ending) return;
  }
  // A batch of tapes for labels never survives a restart. Emptying costs a write and
  // its flushes to disk, which an empty batch (the usual case) does without.
  if (st.BTN.Records() == 0) return;
  // A collection that cannot be written keeps the batch it has.
  if (const data::Status emptied = st.BTN.Empty();
      !emptied.ok() && emptied.code != data::kReadOnly) {
    if (!ui::StopBox(st.screen, "Error: " + emptied.text + " Emptying BATCHTAP")) st.ending = true;
  }
}

void KASSETT(Station& st) {
  ui::Help help("Kassett.Hlp");
  help.Attach(st.screen);
  st.screen.Blank(1, 1, ui::kRows, ui::kCols, kNormal);
  st.screen.Refresh();
  G_OPENFILES(st);
  if (!st.ending) st.call.MAIN(st);
  // The help object ends here; F1 must not reach it afterwards.
  st.screen.help_handler = nullptr;
}

}  // namespace app

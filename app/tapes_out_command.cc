#include "app/tapes_out_command.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "data/keyed_file.h"
#include "data/schema.h"
#include "reports/tapes_out.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/backend.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace app {
namespace {

// The screen of a station that no one sits at. Nothing shows; every question is
// answered with the way out (the critical-error prompt's Abort, then the stop box's Esc,
// in turn), and a program that still asks after that is stopped.
class Unattended : public ui::Backend {
 public:
  void Present(const ui::Grid& grid, const ui::Cursor&) override { grid_ = grid; }
  void Beep() override {}
  int ReadKey(int = -1) override {
    if (++asked_ > kAnswers) throw ui::Unanswered();
    return asked_ % 2 == 1 ? int{'A'} : int{ui::kEsc};
  }
  int PeekKey() override { return ui::kNoKey; }
  // The status line last shown: where the printout says what stood in its way.
  std::string StatusLine() const {
    std::string line;
    for (int col = 1; col <= ui::kCols; ++col)
      line.push_back(static_cast<char>(grid_.at(ui::kRows, col).ch));
    const std::size_t b = line.find_first_not_of(' ');
    return b == std::string::npos ? std::string()
                                  : line.substr(b, line.find_last_not_of(' ') - b + 1);
  }

 protected:
  void OnEnd() override {}

 private:
  static constexpr int kAnswers = 16;
  int asked_ = 0;
  ui::Grid grid_;
};

int Failed(const std::string& message, int status) {
  std::fprintf(stderr, "tapedex loans: %s\n", message.c_str());
  return status;
}

// The chosen printer's settings: KASSETT's record, then its control sequences.
bool LoadPrinter(station::Station& st, std::string* error) {
  if (data::Status s = st.KST.Share(); !s.ok()) {
    if (s.code == data::kFileNotFound) return true;
    *error = st.KST.Def().disk_name + ": " + s.text;
    return false;
  }
  data::Status first = st.KST.SetFile();
  if (first.ok()) first = st.KST.Next();
  // A collection never started on the screen has no printer chosen: no sequences.
  if (first.code == data::kPastEnd) return true;
  if (!first.ok()) {
    *error = st.KST.Def().disk_name + ": " + first.text;
    return false;
  }
  GET_PRT_CODE(st);
  if (st.ending) *error = "cannot read the printer's control sequences";
  return !st.ending;
}

}  // namespace

int PrintTapesOutCommand(data::Collection& collection, const std::string& device) {
  Unattended backend;
  ui::Screen screen(backend);
  station::Station st(collection, screen);
  std::string error;
  if (!LoadPrinter(st, &error)) return Failed(error, 2);
  // A file not made yet (a collection older than its loans) holds nothing.
  for (data::DataFile* file : std::initializer_list<data::DataFile*>{&st.VID, &st.BOR, &st.LOA}) {
    const data::Status s = file->Share();
    if (!s.ok() && s.code != data::kFileNotFound) {
      return Failed(file->Def().disk_name + ": " + s.text, 2);
    }
  }
  const reports::TapesOutResult result = reports::PrintTapesOut(st, device);
  if (!result.read.ok()) return Failed("cannot read the loans: " + result.read.text, 2);
  if (backend.ended()) return Failed(backend.end_message(), 1);
  if (result.print_error != 0) {
    const std::string said = backend.StatusLine();
    return Failed(
        said.empty() ? std::string("cannot print: ") + std::strerror(result.print_error) : said, 1);
  }
  return 0;
}

}  // namespace app

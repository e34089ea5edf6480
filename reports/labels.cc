// Tape labels: for each tape, a boxed block that names the tape and lists its videos,
// one line each, led by the printer's label sequence. The tapes are a range of tape
// numbers or the batch list, as the user chooses in a small menu.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/format.h"
#include "data/records.h"
#include "data/schema.h"
#include "menus/menu_engine.h"
#include "reports/key_order.h"
#include "reports/print_run.h"
#include "reports/range_prompts.h"
#include "reports/report_writer.h"
#include "station/catalogue.h"
#include "station/code_texts.h"
#include "station/station.h"
#include "ui/screen.h"
#include "ui/stop_box.h"

namespace reports {

using station::Station;

namespace {

using data::Picture;

constexpr int kBodyLines = 59;
// The last print position of a label, its right border.
constexpr int kPageWidth = 75;
// A label's lines besides its entries: the top border and the tape line above them,
// and room for a closing bottom border below.
constexpr int kLabelFrameLines = 3;

enum class Chosen { kSequentially = 1, kBatched = 2, kQuit = 3 };

// One line of the label table: what a label shows of one video.
struct LabelEntry {
  data::Str<1> alpha;
  int32_t tape = 0;
  data::Str<1> dup;
  int32_t place = 0;  // time position or counter location
  data::Str<38> title;
  int32_t length = 0;
  int32_t year = 0;
  data::Str<5> rating;
};

// Which position places the videos on their tapes.
struct Placing {
  data::Key key;
  int32_t (*place)(const data::VideoRecord&);
  std::string_view prompt;
  bool by_time;
};

const Placing kByTime{data::VideoRecord::TAPETIME_KEY,
                      [](const data::VideoRecord& v) { return v.TIME; },
                      "Reports on Label By Tape, Time", true};
const Placing kByLocation{data::VideoRecord::TAPENUM_KEY,
                          [](const data::VideoRecord& v) { return int32_t{v.LOCATION}; },
                          "Reports on Label by Tape, Location", false};

// A video's line on its label, printing `shown`.
PrintLine EntryLine(LabelEntry& shown, bool by_time) {
  PrintLine line;
  line.Put(2, "|");
  if (by_time) {
    line.Add(3, Pictured(shown.place, Picture::Time())).Add(12, Text(shown.title, 34));
  } else {
    line.Add(3, Pictured(shown.place, Picture::Number(4))).Add(8, Text(shown.title));
  }
  line.Add(46, Pictured(shown.length, Picture::Time()))
      .Add(55, Pictured(shown.year, Picture::Number(4)))
      .Add(60, Text(shown.rating))
      .Put(65, "|");
  return line;
}

// The label report and its bands; the entry bands print `shown`.
class LabelReport {
 public:
  LabelReport(Station& st, const Placing& placing)
      : def{kBodyLines, Band::ZeroLine(), Band({PrintLine()}, reports::BandEnd::kFormFeed),
            kPageWidth, "TAPEDEX labels"},
        top({PrintLine()
                 .Add(1, Sequence(st.GLO.LABEL_SEQ))
                 .Put(12, "+")
                 .Run(13, 74, '-')
                 .Put(75, "+")}),
        tape({PrintLine()
                  .Put(2, "|")
                  .Put(3, "TAPE #:")
                  .Add(11, Text(shown.alpha))
                  .Add(12, Pictured(shown.tape, Picture::ZeroFilled(6)))
                  .Add(18, Text(shown.dup))
                  .Put(65, "|")}),
        entry({EntryLine(shown, placing.by_time)}),
        bottom({PrintLine().Put(2, "+").Run(3, 64, '-').Put(65, "+")}) {}
  LabelReport(const LabelReport&) = delete;
  LabelReport& operator=(const LabelReport&) = delete;

  // Prints the label of `table` (n >= 1 entries), first ending the page with a bottom
  // border when the whole label and its closing border do not fit on what is left of
  // it; polls after the label's first three lines and after every further entry. False
  // when the run was stopped.
  bool PrintLabel(reports::ReportRun& run, const std::vector<LabelEntry>& table) {
    const int n = static_cast<int>(table.size());
    if (run.body_lines_used() + kLabelFrameLines + n > kBodyLines) {
      run.Print(bottom);
      run.PrintFooter();
    }
    shown = table.front();
    run.Print(top);
    run.Print(tape);
    run.Print(entry);
    if (!run.Poll()) return false;
    for (int i = 1; i < n; ++i) {
      shown = table[i];
      run.Print(entry);
      if (!run.Poll()) return false;
    }
    return true;
  }

  reports::ReportDef def;
  LabelEntry shown;
  Band top;
  Band tape;
  Band entry;
  Band bottom;
};

class LabelRun {
 public:
  LabelRun(Station& st, const Placing& placing) : st_(st), placing_(placing), codes_(st) {}

  void Run() {
    switch (static_cast<Chosen>(st_.call.BATCH_MENU(st_))) {
      case Chosen::kSequentially:
        if (!StartRange()) return;
        break;
      case Chosen::kBatched:
        if (!StartBatch()) return;
        break;
      default:
        return;
    }
    if (st_.ending) return;
    Print();
  }

 private:
  // Asks for the range and positions the file at its start; false when there is none.
  bool StartRange() {
    int32_t start = 0;
    if (!FROM_TO(st_, placing_.prompt, alpha_, start, end_) || st_.ending) return false;
    if (end_ < start || (start == 0 && end_ == 0)) return false;
    batched_ = false;
    tape_alpha_ = alpha_;
    tape_ = start;
    PositionAt(alpha_, start);
    return true;
  }

  // Lets the user edit the batch; false when it is empty.
  bool StartBatch() {
    st_.GLO.REQUEST = data::kNoRequest;
    st_.call.BATCH_ENTRY(st_);
    if (st_.ending || st_.BTN.Records() == 0) return false;
    batched_ = true;
    st_.BTN.Clear();
    (void)st_.BTN.Set(st_.BTN.BTN_KEY);  // fails only as the read after it does
    return true;
  }

  void PositionAt(const data::Str<1>& alpha, int32_t tape) {
    st_.VID.Clear();
    st_.VID.ALPHA = alpha;
    st_.VID.TAPENUM = tape;
    (void)st_.VID.SetAt(placing_.key);  // fails only as the read after it does
  }

  void Print() {
    LabelReport report(st_, placing_);
    reports::PrintRun(st_, report.def, [&](reports::ReportRun& run) {
      std::vector<LabelEntry> table;
      for (bool last = false; !last;) {
        last = batched_ ? CollectBatched(table) : CollectSequential(table);
        if (!failed_.ok() || st_.ending) break;
        if (!table.empty() && !report.PrintLabel(run, table)) return;
        table.clear();
      }
      // A read that failed is no end of the data: the stop box, and the run ends there
      // without the label it was collecting.
      if (!failed_.ok()) {
        if (!ui::StopBox(st_.screen, "Error: " + failed_.text + " Reading " + failed_file_)) {
          st_.ending = true;
        }
        return;
      }
      if (st_.ending) return;
      run.Print(report.bottom);
    });
  }

  bool OnCurrentTape() const {
    return CompareAsKey(st_.VID.ALPHA[0], tape_alpha_[0]) == 0 && st_.VID.TAPENUM == tape_;
  }

  void Take(std::vector<LabelEntry>& table) {
    const data::VideoRecord& v = st_.VID;
    LabelEntry e;
    e.alpha = v.ALPHA;
    e.tape = v.TAPENUM;
    e.dup = v.DUP;
    e.place = placing_.place(v);
    e.title = v.TITLE.View();
    e.length = v.LENGTH;
    e.year = v.YEAR;
    e.rating = codes_.Rate(v.RATENUM);
    table.push_back(e);
  }

  // Collects the entries of the current tape of the range. True when the run ends after
  // this label: the file or the range is at its end.
  bool CollectSequential(std::vector<LabelEntry>& table) {
    for (;;) {
      if (!Read(st_.VID, st_.VID.Next())) return true;
      if (st_.VID.TAPENUM > end_ || CompareAsKey(st_.VID.ALPHA[0], alpha_[0]) > 0) return true;
      if (OnCurrentTape()) {
        Take(table);
        continue;
      }
      // A later tape of the range: its label begins with this entry.
      tape_alpha_ = st_.VID.ALPHA;
      tape_ = st_.VID.TAPENUM;
      (void)st_.VID.SkipBack();  // after a read it cannot fail
      return false;
    }
  }

  // Collects the entries of the next tape of the batch, whatever their suffix. True when
  // the batch has been read to its end (no label).
  bool CollectBatched(std::vector<LabelEntry>& table) {
    if (!Read(st_.BTN, st_.BTN.Next())) return true;
    tape_alpha_ = st_.BTN.BATCHALPHA;
    tape_ = st_.BTN.BATCHTNUM;
    PositionAt(tape_alpha_, tape_);
    while (Read(st_.VID, st_.VID.Next()) && OnCurrentTape()) Take(table);
    return !failed_.ok();
  }

  // Whether a read succeeded; the first failure other than the end of the data is kept
  // with its file's name.
  bool Read(const data::DataFile& file, const data::Status& s) {
    if (!s.ok() && s.code != data::kPastEnd && failed_.ok()) {
      failed_ = s;
      failed_file_ = file.Def().label;
    }
    return s.ok();
  }

  Station& st_;
  const Placing& placing_;
  data::Status failed_;
  std::string failed_file_;
  station::CodeTexts codes_;
  bool batched_ = false;
  // The letter the range was asked with and its last tape number: the walk stops past it.
  data::Str<1> alpha_;
  int32_t end_ = 0;
  // The tape the label in progress is for; the next video on another tape starts a new one.
  data::Str<1> tape_alpha_;
  int32_t tape_ = 0;
};

}  // namespace

int BATCH_MENU(Station& st) {
  constexpr ui::Attr kWhiteOnBlue = ui::MakeAttr(15, 1);
  static const menus::MenuDef def{
      .window =
          {.rows = 12, .cols = 40, .row = 5, .col = 20, .attr = kWhiteOnBlue, .help = "REP_FORM"},
      .art =
          [](ui::Window& win) {
            win.Box(1, 1, 12, 40, ui::Frame::kSingle, kWhiteOnBlue);
            win.Box(2, 3, 10, 36, ui::Frame::kSingle, kWhiteOnBlue);
          },
      .texts = {{3, 9, " Print them Which Way ? ", ui::MakeAttr(14, 4), ui::MakeAttr(0, 1)}},
      .items = {{5, 14, " Sequentially "}, {7, 16, " Batched "}, {9, 17, " Quit "}},
      .highlight = ui::MakeAttr(15, 4),
      .left = static_cast<int>(Chosen::kQuit),
  };
  return menus::RunMenu(st, def, menus::MenuMode::kReturn);
}

void LAB_TAPETIME(Station& st) { LabelRun(st, kByTime).Run(); }
void LAB_TAPELOC(Station& st) { LabelRun(st, kByLocation).Run(); }

}  // namespace reports

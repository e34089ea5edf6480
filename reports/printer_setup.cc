// The printers and their named control sequences: the setup screen that lists the chosen
// printer's sequences and switches printers, the printer pick list, and the two forms.
//
// A sequence is kept and shown as the raw bytes the user typed (any code 0 to 255, given
// with Ctrl-V and digits); it only ever travels into GLO and from there into the byte
// stream of a print run.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "browse/browse.h"
#include "browse/code_list.h"
#include "browse/page_table.h"
#include "data/format.h"
#include "data/records.h"
#include "forms/update_form.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/fields.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/stop_box.h"

namespace reports {

using station::Catalogue;
using station::Station;

namespace {

using data::Picture;
using data::PrinterRecord;
using data::PrtCodeRecord;
using forms::EntryAt;
using ui::MakeAttr;

constexpr ui::Attr kLightCyanOnGrey = MakeAttr(11, 7);
constexpr ui::Attr kLightCyanOnBlue = MakeAttr(11, 1);
constexpr ui::Attr kYellowOnGrey = MakeAttr(14, 7);
constexpr ui::Attr kListOnGrey = MakeAttr(0, 7);  // black on light grey
constexpr ui::Attr kListOnCyan = MakeAttr(0, 3);  // black on cyan
constexpr ui::Attr kBarOnBlue = MakeAttr(15, 1);

constexpr int kHighestPrinter = 32767;

// ---- The setup screen: the current printer's sequences ----------------------------

constexpr int kSetupRows = 15;
constexpr int kSetupCols = 35;
constexpr int kNameRow = 3;
constexpr int kNameCol = 8;
constexpr int kCodeListRow = 7;
constexpr int kCodeListCol = 7;
constexpr int kCodeListWidth = 22;
constexpr int kCodeLines = 7;
constexpr int kSeqCol = 19;

struct CodeRow {
  int16_t printer = 0;  // the key: printer number and code name
  data::Str<10> code;
  data::Str<10> seq;
};

browse::RowDecl<PrtCodeRecord, CodeRow> CodeRows() {
  return {
      .make =
          [](const PrtCodeRecord& r) {
            return CodeRow{r.PRT_NUM, r.PRT_CODE, r.PRT_SEQ};
          },
      .restore =
          [](const CodeRow& row, PrtCodeRecord& r) {
            r.PRT_NUM = row.printer;
            r.PRT_CODE = row.code;
          },
      .line =
          [](const CodeRow& row) {
            std::string line(kCodeListWidth, ' ');
            line.replace(0, 10, row.code.View());
            line.replace(kSeqCol - kCodeListCol, 10, row.seq.View());
            return line;
          },
  };
}

// The records of one printer. A read that leaves the group puts the printer number back
// into the buffer, which the add form takes as its preset.
browse::GroupDecl<PrtCodeRecord> PrinterGroup(const int16_t& printer) {
  auto in_group = [&printer](PrtCodeRecord& r) {
    if (r.PRT_NUM == printer) return true;
    r.PRT_NUM = printer;
    return false;
  };
  return {
      .bound = [&printer](PrtCodeRecord& r) { r.PRT_NUM = printer; },
      .forward = in_group,
      .backward = in_group,
  };
}

void ShowPrinterName(Station& st, ui::Window& window) {
  window.Show(kNameRow, kNameCol, st.PRI.PRT_DESCR.View());
}

// The picked (or, when `always`, whatever the pick list left in the buffer) printer
// becomes the chosen one in the settings record. False when nothing was picked and
// nothing changed.
bool ChoosePrinter(Station& st, bool always) {
  const int16_t saved_request = st.GLO.REQUEST;
  st.GLO.REQUEST = data::kSelect;
  st.call.GET_PRINTER(st);
  const bool picked = st.GLO.REQUEST == data::kNoRequest;
  st.GLO.REQUEST = saved_request;
  if (st.ending || (!picked && !always)) return false;
  st.KST.PRINTER = st.PRI.PRT_NUM;
  st.KST.PRTR_DESCR = st.PRI.PRT_DESCR.View();
  if (const data::Status s = st.KST.Put(); !s.ok()) {
    if (!ui::StopBox(st.screen, "Error: " + s.text + " Changing KASSETT")) st.ending = true;
  }
  return true;
}

}  // namespace

void PRT_SETUP(Station& st) {
  st.call.OPF(st, "PRINTER", st.PRI);
  if (st.ending) return;
  st.call.OPF(st, "PRT_CODE", st.PRT);
  if (st.ending) return;
  int16_t printer = static_cast<int16_t>(st.KST.PRINTER);

  browse::AreaLines lines(kCodeListRow, kCodeListCol, kCodeLines, kCodeListWidth, kListOnGrey);
  browse::PageTable<PrtCodeRecord, CodeRow> pages(st.PRT, PrtCodeRecord::PRT_CODE_KEY, kCodeLines,
                                                  CodeRows(), lines, PrinterGroup(printer));
  ui::Window* window = nullptr;

  browse::BrowseDecl d;
  d.window.rows = kSetupRows;
  d.window.cols = kSetupCols;
  d.window.attr = kLightCyanOnGrey;
  d.window.frame = ui::Frame::kSingle;
  d.window.help = "PRT_SETP";
  d.draw = [&](ui::Window& win) {
    window = &win;
    win.Show(1, 10, " Printer Setup ");
    win.Show(6, 7, "   Code   ");
    win.Show(6, 19, " Sequence ");
    win.Show(14, 5, " <F2> Printer  <ESC> Exit ");
  };
  // A chosen printer that no longer exists is asked for over the open window, before
  // the first page.
  d.on_open = [&](ui::Window& win) {
    st.PRI.Clear();
    st.PRI.PRT_NUM = printer;
    if (!st.PRI.Get(PrinterRecord::PRINTER_KEY).ok()) {
      ChoosePrinter(st, /*always=*/true);
      printer = st.PRI.PRT_NUM;
    }
    ShowPrinterName(st, win);
  };
  d.bar_attr = kBarOnBlue;
  d.lines = &lines;
  d.pages = &pages;
  d.file = &st.PRT;
  d.form = [&st] { st.call.UPD_PRT_CODE(st); };
  d.preset_ins = [&] { st.PRT.PRT_NUM = printer; };
  d.preset_empty = d.preset_ins;
  d.before_wait = [&] { st.PRT.PRT_NUM = printer; };
  d.keys.push_back({.key = ui::kF2, .when = browse::ListKey::When::kOnList, .action = [&] {
                      if (ChoosePrinter(st, /*always=*/false)) {
                        ShowPrinterName(st, *window);
                        printer = st.PRI.PRT_NUM;
                        pages.FirstPage();
                      }
                      return 0;
                    }});
  browse::RunBrowse(st, d);

  st.PRI.Close();
  st.PRT.Close();
  if (st.ending) return;
  // The sequences in use follow the printer chosen when the screen is left.
  st.call.GET_PRT_CODE(st);
}

// ---- The printer pick list ---------------------------------------------------------

namespace {

// clang-format off
constexpr browse::CodeWindow kPickWindow{
    .rows = 11, .cols = 36, .attr = kLightCyanOnBlue, .list_attr = kListOnCyan,
    .title = "Get Printer", .title_row = 3, .title_col = 13,
    .list_row = 5, .list_col = 6, .list_width = 26, .page_size = 4, .help = "PRT_LIST",
    .first_page_on_first_stop = true};
// clang-format on
constexpr int kPickNameCol = 12;

struct PrinterRow {
  int16_t number = 0;  // the key
  data::Str<20> name;
};

browse::RowDecl<PrinterRecord, PrinterRow> PrinterRows() {
  return {
      .make =
          [](const PrinterRecord& r) {
            return PrinterRow{r.PRT_NUM, r.PRT_DESCR};
          },
      .restore = [](const PrinterRow& row, PrinterRecord& r) { r.PRT_NUM = row.number; },
      .line =
          [](const PrinterRow& row) {
            return browse::LineText(kPickWindow)
                .At(kPickWindow.list_col, Picture::Number(3).Format(row.number))
                .At(kPickNameCol, row.name.View())
                .Text();
          },
  };
}

}  // namespace

void GET_PRINTER(Station& st) {
  // No preset on an empty list: the form asks for the printer's number.
  browse::CodeList<PrinterRecord, int16_t, PrinterRow> list(
      st, kPickWindow, st.PRI, PrinterRecord::PRINTER_KEY, /*number=*/nullptr, PrinterRows(),
      &Catalogue::UPD_PRINTER);
  list.Run();
}

// ---- The two forms -------------------------------------------------------------------

namespace {

constexpr unsigned kRequiredNumber = ui::kRequired | ui::kInsertMode | ui::kNumLock;
constexpr unsigned kRequiredName =
    ui::kRequired | ui::kUpperCase | ui::kLeftJustified | ui::kInsertMode;
// Taken exactly as typed, any byte included; the tenth character completes it.
constexpr unsigned kSequence =
    ui::kRequired | ui::kLeftJustified | ui::kNumLock | ui::kAutoSkip | ui::kAnyByte;

// The printer forms are 9 rows high.
forms::FormDecl PrinterForm(int cols, forms::Caption title, forms::Place message,
                            forms::FormFile file) {
  return forms::NestedFrameForm(9, cols, kYellowOnGrey, std::move(title), message, std::move(file));
}

}  // namespace

void UPD_PRINTER(Station& st) {
  auto d =
      PrinterForm(44, {"Update Printer Code", 3, 13}, {4, 8}, forms::OnFile(st.PRI, "PRINTER"));
  d.window.help = "PRT_LIST";
  d.fields = {
      EntryAt(5, 20, Picture::Number(3), st.PRI.PRT_NUM, kRequiredNumber)
          .Labelled("Printer Num :", 6)
          .Between(1, kHighestPrinter),
      EntryAt(6, 20, Picture::Text(20), st.PRI.PRT_DESCR, kRequiredName)
          .Labelled("PRINTER     :", 6),
  };
  forms::RunUpdateForm(st, d);
}

void UPD_PRT_CODE(Station& st) {
  auto d =
      PrinterForm(39, {"Update Printer Code", 3, 10}, {4, 6}, forms::OnFile(st.PRT, "PRT_CODE"));
  d.window.help = "PRT_CODE";
  d.fields = {
      EntryAt(5, 20, Picture::Number(3), st.PRT.PRT_NUM, kRequiredNumber)
          .Labelled("Printer Num :", 6)
          .Between(1, kHighestPrinter),
      EntryAt(6, 20, Picture::Text(10), st.PRT.PRT_CODE, kRequiredName)
          .Labelled("Code        :", 6),
      EntryAt(7, 20, Picture::Text(10), st.PRT.PRT_SEQ, kSequence).Labelled("Sequence    :", 6),
  };
  forms::RunUpdateForm(st, d);
}

}  // namespace reports

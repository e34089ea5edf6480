// The batch list: the tapes to print labels for when labels are printed "Batched", kept
// in BATCHTAP until the program ends, with its list and its form.

#include <cstdint>
#include <string>

#include "browse/browse.h"
#include "browse/code_list.h"
#include "browse/page_table.h"
#include "data/format.h"
#include "data/records.h"
#include "forms/update_form.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/fields.h"
#include "ui/screen.h"

namespace reports {

using station::Catalogue;
using station::Station;

namespace {

using data::BatchRecord;
using data::Picture;

// clang-format off
constexpr browse::CodeWindow kBatchWindow{
    .rows = 21, .cols = 20, .attr = ui::MakeAttr(11, 1), .list_attr = ui::MakeAttr(0, 3),
    .title = "Batch Entry", .title_row = 3, .title_col = 5,
    .list_row = 5, .list_col = 6, .list_width = 10, .page_size = 13, .help = "REP_BATC",
    .first_page_on_first_stop = true};
// clang-format on

// A row is the whole record: all three fields are the key.
struct BatchRow {
  data::Str<1> alpha;
  int32_t tape = 0;
  data::Str<1> dup;
};

browse::RowDecl<BatchRecord, BatchRow> BatchRows() {
  return {
      .make =
          [](const BatchRecord& b) {
            return BatchRow{b.BATCHALPHA, b.BATCHTNUM, b.BATCHDUP};
          },
      .restore =
          [](const BatchRow& row, BatchRecord& b) {
            b.BATCHALPHA = row.alpha;
            b.BATCHTNUM = row.tape;
            b.BATCHDUP = row.dup;
          },
      // From column 6: the letter at 7, the number at 8 to 13, the suffix at 14.
      .line =
          [](const BatchRow& row) {
            return " " + row.alpha.Text() + Picture::Number(6).Format(row.tape) + row.dup.Text();
          },
  };
}

}  // namespace

void BATCH_ENTRY(Station& st) {
  browse::CodeList<BatchRecord, int32_t, BatchRow> list(st, kBatchWindow, st.BTN,
                                                        BatchRecord::BTN_KEY, /*number=*/nullptr,
                                                        BatchRows(), &Catalogue::UPD_BTN);
  list.AddText(18, 6, "<INS> Adds");
  list.AddText(19, 5, "<DEL> Deletes");
  list.Run();
}

void UPD_BTN(Station& st) {
  constexpr unsigned kLetter = ui::kUpperCase | ui::kLeftJustified | ui::kNumLock;
  forms::FormDecl d =
      forms::NestedFrameForm(9, 39, ui::MakeAttr(14, 7), {"Update Batch Tape Number", 3, 9}, {4, 6},
                             forms::OnFile(st.BTN, "BATCHTAP"));
  d.fields = {
      forms::EntryAt(6, 16, Picture::Text(1), st.BTN.BATCHALPHA, kLetter),
      forms::EntryAt(6, 17, Picture::Number(6), st.BTN.BATCHTNUM, ui::kInsertMode | ui::kNumLock)
          .Between(1, 999999),
      forms::EntryAt(6, 23, Picture::Text(1), st.BTN.BATCHDUP, kLetter | ui::kAutoSkip),
  };
  forms::RunUpdateForm(st, d);
}

}  // namespace reports

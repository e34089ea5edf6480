// The videos by tape number and time, one tape letter at a time.

#include "app/catalogue.h"
#include "app/station.h"
#include "browse/browse.h"
#include "browse/video_rows.h"
#include "data/format.h"
#include "ui/keys.h"

namespace app {
namespace {

constexpr ui::Attr kScreenAttr = ui::MakeAttr(0, 7);  // black on light grey
constexpr int kLocatorWidth = 5;

class TapeTimeList {
 public:
  explicit TapeTimeList(Station& st)
      : st_(st),
        lines_(browse::VideoLines(kScreenAttr)),
        pages_(st.VID, st.VID.TAPETIME_KEY, browse::kVideoPageSize, browse::TapeTimeRows(st),
               lines_, group_.Decl()) {}

  void Run() {
    browse::BrowseDecl d = browse::VideoListDecl(st_, kScreenAttr, lines_, pages_);
    d.draw = [this](ui::Window& w) {
      browse::DrawTitle(w, 28, "Show Video By Tape Time");
      browse::DrawLocatorBox(w, 3, kLocatorWidth);
      browse::DrawStandardHeadings(w);
      group_.Draw(w);
    };
    d.preset_ins = d.preset_empty = [this] { st_.VID.ALPHA = group_.letter(); };
    d.locator = browse::LocatorDecl{
        .row = 2,
        .col = 13,
        .width = kLocatorWidth,
        .picture = data::Picture::Number(kLocatorWidth),
        .set_key =
            [this](std::string_view text) {
              st_.VID.ALPHA = group_.letter();
              st_.VID.TAPENUM = static_cast<int32_t>(browse::LeadingNumber(text));
              st_.VID.DUP = " ";
              st_.VID.TIME = 0;
            },
    };
    d.keys.push_back({.key = ui::kF2, .when = browse::ListKey::When::kAnyStop, .action = [this] {
                        const int key = group_.Edit();
                        pages_.FirstPage();
                        return key;
                      }});
    d.before_wait = [this] { group_.ShowCount(st_, st_.VID.TAPETIME_KEY); };
    browse::RunBrowse(st_, d);
  }

 private:
  Station& st_;
  browse::LetterGroup group_;  // before pages_, which reads it
  browse::AreaLines lines_;
  browse::PageTable<data::VideoRecord, browse::VideoRow> pages_;
};

}  // namespace

void BY_TAPE_TIME(Station& st) { TapeTimeList(st).Run(); }

}  // namespace app

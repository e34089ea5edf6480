/*
 * Finds videos by typed words in a dialog of two windows over the list, and gives the caller the
 * record number picked. Run loops over keys: Edit changes typed_ and starts Search, Move shifts
 * the bar, Enter takes the record under it. Search refills found_ or error_, resets the bar, and
 * DrawResults paints the lower window from those fields alone. Each search borrows the station's
 * VIDEO and ACTORS files, so KeptBuffers brackets it and puts their state back.
 */
#include "browse/word_find.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "data/format.h"
#include "data/word_search.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace browse {
namespace {

// The entry: a framed line on rows 2 to 4 of the list's screen, over the locator and
// the headings; the results: 16 lines framed below it, over the list.
constexpr int kEntryRow = 2, kResultsRow = 5, kLeft = 3, kWidth = 76;
constexpr int kResultLines = 16;
constexpr int kFieldCol = 8;                         // window column of the typed text
// 76 - 8 - 1 = 67 columns, window columns 8 to 74.
constexpr int kFieldWidth = kWidth - kFieldCol - 1;  // inside the frame
// Less than kFieldWidth, so the longest text still fits whole with the cursor after it.
constexpr std::size_t kMaxTyped = 60;
// The limit handed to FindVideos. A list of exactly this size is headed "shown first" instead of
// "found", since more may match.
constexpr std::size_t kMaxShown = 200;
constexpr const char* kHelpTopic = "FIND";

constexpr ui::Attr kEntryAttr = ui::MakeAttr(15, 1);
constexpr ui::Attr kResultsAttr = ui::MakeAttr(0, 7);
constexpr ui::Attr kBarAttr = ui::MakeAttr(15, 1);

// The buffers and current records of both files, put back when the search ends.
class KeptBuffers {
 public:
  explicit KeptBuffers(station::Station& st)
      : st_(st),
        video_(st.VID.Buffer()),
        actor_(st.ACT.Buffer()),
        video_at_(st.VID.Pointer()),
        actor_at_(st.ACT.Pointer()) {}
  ~KeptBuffers() {
    // Both buffers go back before the positions, because AdoptRead takes what the buffer holds as
    // the record at that number.
    st_.VID.Buffer() = video_;
    st_.ACT.Buffer() = actor_;
    Restore(st_.VID, video_at_);
    Restore(st_.ACT, actor_at_);
  }
  // A copy would put the same state back a second time, at a later moment.
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;

 private:
  // A position of 0 means that no record was current, so there is nothing to adopt and Get is
  // asked for record 0 instead.
  static void Restore(data::DataFile& file, data::RecNo at) {
    // The buffer holds that record as it was read: current again without a read.
    const data::Status s = at != 0 ? file.AdoptRead(at) : file.Get(data::RecNo{0});
    (void)s;  // a record gone meanwhile leaves none current, as a failed read would
  }

  station::Station& st_;
  data::VideoRecord video_;
  data::ActorsRecord actor_;
  data::RecNo video_at_, actor_at_;
};

// One result line, 74 columns: tape, time, title, year, the word that matched.
std::string ResultLine(const data::FoundVideo& f) {
  const data::VideoRecord& v = f.video;
  std::string line;
  // The widths add up to the inside of the frame: 8 for the tape, 10 for the time with its blanks,
  // 37 for the title, 4 for the year and 15 for the word make 74. A change to one must be made up
  // in another, or the bar no longer fits the window.
  line += v.ALPHA[0];
  line += data::Picture::ZeroFilled(6).Format(v.TAPENUM);
  line += v.DUP[0];
  line += ' ' + data::Picture::Time().Format(v.TIME) + ' ';
  line += data::Picture::Text(36).FormatText(v.TITLE.View()) + ' ';
  // An unknown year is four blanks, so that the word after it keeps its column.
  line += v.YEAR != 0 ? data::Picture::Number(4).Format(v.YEAR) : std::string(4, ' ');
  line += ' ' + data::Picture::Text(14).FormatText(f.word);
  return line;
}

class FindDialog {
 public:
  explicit FindDialog(station::Station& st)
      : st_(st),
        entry_(st.screen, {.rows = 3,
                           .cols = kWidth,
                           .row = kEntryRow,
                           .col = kLeft,
                           .attr = kEntryAttr,
                           .shadow = true,
                           .help = kHelpTopic}),
        results_(st.screen, {.rows = kResultLines + 2,
                             .cols = kWidth,
                             .row = kResultsRow,
                             .col = kLeft,
                             .attr = kResultsAttr,
                             .shadow = true,
                             .help = kHelpTopic}) {
    entry_.Box(1, 1, 3, kWidth, ui::Frame::kSingle, kEntryAttr);
    entry_.Show(1, 3, " Find Words ");
    entry_.Show(2, 2, "Find:");
    entry_.Show(3, kWidth - 30, " Enter: go to  Esc: back  F1 ");
    DrawResults();
  }

  data::RecNo Run() {
    for (;;) {
      ShowTyped();
      const int key = st_.screen.ReadKey();
      if (ui::IsCharKey(key) || key == ui::kBackspace) {
        Edit(key);
      } else if (key == ui::kEnter) {
        // With an empty list there is no entry at bar_ to read, so Enter only beeps and the dialog
        // stays open.
        if (!found_.empty()) return found_[bar_].recno;
        st_.screen.Beep();
      } else if (key == ui::kEsc || key == ui::kCtrlEsc) {
        return 0;
      } else if (key == ui::kF1) {
        st_.screen.ShowHelp(kHelpTopic);
      } else if (!Move(key)) {
        st_.screen.Beep();
      }
    }
  }

 private:
  void Edit(int key) {
    // Backspace needs a character to remove, and a new character needs a text shorter than 60. A
    // refused key leaves the text as it was, so no search follows.
    if (key == ui::kBackspace ? typed_.empty() : typed_.size() >= kMaxTyped) {
      st_.screen.Beep();
      return;
    }
    if (key == ui::kBackspace) {
      typed_.pop_back();
    } else {
      typed_ += static_cast<char>(key);
    }
    // A burst of typed-ahead characters is searched once, after its last.
    const int next = st_.screen.PeekKey();
    if (ui::IsCharKey(next) || next == ui::kBackspace) return;
    Search();
  }

  void Search() {
    found_.clear();
    error_.clear();
    // The old bar could lie beyond the end of a shorter new list.
    bar_ = top_ = 0;
    {
      // The inner block puts the buffers back after each search, a failed one too, and not only
      // when the dialog closes. Drawing can follow it because found_ has its own copies of the
      // records.
      KeptBuffers kept(st_);
      const data::Status s = data::FindVideos(st_.VID, st_.ACT, typed_, kMaxShown, &found_);
      if (!s.ok()) {
        // Drops anything collected before the failure, so that Enter cannot pick from a partial
        // list.
        found_.clear();
        error_ = s.text;
      }
    }
    DrawResults();
  }

  // Moves the bar; false for a key that does not move it.
  bool Move(int key) {
    // This is -1 for an empty list; the max below then holds the bar at 0.
    const int last = static_cast<int>(found_.size()) - 1;
    int bar = bar_;
    switch (key) {
      case ui::kDown:
        ++bar;
        break;
      case ui::kUp:
        --bar;
        break;
      case ui::kPgDn:
        bar += kResultLines;
        break;
      case ui::kPgUp:
        bar -= kResultLines;
        break;
      case ui::kCtrlPgUp:
        bar = 0;
        break;
      case ui::kCtrlPgDn:
        bar = last;
        break;
      default:
        return false;
    }
    bar_ = std::clamp(bar, 0, std::max(last, 0));
    // Scrolls just far enough to keep the bar among the 16 lines. From top_ 0, a bar at 16 gives
    // the range 1 to 16 and top_ becomes 1; a bar at 3 gives -12 to 3 and top_ stays 0.
    top_ = std::clamp(top_, bar_ - kResultLines + 1, bar_);
    DrawResults();
    return true;
  }

  void DrawResults() {
    results_.Blank(1, 1, kResultLines + 2, kWidth);
    results_.Box(1, 1, kResultLines + 2, kWidth, ui::Frame::kSingle, kResultsAttr);
    std::string count;
    // The order matters: found_ is empty in the first two cases as well, and "Nothing found" would
    // be wrong for an error or for an empty entry.
    if (!error_.empty()) {
      results_.Show(2, 3, error_);
    } else if (typed_.empty()) {
      results_.Show(2, 3, "Type words of a title, a description or a star's name.");
    } else if (found_.empty()) {
      count = " Nothing found ";
    } else {
      count = " " + std::to_string(found_.size()) +
              (found_.size() == kMaxShown ? " shown first " : " found ");
    }
    // Written on the bottom border, so it must come after Box.
    if (!count.empty()) results_.Show(kResultLines + 2, 3, count);
    for (int line = 0; line < kResultLines; ++line) {
      const int i = top_ + line;
      if (i >= static_cast<int>(found_.size())) break;
      results_.Show(line + 2, 2, ResultLine(found_[i]), i == bar_ ? kBarAttr : kResultsAttr);
    }
  }

  void ShowTyped() {
    std::string_view shown = typed_;
    // One column stays free for the cursor: a text of 67 characters would lose its first, and the
    // cursor would stand at column 74.
    if (shown.size() >= static_cast<std::size_t>(kFieldWidth)) {
      shown.remove_prefix(shown.size() - kFieldWidth + 1);
    }
    entry_.Show(2, kFieldCol, data::Picture::Text(kFieldWidth).FormatText(shown));
    entry_.ShowCursor(2, kFieldCol + static_cast<int>(shown.size()));
  }

  station::Station& st_;
  ui::Window entry_;
  ui::Window results_;
  std::string typed_;
  std::vector<data::FoundVideo> found_;
  std::string error_;
  int bar_ = 0, top_ = 0;
};

}  // namespace

data::RecNo FindWords(station::Station& st) { return FindDialog(st).Run(); }

}  // namespace browse

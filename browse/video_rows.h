#pragma once
// The page rows of the video lists and the standard list line most of them show.

#include <cstdint>
#include <string>

#include "browse/browse.h"
#include "browse/page_table.h"
#include "data/records.h"
#include "station/code_texts.h"
#include "station/station.h"
#include "ui/screen.h"

namespace browse {

// What a video list keeps of one record: every key part a video list repositions by,
// the title, and the looked-up texts. A line shows at most 38 characters of the title,
// but the row keeps all of it: positioning on a row by a cut title would land on the
// first of several titles that share those characters, so paging would repeat or skip
// rows wherever two titles begin alike.
struct VideoRow {
  data::Str<1> alpha;
  int32_t tapenum = 0;
  data::Str<1> dup;
  int32_t time = 0;
  int16_t location = 0;
  data::Str<68> title;
  data::Str<5> rate_text;
  int16_t year = 0;
  int32_t length = 0;
  data::Str<15> type_text;
  uint8_t ratenum = 0;
  int16_t typenum = 0;
  char memo_mark = ' ';
  // The lists by star: the star of the current slot, its name and age in the video.
  int16_t star = 0;
  data::Str<15> star_name;
  int32_t age = 0;
};

// The star field of a slot, 1 to 4.
int16_t& StarField(data::VideoRecord& v, int slot);
int16_t StarField(const data::VideoRecord& v, int slot);
// The key of a star slot, 1 to 4.
data::Key StarKey(int slot);

// The memo mark of a record with a description: the check mark of code page 437.
inline constexpr char kMemoMark = static_cast<char>(251);

// Builds the row of the video just read into st.VID, looking up its rating and type;
// with a star slot (1 to 4), its rating and that slot's star instead.
VideoRow MakeVideoRow(station::Station& st, const data::VideoRecord& v, int star_slot = 0);
// The same with the texts taken through `codes`, which may serve them from memory.
VideoRow MakeVideoRow(station::Station& st, station::CodeTexts& codes, const data::VideoRecord& v,
                      int star_slot = 0);

// The list lines, 78 columns from screen column 2. The standard line: tape identifier,
// time, 32 characters of title, rating, year, length, 6 characters of type, memo mark.
std::string StandardLine(const VideoRow& row);
// The tape-location line: the counter location for the time, 35 characters of title.
std::string TapeLocationLine(const VideoRow& row);
// The star line: tape identifier, time, 29 characters of title, rating, year, the star's
// age and name, memo mark.
std::string StarLine(const VideoRow& row);

// The screen every video list shares: the whole screen framed with single lines, the
// help topic of the video lists, the window colour of the list.
ui::WindowLayout VideoWindow(ui::Attr attr);
inline constexpr int kVideoPageSize = 20;
inline constexpr int kVideoListRow = 5;
inline constexpr int kVideoListCol = 2;
inline constexpr int kVideoListWidth = 78;

// The list area of a video list, in the list's window colour.
AreaLines VideoLines(ui::Attr attr);
// What every video list declares alike: the framed screen in its colour, the 20-line
// list, the VIDEO file with its form, and the first page built on passing the first
// stop. The list adds its texts, locator, keys and presets.
BrowseDecl VideoListDecl(station::Station& st, ui::Attr attr, AreaLines& lines, Pages& pages);

// Colours of the raised boxes on a video screen of colour `window` and of their
// half-block shadows, which fall on the screen's own background.
ui::Attr RaisedAttr(ui::Attr window);
ui::Attr ShadowAttr(ui::Attr window);

// A title or key hint in a raised box on row 1 from `col`, padded with a blank on each
// side.
void DrawTitle(ui::Window& w, int col, std::string_view title);
// The raised locator box on row 2: " Locator: " from `col` and the field's positions.
// Returns the column of the field.
int DrawLocatorBox(ui::Window& w, int col, int width);
// The headings of each kind of line on row 4; the first two with the vertical MEM in
// column 79.
void DrawStandardHeadings(ui::Window& w);
void DrawTapeLocationHeadings(ui::Window& w);
void DrawStarHeadings(ui::Window& w);

// The tape-letter group of the tape lists: the videos whose tape letter is the group
// letter (compared without regard to case, as the key compares it), the bottom line
// with "<F2> ALPHA1=", the letter and the record count, and the edit of the letter.
class LetterGroup {
 public:
  const data::Str<1>& letter() const { return letter_; }
  // Reading forward stops past the letter, backward before it; first and last page
  // stand at the letter's start and end.
  GroupDecl<data::VideoRecord> Decl() const;
  // The bottom line, in window `w` (kept for the edit and the count).
  void Draw(ui::Window& w);
  // The number of videos, whatever the letter.
  void ShowCount(station::Station& st);
  // Edits the letter in place, turned to upper case; Esc keeps the old one. Returns the
  // key that ended the edit.
  int Edit();
  // The letter a list starts on: blank when a video has the blank letter or there is
  // none, else the first letter that holds videos in `key`, so that a collection whose
  // tapes all carry letters does not open on an empty list. Leaves the buffer cleared.
  void StartIn(data::File<data::VideoRecord>& file, data::Key key);
  // Takes a saved video's letter, so that the list shows the group it went to.
  void Follow(const data::Str<1>& letter);

 private:
  ui::Window* window_ = nullptr;
  data::Str<1> letter_;
};

// Row declarations of a video list whose lines read as `line`. The rows' texts are kept
// from page to page until a station writes to their tables; each page leaves the rating,
// type and actor tables as its lookups made one by one would have left them. A row goes back into
// the buffer with every key part of every video key, so one row serves whichever key the list
// shows; with `star_slot` the row's star goes into the field of the slot current at the time (and
// rows are made for that slot).
RowDecl<data::VideoRecord, VideoRow> VideoRows(station::Station& st,
                                               std::string (*line)(const VideoRow&),
                                               const int* star_slot = nullptr);
// Row declarations for the tape-and-time order.
RowDecl<data::VideoRecord, VideoRow> TapeTimeRows(station::Station& st);

}  // namespace browse

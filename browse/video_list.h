#pragma once
// A video list as a short declaration. Every order of the collection is the same browse
// over VIDEO: the whole screen framed in the order's colour, 20 lines of 78 columns from
// row 5, the video form for Ins, Enter and Del, rows built with the rating and type (or
// star) looked up. An order declares its key, line and headings, its title and key hints,
// and what it adds: the tape-letter group, a locator, F3 between two orders or through
// the star slots, F2 through a pick list.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/browse.h"
#include "browse/page_table.h"
#include "browse/video_rows.h"
#include "data/format.h"
#include "data/records.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/screen.h"

namespace browse {

struct VideoListShape {
  ui::Attr attr = ui::MakeAttr(0, 7);  // the screen's colour
  data::Key key{0};                    // the key the list opens in
  std::string (*line)(const VideoRow&) = StandardLine;
  void (*headings)(ui::Window&) = DrawStandardHeadings;
  // One tape letter at a time: F2 edits the letter, Ins and the add on an empty list
  // preset it, the bottom line shows it and the number of entries of the key.
  bool letter_group = false;
  // Rows of the current star slot, which starts at 1 (see StarSlots).
  bool star_slots = false;
};

// One of the two orders that F3 switches between: the name shown and the key.
struct VideoOrder {
  std::string_view name;
  data::Key key;
};

class VideoList {
 public:
  // REQUIRES: st outlives the list.
  VideoList(station::Station& st, const VideoListShape& shape);
  VideoList(const VideoList&) = delete;
  VideoList& operator=(const VideoList&) = delete;

  // A title or key hint in a raised box on row 1 from `col` (its text one column
  // right). `field` positions after the text, one blank apart, stay blank inside the box
  // for the name of the current order.
  void Title(int col, std::string_view text, int field = 0);
  // The locator box on row 2 from `col`, with a field of `width` positions shown through
  // `picture`; `set_key` puts the key value of a typed text into the video buffer.
  void Locator(int col, int width, data::Picture picture,
               std::function<void(std::string_view text)> set_key);
  // The tape-number locator of the lists with a letter group: the tape typed, in the
  // current letter, from its first video.
  void TapeLocator(int col, int width);
  // F3 switches between two orders, keeping the first line's video on the first line;
  // the current order's name stands on row 1 from `name_col`.
  void Orders(int name_col, VideoOrder first, VideoOrder second);
  // F3 moves to the next star slot (4 to 1), keeping the first line's star, rating,
  // year and title as the place to go on from; the title "Show Video By Star" and the
  // slot's number stand on row 1 from `title_col`. REQUIRES: shape.star_slots.
  void StarSlots(int title_col);
  int star_slot() const { return star_slot_; }
  // F2 on the list calls the pick list `pick` in select mode; a code `picked` takes from
  // its buffer after a pick, when not 0, goes into the video buffer through `set_key`
  // and the list moves to the first video at or after it.
  void PickSearch(station::Procedure station::Catalogue::*pick,
                  std::function<int(station::Station&)> picked,
                  std::function<void(data::VideoRecord&, int code)> set_key);

  // Runs the list until the user leaves it.
  void Run();

 private:
  // Ctrl-F and F7: the word search, whose video picked the list moves to, in its own
  // order.
  void WordSearch();
  // Shows `text` in the raised colour of the title boxes.
  void ShowRaised(int col, std::string_view text);

  station::Station& st_;
  VideoListShape shape_;
  int star_slot_ = 1;
  LetterGroup group_;  // before pages_, which reads both
  AreaLines lines_;
  PageTable<data::VideoRecord, VideoRow> pages_;
  BrowseDecl decl_;
  std::vector<std::function<void(ui::Window&)>> draws_;
  ui::Window* window_ = nullptr;
};

}  // namespace browse

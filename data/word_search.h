#pragma once
// Finding videos by any word of their title, their description or their stars' names,
// through the word indexes of the video and actors files. The same on every engine: the
// engines give record numbers only, and the ranking is made here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data/keyed_file.h"
#include "data/records.h"

namespace data {

// Where a term stands in a video, best first.
enum class WordPlace : int {
  kTitleWord,        // a whole word of the title
  kTitleStart,       // the start of a word of the title
  kStarWord,         // a whole word of a star's name
  kStarStart,        // the start of one
  kDescriptionWord,  // a whole word of the description
  kDescriptionStart  // the start of one
};

struct FoundVideo {
  RecNo recno = 0;
  VideoRecord video;  // as read, description included
  WordPlace place = WordPlace::kTitleWord;
  // The word (CP437, as it stands in the title, a star's name or the description) that
  // the first term matched.
  std::string word;
};

// Finds the videos that hold every term of `typed` (as ParseWords reads it) in their
// title, a star's name or their description, and none of the terms it leaves out as a
// whole word anywhere. Best first: by the place of the term that stands worst (each
// term counted where it stands best), then in title order as the title key has it
// (equal titles by record number). At most `limit` videos, all of them for 0. A search
// with no term to find finds nothing. Uses both files' record buffers and current
// records. REQUIRES: both files open.
//
// The cost follows the page asked for, not the matches: the word indexes are asked for
// at most `long_list` records a place, and a rank where every term has a longer list is
// found by walking the title key, where its videos are then met soon. The results do
// not depend on `long_list` (a test sets it low to walk every time).
inline constexpr std::size_t kLongWordList = 10000;
Status FindVideos(File<VideoRecord>& videos, File<ActorsRecord>& actors, std::string_view typed,
                  std::size_t limit, std::vector<FoundVideo>* out,
                  std::size_t long_list = kLongWordList);

}  // namespace data

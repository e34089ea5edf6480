#pragma once
// The word search of the video lists (Ctrl-F, F7): a one-line entry over the list with
// the videos found in a window below it, narrowed at each character typed, best first
// (data/word_search.h: the words of the title, the description and the stars' names).

#include "data/keyed_file.h"
#include "station/station.h"

namespace browse {

// Runs the search until the user picks a video with Enter or leaves with Esc. Returns
// the record number picked, 0 when none. The VIDEO and ACTORS buffers and current
// records are as they were when it returns.
data::RecNo FindWords(station::Station& st);

}  // namespace browse

// The videos by tape number and time, one tape letter at a time.

#include "browse/video_list.h"
#include "station/catalogue.h"
#include "station/station.h"

namespace browse {

using station::Station;

void BY_TAPE_TIME(Station& st) {
  browse::VideoList list(st, {.attr = ui::MakeAttr(0, 7),  // black on light grey
                              .key = st.VID.TAPETIME_KEY,
                              .letter_group = true});
  list.Title(28, "Show Video By Tape Time");
  list.TapeLocator(3, 5);
  list.Run();
}

}  // namespace browse

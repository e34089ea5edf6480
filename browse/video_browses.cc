// The other orders of the collection: by tape and location, title, length, year,
// rating, type and star.

#include "browse/video_list.h"
#include "data/format.h"
#include "station/catalogue.h"
#include "station/station.h"

namespace browse {

using station::Catalogue;
using station::Station;

using data::Picture;
using data::VideoRecord;
using ui::MakeAttr;

void BY_TAPE_LOCA(Station& st) {
  VideoList list(st, {.attr = MakeAttr(0, 3),  // black on cyan
                      .key = st.VID.TAPENUM_KEY,
                      .line = browse::TapeLocationLine,
                      .headings = browse::DrawTapeLocationHeadings,
                      .letter_group = true});
  list.Title(27, "Show Video By Tape Location");
  list.TapeLocator(2, 6);
  list.Run();
}

void BY_TITLE(Station& st) {
  VideoList list(st, {.attr = MakeAttr(10, 0), .key = st.VID.TITLE_KEY});  // light green on black
  list.Title(31, "Show Video By Title");
  list.Locator(2, 20, Picture::Text(20), [&st](std::string_view text) { st.VID.TITLE = text; });
  list.Run();
}

void BY_LENGTITL(Station& st) {
  VideoList list(st, {.attr = MakeAttr(0, 2), .key = st.VID.LENGTITL_KEY});  // black on green
  list.Title(27, "Show Video By Length Title");
  list.Locator(2, 8, Picture::Time(), [&st](std::string_view text) {
    st.VID.LENGTH = static_cast<int32_t>(browse::ReadTyped(Picture::Time(), text));
    st.VID.TITLE = "";
  });
  list.Run();
}

void BY_YEARRATE(Station& st) {
  VideoList list(st, {.attr = MakeAttr(12, 0), .key = st.VID.YEARRATE_KEY});  // light red on black
  list.Title(28, "Show Video By Year", 5);
  list.Title(67, "<F3> Key");
  list.Orders(48, {"Rate", st.VID.YEARRATE_KEY}, {"Title", st.VID.YEAR_KEY});
  list.Locator(2, 4, Picture::Number(4), [&st](std::string_view text) {
    st.VID.YEAR = static_cast<int16_t>(browse::LeadingNumber(text));
    st.VID.RATENUM = 0;
    st.VID.TITLE = "";
  });
  list.Run();
}

void BY_RATEYEAR(Station& st) {
  VideoList list(st, {.attr = MakeAttr(14, 1), .key = st.VID.RATEYEAR_KEY});  // yellow on blue
  list.Title(4, "<F2> Rate");
  list.Title(28, "Show Video By Rate", 5);
  list.Title(67, "<F3> Key");
  list.Orders(48, {"Year", st.VID.RATEYEAR_KEY}, {"Title", st.VID.RATETITL_KEY});
  list.PickSearch(
      &Catalogue::GET_RATE, [](Station& st) { return int{st.RAT.RATENUM}; },
      [](VideoRecord& v, int code) {
        v.RATENUM = static_cast<uint8_t>(code);
        v.YEAR = 0;
        v.TITLE = "";
      });
  list.Run();
}

void BY_TYP_LEN(Station& st) {
  VideoList list(st, {.attr = MakeAttr(14, 1), .key = st.VID.TYP_LEN_KEY});  // yellow on blue
  list.Title(3, "<F2> Type");
  list.Title(28, "Show Video By Type", 6);
  list.Title(67, "<F3> Key");
  list.Orders(48, {"Length", st.VID.TYP_LEN_KEY}, {"Title ", st.VID.TYP_TIT_KEY});
  list.PickSearch(
      &Catalogue::GET_TYPE, [](Station& st) { return int{st.TYP.TYPENUM}; },
      [](VideoRecord& v, int code) {
        v.TYPENUM = static_cast<int16_t>(code);
        v.LENGTH = 0;
        v.TITLE = "";
      });
  list.Run();
}

void BY_STAR1(Station& st) {
  VideoList list(st, {.attr = MakeAttr(15, 4),  // white on red
                      .key = st.VID.STAR1_KEY,
                      .line = browse::StarLine,
                      .headings = browse::DrawStarHeadings,
                      .star_slots = true});
  list.Title(4, "<F2> STAR");
  list.Title(31, "Show Video By Star1");
  list.Title(60, "<F3> Change STAR");
  list.StarSlots(32);
  list.PickSearch(
      &Catalogue::GET_ACTORS, [](Station& st) { return int{st.ACT.ACTORSNUM}; },
      [&list](VideoRecord& v, int code) {
        browse::StarField(v, list.star_slot()) = static_cast<int16_t>(code);
        v.RATENUM = 0;
        v.YEAR = 0;
        v.TITLE = "";
      });
  list.Run();
}

}  // namespace browse

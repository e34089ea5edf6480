// The code tables and the actors as lists. Each maintains its table when the
// maintenance menu opens it, and is the pick list of its code when a form or a video
// list opens it with GLO.REQUEST 4. The type and actor lists add a locator and the next
// free number.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browse/browse.h"
#include "browse/code_list.h"
#include "browse/page_table.h"
#include "data/format.h"
#include "data/records.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace browse {

using station::Catalogue;
using station::Procedure;
using station::Station;

namespace {

using data::ActorsRecord;
using data::ColorRecord;
using data::Picture;
using data::RatingRecord;
using data::SpeedRecord;
using data::StatusRecord;
using data::TypeRecord;
using ui::MakeAttr;

// The two columns of the four small tables: the number, right-aligned in `digits`
// positions, and the description.
struct CodeColumns {
  int number_col;
  int digits;
  int desc_col;
};

constexpr ui::Attr kListOnCyan = MakeAttr(0, 3);  // black on cyan
constexpr ui::Attr kListOnGrey = MakeAttr(0, 7);  // black on light grey
constexpr ui::Attr kLightCyanOnBlue = MakeAttr(11, 1);
constexpr ui::Attr kYellowOnMagenta = MakeAttr(14, 5);
constexpr ui::Attr kYellowOnGrey = MakeAttr(14, 7);
constexpr ui::Attr kWhiteOnRed = MakeAttr(15, 4);

// clang-format off
constexpr CodeWindow kStatusWindow{
    .rows = 11, .cols = 20, .attr = kLightCyanOnBlue, .list_attr = kListOnCyan,
    .title = "Get Status", .title_row = 3, .title_col = 6,
    .list_row = 5, .list_col = 6, .list_width = 10, .page_size = 4};
constexpr CodeColumns kStatusColumns{.number_col = 6, .digits = 3, .desc_col = 12};

constexpr CodeWindow kSpeedWindow{
    .rows = 8, .cols = 19, .attr = kYellowOnMagenta, .list_attr = kListOnGrey,
    .title = "Entry VCR Speed", .title_row = 2, .title_col = 3,
    .list_row = 4, .list_col = 5, .list_width = 10, .page_size = 3};
constexpr CodeColumns kSpeedColumns{.number_col = 6, .digits = 3, .desc_col = 12};

constexpr CodeWindow kRateWindow{
    .rows = 12, .cols = 17, .attr = kYellowOnGrey, .list_attr = kListOnCyan,
    .title = "Ratings", .title_row = 3, .title_col = 6,
    .list_row = 5, .list_col = 5, .list_width = 9, .page_size = 5};
constexpr CodeColumns kRateColumns{.number_col = 5, .digits = 2, .desc_col = 9};

constexpr CodeWindow kColorWindow{
    .rows = 9, .cols = 19, .attr = kYellowOnGrey, .list_attr = kListOnCyan,
    .title = "Video Color", .title_row = 3, .title_col = 5,
    .list_row = 5, .list_col = 6, .list_width = 8, .page_size = 3,
    .first_page_on_first_stop = true};
constexpr CodeColumns kColorColumns{.number_col = 7, .digits = 1, .desc_col = 10};

constexpr CodeWindow kTypeWindow{
    .rows = 24, .cols = 29, .attr = kLightCyanOnBlue, .list_attr = kListOnCyan,
    .title = "GET TYPE", .title_row = 2, .title_col = 11,
    .list_row = 6, .list_col = 6, .list_width = 19, .page_size = 17, .help = "TYPE_LKU"};

// The title stands on the box's edge: its blank keeps the order name apart from it.
constexpr CodeWindow kActorWindow{
    .rows = 23, .cols = 58, .attr = kWhiteOnRed, .list_attr = kListOnGrey,
    .title = "ACTOR BY ", .title_row = 2, .title_col = 23,
    .list_row = 6, .list_col = 6, .list_width = 48, .page_size = 15, .help = "ACTOR_LK"};
// clang-format on

// ---- The four small tables: a number and its description, listed by number. ----

struct CodeRow {
  int32_t number = 0;  // the key
  std::string desc;
};

template <typename Rec, typename Num, std::size_t N>
browse::RowDecl<Rec, CodeRow> CodeRows(const CodeWindow& w, const CodeColumns& c, Num Rec::*number,
                                       data::Str<N> Rec::*desc) {
  return {
      .make =
          [=](const Rec& r) {
            return CodeRow{r.*number, (r.*desc).Text()};
          },
      .restore = [=](const CodeRow& row, Rec& r) { r.*number = static_cast<Num>(row.number); },
      .line =
          [&w, c](const CodeRow& row) {
            return LineText(w)
                .At(c.number_col, Picture::Number(c.digits).Format(row.number))
                .At(c.desc_col, row.desc)
                .Text();
          },
  };
}

template <typename Rec, typename Num, std::size_t N>
void RunSmallList(Station& st, const CodeWindow& w, const CodeColumns& c, data::File<Rec>& file,
                  data::Key key, Num Rec::*number, data::Str<N> Rec::*desc,
                  Procedure Catalogue::*form) {
  CodeList<Rec, Num, CodeRow> list(st, w, file, key, number, CodeRows(w, c, number, desc), form);
  list.Run();
}

// ---- Types, listed by description. ----

struct TypeRow {
  data::Str<15> desc;  // the key
  int16_t number = 0;  // whole, so that no number shows as another
};

browse::RowDecl<TypeRecord, TypeRow> TypeRows() {
  return {
      .make =
          [](const TypeRecord& t) {
            return TypeRow{t.TYPEDESC, t.TYPENUM};
          },
      .restore = [](const TypeRow& row, TypeRecord& t) { t.TYPEDESC = row.desc; },
      .line =
          [](const TypeRow& row) {
            return LineText(kTypeWindow)
                .At(6, Picture::Number(2).Format(row.number))
                .At(10, row.desc.View())
                .Text();
          },
  };
}

// ---- Actors, in one of three orders. ----

// Every field of the record: the row positions again in whichever key the list shows.
struct ActorRow {
  int16_t number = 0;
  data::Str<15> last;
  data::Str<15> first;
  int32_t birth = 0;
};

browse::RowDecl<ActorsRecord, ActorRow> ActorRows() {
  return {
      .make =
          [](const ActorsRecord& a) {
            return ActorRow{a.ACTORSNUM, a.LASTN, a.FIRSTN, a.BIRTH};
          },
      .restore =
          [](const ActorRow& row, ActorsRecord& a) {
            a.ACTORSNUM = row.number;
            a.LASTN = row.last;
            a.FIRSTN = row.first;
            a.BIRTH = row.birth;
          },
      .line =
          [](const ActorRow& row) {
            return LineText(kActorWindow)
                .At(6, Picture::Number(5).Format(row.number))
                .At(12, row.last.View())
                .At(28, row.first.View())
                .At(44, Picture::LongDate().Format(row.birth))
                .Text();
          },
  };
}

struct ActorOrder {
  std::string_view name;
  data::Key key;
};
constexpr ActorOrder kActorOrders[] = {
    {" NUM ", ActorsRecord::ACTORNUM_KEY},
    {"LNAME", ActorsRecord::ACTORNAM_KEY},
    {"BIRTH", ActorsRecord::ACTORBIR_KEY},
};
constexpr int kFirstActorOrder = 2;

// 1 January of a typed year (below 100: 19xx) as a birth-date key value. A year before
// the first valid date finds the first actor, one after the last finds none past it.
int32_t FirstDayOfYear(int64_t year) {
  if (year < 100) year += 1900;
  if (year < 1801) return 0;
  if (year > 2099) return data::kLastDay + 1;
  return data::DayNumber(static_cast<int>(year), 1, 1).value_or(0);
}

}  // namespace

void ENT_STATUS(Station& st) {
  RunSmallList(st, kStatusWindow, kStatusColumns, st.STA, st.STA.STATNUM_KEY,
               &StatusRecord::STATUSNUM, &StatusRecord::STATUSDESC, &Catalogue::UPD_STATUS);
}

void ENT_SPEED(Station& st) {
  RunSmallList(st, kSpeedWindow, kSpeedColumns, st.SPE, st.SPE.SPEEDNUM_KEY, &SpeedRecord::SPEEDNUM,
               &SpeedRecord::SPEEDDESC, &Catalogue::UPD_SPEED);
}

void GET_RATE(Station& st) {
  RunSmallList(st, kRateWindow, kRateColumns, st.RAT, st.RAT.RATENUM_KEY, &RatingRecord::RATENUM,
               &RatingRecord::RATEDESC, &Catalogue::UPD_RATING);
}

// Passing the first stop builds the first page: the colours always open on it.
void GET_COLOR(Station& st) {
  RunSmallList(st, kColorWindow, kColorColumns, st.COL, st.COL.COLORNUM_KEY, &ColorRecord::COLORNUM,
               &ColorRecord::COLORDESC, &Catalogue::UPD_COLOR);
}

void GET_TYPE(Station& st) {
  auto& typ = st.TYP;
  CodeList<TypeRecord, int16_t, TypeRow> list(st, kTypeWindow, typ, typ.TYPEDESC_KEY,
                                              &TypeRecord::TYPENUM, TypeRows(),
                                              &Catalogue::UPD_TYPE);
  list.AddLocator(4, 5, "LOC:", 10, [&typ](std::string_view text) { typ.TYPEDESC = text; });
  list.AddNextFree(23, 9, Picture::SignedSeparated(), typ.TYPENUM_KEY, typ.TYPEDESC_KEY);
  list.Run();
}

void GET_ACTORS(Station& st) {
  auto& act = st.ACT;
  int order = kFirstActorOrder;
  CodeList<ActorsRecord, int16_t, ActorRow> list(st, kActorWindow, act, kActorOrders[order - 1].key,
                                                 &ActorsRecord::ACTORSNUM, ActorRows(),
                                                 &Catalogue::UPD_ACTORS);
  constexpr int kOrderCol = 32;
  list.AddText(2, kOrderCol, std::string(kActorOrders[order - 1].name));
  list.AddText(2, 43, "<F2> Key");
  list.AddLocator(4, 18, "LOCATOR:", 27, [&act, &order](std::string_view text) {
    const int64_t number = browse::LeadingNumber(text);
    switch (order) {
      case 1:
        act.ACTORSNUM = static_cast<int16_t>(std::min<int64_t>(number, 32767));
        break;
      case 2:
        act.LASTN = text;
        act.FIRSTN = "";
        break;
      default:
        act.BIRTH = FirstDayOfYear(number);
        act.LASTN = "";
        act.FIRSTN = "";
        break;
    }
  });
  list.AddNextFree(21, 24, Picture::Number(5), act.ACTORNUM_KEY, act.ACTORNUM_KEY);
  // The next order, with the first line's actor kept on the first line.
  list.decl().keys.push_back(
      {.key = ui::kF2, .when = browse::ListKey::When::kThenList, .action = [&] {
         order = order % 3 + 1;
         list.window()->Show(2, kOrderCol, kActorOrders[order - 1].name);
         list.pages().SetKey(kActorOrders[order - 1].key);
         list.pages().SamePage();
         return 0;
       }});
  list.Run();
}

}  // namespace browse

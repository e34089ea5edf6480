// The update forms of the five code tables and of the actors: each a small window in two
// nested frames with a title, the message line and the record's fields; the number field
// carries the form's checks.

#include "data/format.h"
#include "forms/update_form.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/fields.h"

namespace forms {

using station::Station;

namespace {

using data::Picture;

// The set without kRequired: the type number, the actor number and the birthday use it, so their
// flags do not demand an entry.
constexpr unsigned kInsert = ui::kInsertMode | ui::kNumLock;
constexpr unsigned kRequiredNumber = ui::kRequired | kInsert;
// For descriptions and names: upper case on top of the required set, so that Drama and DRAMA end
// up as one spelling.
constexpr unsigned kRequiredText =
    ui::kRequired | ui::kUpperCase | ui::kLeftJustified | ui::kInsertMode | ui::kNumLock;

// MakeAttr takes the foreground first, then the background: 14 on 7 is yellow on light grey.
constexpr ui::Attr kYellowOnGrey = ui::MakeAttr(14, 7);
constexpr ui::Attr kYellowOnRed = ui::MakeAttr(14, 4);
constexpr ui::Attr kGreyOnBlue = ui::MakeAttr(7, 1);
constexpr ui::Attr kCyanOnBlue = ui::MakeAttr(11, 1);

}  // namespace

// The order all six forms keep: NestedFrameForm sets up window, title, message line and file, then
// the field list is added, and RunUpdateForm takes the finished description. Fields must be in
// place before that last call.
void UPD_STATUS(Station& st) {
  auto d = NestedFrameForm(9, 39, kYellowOnGrey, {"Update Status", 3, 15}, {4, 6},
                           forms::OnFile(st.STA, "STATUS"));
  // Three digits can spell up to 999, so Between is what holds the status number to 1 to 255, the
  // nonzero values of a byte.
  d.fields = {
      EntryAt(5, 20, Picture::Number(3), st.STA.STATUSNUM, kRequiredNumber)
          .Labelled("STATUS NUM  :", 6)
          .Between(1, 255),
      EntryAt(6, 20, Picture::Text(4), st.STA.STATUSDESC, kRequiredText)
          .Labelled("STATUS DESC :", 6),
  };
  forms::RunUpdateForm(st, d);
}

void UPD_SPEED(Station& st) {
  auto d = NestedFrameForm(10, 38, kYellowOnGrey, {"Update VCR Speed", 3, 12}, {4, 5},
                           forms::OnFile(st.SPE, "SPEED"));
  // Both entries leave out insert mode and kRequired, so neither uses the shared flag sets above;
  // the number's one check is UniqueIn on its own key.
  d.fields = {
      EntryAt(6, 20, Picture::Number(3), st.SPE.SPEEDNUM, ui::kNumLock)
          .Labelled("SPEED NUM  :", 7)
          .UniqueIn(st.SPE.SPEEDNUM_KEY),
      EntryAt(7, 20, Picture::Text(2), st.SPE.SPEEDDESC,
              ui::kUpperCase | ui::kLeftJustified | ui::kNumLock)
          .Labelled("SPEED DESC :", 7),
  };
  forms::RunUpdateForm(st, d);
}

void UPD_RATING(Station& st) {
  auto d = NestedFrameForm(10, 40, kYellowOnGrey, {"Update Video Ratings", 4, 11}, {5, 6},
                           forms::OnFile(st.RAT, "RATING"));
  // Two digits end at 99 anyway, so the range in effect rules out 0; UniqueIn keeps two ratings
  // from sharing a number.
  d.fields = {
      EntryAt(6, 18, Picture::Number(2), st.RAT.RATENUM, kRequiredNumber)
          .Labelled("RATE NUM  :", 6)
          .Between(1, 99)
          .UniqueIn(st.RAT.RATENUM_KEY),
      EntryAt(7, 18, Picture::Text(5), st.RAT.RATEDESC, kRequiredText).Labelled("RATE DESC :", 6),
  };
  forms::RunUpdateForm(st, d);
}

void UPD_COLOR(Station& st) {
  auto d = NestedFrameForm(11, 40, kYellowOnRed, {"Update Video Color", 4, 12}, {5, 6},
                           forms::OnFile(st.COL, "COLOR"));
  // One digit reaches 9 but the range stops at 3, so a fourth colour would need the upper limit
  // raised as well as a new record.
  d.fields = {
      EntryAt(6, 19, Picture::Number(1), st.COL.COLORNUM, kRequiredNumber)
          .Labelled("COLOR NUM  :", 6)
          .Between(1, 3)
          .UniqueIn(st.COL.COLORNUM_KEY),
      EntryAt(7, 19, Picture::Text(3), st.COL.COLORDESC, kRequiredText).Labelled("COLOR DESC :", 6),
  };
  forms::RunUpdateForm(st, d);
}

void UPD_TYPE(Station& st) {
  auto d = NestedFrameForm(10, 40, kGreyOnBlue, {"UPDATE TYPE OF VIDEO", 4, 11}, {5, 6},
                           forms::OnFile(st.TYP, "TYPE"));
  // Separated is given no digit count here, so the cap of 99 comes from Between.
  d.fields = {
      EntryAt(6, 18, Picture::Separated(), st.TYP.TYPENUM, kInsert)
          .Labelled("TYPE NUM  :", 6)
          .Between(1, 99)
          .UniqueIn(st.TYP.TYPENUM_KEY),
      EntryAt(7, 18, Picture::Text(15), st.TYP.TYPEDESC, kRequiredText).Labelled("TYPE DESC :", 6),
  };
  forms::RunUpdateForm(st, d);
}

// The number field tests the name key: whether the names the buffer holds when the
// number completes belong to another actor.
void UPD_ACTORS(Station& st) {
  auto d = NestedFrameForm(11, 39, kCyanOnBlue, {"UPDATE ACTOR", 3, 14}, {4, 5},
                           forms::OnFile(st.ACT, "ACTORS"));
  // Five digits could spell 99999; the range stops at 32767, the largest signed 16-bit value.
  d.fields = {
      EntryAt(6, 18, Picture::Number(5), st.ACT.ACTORSNUM, kInsert)
          .Labelled("ACTORS  #  :", 5)
          .Between(1, 32767)
          .UniqueIn(st.ACT.ACTORNAM_KEY),
      EntryAt(7, 18, Picture::Text(15), st.ACT.LASTN, kRequiredText).Labelled("LAST  NAME :", 5),
      EntryAt(8, 18, Picture::Text(15), st.ACT.FIRSTN, kRequiredText).Labelled("FIRST NAME :", 5),
      EntryAt(9, 18, Picture::LongDate(), st.ACT.BIRTH, kInsert).Labelled("BIRTHDAY   :", 5),
  };
  forms::RunUpdateForm(st, d);
}

}  // namespace forms

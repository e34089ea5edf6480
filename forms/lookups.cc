// The code-text lookups: a code as VIDEO stores it, turned into the text shown for it.
//
// Each reads its table by number and leaves what it read in the table's buffer as the
// table's current record (a pick list opened afterwards starts there); when the code is
// not in the table the buffer is left cleared, so the text comes out blank.

#include <string>

#include "data/format.h"
#include "data/schema.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/stop_box.h"

namespace forms {

using station::Station;

namespace {

// Reads the record of `file` whose number key holds the value already put into its
// buffer; clears the buffer when there is none. A read that fails for another reason
// than a missing code stops the program as every file error does (Enter goes on with
// the blank text).
template <typename Rec>
void ReadByNumber(Station& st, data::File<Rec>& file, data::Key key) {
  const data::Status s = file.Get(key);
  if (s.ok()) return;
  file.Clear();
  if (s.code == data::kRecordNotFound) return;
  if (!ui::StopBox(st.screen, "Error: " + s.text + " Reading " + file.Def().label)) {
    st.ending = true;
  }
}

}  // namespace

std::string FILL_TYPE(Station& st, int16_t type) {
  st.TYP.TYPENUM = type;
  ReadByNumber(st, st.TYP, st.TYP.TYPENUM_KEY);
  return st.TYP.TYPEDESC.Text();
}

std::string FILL_RATE(Station& st, uint8_t rate) {
  st.RAT.RATENUM = rate;
  ReadByNumber(st, st.RAT, st.RAT.RATENUM_KEY);
  return data::Centre(st.RAT.RATEDESC.View(), 5);
}

std::string FILL_SPEED(Station& st, uint8_t speed) {
  st.SPE.SPEEDNUM = speed;
  ReadByNumber(st, st.SPE, st.SPE.SPEEDNUM_KEY);
  return st.SPE.SPEEDDESC.Text();
}

std::string FILL_COLOR(Station& st, uint8_t color) {
  st.COL.COLORNUM = color;
  ReadByNumber(st, st.COL, st.COL.COLORNUM_KEY);
  return st.COL.COLORDESC.Text();
}

std::string FILL_STAT(Station& st, uint8_t status) {
  st.STA.STATUSNUM = status;
  ReadByNumber(st, st.STA, st.STA.STATNUM_KEY);
  return st.STA.STATUSDESC.Text();
}

std::string FILL_ACTORS(Station& st, int16_t actor) {
  st.ACT.ACTORSNUM = actor;
  ReadByNumber(st, st.ACT, st.ACT.ACTORNUM_KEY);
  std::string name(st.ACT.LASTN.Trimmed());
  name += ',';
  name += st.ACT.FIRSTN.Trimmed();
  return name;
}

}  // namespace forms

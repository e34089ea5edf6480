#pragma once
// Every procedure of the program, declared once and grouped by the folder that builds it.
//
// Procedures call each other as a strict stack and only through a station's catalogue
// (st.call.UPD_VIDEO(st)), so that the call graph stands here in one place and a test
// can put a fake in place of any procedure. Each slot of the catalogue is filled where
// it is declared, and a slot cannot be empty, so a procedure left out of the catalogue
// does not build.

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace data {
class DataFile;
}

namespace app {

struct Station;

// ---- app/ -------------------------------------------------------------------------
void KASSETT(Station& st);
void G_OPENFILES(Station& st);
// Opens one data file shared, creating or repairing it; `name` is only shown.
void OPF(Station& st, std::string_view name, data::DataFile& file);
void MAIN(Station& st);
void SHOWVIDEO(Station& st);
void MAINTENANCE(Station& st);
void REPORTS(Station& st);
// Loads the chosen printer's "LABEL" and "REPORT" sequences into GLO (blank when the
// printer has none), opening PRT_CODE for the two reads only.
void GET_PRT_CODE(Station& st);

// ---- browse/ ----------------------------------------------------------------------
// The collection in its eight orders.
void BY_TAPE_TIME(Station& st);
void BY_TAPE_LOCA(Station& st);
void BY_TITLE(Station& st);
void BY_LENGTITL(Station& st);
void BY_YEARRATE(Station& st);
void BY_RATEYEAR(Station& st);
void BY_TYP_LEN(Station& st);
void BY_STAR1(Station& st);
// The code tables and the actors, each a list that maintains its table or, called with
// GLO.REQUEST 4, a pick list that leaves the picked record in the table's buffer.
void ENT_STATUS(Station& st);
void ENT_SPEED(Station& st);
void GET_RATE(Station& st);
void GET_COLOR(Station& st);
void GET_TYPE(Station& st);
void GET_ACTORS(Station& st);

// ---- forms/: update forms. Called with GLO.REQUEST 1 (add), 2 (change) or 3 (delete);
// GLO.REQUEST is 0 on return when the record was written.
void UPD_VIDEO(Station& st);
// The length calculator of the video form: opens next to the area edited last with
// `start` (a time) and the end time entered last in this station's run; returns
// end - start + 1 in the time encoding (negative for an end before the start), or 0
// when left with Esc.
int32_t CALCLENGTH(Station& st, int32_t start);
void UPD_STATUS(Station& st);
void UPD_SPEED(Station& st);
void UPD_RATING(Station& st);
void UPD_COLOR(Station& st);
void UPD_TYPE(Station& st);
void UPD_ACTORS(Station& st);

// ---- reports/: listings, labels and tape batches, printer setup
void REP_TAPETIME(Station& st);
void REP_TAPELOC(Station& st);
void REP_DESCRIP(Station& st);
void LAB_TAPETIME(Station& st);
void LAB_TAPELOC(Station& st);
// How the tapes to label are chosen: 1 sequentially, 2 from the batch list, 3 quit (also
// when the menu is left).
int BATCH_MENU(Station& st);
void BATCH_ENTRY(Station& st);
void UPD_BTN(Station& st);
void PRT_SETUP(Station& st);
void GET_PRINTER(Station& st);
void UPD_PRINTER(Station& st);
void UPD_PRT_CODE(Station& st);

// ---- forms/: code-text lookups. Each leaves the record it read (or a cleared buffer)
// in its table's buffer.
std::string FILL_TYPE(Station& st, int16_t type);
std::string FILL_RATE(Station& st, uint8_t rate);
std::string FILL_SPEED(Station& st, uint8_t speed);
std::string FILL_COLOR(Station& st, uint8_t color);
std::string FILL_STAT(Station& st, uint8_t status);
std::string FILL_ACTORS(Station& st, int16_t actor);

// A procedure in the catalogue, replaceable by a test. It is never empty: it is made
// only from something that can be called with a station.
template <typename R>
class Slot {
 public:
  template <typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, Slot> && std::is_invocable_r_v<R, F&, Station&>)
      Slot(F procedure)  // NOLINT(google-explicit-constructor): a test assigns a lambda
      : procedure_(std::move(procedure)) {}

  R operator()(Station& st) const { return procedure_(st); }

 private:
  std::function<R(Station&)> procedure_;
};

using Procedure = Slot<void>;

// The replaceable procedures, one slot each, each holding the program's own.
struct Catalogue {
  // app/: start-up and menus
  Procedure MAIN = app::MAIN, SHOWVIDEO = app::SHOWVIDEO, MAINTENANCE = app::MAINTENANCE,
            REPORTS = app::REPORTS, GET_PRT_CODE = app::GET_PRT_CODE;
  // browse/: video browses, code-table browses and pick lists
  Procedure BY_TAPE_TIME = app::BY_TAPE_TIME, BY_TAPE_LOCA = app::BY_TAPE_LOCA,
            BY_TITLE = app::BY_TITLE, BY_LENGTITL = app::BY_LENGTITL,
            BY_YEARRATE = app::BY_YEARRATE, BY_RATEYEAR = app::BY_RATEYEAR,
            BY_TYP_LEN = app::BY_TYP_LEN, BY_STAR1 = app::BY_STAR1;
  Procedure ENT_STATUS = app::ENT_STATUS, ENT_SPEED = app::ENT_SPEED, GET_RATE = app::GET_RATE,
            GET_COLOR = app::GET_COLOR, GET_TYPE = app::GET_TYPE, GET_ACTORS = app::GET_ACTORS;
  // forms/: update forms
  Procedure UPD_VIDEO = app::UPD_VIDEO, UPD_STATUS = app::UPD_STATUS, UPD_SPEED = app::UPD_SPEED,
            UPD_RATING = app::UPD_RATING, UPD_COLOR = app::UPD_COLOR, UPD_TYPE = app::UPD_TYPE,
            UPD_ACTORS = app::UPD_ACTORS;
  // reports/: listings, labels, batches, printer setup
  Procedure REP_TAPETIME = app::REP_TAPETIME, REP_TAPELOC = app::REP_TAPELOC,
            REP_DESCRIP = app::REP_DESCRIP, LAB_TAPETIME = app::LAB_TAPETIME,
            LAB_TAPELOC = app::LAB_TAPELOC, BATCH_ENTRY = app::BATCH_ENTRY, UPD_BTN = app::UPD_BTN,
            PRT_SETUP = app::PRT_SETUP, GET_PRINTER = app::GET_PRINTER,
            UPD_PRINTER = app::UPD_PRINTER, UPD_PRT_CODE = app::UPD_PRT_CODE;
  Slot<int> BATCH_MENU = app::BATCH_MENU;
};

}  // namespace app

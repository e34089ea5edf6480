#pragma once
// Every procedure of the program, declared once and grouped by the folder that builds it,
// each in its folder's namespace.
//
// Procedures call each other as a strict stack and only through a station's catalogue
// (st.call.UPD_VIDEO(st)), so that the call graph stands here in one place and a test
// can put a fake in place of any procedure. The catalogue binds nothing by itself: the
// program fills every slot at start (app::ProgramCatalogue), a test fills the slots it
// needs, so that each library links only the layers it includes. A slot left empty
// throws std::logic_error when called.

#include <concepts>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace data {
class DataFile;
}

namespace station {
struct Station;
struct Catalogue;
}  // namespace station

// ---- app/ -------------------------------------------------------------------------
namespace app {
void KASSETT(station::Station& st);
void G_OPENFILES(station::Station& st);
// Opens one data file shared, creating or repairing it; `name` is only shown.
void OPF(station::Station& st, std::string_view name, data::DataFile& file);
void MAIN(station::Station& st);
void SHOWVIDEO(station::Station& st);
void MAINTENANCE(station::Station& st);
void REPORTS(station::Station& st);
// Loads the chosen printer's "LABEL" and "REPORT" sequences into GLO (blank when the
// printer has none), opening PRT_CODE for the two reads only.
void GET_PRT_CODE(station::Station& st);

// The program's own procedure in every slot: app/'s and every folder's FillCatalogue.
station::Catalogue ProgramCatalogue();
}  // namespace app

// ---- browse/ ----------------------------------------------------------------------
namespace browse {
// The collection in its eight orders.
void BY_TAPE_TIME(station::Station& st);
void BY_TAPE_LOCA(station::Station& st);
void BY_TITLE(station::Station& st);
void BY_LENGTITL(station::Station& st);
void BY_YEARRATE(station::Station& st);
void BY_RATEYEAR(station::Station& st);
void BY_TYP_LEN(station::Station& st);
void BY_STAR1(station::Station& st);
// The code tables and the actors, each a list that maintains its table or, called with
// GLO.REQUEST 4, a pick list that leaves the picked record in the table's buffer.
void ENT_STATUS(station::Station& st);
void ENT_SPEED(station::Station& st);
void GET_RATE(station::Station& st);
void GET_COLOR(station::Station& st);
void GET_TYPE(station::Station& st);
void GET_ACTORS(station::Station& st);
// Lending: the tapes out (F5 in the video lists) and the borrowers, a list that keeps
// them or, with GLO.REQUEST 4, the loan form's pick list.
void LOANS_OUT(station::Station& st);
void GET_BORROWER(station::Station& st);

// Puts this folder's procedures in their slots of `call`.
void FillCatalogue(station::Catalogue& call);
}  // namespace browse

// ---- forms/ -----------------------------------------------------------------------
namespace forms {
// The update forms. Called with GLO.REQUEST 1 (add), 2 (change) or 3 (delete);
// GLO.REQUEST is 0 on return when the record was written.
void UPD_VIDEO(station::Station& st);
// The length calculator of the video form: opens next to the area edited last with
// `start` (a time) and the end time entered last in this station's run; returns
// end - start + 1 in the time encoding (negative for an end before the start), or 0
// when left with Esc.
int32_t CALCLENGTH(station::Station& st, int32_t start);
void UPD_STATUS(station::Station& st);
void UPD_SPEED(station::Station& st);
void UPD_RATING(station::Station& st);
void UPD_COLOR(station::Station& st);
void UPD_TYPE(station::Station& st);
void UPD_ACTORS(station::Station& st);
// F4 in a video list, on the video in VID: lends its tape through UPD_LOAN, or offers to
// take it back when it is out.
void LEND_TAPE(station::Station& st);
void UPD_LOAN(station::Station& st);
void UPD_BORROWER(station::Station& st);

// The code-text lookups. Each leaves the record it read (or a cleared buffer)
// in its table's buffer.
std::string FILL_TYPE(station::Station& st, int16_t type);
std::string FILL_RATE(station::Station& st, uint8_t rate);
std::string FILL_SPEED(station::Station& st, uint8_t speed);
std::string FILL_COLOR(station::Station& st, uint8_t color);
std::string FILL_STAT(station::Station& st, uint8_t status);
std::string FILL_ACTORS(station::Station& st, int16_t actor);

// Puts this folder's procedures, the lookups included, in their slots of `call`.
void FillCatalogue(station::Catalogue& call);
}  // namespace forms

// ---- reports/ ---------------------------------------------------------------------
namespace reports {
// Listings, labels and tape batches, printer setup.
void REP_TAPETIME(station::Station& st);
void REP_TAPELOC(station::Station& st);
void REP_DESCRIP(station::Station& st);
// The printout of the tapes out (F9 in the list of tapes out).
void REP_TAPES_OUT(station::Station& st);
void LAB_TAPETIME(station::Station& st);
void LAB_TAPELOC(station::Station& st);
// How the tapes to label are chosen: 1 sequentially, 2 from the batch list, 3 quit (also
// when the menu is left).
int BATCH_MENU(station::Station& st);
void BATCH_ENTRY(station::Station& st);
void UPD_BTN(station::Station& st);
void PRT_SETUP(station::Station& st);
void GET_PRINTER(station::Station& st);
void UPD_PRINTER(station::Station& st);
void UPD_PRT_CODE(station::Station& st);

// Puts this folder's procedures in their slots of `call`.
void FillCatalogue(station::Catalogue& call);
}  // namespace reports

namespace station {

// A procedure in the catalogue, replaceable by a test: called with the station and, for
// a lookup, the code looked up.
template <typename R, typename... Args>
class Slot {
 public:
  Slot() = default;
  template <typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, Slot> &&
           std::is_invocable_r_v<R, F&, Station&, Args...>)
      Slot(F procedure)  // implicit: a test assigns a lambda
      : procedure_(std::move(procedure)) {}

  R operator()(Station& st, Args... args) const {
    if (!procedure_) throw std::logic_error("a procedure called that the catalogue was not given");
    return procedure_(st, args...);
  }

 private:
  std::function<R(Station&, Args...)> procedure_;
};

using Procedure = Slot<void>;
// A code-text lookup (FILL_TYPE and its kind).
template <typename Code>
using Lookup = Slot<std::string, Code>;

// The replaceable procedures, one slot each.
struct Catalogue {
  // app/: start-up and menus
  Procedure MAIN, SHOWVIDEO, MAINTENANCE, REPORTS, GET_PRT_CODE;
  Slot<void, std::string_view, data::DataFile&> OPF;
  // browse/: video browses, code-table browses and pick lists
  Procedure BY_TAPE_TIME, BY_TAPE_LOCA, BY_TITLE, BY_LENGTITL, BY_YEARRATE, BY_RATEYEAR, BY_TYP_LEN,
      BY_STAR1;
  Procedure ENT_STATUS, ENT_SPEED, GET_RATE, GET_COLOR, GET_TYPE, GET_ACTORS;
  Procedure LOANS_OUT, GET_BORROWER;
  // forms/: update forms and the code-text lookups
  Procedure UPD_VIDEO, UPD_STATUS, UPD_SPEED, UPD_RATING, UPD_COLOR, UPD_TYPE, UPD_ACTORS;
  Procedure LEND_TAPE, UPD_LOAN, UPD_BORROWER;
  Lookup<int16_t> FILL_TYPE;
  Lookup<uint8_t> FILL_RATE, FILL_SPEED, FILL_COLOR, FILL_STAT;
  Lookup<int16_t> FILL_ACTORS;
  // reports/: listings, labels, batches, printer setup
  Procedure REP_TAPETIME, REP_TAPELOC, REP_DESCRIP, REP_TAPES_OUT, LAB_TAPETIME, LAB_TAPELOC,
      BATCH_ENTRY, UPD_BTN, PRT_SETUP, GET_PRINTER, UPD_PRINTER, UPD_PRT_CODE;
  Slot<int> BATCH_MENU;
};

}  // namespace station

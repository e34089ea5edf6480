/*
 * Fills the catalogue slots of the reports, labels, batch list and printer setup, so that menus
 * and other procedures call them through the station; fill before the first such call.
 */
#include "station/catalogue.h"

namespace reports {

void FillCatalogue(station::Catalogue& call) {
  call.REP_TAPETIME = REP_TAPETIME;
  call.REP_TAPELOC = REP_TAPELOC;
  call.REP_DESCRIP = REP_DESCRIP;
  call.REP_TAPES_OUT = REP_TAPES_OUT;
  call.LAB_TAPETIME = LAB_TAPETIME;
  call.LAB_TAPELOC = LAB_TAPELOC;
  call.BATCH_ENTRY = BATCH_ENTRY;
  call.UPD_BTN = UPD_BTN;
  call.PRT_SETUP = PRT_SETUP;
  call.GET_PRINTER = GET_PRINTER;
  call.UPD_PRINTER = UPD_PRINTER;
  call.UPD_PRT_CODE = UPD_PRT_CODE;
  call.BATCH_MENU = BATCH_MENU;
}

}  // namespace reports

/*
 * Gathers the procedures of app, browse, forms and reports into one table, which main hands to the
 * station as st.call.
 */
#include "station/catalogue.h"

namespace app {

station::Catalogue ProgramCatalogue() {
  station::Catalogue call;
  call.MAIN = MAIN;
  call.SHOWVIDEO = SHOWVIDEO;
  call.MAINTENANCE = MAINTENANCE;
  call.REPORTS = REPORTS;
  call.GET_PRT_CODE = GET_PRT_CODE;
  call.OPF = OPF;
  browse::FillCatalogue(call);
  forms::FillCatalogue(call);
  reports::FillCatalogue(call);
  return call;
}

}  // namespace app

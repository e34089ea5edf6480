/*
 * Puts the browse procedures into the station's catalogue, through which other code can call them
 * by entry, as CodeList calls its form.
 */
#include "station/catalogue.h"

namespace browse {

// Overwrites just the entries assigned here; whatever else `call` holds stays as it was.
void FillCatalogue(station::Catalogue& call) {
  call.BY_TAPE_TIME = BY_TAPE_TIME;
  call.BY_TAPE_LOCA = BY_TAPE_LOCA;
  call.BY_TITLE = BY_TITLE;
  call.BY_LENGTITL = BY_LENGTITL;
  call.BY_YEARRATE = BY_YEARRATE;
  call.BY_RATEYEAR = BY_RATEYEAR;
  call.BY_TYP_LEN = BY_TYP_LEN;
  call.BY_STAR1 = BY_STAR1;
  call.ENT_STATUS = ENT_STATUS;
  call.ENT_SPEED = ENT_SPEED;
  call.GET_RATE = GET_RATE;
  call.GET_COLOR = GET_COLOR;
  call.GET_TYPE = GET_TYPE;
  call.GET_ACTORS = GET_ACTORS;
  call.LOANS_OUT = LOANS_OUT;
  call.GET_BORROWER = GET_BORROWER;
}

}  // namespace browse

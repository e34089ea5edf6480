/*
 * Points the catalogue's update, lend and fill entries at the form procedures of the same names,
 * so that code holding a catalogue can open a form through it.
 */
#include "station/catalogue.h"

namespace forms {

void FillCatalogue(station::Catalogue& call) {
  call.UPD_VIDEO = UPD_VIDEO;
  call.UPD_STATUS = UPD_STATUS;
  call.UPD_SPEED = UPD_SPEED;
  call.UPD_RATING = UPD_RATING;
  call.UPD_COLOR = UPD_COLOR;
  call.UPD_TYPE = UPD_TYPE;
  call.UPD_ACTORS = UPD_ACTORS;
  call.LEND_TAPE = LEND_TAPE;
  call.UPD_LOAN = UPD_LOAN;
  call.UPD_BORROWER = UPD_BORROWER;
  call.FILL_TYPE = FILL_TYPE;
  call.FILL_RATE = FILL_RATE;
  call.FILL_SPEED = FILL_SPEED;
  call.FILL_COLOR = FILL_COLOR;
  call.FILL_STAT = FILL_STAT;
  call.FILL_ACTORS = FILL_ACTORS;
}

}  // namespace forms

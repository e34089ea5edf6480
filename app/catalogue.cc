/*
 * Builds the table of procedures through which the menus and start-up reach their screens. A
 * do-nothing function first goes into the listed slots, then the procedures that exist overwrite
 * theirs, so a caller can run a listed slot without testing it for empty. The table is returned by
 * value, and a caller can replace a slot in its own copy without touching another.
 */
#include "app/catalogue.h"

#include "app/station.h"

namespace app {
namespace {

void NotBuiltYet(Station&) {}

}  // namespace

Catalogue DefaultCatalogue() {
  Catalogue c;
  // The loop has to run before the assignments below, since it would overwrite them. A new slot
  // belongs in this list too.
  for (Procedure* slot :
       {&c.MAIN,         &c.SHOWVIDEO,   &c.MAINTENANCE, &c.REPORTS,      &c.BY_TAPE_TIME,
        &c.BY_TAPE_LOCA, &c.BY_TITLE,    &c.BY_LENGTITL, &c.BY_YEARRATE,  &c.BY_RATEYEAR,
        &c.BY_TYP_LEN,   &c.BY_STAR1,    &c.ENT_STATUS,  &c.ENT_SPEED,    &c.GET_RATE,
        &c.GET_COLOR,    &c.GET_TYPE,    &c.GET_ACTORS,  &c.UPD_VIDEO,    &c.UPD_STATUS,
        &c.UPD_SPEED,    &c.UPD_RATING,  &c.UPD_COLOR,   &c.UPD_TYPE,     &c.UPD_ACTORS,
        &c.REP_TAPETIME, &c.REP_TAPELOC, &c.REP_DESCRIP, &c.LAB_TAPETIME, &c.LAB_TAPELOC,
        &c.BATCH_ENTRY,  &c.UPD_BTN,     &c.PRT_SETUP,   &c.GET_PRINTER,  &c.UPD_PRINTER,
        &c.UPD_PRT_CODE, &c.GET_PRT_CODE}) {
    *slot = NotBuiltYet;
  }
  // Set apart from the loop because this slot returns an int, which NotBuiltYet cannot supply.
  c.BATCH_MENU = [](Station&) { return 3; };
  // Built procedures take their slots here as they arrive.
  c.MAIN = MAIN;
  c.SHOWVIDEO = SHOWVIDEO;
  c.MAINTENANCE = MAINTENANCE;
  c.REPORTS = REPORTS;
  c.GET_PRT_CODE = GET_PRT_CODE;
  c.BY_TAPE_TIME = BY_TAPE_TIME;
  c.ENT_STATUS = ENT_STATUS;
  c.ENT_SPEED = ENT_SPEED;
  c.GET_RATE = GET_RATE;
  c.GET_COLOR = GET_COLOR;
  c.GET_TYPE = GET_TYPE;
  c.GET_ACTORS = GET_ACTORS;
  c.UPD_STATUS = UPD_STATUS;
  c.UPD_SPEED = UPD_SPEED;
  c.UPD_RATING = UPD_RATING;
  c.UPD_COLOR = UPD_COLOR;
  c.UPD_TYPE = UPD_TYPE;
  c.UPD_ACTORS = UPD_ACTORS;
  c.PRT_SETUP = PRT_SETUP;
  c.GET_PRINTER = GET_PRINTER;
  c.UPD_PRINTER = UPD_PRINTER;
  c.UPD_PRT_CODE = UPD_PRT_CODE;
  return c;
}

}  // namespace app

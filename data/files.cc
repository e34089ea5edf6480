#include "data/files.h"

#include "data/schema.h"

namespace data {

Files::Files(Collection& collection)
    : VID(collection, VideoDef()),
      ACT(collection, ActorsDef()),
      STA(collection, StatusDef()),
      SPE(collection, SpeedDef()),
      RAT(collection, RatingDef()),
      COL(collection, ColorDef()),
      TYP(collection, TypeDef()),
      KST(collection, KassettDef()),
      PRI(collection, PrinterDef()),
      PRT(collection, PrtCodeDef()),
      BTN(collection, BatchDef()) {}

}  // namespace data

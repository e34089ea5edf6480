#pragma once
// The eleven data files of a collection and the global variables, as one station sees
// them. Two Files objects on one directory are two stations.

#include <filesystem>
#include <string>

#include "data/collection.h"
#include "data/keyed_file.h"
#include "data/records.h"

namespace data {

struct Files {
  // REQUIRES: collection outlives this object.
  explicit Files(Collection& collection);

  File<VideoRecord> VID;
  File<ActorsRecord> ACT;
  File<StatusRecord> STA;
  File<SpeedRecord> SPE;
  File<RatingRecord> RAT;
  File<ColorRecord> COL;
  File<TypeRecord> TYP;
  File<KassettRecord> KST;
  File<PrinterRecord> PRI;
  File<PrtCodeRecord> PRT;
  File<BatchRecord> BTN;
  Globals GLO;
};

}  // namespace data

#pragma once
// The data files of a collection and the global variables, as one station sees them.
// Two Files objects on one directory are two stations.
//
// This is the one list of a station's data files: a file is declared here once, as a
// member made from its FileDef (schema.h), and every walk over the files (commands,
// copying, the start's opening) goes through All(). The members are declared in slot
// order, the order of AllFileDefs(); a list that drifts from it stops the program when
// the first station is made, before any file is touched.

#include <vector>

#include "data/collection.h"
#include "data/keyed_file.h"
#include "data/records.h"
#include "data/schema.h"

namespace data {

struct Files {
  // REQUIRES: collection outlives this object.
  explicit Files(Collection& collection);
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Every data file of the station, in slot order (that of AllFileDefs()).
  const std::vector<DataFile*>& All() const { return all_; }
  // The station's file of `def`; nullptr for a FileDef that is none of AllFileDefs().
  DataFile* Of(const FileDef& def) const;

 private:
  // Declared before the files, which add themselves to it as they are made.
  Collection& collection_;
  std::vector<DataFile*> all_;

 public:
  File<VideoRecord> VID{collection_, VideoDef(), &all_};
  File<ActorsRecord> ACT{collection_, ActorsDef(), &all_};
  File<StatusRecord> STA{collection_, StatusDef(), &all_};
  File<SpeedRecord> SPE{collection_, SpeedDef(), &all_};
  File<RatingRecord> RAT{collection_, RatingDef(), &all_};
  File<ColorRecord> COL{collection_, ColorDef(), &all_};
  File<TypeRecord> TYP{collection_, TypeDef(), &all_};
  File<KassettRecord> KST{collection_, KassettDef(), &all_};
  File<PrinterRecord> PRI{collection_, PrinterDef(), &all_};
  File<PrtCodeRecord> PRT{collection_, PrtCodeDef(), &all_};
  File<BatchRecord> BTN{collection_, BatchDef(), &all_};
  File<BorrowerRecord> BOR{collection_, BorrowerDef(), &all_};
  File<LoanRecord> LOA{collection_, LoanDef(), &all_};
  Globals GLO;
};

}  // namespace data

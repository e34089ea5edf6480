#include "data/copy.h"

#include <cstring>

#include "data/files.h"
#include "data/schema.h"

namespace data {
namespace {

// Progress is told after every this many records, and at each file's end.
constexpr int64_t kProgressStep = 10000;

Status Named(const Status& s, const std::string& file, const char* what) {
  return {s.code, file + ": " + what + ": " + s.text};
}

Status CopyFile(DataFile& from, DataFile& to, const CopyProgress& progress) {
  const std::string& name = from.Def().label;
  Status s = from.OpenExclusive();
  if (s.code == kFileNotFound) return {};  // a file the source never made
  if (!s.ok()) return Named(s, name, "cannot open the source");
  s = to.Create();
  if (!s.ok()) return Named(s, name, "cannot create the copy");
  s = to.OpenExclusive();
  if (s.ok()) s = to.BeginBatch(/*defer_keys=*/true);
  if (!s.ok()) return Named(s, name, "cannot open the copy");
  const int64_t total = from.Records();
  int64_t done = 0;
  if (progress && total > 0) progress(name, 0, total);
  s = from.SetFile();
  while (s.ok() && !from.Eof()) {
    s = from.Next();
    if (!s.ok()) return Named(s, name, "cannot read the source");
    std::memcpy(to.RecordBuffer(), from.RecordBuffer(), from.Def().record_size);
    s = to.AddAt(from.Pointer());
    if (!s.ok()) return Named(s, name, "cannot write the copy");
    if (++done % kProgressStep == 0 && progress) progress(name, done, total);
  }
  if (!s.ok()) return Named(s, name, "cannot read the source");
  s = to.ReserveRecNos(from.HighestRecNo());
  if (s.ok()) s = to.EndBatch();  // builds the keys
  if (!s.ok()) return Named(s, name, "cannot finish the copy");
  if (progress) progress(name, done, total);
  const int64_t copied = to.Records();
  if (copied != done || from.Records() != done) {
    return {kDamaged, name + ": the counts differ: " + std::to_string(from.Records()) +
                          " in the source, " + std::to_string(done) + " read, " +
                          std::to_string(copied) + " in the copy"};
  }
  from.Close();
  to.Close();
  return {};
}

}  // namespace

bool NamesServer(const std::string& place) {
  return place.rfind("postgresql://", 0) == 0 || place.rfind("postgres://", 0) == 0 ||
         place.find('=') != std::string::npos;
}

Status CopyCollection(Collection& from, Collection& to, const CopyProgress& progress) {
  Files a(from);
  Files b(to);
  Status s;
  // No file of the copy may exist yet: looked at for all before the first is made.
  for (DataFile* file : b.All()) {
    Status there = file->Share();
    file->Close();
    if (there.code == kFileNotFound) continue;
    if (there.ok() || there.code == kRebuildKeys || there.code == kOtherOwner) {
      return {kFileExists, file->Def().label + ": " + ErrorText(kFileExists)};
    }
    return Named(there, file->Def().label, "cannot look at the copy's place");
  }
  for (std::size_t i = 0; s.ok() && i < a.All().size(); ++i) {
    s = CopyFile(*a.All()[i], *b.All()[i], progress);
  }
  return s;
}

}  // namespace data

/*
 * Reads the code tables and the actors into memory with one full pass per file. Walk calls SetFile
 * once and then Next, which leaves a record in the slot's buffer for the callback to pick apart
 * before the following Next. The first failing file ends the load with its status.
 */
#include "commands/tables.h"

#include <cstring>

namespace commands {
namespace {

int64_t NumberAt(const data::FieldDef& f, const char* rec) {
  switch (f.type) {
    case data::FieldType::kByte:
      return *reinterpret_cast<const uint8_t*>(rec + f.offset);
    case data::FieldType::kShort: {
      int16_t v;
      std::memcpy(&v, rec + f.offset, sizeof v);
      return v;
    }
    default: {
      int32_t v;
      std::memcpy(&v, rec + f.offset, sizeof v);
      return v;
    }
  }
}

// Calls each(record) for every record of the slot's file, in record-number order.
template <typename Each>
data::Status Walk(Collection::Slot slot, Each each) {
  data::Status s = slot.file->SetFile();
  while (s.ok()) {
    s = slot.file->Next();
    // Running past the end is how a pass finishes, so it counts as success; other errors end the
    // loop and are returned.
    if (s.code == data::kPastEnd) return {};
    if (s.ok()) each(static_cast<const char*>(slot.buffer));
  }
  return s;
}

}  // namespace

data::Status LoadTables(Collection& c, Tables* tables) {
  for (const data::FileDef* def : {&data::StatusDef(), &data::SpeedDef(), &data::RatingDef(),
                                   &data::ColorDef(), &data::TypeDef()}) {
    CodeTable& t = tables->codes[def->label] = EmptyCodeTable(*def);
    // Relies on the number being field 0 and its text field 1 in each of these files.
    const data::FieldDef& num = def->fields[0];
    const data::FieldDef& desc = def->fields[1];
    data::Status s = Walk(c.SlotOf(*def), [&](const char* rec) {
      t.Put(static_cast<int>(NumberAt(num, rec)), std::string_view(rec + desc.offset, desc.width));
    });
    if (!s.ok()) return s;
  }
  const data::ActorsRecord& act = c.files().ACT;
  return Walk(c.SlotOf(data::ActorsDef()), [&](const char*) {
    tables->actors.Put(act.ACTORSNUM, act.LASTN.View(), act.FIRSTN.View());
  });
}

}  // namespace commands

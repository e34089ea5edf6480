/*
 * Loads the small lookup files into memory and checks a video's references against them.
 * LoadTables and any other caller go through WalkRecords, which moves the file's own cursor and
 * hands out the slot's one buffer. DanglingLinks takes its list from VideoLinks and needs tables
 * that LoadTables has filled: codes.at throws for a label that was not loaded.
 */
#include "commands/tables.h"

#include <cstring>

namespace commands {
namespace {

// A byte is read unsigned, a short signed, and every other type as four signed bytes. memcpy keeps
// the read valid at an unaligned offset.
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

}  // namespace

data::Status WalkRecords(Collection::Slot slot, const std::function<void(const char*)>& each) {
  data::Status s = slot.file->SetFile();
  while (s.ok()) {
    s = slot.file->Next();
    // Running past the last record is the normal end, so it becomes an ok status; other failures
    // end the loop and reach the caller.
    if (s.code == data::kPastEnd) return {};
    if (s.ok()) each(static_cast<const char*>(slot.buffer));
  }
  return s;
}

const std::vector<VideoLink>& VideoLinks() {
  static const std::vector<VideoLink> links = {
      {"STATUSNUM", "status", &data::StatusDef()}, {"SPEEDNUM", "speed", &data::SpeedDef()},
      {"RATENUM", "rating", &data::RatingDef()},   {"COLORNUM", "colour", &data::ColorDef()},
      {"TYPENUM", "type", &data::TypeDef()},       {"STAR1", "star", &data::ActorsDef()},
      {"STAR2", "star", &data::ActorsDef()},       {"STAR3", "star", &data::ActorsDef()},
      {"STAR4", "star", &data::ActorsDef()}};
  return links;
}

void DanglingLinks(const Tables& tables, const data::VideoRecord& video,
                   const std::function<void(const VideoLink&, int)>& dangling) {
  const data::FileDef& def = data::VideoDef();
  const char* rec = reinterpret_cast<const char*>(&video);
  for (const VideoLink& link : VideoLinks()) {
    const int n = static_cast<int>(NumberAt(def.fields[def.FieldIndex(link.field)], rec));
    if (n == 0) continue;
    // Stars are told from codes by the address of their FileDef, so a link must point at the very
    // object that ActorsDef() returns.
    const bool known = link.to == &data::ActorsDef()
                           ? tables.actors.text.count(n) == 1
                           : tables.codes.at(link.to->label).text.count(n) == 1;
    if (!known) dangling(link, n);
  }
}

data::Status LoadTables(Collection& c, Tables* tables) {
  for (const data::FileDef* def : {&data::StatusDef(), &data::SpeedDef(), &data::RatingDef(),
                                   &data::ColorDef(), &data::TypeDef()}) {
    CodeTable& t = tables->codes[def->label] = EmptyCodeTable(*def);
    // Relies on the schema listing the number first and the description second.
    const data::FieldDef& num = def->fields[0];
    const data::FieldDef& desc = def->fields[1];
    data::Status s = WalkRecords(c.SlotOf(*def), [&](const char* rec) {
      t.Put(static_cast<int>(NumberAt(num, rec)), std::string_view(rec + desc.offset, desc.width));
    });
    if (!s.ok()) return s;
  }
  const data::ActorsRecord& act = c.files().ACT;
  return WalkRecords(c.SlotOf(data::ActorsDef()), [&](const char*) {
    tables->actors.Put(act.ACTORSNUM, act.LASTN.View(), act.FIRSTN.View());
  });
}

}  // namespace commands

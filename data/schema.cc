#include "data/schema.h"

#include <cstdint>
#include <type_traits>

#include "data/records.h"

namespace data {

int FileDef::FieldIndex(const std::string& name) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

namespace {

template <typename T>
struct FieldKind;
template <>
struct FieldKind<uint8_t> {
  static constexpr FieldType kType = FieldType::kByte;
};
template <>
struct FieldKind<int16_t> {
  static constexpr FieldType kType = FieldType::kShort;
};
template <>
struct FieldKind<int32_t> {
  static constexpr FieldType kType = FieldType::kLong;
};
template <std::size_t N>
struct FieldKind<Str<N>> {
  static constexpr FieldType kType = FieldType::kString;
};

// Describes the fields of Rec from its members, so offsets and widths cannot drift from
// the struct.
template <typename Rec>
class Builder {
 public:
  Builder(const char* label, const char* disk_name, const char* prefix, int slot) {
    static_assert(std::is_standard_layout_v<Rec> && std::is_trivially_copyable_v<Rec>);
    def_.label = label;
    def_.disk_name = disk_name;
    def_.prefix = prefix;
    def_.slot = slot;
    def_.record_size = sizeof(Rec);
  }

  template <typename T>
  Builder& Field(const char* name, T Rec::*member, bool memo = false) {
    static const Rec probe{};
    std::size_t offset =
        reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe);
    def_.fields.push_back({name, FieldKind<T>::kType, offset, sizeof(T), memo});
    return *this;
  }

  // Components by field name; the key's position must match its constant in records.h.
  Builder& Key(const char* name, std::vector<const char*> parts, bool unique) {
    KeyDef key{name, {}, unique};
    for (const char* part : parts) key.components.push_back(def_.FieldIndex(part));
    def_.keys.push_back(std::move(key));
    return *this;
  }

  FileDef Done() { return std::move(def_); }

 private:
  FileDef def_;
};

FileDef MakeVideo() {
  using R = VideoRecord;
  Builder<R> b("VIDEO", "VIDEO.DAT", "VID", 0);
  b.Field("ALPHA", &R::ALPHA)
      .Field("TAPENUM", &R::TAPENUM)
      .Field("DUP", &R::DUP)
      .Field("TIME", &R::TIME)
      .Field("LOCATION", &R::LOCATION)
      .Field("TITLE", &R::TITLE)
      .Field("LENGTH", &R::LENGTH)
      .Field("YEAR", &R::YEAR)
      .Field("STATUSNUM", &R::STATUSNUM)
      .Field("SPEEDNUM", &R::SPEEDNUM)
      .Field("RATENUM", &R::RATENUM)
      .Field("COLORNUM", &R::COLORNUM)
      .Field("TYPENUM", &R::TYPENUM)
      .Field("STAR1", &R::STAR1)
      .Field("STAR2", &R::STAR2)
      .Field("STAR3", &R::STAR3)
      .Field("STAR4", &R::STAR4)
      .Field("DESCRIPTION", &R::DESCRIPTION, /*memo=*/true);
  b.Key("TAPETIME_KEY", {"ALPHA", "TAPENUM", "DUP", "TIME"}, false)
      .Key("TAPENUM_KEY", {"ALPHA", "TAPENUM", "DUP", "LOCATION"}, false)
      .Key("TITLE_KEY", {"TITLE"}, false)
      .Key("LENGTITL_KEY", {"LENGTH", "TITLE"}, false)
      .Key("YEAR_KEY", {"YEAR", "TITLE"}, false)
      .Key("YEARRATE_KEY", {"YEAR", "RATENUM", "TITLE"}, false)
      .Key("RATETITL_KEY", {"RATENUM", "TITLE"}, false)
      .Key("RATEYEAR_KEY", {"RATENUM", "YEAR", "TITLE"}, false)
      .Key("TYP_TIT_KEY", {"TYPENUM", "TITLE"}, false)
      .Key("TYP_LEN_KEY", {"TYPENUM", "LENGTH", "TITLE"}, false)
      .Key("STAR1_KEY", {"STAR1", "RATENUM", "YEAR", "TITLE"}, false)
      .Key("STAR2_KEY", {"STAR2", "RATENUM", "YEAR", "TITLE"}, false)
      .Key("STAR3_KEY", {"STAR3", "RATENUM", "YEAR", "TITLE"}, false)
      .Key("STAR4_KEY", {"STAR4", "RATENUM", "YEAR", "TITLE"}, false);
  return b.Done();
}

FileDef MakeActors() {
  using R = ActorsRecord;
  Builder<R> b("ACTORS", "ACTORS.DAT", "ACT", 1);
  b.Field("ACTORSNUM", &R::ACTORSNUM)
      .Field("FIRSTN", &R::FIRSTN)
      .Field("LASTN", &R::LASTN)
      .Field("BIRTH", &R::BIRTH);
  b.Key("ACTORNUM_KEY", {"ACTORSNUM"}, true)
      .Key("ACTORNAM_KEY", {"LASTN", "FIRSTN"}, true)
      .Key("ACTORBIR_KEY", {"BIRTH", "LASTN", "FIRSTN"}, true);
  return b.Done();
}

// The five code tables share one shape: a number and a description, a unique key on each.
template <typename R, typename N, typename D>
FileDef MakeCodeTable(const char* label, const char* disk, const char* prefix, int slot,
                      const char* num, N R::*num_member, const char* desc, D R::*desc_member,
                      const char* num_key, const char* desc_key) {
  Builder<R> b(label, disk, prefix, slot);
  b.Field(num, num_member).Field(desc, desc_member);
  b.Key(num_key, {num}, true).Key(desc_key, {desc}, true);
  return b.Done();
}

FileDef MakeKassett() {
  using R = KassettRecord;
  Builder<R> b("KASSETT", "KASSETT.DAT", "KST", 7);
  b.Field("PRINTER", &R::PRINTER).Field("PRTR_DESCR", &R::PRTR_DESCR);
  return b.Done();
}

FileDef MakePrinter() {
  using R = PrinterRecord;
  Builder<R> b("PRINTER", "PRINTER.DAT", "PRI", 8);
  b.Field("PRT_NUM", &R::PRT_NUM).Field("PRT_DESCR", &R::PRT_DESCR);
  b.Key("PRINTER_KEY", {"PRT_NUM"}, true);
  return b.Done();
}

FileDef MakePrtCode() {
  using R = PrtCodeRecord;
  Builder<R> b("PRT_CODE", "PRT_CODE.DAT", "PRT", 9);
  b.Field("PRT_NUM", &R::PRT_NUM).Field("PRT_CODE", &R::PRT_CODE).Field("PRT_SEQ", &R::PRT_SEQ);
  b.Key("PRT_CODE_KEY", {"PRT_NUM", "PRT_CODE"}, true);
  return b.Done();
}

FileDef MakeBatch() {
  using R = BatchRecord;
  Builder<R> b("BATCHTAP", "BATCHTAP.DAT", "BTN", 10);
  b.Field("BATCHALPHA", &R::BATCHALPHA)
      .Field("BATCHTNUM", &R::BATCHTNUM)
      .Field("BATCHDUP", &R::BATCHDUP);
  b.Key("BTN_KEY", {"BATCHALPHA", "BATCHTNUM", "BATCHDUP"}, true);
  return b.Done();
}

}  // namespace

const FileDef& VideoDef() {
  static const FileDef def = MakeVideo();
  return def;
}
const FileDef& ActorsDef() {
  static const FileDef def = MakeActors();
  return def;
}
const FileDef& StatusDef() {
  static const FileDef def =
      MakeCodeTable("STATUS", "STATUS.DAT", "STA", 2, "STATUSNUM", &StatusRecord::STATUSNUM,
                    "STATUSDESC", &StatusRecord::STATUSDESC, "STATNUM_KEY", "STATDES_KEY");
  return def;
}
const FileDef& SpeedDef() {
  static const FileDef def =
      MakeCodeTable("SPEED", "SPEED.DAT", "SPE", 3, "SPEEDNUM", &SpeedRecord::SPEEDNUM, "SPEEDDESC",
                    &SpeedRecord::SPEEDDESC, "SPEEDNUM_KEY", "SPEEDDES_KEY");
  return def;
}
const FileDef& RatingDef() {
  static const FileDef def =
      MakeCodeTable("RATING", "RATING.DAT", "RAT", 4, "RATENUM", &RatingRecord::RATENUM, "RATEDESC",
                    &RatingRecord::RATEDESC, "RATENUM_KEY", "RATEDESC_KEY");
  return def;
}
const FileDef& ColorDef() {
  static const FileDef def =
      MakeCodeTable("COLOR", "COLOR.DAT", "COL", 5, "COLORNUM", &ColorRecord::COLORNUM, "COLORDESC",
                    &ColorRecord::COLORDESC, "COLORNUM_KEY", "COLORDES_KEY");
  return def;
}
const FileDef& TypeDef() {
  static const FileDef def =
      MakeCodeTable("TYPE", "TYPE.DAT", "TYP", 6, "TYPENUM", &TypeRecord::TYPENUM, "TYPEDESC",
                    &TypeRecord::TYPEDESC, "TYPENUM_KEY", "TYPEDESC_KEY");
  return def;
}
const FileDef& KassettDef() {
  static const FileDef def = MakeKassett();
  return def;
}
const FileDef& PrinterDef() {
  static const FileDef def = MakePrinter();
  return def;
}
const FileDef& PrtCodeDef() {
  static const FileDef def = MakePrtCode();
  return def;
}
const FileDef& BatchDef() {
  static const FileDef def = MakeBatch();
  return def;
}

const std::vector<const FileDef*>& AllFileDefs() {
  static const std::vector<const FileDef*> all = {
      &VideoDef(), &ActorsDef(),  &StatusDef(),  &SpeedDef(),   &RatingDef(), &ColorDef(),
      &TypeDef(),  &KassettDef(), &PrinterDef(), &PrtCodeDef(), &BatchDef()};
  return all;
}

}  // namespace data

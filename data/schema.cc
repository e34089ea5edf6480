#include "data/schema.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    def_.fields.push_back({name, FieldKind<T>::kType, OffsetOf(member), sizeof(T), memo});
    return *this;
  }

  // The key `key` of the file, named `name`, made of the fields `parts` (each declared
  // with Field before), most significant first. Keys are declared in the order of their
  // positions in records.h; a key out of its position or a part that is no field stops
  // the program at its first use of the files, before any file is touched.
  template <typename... T>
  Builder& Key(data::Key key, const char* name, bool unique, T Rec::*... parts) {
    if (key.index != static_cast<int>(def_.keys.size())) {
      Fail(name, "is declared out of its position");
    }
    def_.keys.push_back({name, {FieldOf(name, parts)...}, unique});
    return *this;
  }

  // The file is not opened at start but only for the moment it is used.
  Builder& OpenedWhenUsed() {
    def_.opened_at_start = false;
    return *this;
  }

  // The fields whose words the file's word index holds, each declared with Field before.
  template <typename... T>
  Builder& Words(T Rec::*... fields) {
    def_.word_fields = {FieldOf("the word index", fields)...};
    return *this;
  }

  FileDef Done() { return std::move(def_); }

 private:
  template <typename T>
  int FieldOf(const char* key, T Rec::*member) const {
    const std::size_t offset = OffsetOf(member);
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
      if (def_.fields[i].offset == offset && def_.fields[i].width == sizeof(T)) {
        return static_cast<int>(i);
      }
    }
    Fail(key, "has a part that is no field of the file");
  }

  template <typename T>
  static std::size_t OffsetOf(T Rec::*member) {
    static const Rec probe{};
    return static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*member)) -
                                    reinterpret_cast<const char*>(&probe));
  }

  [[noreturn]] void Fail(const char* key, const char* what) const {
    std::fprintf(stderr, "tapedex: the schema of %s is wrong: %s %s\n", def_.label.c_str(), key,
                 what);
    std::abort();
  }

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
  b.Key(R::TAPETIME_KEY, "TAPETIME_KEY", false, &R::ALPHA, &R::TAPENUM, &R::DUP, &R::TIME)
      .Key(R::TAPENUM_KEY, "TAPENUM_KEY", false, &R::ALPHA, &R::TAPENUM, &R::DUP, &R::LOCATION)
      .Key(R::TITLE_KEY, "TITLE_KEY", false, &R::TITLE)
      .Key(R::LENGTITL_KEY, "LENGTITL_KEY", false, &R::LENGTH, &R::TITLE)
      .Key(R::YEAR_KEY, "YEAR_KEY", false, &R::YEAR, &R::TITLE)
      .Key(R::YEARRATE_KEY, "YEARRATE_KEY", false, &R::YEAR, &R::RATENUM, &R::TITLE)
      .Key(R::RATETITL_KEY, "RATETITL_KEY", false, &R::RATENUM, &R::TITLE)
      .Key(R::RATEYEAR_KEY, "RATEYEAR_KEY", false, &R::RATENUM, &R::YEAR, &R::TITLE)
      .Key(R::TYP_TIT_KEY, "TYP_TIT_KEY", false, &R::TYPENUM, &R::TITLE)
      .Key(R::TYP_LEN_KEY, "TYP_LEN_KEY", false, &R::TYPENUM, &R::LENGTH, &R::TITLE)
      .Key(R::STAR1_KEY, "STAR1_KEY", false, &R::STAR1, &R::RATENUM, &R::YEAR, &R::TITLE)
      .Key(R::STAR2_KEY, "STAR2_KEY", false, &R::STAR2, &R::RATENUM, &R::YEAR, &R::TITLE)
      .Key(R::STAR3_KEY, "STAR3_KEY", false, &R::STAR3, &R::RATENUM, &R::YEAR, &R::TITLE)
      .Key(R::STAR4_KEY, "STAR4_KEY", false, &R::STAR4, &R::RATENUM, &R::YEAR, &R::TITLE);
  b.Words(&R::TITLE, &R::DESCRIPTION);
  return b.Done();
}

FileDef MakeActors() {
  using R = ActorsRecord;
  Builder<R> b("ACTORS", "ACTORS.DAT", "ACT", 1);
  b.Field("ACTORSNUM", &R::ACTORSNUM)
      .Field("FIRSTN", &R::FIRSTN)
      .Field("LASTN", &R::LASTN)
      .Field("BIRTH", &R::BIRTH);
  b.Key(R::ACTORNUM_KEY, "ACTORNUM_KEY", true, &R::ACTORSNUM)
      .Key(R::ACTORNAM_KEY, "ACTORNAM_KEY", true, &R::LASTN, &R::FIRSTN)
      .Key(R::ACTORBIR_KEY, "ACTORBIR_KEY", true, &R::BIRTH, &R::LASTN, &R::FIRSTN);
  b.Words(&R::FIRSTN, &R::LASTN);
  return b.Done();
}

// The five code tables share one shape: a number and a description, a unique key on each.
template <typename R, typename N, typename D>
FileDef MakeCodeTable(const char* label, const char* disk, const char* prefix, int slot,
                      const char* num, N R::*num_member, const char* desc, D R::*desc_member,
                      Key num_key, const char* num_key_name, Key desc_key,
                      const char* desc_key_name) {
  Builder<R> b(label, disk, prefix, slot);
  b.Field(num, num_member).Field(desc, desc_member);
  b.Key(num_key, num_key_name, true, num_member).Key(desc_key, desc_key_name, true, desc_member);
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
  b.Key(R::PRINTER_KEY, "PRINTER_KEY", true, &R::PRT_NUM);
  return b.OpenedWhenUsed().Done();
}

FileDef MakePrtCode() {
  using R = PrtCodeRecord;
  Builder<R> b("PRT_CODE", "PRT_CODE.DAT", "PRT", 9);
  b.Field("PRT_NUM", &R::PRT_NUM).Field("PRT_CODE", &R::PRT_CODE).Field("PRT_SEQ", &R::PRT_SEQ);
  b.Key(R::PRT_CODE_KEY, "PRT_CODE_KEY", true, &R::PRT_NUM, &R::PRT_CODE);
  return b.Done();
}

FileDef MakeBatch() {
  using R = BatchRecord;
  Builder<R> b("BATCHTAP", "BATCHTAP.DAT", "BTN", 10);
  b.Field("BATCHALPHA", &R::BATCHALPHA)
      .Field("BATCHTNUM", &R::BATCHTNUM)
      .Field("BATCHDUP", &R::BATCHDUP);
  b.Key(R::BTN_KEY, "BTN_KEY", true, &R::BATCHALPHA, &R::BATCHTNUM, &R::BATCHDUP);
  return b.Done();
}

FileDef MakeBorrower() {
  using R = BorrowerRecord;
  Builder<R> b("BORROWER", "BORROWER.DAT", "BOR", 11);
  b.Field("BORRNUM", &R::BORRNUM)
      .Field("LASTN", &R::LASTN)
      .Field("FIRSTN", &R::FIRSTN)
      .Field("PHONE", &R::PHONE)
      .Field("EMAIL", &R::EMAIL)
      .Field("MEMO", &R::MEMO);
  b.Key(R::BORRNUM_KEY, "BORRNUM_KEY", true, &R::BORRNUM)
      .Key(R::BORRNAM_KEY, "BORRNAM_KEY", true, &R::LASTN, &R::FIRSTN);
  return b.Done();
}

FileDef MakeLoan() {
  using R = LoanRecord;
  Builder<R> b("LOAN", "LOAN.DAT", "LOA", 12);
  b.Field("LOANNUM", &R::LOANNUM)
      .Field("ALPHA", &R::ALPHA)
      .Field("TAPENUM", &R::TAPENUM)
      .Field("DUP", &R::DUP)
      .Field("BORRNUM", &R::BORRNUM)
      .Field("LENT", &R::LENT)
      .Field("DUE", &R::DUE)
      .Field("RETURNED", &R::RETURNED)
      .Field("SHUT", &R::SHUT)
      .Field("NOTE", &R::NOTE);
  b.Key(R::LOANNUM_KEY, "LOANNUM_KEY", true, &R::LOANNUM)
      .Key(R::TAPE_KEY, "TAPE_KEY", true, &R::ALPHA, &R::TAPENUM, &R::DUP, &R::LENT, &R::LOANNUM)
      .Key(R::BORR_KEY, "BORR_KEY", true, &R::BORRNUM, &R::LENT, &R::LOANNUM)
      .Key(R::DUE_KEY, "DUE_KEY", true, &R::SHUT, &R::DUE, &R::LOANNUM)
      .Key(R::OUT_KEY, "OUT_KEY", true, &R::ALPHA, &R::TAPENUM, &R::DUP, &R::SHUT);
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
                    "STATUSDESC", &StatusRecord::STATUSDESC, StatusRecord::STATNUM_KEY,
                    "STATNUM_KEY", StatusRecord::STATDES_KEY, "STATDES_KEY");
  return def;
}
const FileDef& SpeedDef() {
  static const FileDef def =
      MakeCodeTable("SPEED", "SPEED.DAT", "SPE", 3, "SPEEDNUM", &SpeedRecord::SPEEDNUM, "SPEEDDESC",
                    &SpeedRecord::SPEEDDESC, SpeedRecord::SPEEDNUM_KEY, "SPEEDNUM_KEY",
                    SpeedRecord::SPEEDDES_KEY, "SPEEDDES_KEY");
  return def;
}
const FileDef& RatingDef() {
  static const FileDef def =
      MakeCodeTable("RATING", "RATING.DAT", "RAT", 4, "RATENUM", &RatingRecord::RATENUM, "RATEDESC",
                    &RatingRecord::RATEDESC, RatingRecord::RATENUM_KEY, "RATENUM_KEY",
                    RatingRecord::RATEDESC_KEY, "RATEDESC_KEY");
  return def;
}
const FileDef& ColorDef() {
  static const FileDef def =
      MakeCodeTable("COLOR", "COLOR.DAT", "COL", 5, "COLORNUM", &ColorRecord::COLORNUM, "COLORDESC",
                    &ColorRecord::COLORDESC, ColorRecord::COLORNUM_KEY, "COLORNUM_KEY",
                    ColorRecord::COLORDES_KEY, "COLORDES_KEY");
  return def;
}
const FileDef& TypeDef() {
  static const FileDef def =
      MakeCodeTable("TYPE", "TYPE.DAT", "TYP", 6, "TYPENUM", &TypeRecord::TYPENUM, "TYPEDESC",
                    &TypeRecord::TYPEDESC, TypeRecord::TYPENUM_KEY, "TYPENUM_KEY",
                    TypeRecord::TYPEDESC_KEY, "TYPEDESC_KEY");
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

const FileDef& BorrowerDef() {
  static const FileDef def = MakeBorrower();
  return def;
}
const FileDef& LoanDef() {
  static const FileDef def = MakeLoan();
  return def;
}

const std::vector<const FileDef*>& AllFileDefs() {
  static const std::vector<const FileDef*> all = {
      &VideoDef(), &ActorsDef(),   &StatusDef(),  &SpeedDef(),   &RatingDef(),
      &ColorDef(), &TypeDef(),     &KassettDef(), &PrinterDef(), &PrtCodeDef(),
      &BatchDef(), &BorrowerDef(), &LoanDef()};
  return all;
}

}  // namespace data

#pragma once
// The record layouts of the eleven data files and the global variables.
//
// Each struct is the record buffer of one file, its fields named and ordered as the
// file defines them. Keys are named constants of the struct (VID.TITLE_KEY), used with
// the keyed-file operations of keyed_file.h. The structs are standard-layout on purpose:
// the keyed-file layer reaches the fields through the file's schema (schema.h).

#include <cstdint>

#include "data/fixed_string.h"

namespace data {

// Names one key of a file: its position in the file's schema.
struct Key {
  int index;
  constexpr bool operator==(const Key&) const = default;
};

// VIDEO.DAT: one video, a recording on a numbered tape. 14 keys, duplicates allowed.
struct VideoRecord {
  Str<1> ALPHA;
  int32_t TAPENUM = 0;
  Str<1> DUP;
  int32_t TIME = 0;
  int16_t LOCATION = 0;
  Str<68> TITLE;
  int32_t LENGTH = 0;
  int16_t YEAR = 0;
  uint8_t STATUSNUM = 0;
  uint8_t SPEEDNUM = 0;
  uint8_t RATENUM = 0;
  uint8_t COLORNUM = 0;
  int16_t TYPENUM = 0;
  int16_t STAR1 = 0;
  int16_t STAR2 = 0;
  int16_t STAR3 = 0;
  int16_t STAR4 = 0;
  // The memo: 264 characters, handled as 4 lines of 66.
  Str<264> DESCRIPTION;

  static constexpr Key TAPETIME_KEY{0};
  static constexpr Key TAPENUM_KEY{1};
  static constexpr Key TITLE_KEY{2};
  static constexpr Key LENGTITL_KEY{3};
  static constexpr Key YEAR_KEY{4};
  static constexpr Key YEARRATE_KEY{5};
  static constexpr Key RATETITL_KEY{6};
  static constexpr Key RATEYEAR_KEY{7};
  static constexpr Key TYP_TIT_KEY{8};
  static constexpr Key TYP_LEN_KEY{9};
  static constexpr Key STAR1_KEY{10};
  static constexpr Key STAR2_KEY{11};
  static constexpr Key STAR3_KEY{12};
  static constexpr Key STAR4_KEY{13};
};

// ACTORS.DAT: one actor or star.
struct ActorsRecord {
  int16_t ACTORSNUM = 0;
  Str<15> FIRSTN;
  Str<15> LASTN;
  int32_t BIRTH = 0;

  static constexpr Key ACTORNUM_KEY{0};
  static constexpr Key ACTORNAM_KEY{1};
  static constexpr Key ACTORBIR_KEY{2};
};

// STATUS.DAT, SPEED.DAT, RATING.DAT, COLOR.DAT, TYPE.DAT: the five code tables.
struct StatusRecord {
  uint8_t STATUSNUM = 0;
  Str<4> STATUSDESC;
  static constexpr Key STATNUM_KEY{0};
  static constexpr Key STATDES_KEY{1};
};

struct SpeedRecord {
  uint8_t SPEEDNUM = 0;
  Str<2> SPEEDDESC;
  static constexpr Key SPEEDNUM_KEY{0};
  static constexpr Key SPEEDDES_KEY{1};
};

struct RatingRecord {
  uint8_t RATENUM = 0;
  Str<5> RATEDESC;
  static constexpr Key RATENUM_KEY{0};
  static constexpr Key RATEDESC_KEY{1};
};

struct ColorRecord {
  uint8_t COLORNUM = 0;
  Str<3> COLORDESC;
  static constexpr Key COLORNUM_KEY{0};
  static constexpr Key COLORDES_KEY{1};
};

struct TypeRecord {
  int16_t TYPENUM = 0;
  Str<15> TYPEDESC;
  static constexpr Key TYPENUM_KEY{0};
  static constexpr Key TYPEDESC_KEY{1};
};

// KASSETT.DAT: the program's settings, exactly one record, no key.
struct KassettRecord {
  int32_t PRINTER = 0;
  Str<30> PRTR_DESCR;
};

// PRINTER.DAT: one printer model.
struct PrinterRecord {
  int16_t PRT_NUM = 0;
  Str<20> PRT_DESCR;
  static constexpr Key PRINTER_KEY{0};
};

// PRT_CODE.DAT: one named control sequence of a printer. PRT_SEQ holds any byte.
struct PrtCodeRecord {
  int16_t PRT_NUM = 0;
  Str<10> PRT_CODE;
  Str<10> PRT_SEQ;
  static constexpr Key PRT_CODE_KEY{0};
};

// BATCHTAP.DAT: one tape chosen for a batch of labels.
struct BatchRecord {
  Str<1> BATCHALPHA;
  int32_t BATCHTNUM = 0;
  Str<1> BATCHDUP;
  static constexpr Key BTN_KEY{0};
};

// BORROWER.DAT: one person tapes are lent to. BORRNUM is never given out twice; no two
// borrowers share a last and first name.
struct BorrowerRecord {
  int32_t BORRNUM = 0;
  Str<20> LASTN;
  Str<20> FIRSTN;
  Str<20> PHONE;
  Str<40> EMAIL;
  Str<60> MEMO;
  static constexpr Key BORRNUM_KEY{0};
  static constexpr Key BORRNAM_KEY{1};
};

// LOAN.DAT: one loan of a tape (ALPHA, TAPENUM, DUP as on the videos) to a borrower.
// DUE and RETURNED are 0 when blank: no due date, still out. SHUT is 0 while the loan is
// out and the loan's own number once it is returned, so that OUT_KEY, unique, lets no
// tape be out twice, whichever station lends it.
struct LoanRecord {
  int32_t LOANNUM = 0;
  Str<1> ALPHA;
  int32_t TAPENUM = 0;
  Str<1> DUP;
  int32_t BORRNUM = 0;
  int32_t LENT = 0;
  int32_t DUE = 0;
  int32_t RETURNED = 0;
  int32_t SHUT = 0;
  Str<40> NOTE;
  static constexpr Key LOANNUM_KEY{0};
  static constexpr Key TAPE_KEY{1};  // a tape's history, by date lent
  static constexpr Key BORR_KEY{2};  // a borrower's history, by date lent
  static constexpr Key DUE_KEY{3};   // the loans out (SHUT 0) first, by date due
  static constexpr Key OUT_KEY{4};   // at most one loan out per tape
};

// Request codes passed in GLO.REQUEST between browses, pick lists and forms.
enum Request : int16_t { kNoRequest = 0, kAdd = 1, kChange = 2, kDelete = 3, kSelect = 4 };

// The global variables every procedure sees.
struct Globals {
  int16_t REQUEST = 0;
  // GLO:GROUP, 84 bytes in this order.
  Str<30> MESSAGE;
  int16_t PAGE = 0;
  int16_t LINE = 0;
  Str<30> DEVICE;
  Str<10> REPORT_SEQ;
  Str<10> LABEL_SEQ;
};

}  // namespace data

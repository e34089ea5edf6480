#pragma once
// The code texts and actor names of one print run, each looked up once.
//
// Every lookup is a read of its table, and a listing makes up to nine of them per video
// for a few dozen different codes. What a run has looked up is kept until any station
// writes to one of the tables looked into (their shared write counters move), and is
// then looked up again. Where the counters cannot be read nothing is kept. A lookup
// that failed for any reason but the code's absence is not kept either.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "data/collection.h"
#include "data/schema.h"
#include "station/catalogue.h"
#include "station/station.h"

namespace reports {

class CodeTexts {
 public:
  // REQUIRES: st outlives the object.
  explicit CodeTexts(app::Station& st) : st_(st) {}

  std::string Status(uint8_t code) { return Find(kStatus, code, app::FILL_STAT); }
  std::string Speed(uint8_t code) { return Find(kSpeed, code, app::FILL_SPEED); }
  std::string Rate(uint8_t code) { return Find(kRate, code, app::FILL_RATE); }
  std::string Color(uint8_t code) { return Find(kColor, code, app::FILL_COLOR); }
  std::string Type(int16_t code) { return Find(kType, code, app::FILL_TYPE); }
  std::string Actor(int16_t number) { return Find(kActor, number, app::FILL_ACTORS); }

 private:
  enum Table { kStatus, kSpeed, kRate, kColor, kType, kActor, kTables };
  // Another station's write is noticed within this long; the counters are not read at
  // every lookup, since each read checks the lock file's size.
  static constexpr auto kRecheck = std::chrono::milliseconds(20);

  template <typename Code, typename Fill>
  std::string Find(Table table, Code code, Fill fill) {
    Recheck();
    auto& kept = texts_[table];
    if (const auto it = kept.find(code); it != kept.end()) return it->second;
    std::string text = fill(st_, code);
    const int error = st_.collection.ErrorCode();
    if (counters_[table] && (error == 0 || error == data::kRecordNotFound))
      kept.emplace(code, text);
    return text;
  }

  // Drops what a table holds when its counter has moved since it was filled.
  void Recheck() {
    const auto now = std::chrono::steady_clock::now();
    if (checked_ && now - checked_at_ < kRecheck) return;
    checked_ = true;
    checked_at_ = now;
    const data::DataFile* files[kTables] = {&st_.STA, &st_.SPE, &st_.RAT,
                                            &st_.COL, &st_.TYP, &st_.ACT};
    for (int t = 0; t < kTables; ++t) {
      const std::optional<uint64_t> count = st_.collection.Changes(files[t]->Def().slot);
      if (count != counters_[t]) texts_[t].clear();
      counters_[t] = count;
    }
  }

  app::Station& st_;
  bool checked_ = false;
  std::chrono::steady_clock::time_point checked_at_;
  std::optional<uint64_t> counters_[kTables];
  std::unordered_map<int, std::string> texts_[kTables];
};

}  // namespace reports

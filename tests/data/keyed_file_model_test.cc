// The keyed-file layer against a plain in-memory model: random adds, puts and deletes,
// then every key walked both ways and compared with the model's order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <variant>
#include <vector>

#include "data/cp437.h"
#include "data/schema.h"
#include "keyed_file_fixture.h"

namespace data::testing {
namespace {

// Letters that fold together compare equal in the model, so titles differing only in case fall
// through to the record number.
std::string Fold(std::string_view s) { return Cp437UpperText(s); }

// One key's sort tuple of a record, built independently of the layer: numbers as
// numbers, text folded; ties go by record number.
using SortKey = std::vector<std::variant<int64_t, std::string>>;

// The case numbers are positions in VideoDef().keys, so a key added or moved there needs the same
// change here. Parts compare from left to right, and a given part has the same type in every
// record, so numbers meet numbers and text meets text. Numbers are widened with their sign, which
// puts -32768 before 0.
SortKey KeyOf(const VideoRecord& r, int key) {
  auto t = [](const auto& s) { return std::variant<int64_t, std::string>(Fold(s.View())); };
  auto n = [](int64_t v) { return std::variant<int64_t, std::string>(v); };
  switch (key) {
    case 0:
      return {t(r.ALPHA), n(r.TAPENUM), t(r.DUP), n(r.TIME)};
    case 1:
      return {t(r.ALPHA), n(r.TAPENUM), t(r.DUP), n(r.LOCATION)};
    case 2:
      return {t(r.TITLE)};
    case 3:
      return {n(r.LENGTH), t(r.TITLE)};
    case 4:
      return {n(r.YEAR), t(r.TITLE)};
    case 5:
      return {n(r.YEAR), n(r.RATENUM), t(r.TITLE)};
    case 6:
      return {n(r.RATENUM), t(r.TITLE)};
    case 7:
      return {n(r.RATENUM), n(r.YEAR), t(r.TITLE)};
    case 8:
      return {n(r.TYPENUM), t(r.TITLE)};
    case 9:
      return {n(r.TYPENUM), n(r.LENGTH), t(r.TITLE)};
    case 10:
      return {n(r.STAR1), n(r.RATENUM), n(r.YEAR), t(r.TITLE)};
    case 11:
      return {n(r.STAR2), n(r.RATENUM), n(r.YEAR), t(r.TITLE)};
    case 12:
      return {n(r.STAR3), n(r.RATENUM), n(r.YEAR), t(r.TITLE)};
    default:
      return {n(r.STAR4), n(r.RATENUM), n(r.YEAR), t(r.TITLE)};
  }
}

// Small value ranges so that keys repeat, with letter case and accents that fold
// together (e, E, é, É; a, à, A) and signed numbers.
VideoRecord RandomVideo(std::mt19937& rng) {
  // Take care when adding words: a hex escape swallows every hex digit after it, so an escape
  // followed by a letter from a to f must be split into two literals.
  static const std::vector<std::string> kWords = {"abc",       "ABC",    "Abd", "\x82t\x82", "ETE",
                                                  "\x90T\x90", "\x85la", "ala", "zz",        ""};
  // Gives 0 to n - 1. The standard fixes the output of mt19937 but not that of its distributions,
  // so the plain remainder keeps the data the same with every library. Each call advances rng, so
  // an added or moved pick changes all the records after it.
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  VideoRecord r;
  r.ALPHA = std::string(1, "aAbB\x84\x8e"[pick(6)]);
  r.TAPENUM = pick(4) - 1;
  r.DUP = std::string(1, " xX"[pick(3)]);
  // Midnight, one o'clock or two o'clock: 1, 360001 or 720001.
  r.TIME = pick(3) * 360000 + 1;
  r.LOCATION = static_cast<int16_t>(pick(3) - 1);
  std::string title = kWords[pick(kWords.size())];
  title += " ";
  title += kWords[pick(kWords.size())];
  r.TITLE.Assign(title);
  r.LENGTH = pick(3) - 1;
  r.YEAR = static_cast<int16_t>(1990 + pick(3));
  r.RATENUM = static_cast<uint8_t>(pick(2) ? 255 : pick(3));
  r.TYPENUM = static_cast<int16_t>(pick(3) - 1);
  r.STAR1 = static_cast<int16_t>(pick(3));
  r.STAR2 = static_cast<int16_t>(-pick(3));
  // This field and the next take the two ends of the 16-bit range, where a key that lost the sign
  // or overflowed would sort wrongly.
  r.STAR3 = static_cast<int16_t>(pick(2) * 32767);
  r.STAR4 = static_cast<int16_t>(pick(2) * -32768);
  r.DESCRIPTION = "memo " + std::to_string(rng());
  return r;
}

// Field by field: the padding between fields is no part of a record.
bool SameRecord(const VideoRecord& a, const VideoRecord& b) {
  // Bytes are compared as stored, so titles that differ only in case are different here, though
  // they sort as equal.
  for (const FieldDef& f : VideoDef().fields) {
    if (std::memcmp(reinterpret_cast<const char*>(&a) + f.offset,
                    reinterpret_cast<const char*>(&b) + f.offset, f.width) != 0) {
      return false;
    }
  }
  return true;
}

class KeyedFileModelTest : public EngineTest {};

// Of ten equally likely actions six add, two replace and two delete, so 400 steps leave about 160
// records; an empty model forces an add. The model follows each change, and then gives the
// expected order for every key.
TEST_P(KeyedFileModelTest, EveryKeyWalksInModelOrderBothWays) {
  auto& vid = files_->VID;
  Open(vid);
  // A fixed seed gives every engine the same steps and makes a failure repeatable.
  std::mt19937 rng(7);
  std::map<RecNo, VideoRecord> model;
  for (int step = 0; step < 400; ++step) {
    int action = static_cast<int>(rng() % 10);
    if (action < 6 || model.empty()) {
      vid.Buffer() = RandomVideo(rng);
      ASSERT_EQ(vid.Add().code, 0);
      // Must come before the assignment below, which would create the entry or overwrite an older
      // record unnoticed.
      ASSERT_EQ(model.count(vid.Pointer()), 0u) << "record number given out twice";
      model[vid.Pointer()] = vid.Buffer();
    } else {
      auto it = std::next(model.begin(), rng() % model.size());
      // Makes the record current; the Put or Delete that follows acts on it.
      ASSERT_EQ(vid.Get(it->first).code, 0);
      ASSERT_TRUE(SameRecord(vid.Buffer(), it->second));
      if (action < 8) {
        vid.Buffer() = RandomVideo(rng);
        ASSERT_EQ(vid.Put().code, 0);
        it->second = vid.Buffer();
      } else {
        ASSERT_EQ(vid.Delete().code, 0);
        model.erase(it);
      }
    }
  }
  ASSERT_EQ(vid.Records(), static_cast<int64_t>(model.size()));

  for (const KeyDef& key_def : VideoDef().keys) {
    // The key's position, taken from its address. This works only while the loop variable is a
    // reference into the vector, not a copy.
    int k = static_cast<int>(&key_def - VideoDef().keys.data());
    std::vector<std::pair<SortKey, RecNo>> expected;
    expected.reserve(model.size());
    for (const auto& [recno, rec] : model) expected.push_back({KeyOf(rec, k), recno});
    // Pairs compare by sort key first and record number second, which settles ties as the layer is
    // expected to.
    std::sort(expected.begin(), expected.end());

    std::vector<RecNo> forward, backward;
    ASSERT_EQ(vid.Set(Key{k}).code, 0);
    while (!vid.Eof()) {
      ASSERT_EQ(vid.Next().code, 0);
      ASSERT_TRUE(SameRecord(vid.Buffer(), model[vid.Pointer()])) << "memo or fields lost";
      forward.push_back(vid.Pointer());
    }
    // After Set, Next begins at the first record and Previous at the last, so the same call
    // prepares both walks.
    ASSERT_EQ(vid.Set(Key{k}).code, 0);
    while (!vid.Bof()) {
      ASSERT_EQ(vid.Previous().code, 0);
      // Inserted at the front, so the backward walk comes out in ascending order and can be
      // compared with the same list.
      backward.insert(backward.begin(), vid.Pointer());
    }
    std::vector<RecNo> want;
    want.reserve(expected.size());
    for (const auto& e : expected) want.push_back(e.second);
    EXPECT_EQ(forward, want) << key_def.name;
    EXPECT_EQ(backward, want) << key_def.name;

    // From the middle: at a value, both directions continue in model order.
    const auto& mid = expected[expected.size() / 2];
    // The buffer supplies the key values, and the record number passed to SetAt picks one among
    // records that share them.
    vid.Buffer() = model[mid.second];
    ASSERT_EQ(vid.SetAt(Key{k}, mid.second).code, 0);
    ASSERT_EQ(vid.Next().code, 0);
    EXPECT_EQ(vid.Pointer(), mid.second) << key_def.name;
    ASSERT_EQ(vid.Next().code, 0);
    // Needs at least three records left in the model; with two, the index would run past the end.
    EXPECT_EQ(vid.Pointer(), expected[expected.size() / 2 + 1].second) << key_def.name;
    // Steps back from the record just read, so it gives the middle one again rather than repeating
    // the last.
    ASSERT_EQ(vid.Previous().code, 0);
    EXPECT_EQ(vid.Pointer(), mid.second) << key_def.name;
  }
}

// Where no test server can be reached, SetUp skips the server runs and the run on files remains.
TAPEDEX_ON_EVERY_STORE(KeyedFileModelTest);

}  // namespace
}  // namespace data::testing

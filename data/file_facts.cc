#include "data/file_facts.h"

#include <charconv>

#include "data/engine.h"
#include "data/schema.h"

namespace data {
namespace {

constexpr const char* kMagic = "TAPEDEX";
constexpr int kFormatVersion = 1;

const std::string& Fact(const FileFacts& facts, const std::string& name) {
  static const std::string kNone;
  const auto it = facts.find(name);
  return it == facts.end() ? kNone : it->second;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> NewFileFacts(const FileDef& def,
                                                              const std::string& keys_version,
                                                              const Collection& collection) {
  const Collection::OwnerFacts owner = collection.NewOwnerFacts();
  if (owner.proof.empty()) return {};
  return {{"magic", kMagic},
          {"file", def.label},
          {"format", std::to_string(kFormatVersion)},
          {"keys", keys_version},
          {"owner_salt", owner.salt},
          {"owner_kdf", owner.kdf_salt},
          {"owner_proof", owner.proof}};
}

Status CheckFileFacts(const FileDef& def, const FileFacts& facts, const Collection& collection,
                      bool* previous) {
  *previous = false;
  if (Fact(facts, "magic") != kMagic || Fact(facts, "file") != def.label) {
    return Err(kNotDataFile);
  }
  // Read strictly: a format that is no number is damage, not an old format.
  const std::string& text = Fact(facts, "format");
  int format = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || std::from_chars(text.data(), end, format).ptr != end) return Err(kDamaged);
  if (format > kFormatVersion) return Err(kNewerFormat);
  const Collection::OwnerMatch owner = collection.MatchOwner(
      {Fact(facts, "owner_salt"), Fact(facts, "owner_kdf"), Fact(facts, "owner_proof")});
  if (owner == Collection::OwnerMatch::kNo) return Err(kOtherOwner);
  *previous = owner == Collection::OwnerMatch::kPrevious;
  return {};
}

}  // namespace data

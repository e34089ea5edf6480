/*
 * Turns single fields of a record buffer into export text and back. KindOf picks the text form,
 * and FieldText and SetField both switch on it, so the two directions stay in step. Numbers pass
 * through NumberOf and SetInt as int64_t; text passes between code page 437 and the outside
 * encoding through the helpers of text.cc. SetField writes to the record only once conversion,
 * size and range checks have passed, so refused text leaves the record as it was.
 */
#include "commands/record_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "data/cp437.h"

namespace commands {
namespace {

// SetField copies field.width bytes out of a buffer of 66 * 4 = 264 bytes, so a memo field must
// not be wider than that. The messages in MemoFromText spell out 66, 264 and four, and must change
// along with these.
constexpr std::size_t kMemoLine = 66;
constexpr std::size_t kMemoLines = 4;

}  // namespace

int64_t NumberOf(const data::FieldDef& f, const char* record) {
  const char* p = record + f.offset;
  switch (f.type) {
    case data::FieldType::kByte:
      return *reinterpret_cast<const uint8_t*>(p);
    case data::FieldType::kShort: {
      int16_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case data::FieldType::kLong: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case data::FieldType::kString:
      break;
  }
  return 0;
}

namespace {

// The casts drop high bits without a word: 300 in a byte field would be stored as 44. SetField
// therefore checks against RangeOf first.
void SetInt(const data::FieldDef& f, int64_t v, char* record) {
  char* p = record + f.offset;
  switch (f.type) {
    case data::FieldType::kByte:
      *reinterpret_cast<uint8_t*>(p) = static_cast<uint8_t>(v);
      break;
    case data::FieldType::kShort: {
      auto s = static_cast<int16_t>(v);
      std::memcpy(p, &s, sizeof s);
      break;
    }
    case data::FieldType::kLong: {
      auto l = static_cast<int32_t>(v);
      std::memcpy(p, &l, sizeof l);
      break;
    }
    case data::FieldType::kString:
      break;
  }
}

std::pair<int64_t, int64_t> RangeOf(data::FieldType type) {
  switch (type) {
    case data::FieldType::kByte:
      return {0, 255};
    case data::FieldType::kShort:
      return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    default:
      return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  }
}

}  // namespace

FieldKind KindOf(const data::FileDef& file, const data::FieldDef& field) {
  // The memo flag is tested before the type, so a memo that is also a string field is not taken
  // for kText, which would lose its line structure.
  if (field.memo) return FieldKind::kMemo;
  if (field.type == data::FieldType::kString) return FieldKind::kText;
  if (file.label == "VIDEO" && (field.name == "TIME" || field.name == "LENGTH")) {
    return FieldKind::kTime;
  }
  if (file.label == "ACTORS" && field.name == "BIRTH") return FieldKind::kDate;
  return FieldKind::kNumber;
}

std::string MemoToText(std::string_view memo) {
  std::string text;
  std::size_t keep = 0;  // length of text up to the last line that is not blank
  // A memo shorter than four lines ends the loop early, before substr is asked for a start past
  // the end, where it would throw.
  for (std::size_t i = 0; i < kMemoLines && i * kMemoLine < memo.size(); ++i) {
    if (i) text.push_back('\n');
    const std::string_view line = TrimRight(memo.substr(i * kMemoLine, kMemoLine));
    AppendUtf8Of(line, &text);
    // With lines A, blank, B, blank, the length is kept after B, so the blank line between them
    // stays and the last line break is cut off.
    if (!line.empty()) keep = text.size();
  }
  text.resize(keep);
  return text;
}

std::string MemoFromText(std::string_view text, Encoding encoding, std::string* memo) {
  memo->assign(kMemoLine * kMemoLines, ' ');
  std::string cp437, problem;
  if (text.find('\n') == std::string_view::npos) {
    if (!ToCp437(text, encoding, &cp437, &problem)) return problem;
    // After conversion each character is one byte, so size() counts characters. Text of 100
    // characters runs on across the line bounds: 66 in the first line, 34 in the second.
    if (cp437.size() > memo->size()) {
      return "the description has " + std::to_string(cp437.size()) +
             " characters; it holds 264 (four lines of 66)";
    }
    memo->replace(0, cp437.size(), cp437);
    return {};
  }
  // The line breaks are split off before the text is turned into code page 437, where a
  // line break and the screen symbol of byte 10 are the same byte.
  for (std::size_t line = 0;; ++line) {
    const std::size_t nl = text.find('\n');
    std::string_view part = text.substr(0, nl);
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    // A line break after the fourth line leads to this fifth pass; it is accepted when only blanks
    // follow and no further break.
    if (line == kMemoLines) {
      if (!Trim(part).empty() || nl != std::string_view::npos) {
        return "the description has more than four lines";
      }
      break;
    }
    if (!ToCp437(part, encoding, &cp437, &problem)) {
      return "line " + std::to_string(line + 1) + " of the description: " + problem;
    }
    if (cp437.size() > kMemoLine) {
      return "line " + std::to_string(line + 1) + " of the description has " +
             std::to_string(cp437.size()) + " characters; a line holds 66";
    }
    memo->replace(line * kMemoLine, cp437.size(), cp437);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return {};
}

void FieldText(const data::FileDef& file, const data::FieldDef& field, const char* record,
               std::string* out) {
  out->clear();
  const std::string_view raw(record + field.offset, field.width);
  switch (KindOf(file, field)) {
    case FieldKind::kNumber:
      *out = std::to_string(NumberOf(field, record));
      break;
    case FieldKind::kDate:
      *out = DateText(static_cast<int32_t>(NumberOf(field, record)));
      break;
    case FieldKind::kTime:
      AppendTimeText(static_cast<int32_t>(NumberOf(field, record)), out);
      break;
    case FieldKind::kText:
      AppendUtf8Of(TrimRight(raw), out);
      break;
    case FieldKind::kMemo:
      *out = MemoToText(raw);
      break;
  }
}

std::string SetField(const data::FileDef& file, const data::FieldDef& field, std::string_view text,
                     Encoding encoding, char* record) {
  const FieldKind kind = KindOf(file, field);
  if (kind == FieldKind::kText || kind == FieldKind::kMemo) {
    if (kind == FieldKind::kMemo) {
      std::string memo;
      std::string problem = MemoFromText(text, encoding, &memo);
      if (!problem.empty()) return problem;
      std::memcpy(record + field.offset, memo.data(), field.width);
      return {};
    }
    std::string cp437, problem;
    if (!ToCp437(text, encoding, &cp437, &problem)) return problem;
    if (cp437.size() > field.width) {
      return "the text has " + std::to_string(cp437.size()) + " characters; the field holds " +
             std::to_string(field.width);
    }
    // Blanks first, then the text: AB in a field of width 5 becomes AB and three blanks, which
    // FieldText trims off again.
    std::memset(record + field.offset, ' ', field.width);
    std::copy(cp437.begin(), cp437.end(), record + field.offset);
    return {};
  }
  std::optional<int64_t> value;
  const std::string_view trimmed = Trim(text);
  switch (kind) {
    case FieldKind::kDate:
      value = ParseDateText(trimmed);
      if (!value) return "'" + std::string(trimmed) + "' is no date (yyyy-mm-dd)";
      break;
    case FieldKind::kTime:
      value = ParseTimeText(trimmed);
      if (!value) return "'" + std::string(trimmed) + "' is no time (hh:mm:ss.cc)";
      break;
    default:
      value = trimmed.empty() ? std::optional<int64_t>(0) : ParseInteger(trimmed);
      if (!value) return "'" + std::string(trimmed) + "' is not a whole number";
      break;
  }
  // Compared as int64_t before SetInt narrows: 40000 parses but is past 32767, so a short field
  // refuses it.
  const auto [lo, hi] = RangeOf(field.type);
  if (*value < lo || *value > hi) {
    return std::string(trimmed) + " is out of the field's range " + std::to_string(lo) + " to " +
           std::to_string(hi);
  }
  SetInt(field, *value, record);
  return {};
}

}  // namespace commands

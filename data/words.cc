/*
 * Cuts code page 437 text into folded words and typed searches into terms of such words. One
 * table, built on first use, decides both what a byte becomes and where words part: an empty entry
 * is a separator. SplitWords and ForEachWord walk a text over that table and must agree on where
 * words end. FoldWords and ParseWords both go through SplitWords, so indexed text and search terms
 * meet in the same form; a change to the table needs a new kWordsVersion.
 */
#include "data/words.h"

#include <array>
#include <cstdint>

#include "data/cp437.h"

namespace data {
namespace {

// What each byte becomes in a word: its fold, or nothing when it parts words. Built on
// the key comparison's upper-case fold, so that two texts the keys take as equal have
// the same words.
std::array<std::string, 256> MakeFolds() {
  std::array<std::string, 256> t;
  auto set = [&](uint8_t folded_upper, const char* word) {
    for (int b = 0; b < 256; ++b) {
      // Every byte with the same upper case gets the word, so one call covers both cases of a
      // letter. Bytes that no call reaches stay empty and part words.
      if (Cp437Upper(static_cast<uint8_t>(b)) == folded_upper) t[b] = word;
    }
  };
  for (char c = 'A'; c <= 'Z'; ++c) {
    const char small[2] = {static_cast<char>(c - 'A' + 'a'), 0};
    set(static_cast<uint8_t>(c), small);
  }
  for (char c = '0'; c <= '9'; ++c) t[static_cast<uint8_t>(c)] = std::string(1, c);
  set(0x80, "c");   // Ç
  set(0x8E, "a");   // Ä
  set(0x8F, "a");   // Å
  set(0x90, "e");   // É
  set(0x92, "ae");  // Æ
  set(0x99, "o");   // Ö
  set(0x9A, "u");   // Ü
  set(0xA5, "n");   // Ñ
  set(0xE1, "ss");  // ß
  set(0x9F, "f");   // ƒ
  // Greek letters keep their own small form.
  constexpr std::pair<uint8_t, uint32_t> kGreek[] = {{0xE0, 0x03B1}, {0xE2, 0x03B3}, {0xE3, 0x03C0},
                                                     {0xE4, 0x03C3}, {0xE6, 0x03BC}, {0xE7, 0x03C4},
                                                     {0xE8, 0x03C6}, {0xE9, 0x03B8}, {0xEA, 0x03C9},
                                                     {0xEB, 0x03B4}, {0xEE, 0x03B5}};
  for (const auto& [byte, small] : kGreek) {
    std::string utf8;
    AppendUtf8(small, &utf8);
    set(byte, utf8.c_str());
  }
  return t;
}

const std::array<std::string, 256>& Folds() {
  static const std::array<std::string, 256> folds = MakeFolds();
  return folds;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Adds the words of `text` as one term, when it has any.
void AddTerm(std::string_view text, bool exclude, std::vector<WordTerm>* terms) {
  WordTerm term;
  term.exclude = exclude;
  // Text that folds to several words stays one term: don't gives the phrase don, t.
  for (TextWord& w : SplitWords(text)) term.words.push_back(std::move(w.folded));
  if (!term.words.empty()) terms->push_back(std::move(term));
}

}  // namespace

std::vector<TextWord> SplitWords(std::string_view cp437) {
  const auto& folds = Folds();
  std::vector<TextWord> words;
  bool in_word = false;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const std::string& f = folds[static_cast<uint8_t>(cp437[i])];
    if (f.empty()) {
      in_word = false;
      continue;
    }
    if (!in_word) words.push_back({i, 0, {}});
    in_word = true;
    // Counted in bytes of the source, not of the fold: a lone Æ has length 1 but folds to the two
    // letters ae.
    words.back().length = i + 1 - words.back().begin;
    words.back().folded += f;
  }
  return words;
}

void ForEachWord(std::string_view cp437, const std::function<bool(std::string_view)>& each) {
  const auto& folds = Folds();
  std::string word;
  // Runs one step past the end, where the null fold hands over a word that the text ends with.
  for (std::size_t i = 0; i <= cp437.size(); ++i) {
    const std::string* f = i < cp437.size() ? &folds[static_cast<uint8_t>(cp437[i])] : nullptr;
    if (f && !f->empty()) {
      word += *f;
    } else if (!word.empty()) {
      if (!each(word)) return;
      word.clear();
    }
  }
}

std::string FoldWords(std::string_view cp437) {
  std::string out;
  for (const TextWord& w : SplitWords(cp437)) {
    if (!out.empty()) out += ' ';
    out += w.folded;
  }
  return out;
}

std::string FoldStoredWords(std::string_view stored) { return FoldWords(Utf8ToCp437(stored)); }

std::vector<WordTerm> ParseWords(std::string_view typed) {
  std::vector<WordTerm> terms;
  std::size_t i = 0;
  while (i < typed.size()) {
    if (IsBlank(typed[i])) {
      ++i;
      continue;
    }
    bool exclude = false;
    // Only a minus in front excludes; inside a word, as in a-b, it parts words like other
    // punctuation.
    if (typed[i] == '-') {
      exclude = true;
      ++i;
    }
    std::size_t end;
    if (i < typed.size() && typed[i] == '"') {
      ++i;
      end = typed.find('"', i);
      // An unclosed phrase runs to the end; i then becomes size + 1, which ends the loop.
      if (end == std::string_view::npos) end = typed.size();
      AddTerm(typed.substr(i, end - i), exclude, &terms);
      i = end + 1;
      continue;
    }
    // After a minus followed by a blank this range is empty and adds no term, so the next word is
    // not excluded.
    end = i;
    while (end < typed.size() && !IsBlank(typed[end]) && typed[end] != '"') ++end;
    AddTerm(typed.substr(i, end - i), exclude, &terms);
    i = end;
  }
  return terms;
}

}  // namespace data

#pragma once
// Words of text, as the word index of a file holds them and as a search asks for them.
//
// Both storage engines index the same folded text, so that a search finds the same
// records on either: FoldWords turns code page 437 text into its words, each in lower
// case without accents (folded as the key comparison folds letters, then stripped of
// what is left of the accent), one blank between two words. Anything that is not a
// letter or a digit parts words.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace data {

// Changes whenever FoldWords changes: a word index made under another version must be
// made again.
inline constexpr int kWordsVersion = 1;

// The words of CP437 text, folded; UTF-8 (letters without a plain Latin form, such as
// Greek ones, stay themselves, in small letters).
std::string FoldWords(std::string_view cp437);

// The name of the SQL function (one argument, the stored text of a field) that gives
// FoldWords of the text; the data files use it to make their word index, and the
// extension for the sqlite3 tool registers the same code.
inline constexpr const char* kFoldFunctionName = "tapedex_fold";
// FoldWords of text in its stored form (UTF-8 of CP437, collation.h).
std::string FoldStoredWords(std::string_view stored);

// One word as it stands in a text: where it begins and how long it is, in the text's
// bytes, and its folded form.
struct TextWord {
  std::size_t begin = 0, length = 0;
  std::string folded;
};
// The words of CP437 text one by one, in their order. A letter that folds to two (æ, ß)
// stays within its word.
std::vector<TextWord> SplitWords(std::string_view cp437);
// The same words, folded, each given to `each` in turn (the view lasts for the call)
// until it returns false; for a search that tests many texts, with nothing allocated per
// word.
void ForEachWord(std::string_view cp437, const std::function<bool(std::string_view)>& each);

// One part of a search: a word, or words in quotes that must follow one another. The
// last word of a term may be the start of a longer word; a term with a minus before it
// leaves out the records where its words stand whole.
struct WordTerm {
  std::vector<std::string> words;  // folded, never empty
  bool exclude = false;
};

// What the user typed (CP437), in its terms. Words are parted by blanks; a quote opens a
// phrase that the next quote (or the end) closes; a minus at the start of a word or a
// phrase leaves it out. A word that folds to several (don't: don, t) is a phrase of them;
// one that folds to none (a lone minus, punctuation) is dropped.
std::vector<WordTerm> ParseWords(std::string_view typed);

// Whether the folded `word` of a text matches the term word `want`: equal, or (prefix)
// beginning with it.
inline bool WordMatches(std::string_view word, std::string_view want, bool prefix) {
  return prefix ? word.substr(0, want.size()) == want : word == want;
}

}  // namespace data

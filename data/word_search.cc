#include "data/word_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "data/cp437.h"
#include "data/schema.h"
#include "data/words.h"

namespace data {
namespace {

constexpr int kPlaces = static_cast<int>(WordPlace::kDescriptionStart) + 1;
constexpr int kNowhere = kPlaces;

// What is known of one term: per place, the records there when the list is short (none:
// a long one), and the actors whose names hold it whole and as a start.
struct TermFacts {
  const WordTerm* term;
  std::array<std::optional<std::vector<RecNo>>, kPlaces> at;
  std::array<bool, kPlaces> asked{};
  std::set<int16_t> whole_stars, start_stars;
};

struct Search {
  File<VideoRecord>& vid;
  File<ActorsRecord>& act;
  std::size_t long_list;
  int title, description;
  std::vector<int> stars, names;
  std::map<int16_t, ActorsRecord> actors;  // every actor that a term matched
  std::vector<TermFacts> find, leave_out;
};

Search MakeSearch(File<VideoRecord>& vid, File<ActorsRecord>& act, std::size_t long_list) {
  const FileDef& v = VideoDef();
  const FileDef& a = ActorsDef();
  return {
      vid,
      act,
      long_list,
      v.FieldIndex("TITLE"),
      v.FieldIndex("DESCRIPTION"),
      {v.FieldIndex("STAR1"), v.FieldIndex("STAR2"), v.FieldIndex("STAR3"), v.FieldIndex("STAR4")},
      {a.FieldIndex("LASTN"), a.FieldIndex("FIRSTN")},
      {},
      {},
      {}};
}

// The actors whose names hold the term (whole, or as a start), by number. Actors are few
// beside videos: their lists are read whole.
Status MatchActors(Search& search, const WordTerm& term, bool prefix, std::set<int16_t>* out) {
  std::vector<RecNo> found, some;
  for (int field : search.names) {
    Status s = search.act.WordIds(field, term.words, prefix, &some);
    if (!s.ok()) return s;
    found.insert(found.end(), some.begin(), some.end());
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (RecNo recno : found) {
    Status s = search.act.Get(recno);
    if (s.code == kRecordNotFound) continue;  // deleted meanwhile by another station
    if (!s.ok()) return s;
    out->insert(search.act.ACTORSNUM);
    search.actors[search.act.ACTORSNUM] = search.act.Buffer();
  }
  return {};
}

Status MakeFacts(Search& search, const WordTerm& term, std::vector<TermFacts>* out) {
  TermFacts facts{&term, {}, {}, {}, {}};
  Status s = MatchActors(search, term, false, &facts.whole_stars);
  if (s.ok() && !term.exclude) s = MatchActors(search, term, true, &facts.start_stars);
  if (s.ok()) out->push_back(std::move(facts));
  return s;
}

// The list of records at `place` for the term, asked for once; none when it is long.
Status ListAt(Search& search, TermFacts& t, int place,
              const std::optional<std::vector<RecNo>>** out) {
  *out = &t.at[place];
  if (t.asked[place]) return {};
  t.asked[place] = true;
  const bool prefix = place % 2 == 1;
  std::vector<RecNo> ids;
  Status s;
  if (place / 2 == 1) {
    const std::set<int16_t>& stars = prefix ? t.start_stars : t.whole_stars;
    const std::vector<int64_t> numbers(stars.begin(), stars.end());
    s = search.vid.ValueIds(search.stars, numbers, &ids, search.long_list);
  } else {
    const int field = place / 2 == 0 ? search.title : search.description;
    s = search.vid.WordIds(field, t.term->words, prefix, &ids, search.long_list);
  }
  if (!s.ok()) return s;
  if (ids.size() < search.long_list) t.at[place] = std::move(ids);
  return {};
}

// Where the term's words stand in `text`: 0 whole, 1 as the start of the last word, 2 not
// at all.
int PlaceInText(std::string_view text, const WordTerm& term) {
  const std::size_t n = term.words.size();
  const std::string& want = term.words[n - 1];
  // The n-1 words before the current one, for a phrase: word k at k % (n-1).
  std::vector<std::string> before(n - 1);
  std::size_t seen = 0;
  int best = 2;
  ForEachWord(text, [&](std::string_view word) {
    bool lead = seen >= n - 1;
    for (std::size_t j = 0; j + 1 < n && lead; ++j) {
      lead = before[(seen - (n - 1) + j) % (n - 1)] == term.words[j];
    }
    if (lead && WordMatches(word, want, true))
      best = word.size() == want.size() ? 0 : std::min(best, 1);
    if (n > 1) before[seen % (n - 1)].assign(word);
    ++seen;
    return best > 0;
  });
  return best;
}

// The best place of the term in the video, read from the video itself: the same answer as
// the word indexes give, since they hold FoldWords of the same fields. Nowhere for any
// place worse than `bound`, which is then not looked for.
int PlaceOf(const TermFacts& t, const VideoRecord& v, int bound) {
  const int title = PlaceInText(v.TITLE.View(), *t.term);
  if (title < 2) return static_cast<int>(WordPlace::kTitleWord) + title;
  if (bound < static_cast<int>(WordPlace::kStarWord)) return kNowhere;
  int star = 2;
  for (int16_t n : {v.STAR1, v.STAR2, v.STAR3, v.STAR4}) {
    if (n == 0) continue;
    if (t.whole_stars.count(n) != 0) star = 0;
    if (star > 1 && t.start_stars.count(n) != 0) star = 1;
  }
  if (star < 2) return static_cast<int>(WordPlace::kStarWord) + star;
  if (bound < static_cast<int>(WordPlace::kDescriptionWord)) return kNowhere;
  const int description = PlaceInText(v.DESCRIPTION.View(), *t.term);
  if (description < 2) return static_cast<int>(WordPlace::kDescriptionWord) + description;
  return kNowhere;
}

// Whether the term stands as whole words in the title, a star's name or the description.
bool StandsWhole(const TermFacts& t, const VideoRecord& v) {
  // Checked at every video of a walk: the stars first, which cost nothing.
  for (int16_t n : {v.STAR1, v.STAR2, v.STAR3, v.STAR4}) {
    if (n != 0 && t.whole_stars.count(n) != 0) return true;
  }
  return PlaceInText(v.TITLE.View(), *t.term) == 0 ||
         PlaceInText(v.DESCRIPTION.View(), *t.term) == 0;
}

// The place a video ranks at: that of its worst-placed term, each counted where it stands
// best; nowhere when a term is missing or a left-out one stands whole anywhere, and for a
// rank worse than `bound`.
int RankOf(const Search& search, const VideoRecord& v, int bound = kNowhere) {
  int rank = 0;
  for (const TermFacts& t : search.find) {
    rank = std::max(rank, PlaceOf(t, v, bound));
    if (rank > bound || rank == kNowhere) return kNowhere;
  }
  for (const TermFacts& t : search.leave_out) {
    if (StandsWhole(t, v)) return kNowhere;
  }
  return rank;
}

bool TitleOrder(const FoundVideo& a, const FoundVideo& b) {
  const int c = Cp437UpperText(a.video.TITLE.View()).compare(Cp437UpperText(b.video.TITLE.View()));
  return c != 0 ? c < 0 : a.recno < b.recno;
}

// The records that may rank at `rank` or better: the union of the short lists of the term
// whose union is smallest; none when every term has a long list at a place up to `rank`.
Status Candidates(Search& search, int rank, std::optional<std::vector<RecNo>>* out) {
  out->reset();
  for (TermFacts& t : search.find) {
    std::vector<RecNo> all;
    bool whole = true;
    for (int place = 0; place <= rank && whole; ++place) {
      const std::optional<std::vector<RecNo>>* list = nullptr;
      Status s = ListAt(search, t, place, &list);
      if (!s.ok()) return s;
      if (!list->has_value()) whole = false;
      if (whole) all.insert(all.end(), (*list)->begin(), (*list)->end());
    }
    if (!whole || (out->has_value() && (*out)->size() <= all.size())) continue;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    *out = std::move(all);
  }
  return {};
}

// Videos read so far, by number, with their rank.
using Ranked = std::map<RecNo, std::pair<int, FoundVideo>>;

// Adds the videos of `ids` that rank at `rank`, in title order, up to `want`.
Status TakeListed(Search& search, const std::vector<RecNo>& ids, int rank, std::size_t want,
                  Ranked* read, std::vector<FoundVideo>* out) {
  std::vector<RecNo> unread;
  for (RecNo recno : ids) {
    if (read->count(recno) == 0) unread.push_back(recno);
  }
  // A video deleted meanwhile by another station is not read, and so not found.
  Status s = search.vid.GetEach(unread, [&] {
    const VideoRecord& v = search.vid.Buffer();
    const RecNo recno = search.vid.Pointer();
    read->emplace(recno, std::make_pair(RankOf(search, v), FoundVideo{recno, v, WordPlace{}, {}}));
    return Status{};
  });
  if (!s.ok()) return s;
  std::vector<FoundVideo> got;
  for (RecNo recno : ids) {
    auto it = read->find(recno);
    if (it != read->end() && it->second.first == rank) got.push_back(it->second.second);
  }
  std::sort(got.begin(), got.end(), TitleOrder);
  if (got.size() > want) got.resize(want);
  for (FoundVideo& f : got) f.place = static_cast<WordPlace>(rank);
  out->insert(out->end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
  return {};
}

// Walks the title key from its start, ranking each video as it comes (and looking no
// further than the rank wanted), until `need` videos of rank `rank` are added or the
// key ends. The better ranks are added already.
Status TakeWalking(Search& search, int rank, std::size_t need, std::vector<FoundVideo>* out) {
  ReadRun run(search.vid);
  Status s = search.vid.Set(VideoRecord::TITLE_KEY);
  for (std::size_t added = 0; s.ok() && added < need && !search.vid.Eof();) {
    s = search.vid.Next();
    if (!s.ok() || RankOf(search, search.vid.Buffer(), rank) != rank) continue;
    out->push_back({search.vid.Pointer(), search.vid.Buffer(), static_cast<WordPlace>(rank), {}});
    ++added;
  }
  return s;
}

// The first word of `text` that matches the term's first word, as it stands there.
std::string MatchIn(std::string_view text, const WordTerm& term) {
  const bool prefix = term.words.size() == 1;
  for (const TextWord& w : SplitWords(text)) {
    if (WordMatches(w.folded, term.words[0], prefix)) {
      return std::string(text.substr(w.begin, w.length));
    }
  }
  return {};
}

std::string MatchedWord(const Search& search, const WordTerm& term, const VideoRecord& v) {
  std::string word = MatchIn(v.TITLE.View(), term);
  for (int16_t star : {v.STAR1, v.STAR2, v.STAR3, v.STAR4}) {
    auto it = search.actors.find(star);
    if (!word.empty() || star == 0 || it == search.actors.end()) continue;
    word = MatchIn(it->second.LASTN.View(), term);
    if (word.empty()) word = MatchIn(it->second.FIRSTN.View(), term);
  }
  return word.empty() ? MatchIn(v.DESCRIPTION.View(), term) : word;
}

}  // namespace

Status FindVideos(File<VideoRecord>& videos, File<ActorsRecord>& actors, std::string_view typed,
                  std::size_t limit, std::vector<FoundVideo>* out, std::size_t long_list) {
  out->clear();
  const std::vector<WordTerm> terms = ParseWords(typed);
  Search search = MakeSearch(videos, actors, std::max<std::size_t>(long_list, 1));
  Status s;
  for (const WordTerm& term : terms) {
    if (s.ok()) s = MakeFacts(search, term, term.exclude ? &search.leave_out : &search.find);
  }
  if (!s.ok() || search.find.empty()) return s;
  const std::size_t want = limit == 0 ? static_cast<std::size_t>(-1) : limit;
  // Rank by rank, each from the short lists of a term while one has them (read and ranked
  // record by record, in title order), else by the walk along the title key, which then
  // meets the videos of that rank soon, since every term has a long list there.
  Ranked read;
  for (int rank = 0; rank < kPlaces && out->size() < want; ++rank) {
    std::optional<std::vector<RecNo>> candidates;
    s = Candidates(search, rank, &candidates);
    if (s.ok() && candidates)
      s = TakeListed(search, *candidates, rank, want - out->size(), &read, out);
    if (s.ok() && !candidates) s = TakeWalking(search, rank, want - out->size(), out);
    if (!s.ok()) return s;
  }
  if (!s.ok()) return s;
  for (FoundVideo& f : *out) f.word = MatchedWord(search, *search.find.front().term, f.video);
  return {};
}

}  // namespace data

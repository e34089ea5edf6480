#include "data/word_search.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "data/cp437.h"
#include "data/schema.h"
#include "data/words.h"

namespace data {
namespace {

// The place of each record by its number (kNowhere: not found), for one term or for
// the worst of several: arrays as long as the file's highest record number, so that
// millions of matches of a short start combine without a sort.
using Places = std::vector<uint8_t>;
constexpr uint8_t kNowhere = 0xFF;

// A bucket of one place is read record by record when it is small, and found by a walk
// along the title key, testing each entry, when it is large beside what is asked for:
// the walk then meets enough of it soon.
constexpr std::size_t kWalkAbove = 4096;
constexpr std::size_t kWalkRatio = 64;

struct Search {
  File<VideoRecord>& vid;
  File<ActorsRecord>& act;
  int title, description;
  std::vector<int> stars, names;
  std::map<int16_t, ActorsRecord> actors;  // every actor that a term matched
};

Search MakeSearch(File<VideoRecord>& vid, File<ActorsRecord>& act) {
  const FileDef& v = VideoDef();
  const FileDef& a = ActorsDef();
  return {
      vid,
      act,
      v.FieldIndex("TITLE"),
      v.FieldIndex("DESCRIPTION"),
      {v.FieldIndex("STAR1"), v.FieldIndex("STAR2"), v.FieldIndex("STAR3"), v.FieldIndex("STAR4")},
      {a.FieldIndex("LASTN"), a.FieldIndex("FIRSTN")},
      {}};
}

// Each record of `ids` at `place` unless it stands better already.
void AddIds(const std::vector<RecNo>& ids, int place, Places* out) {
  for (RecNo id : ids) {
    if (id <= 0) continue;
    if (static_cast<std::size_t>(id) >= out->size()) out->resize(id + std::size_t{1}, kNowhere);
    (*out)[id] = std::min((*out)[id], static_cast<uint8_t>(place));
  }
}

// The videos whose stars' names hold the term.
Status StarIds(Search& search, const WordTerm& term, bool prefix, std::vector<RecNo>* videos) {
  videos->clear();
  std::vector<RecNo> actors, some;
  for (int field : search.names) {
    Status s = search.act.WordIds(field, term.words, prefix, &some);
    if (!s.ok()) return s;
    actors.insert(actors.end(), some.begin(), some.end());
  }
  std::sort(actors.begin(), actors.end());
  actors.erase(std::unique(actors.begin(), actors.end()), actors.end());
  std::vector<int64_t> numbers;
  for (RecNo recno : actors) {
    Status s = search.act.Get(recno);
    if (s.code == kRecordNotFound) continue;  // deleted meanwhile by another station
    if (!s.ok()) return s;
    numbers.push_back(search.act.ACTORSNUM);
    search.actors[search.act.ACTORSNUM] = search.act.Buffer();
  }
  return search.vid.ValueIds(search.stars, numbers, videos);
}

// Every record that holds the term, at the best place it has there; for a term left
// out, the places of whole words only.
Status TermPlaces(Search& search, const WordTerm& term, Places* out) {
  out->assign(static_cast<std::size_t>(search.vid.HighestRecNo()) + 1, kNowhere);
  std::vector<RecNo> ids;
  for (bool prefix : {false, true}) {
    if (prefix && term.exclude) break;
    const int start = prefix ? 1 : 0;
    Status s = search.vid.WordIds(search.title, term.words, prefix, &ids);
    if (s.ok()) AddIds(ids, static_cast<int>(WordPlace::kTitleWord) + start, out);
    if (s.ok()) s = StarIds(search, term, prefix, &ids);
    if (s.ok()) AddIds(ids, static_cast<int>(WordPlace::kStarWord) + start, out);
    if (s.ok()) s = search.vid.WordIds(search.description, term.words, prefix, &ids);
    if (s.ok()) AddIds(ids, static_cast<int>(WordPlace::kDescriptionWord) + start, out);
    if (!s.ok()) return s;
  }
  return {};
}

// Folds a further term into `found`: a term to find leaves each record at the worse of
// its two places (nowhere where either is); one left out takes out the records it has.
void Combine(const Places& term, bool exclude, Places* found) {
  for (std::size_t id = 0; id < found->size(); ++id) {
    const uint8_t at = id < term.size() ? term[id] : kNowhere;
    uint8_t& place = (*found)[id];
    if (exclude) {
      if (at != kNowhere) place = kNowhere;
    } else {
      place = at == kNowhere || place == kNowhere ? kNowhere : std::max(place, at);
    }
  }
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

bool TitleOrder(const FoundVideo& a, const FoundVideo& b) {
  const int c = Cp437UpperText(a.video.TITLE.View()).compare(Cp437UpperText(b.video.TITLE.View()));
  return c != 0 ? c < 0 : a.recno < b.recno;
}

// Adds up to `want` videos of `bucket` (ascending numbers), in title order.
Status TakeInTitleOrder(Search& search, const std::vector<RecNo>& bucket, int place,
                        std::size_t want, std::vector<FoundVideo>* out) {
  std::vector<FoundVideo> got;
  auto take = [&] {
    got.push_back({search.vid.Pointer(), search.vid.Buffer(), static_cast<WordPlace>(place), {}});
  };
  if (bucket.size() > kWalkAbove && want * kWalkRatio < bucket.size()) {
    ReadRun run(search.vid);
    Status s = search.vid.Set(VideoRecord::TITLE_KEY);
    while (s.ok() && got.size() < want && !search.vid.Eof()) {
      s = search.vid.Next();
      if (s.ok() && std::binary_search(bucket.begin(), bucket.end(), search.vid.Pointer())) take();
    }
    if (!s.ok()) return s;
  } else {
    for (RecNo recno : bucket) {
      Status s = search.vid.Get(recno);
      if (s.code == kRecordNotFound) continue;  // deleted meanwhile by another station
      if (!s.ok()) return s;
      take();
    }
    std::sort(got.begin(), got.end(), TitleOrder);
    if (got.size() > want) got.resize(want);
  }
  out->insert(out->end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
  return {};
}

}  // namespace

Status FindVideos(File<VideoRecord>& videos, File<ActorsRecord>& actors, std::string_view typed,
                  std::size_t limit, std::vector<FoundVideo>* out) {
  out->clear();
  const std::vector<WordTerm> terms = ParseWords(typed);
  auto first =
      std::find_if(terms.begin(), terms.end(), [](const WordTerm& t) { return !t.exclude; });
  if (first == terms.end()) return {};
  Search search = MakeSearch(videos, actors);
  Places found, places;
  Status s = TermPlaces(search, *first, &found);
  for (const WordTerm& term : terms) {
    if (!s.ok()) break;
    if (&term == &*first) continue;
    s = TermPlaces(search, term, &places);
    if (s.ok()) Combine(places, term.exclude, &found);
  }
  if (!s.ok()) return s;
  const std::size_t want = limit == 0 ? found.size() : limit;
  for (int place = 0; place <= static_cast<int>(WordPlace::kDescriptionStart); ++place) {
    if (out->size() >= want) break;
    std::vector<RecNo> bucket;
    for (std::size_t id = 0; id < found.size(); ++id) {
      if (found[id] == place) bucket.push_back(static_cast<RecNo>(id));
    }
    if (bucket.empty()) continue;
    s = TakeInTitleOrder(search, bucket, place, want - out->size(), out);
    if (!s.ok()) return s;
  }
  for (FoundVideo& f : *out) f.word = MatchedWord(search, *first, f.video);
  return {};
}

}  // namespace data

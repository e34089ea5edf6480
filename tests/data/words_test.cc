#include "data/words.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/collation.h"
#include "data/cp437.h"
#include "data/schema.h"
#include "data/word_search.h"
#include "keyed_file_fixture.h"

namespace data::testing {
namespace {

TEST(Words, FoldIsBlindToCaseAndAccentsAsTheKeysAre) {
  struct Case {
    std::string cp437, words;
  };
  for (const Case& c : {
           Case{"The Night of the Escape", "the night of the escape"},
           Case{"Am\x82lie", "amelie"},                    // é
           Case{"M\x9Aller, M\x81ller", "muller muller"},  // Ü, ü
           Case{"\x8E\x84\x83\x85\xA0", "aaaaa"},          // Ä ä â à á
           Case{"Stra\xE1"
                "e \x92on",
                "strasse aeon"},  // ß, Æ
           Case{"Se\xA4or \x87"
                "a",
                "senor ca"},  // ñ, ç
           Case{"don't-stop!  1985 ", "don t stop 1985"},
           Case{"\xC9\xCD\xBB  ", ""},            // box drawing parts words
           Case{"\xE4\xE5", "\xCF\x83\xCF\x83"},  // Σ σ: both small sigma
       }) {
    EXPECT_EQ(FoldWords(c.cp437), c.words) << c.cp437;
  }
  // Every pair of texts the keys take as equal has the same words.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string upper(1, static_cast<char>(Cp437Upper(static_cast<uint8_t>(b))));
    EXPECT_EQ(FoldWords(one), FoldWords(upper)) << b;
  }
}

TEST(Words, SplitKeepsWhereEachWordStands) {
  const std::vector<TextWord> words = SplitWords(
      "  Stra\xE1"
      "e, ok");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].begin, 2u);
  EXPECT_EQ(words[0].length, 6u);
  EXPECT_EQ(words[0].folded, "strasse");
  EXPECT_EQ(words[1].begin, 10u);
  EXPECT_EQ(words[1].folded, "ok");
}

TEST(Words, QueryLanguage) {
  struct Case {
    std::string typed;
    std::vector<std::pair<std::vector<std::string>, bool>> terms;  // words, left out
  };
  for (const Case& c : {
           Case{"night escape", {{{"night"}, false}, {{"escape"}, false}}},
           Case{"  NIGHT  ", {{{"night"}, false}}},
           Case{"\"the night\" -news", {{{"the", "night"}, false}, {{"news"}, true}}},
           Case{"-\"last ten\"", {{{"last", "ten"}, true}}},
           Case{"\"open phrase", {{{"open", "phrase"}, false}}},
           Case{"don't", {{{"don", "t"}, false}}},
           Case{"- !! \"\" ki", {{{"ki"}, false}}},
           Case{"a\"b c\"d", {{{"a"}, false}, {{"b", "c"}, false}, {{"d"}, false}}},
           Case{"M\x9Aller", {{{"muller"}, false}}},
           Case{"", {}},
       }) {
    const std::vector<WordTerm> terms = ParseWords(c.typed);
    ASSERT_EQ(terms.size(), c.terms.size()) << c.typed;
    for (std::size_t i = 0; i < terms.size(); ++i) {
      EXPECT_EQ(terms[i].words, c.terms[i].first) << c.typed;
      EXPECT_EQ(terms[i].exclude, c.terms[i].second) << c.typed;
    }
  }
}

// The words of videos and actors on one collection; WordSearchTest runs on every store.
class WordSearchBase : public CollectionTest {
 protected:
  void SetUp() override {
    CollectionTest::SetUp();
    if (IsSkipped()) return;
    Open(files_->VID);
    Open(files_->ACT);
  }
  RecNo AddVideo(const std::string& title, const std::string& description = {}, int16_t star = 0) {
    auto& vid = files_->VID;
    vid.Clear();
    vid.TITLE = title;
    vid.DESCRIPTION = description;
    vid.STAR2 = star;
    EXPECT_EQ(vid.Add().code, 0);
    return vid.Pointer();
  }
  void AddActor(int16_t number, const std::string& first, const std::string& last) {
    auto& act = files_->ACT;
    act.Clear();
    act.ACTORSNUM = number;
    act.FIRSTN = first;
    act.LASTN = last;
    ASSERT_EQ(act.Add().code, 0);
  }
  // The titles found, best first, each with the word that matched after a colon. The
  // same whether the indexes' lists are read, the title key is walked for every rank, or
  // some lists count as long (candidates from one term, the walk for others).
  std::vector<std::string> Find(const std::string& typed, std::size_t limit = 0) {
    std::vector<std::string> first;
    for (std::size_t long_list : {kLongWordList, std::size_t{1}, std::size_t{3}}) {
      std::vector<FoundVideo> found;
      const Status s = FindVideos(files_->VID, files_->ACT, typed, limit, &found, long_list);
      EXPECT_EQ(s.code, 0) << s.text;
      std::vector<std::string> titles;
      titles.reserve(found.size());
      for (const FoundVideo& f : found) {
        titles.push_back(std::string(f.video.TITLE.Trimmed()) + ":" + f.word);
      }
      if (long_list == kLongWordList) first = titles;
      EXPECT_EQ(titles, first) << "lists of " << long_list << " long, for: " << typed;
    }
    return first;
  }
  using Titles = std::vector<std::string>;

  // SQL run from outside on a closed file, and what it leaves the open (Share) and then,
  // when it opened, the check to say.
  struct Damage {
    const char* what;
    std::string sql;
    int open, check;
  };
  // The damage is found; a file the check found wrong asks for the key rebuild at its
  // next open, and the rebuild mends the index, telling its progress. REQUIRES: a video
  // "kept words" described "and more".
  void ExpectFoundAndMended(const Damage& d, const std::function<void(const std::string&)>& run) {
    SCOPED_TRACE(d.what);
    auto& vid = files_->VID;
    vid.Close();
    run(d.sql);
    ASSERT_EQ(vid.Share().code, d.open);
    if (d.open == 0) {
      EXPECT_EQ(vid.CheckIntegrity().code, d.check);
    }
    vid.Close();
    EXPECT_EQ(vid.Share().code, kRebuildKeys);
    ASSERT_EQ(vid.OpenExclusive().code, 0);
    int last = -1;
    ASSERT_EQ(vid.Build([&](int percent) { last = percent; }).code, 0);
    EXPECT_EQ(last, 100);
    EXPECT_EQ(vid.CheckIntegrity().code, 0);
    EXPECT_EQ(Find("more"), (Titles{"kept words:more"}));
    vid.Close();
    ASSERT_EQ(vid.Share().code, 0);
  }
};

class WordSearchTest : public WordSearchBase, public ::testing::WithParamInterface<Store> {
 protected:
  Store store() const override { return GetParam(); }
};
TAPEDEX_ON_EVERY_STORE(WordSearchTest);

using WordFilesTest = WordSearchBase;

TEST_P(WordSearchTest, FindsEveryWordRankedByWhereItStands) {
  AddActor(7, "Escape", "Artist");
  AddVideo("Zebra Crossing", "recorded over the escape of a cartoon");
  AddVideo("The Night of the Escape at Dawn");
  AddVideo("Escapes", "night");
  AddVideo("Night of the Escape, The");
  AddVideo("Another Night", "", 7);
  AddVideo("Am\x82lie", "M\x9Aller is in it");
  AddVideo("Nothing here", "escapees");

  EXPECT_EQ(Find("escape"),
            (Titles{"Night of the Escape, The:Escape", "The Night of the Escape at Dawn:Escape",
                    "Escapes:Escapes", "Another Night:Escape", "Zebra Crossing:escape",
                    "Nothing here:escapees"}));
  EXPECT_EQ(Find("escape", 2),
            (Titles{"Night of the Escape, The:Escape", "The Night of the Escape at Dawn:Escape"}));
  // Every word, in any order; the worst placed one ranks the video.
  EXPECT_EQ(Find("escape night"),
            (Titles{"Night of the Escape, The:Escape", "The Night of the Escape at Dawn:Escape",
                    "Another Night:Escape", "Escapes:Escapes"}));
  EXPECT_EQ(Find("\"the night\""), (Titles{"The Night of the Escape at Dawn:The"}));
  EXPECT_EQ(Find("\"escape the\""), (Titles{"Night of the Escape, The:Escape"}));
  EXPECT_EQ(Find("night -dawn -another"),
            (Titles{"Night of the Escape, The:Night", "Escapes:night"}));
  EXPECT_EQ(Find("AMELIE"), (Titles{"Am\x82lie:Am\x82lie"}));
  EXPECT_EQ(Find("muller"), (Titles{"Am\x82lie:M\x9Aller"}));
  EXPECT_EQ(Find("artist"), (Titles{"Another Night:Artist"}));
  // One letter is the start of a word too; a start ranks after whole words.
  EXPECT_EQ(Find("e"), (Titles{"Escapes:Escapes", "Night of the Escape, The:Escape",
                               "The Night of the Escape at Dawn:Escape", "Another Night:Escape",
                               "Nothing here:escapees", "Zebra Crossing:escape"}));
  EXPECT_EQ(Find("-escape"), Titles{});
  EXPECT_EQ(Find("\"\" - "), Titles{});
  EXPECT_EQ(Find("zzz"), Titles{});
}

TEST_P(WordSearchTest, QuerySyntaxInTheWordsIsOnlyText) {
  AddVideo("NEAR OR NOT AND");
  AddVideo("plain");
  for (const auto& [typed, word] :
       std::vector<std::pair<const char*, const char*>>{{"near", "NEAR"},
                                                        {"or", "OR"},
                                                        {"NOT", "NOT"},
                                                        {"and", "AND"},
                                                        {"\"near or\"", "NEAR"},
                                                        {"n*", "NEAR"},
                                                        {"near(", "NEAR"},
                                                        {"^near", "NEAR"},
                                                        {"near'", "NEAR"}}) {
    EXPECT_EQ(Find(typed), (Titles{std::string("NEAR OR NOT AND:") + word})) << typed;
  }
  for (const char* typed : {"*", "\"", "'", "(", ")", ":", "NEAR(plain)", "{TITLE}:near"}) {
    EXPECT_EQ(Find(typed), Titles{}) << typed;
  }
}

TEST_P(WordSearchTest, IndexFollowsEveryWriteOfVideosAndActors) {
  AddActor(3, "Marilyn", "Monroe");
  const RecNo a = AddVideo("First", "", 3);
  const RecNo b = AddVideo("Second", "kid stuff");
  EXPECT_EQ(Find("monroe"), (Titles{"First:Monroe"}));
  auto& vid = files_->VID;
  ASSERT_EQ(vid.Get(b).code, 0);
  vid.DESCRIPTION = "grown-up stuff";
  ASSERT_EQ(vid.Put().code, 0);
  EXPECT_EQ(Find("kid"), Titles{});
  EXPECT_EQ(Find("grown"), (Titles{"Second:grown"}));
  ASSERT_EQ(vid.Get(a).code, 0);
  vid.TITLE = "FIRST";  // equal to the key: the words stay as they were
  ASSERT_EQ(vid.Put().code, 0);
  EXPECT_EQ(Find("first"), (Titles{"FIRST:FIRST"}));
  ASSERT_EQ(vid.Get(b).code, 0);
  ASSERT_EQ(vid.Delete().code, 0);
  EXPECT_EQ(Find("stuff"), Titles{});

  auto& act = files_->ACT;
  act.ACTORSNUM = 3;
  ASSERT_EQ(act.Get(act.ACTORNUM_KEY).code, 0);
  act.LASTN = "Baker";
  ASSERT_EQ(act.Put().code, 0);
  EXPECT_EQ(Find("monroe"), Titles{});
  EXPECT_EQ(Find("baker"), (Titles{"FIRST:Baker"}));
  ASSERT_EQ(act.Delete().code, 0);
  EXPECT_EQ(Find("baker"), Titles{});

  ASSERT_EQ(vid.Empty().code, 0);
  EXPECT_EQ(Find("first"), Titles{});
  AddVideo("After the empty");
  EXPECT_EQ(Find("empty"), (Titles{"After the empty:empty"}));
  EXPECT_EQ(vid.CheckIntegrity().code, 0);
}

TEST_P(WordSearchTest, BulkLoadsMakeTheIndexAtTheirEnd) {
  auto& vid = files_->VID;
  vid.Close();
  ASSERT_EQ(vid.OpenExclusive().code, 0);
  for (bool defer : {false, true}) {
    ASSERT_EQ(vid.BeginBatch(defer).code, 0);
    AddVideo(defer ? "deferred words" : "batched words");
    ASSERT_EQ(vid.EndBatch().code, 0);
  }
  EXPECT_EQ(Find("words"), (Titles{"batched words:words", "deferred words:words"}));
  EXPECT_EQ(vid.CheckIntegrity().code, 0);
}

TEST_P(WordSearchTest, LargeBucketsAreTakenInTitleOrderAsWell) {
  auto& vid = files_->VID;
  vid.Close();
  ASSERT_EQ(vid.OpenExclusive().code, 0);
  ASSERT_EQ(vid.BeginBatch().code, 0);
  for (int i = 0; i < 4200; ++i) AddVideo("common " + std::to_string(99999 - i));
  ASSERT_EQ(vid.EndBatch().code, 0);
  EXPECT_EQ(Find("common", 3),
            (Titles{"common 95800:common", "common 95801:common", "common 95802:common"}));
  const Titles all = Find("common");
  EXPECT_EQ(all.size(), 4200u);
  EXPECT_EQ(all.front(), "common 95800:common");
}

// Runs SQL on a data file from outside the program, as the stock sqlite3 tool would.
void Sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST_F(WordFilesTest, MissingOrDamagedIndexIsFoundAndMadeAgain) {
  AddVideo("kept words", "and more");
  AddVideo("other");
  const std::filesystem::path path = dir_ / "VIDEO.DAT";
  for (const Damage& d : {
           Damage{"index dropped", "DROP TABLE tapedex_words", kRebuildKeys, 0},
           Damage{"trigger dropped", "DROP TRIGGER tapedex_words_change", kRebuildKeys, 0},
           Damage{"made by another fold",
                  "UPDATE tapedex_meta SET value = '0' WHERE name = 'words'", kRebuildKeys, 0},
           Damage{"entries lost", "DELETE FROM tapedex_words_data WHERE id > 10", 0, kDamaged},
       }) {
    ExpectFoundAndMended(d, [&](const std::string& sql) { Sql(path, sql); });
  }
}

class WordServerTest : public WordSearchBase {
 protected:
  Store store() const override { return Store::kServerSocket; }
  // Runs SQL on the test's schema from outside the program: the first value of each
  // row, or nothing with a failure noted.
  std::vector<std::string> ServerSql(const std::string& sql,
                                     const std::vector<std::string>& params = {}) {
    PGconn* conn = PQconnectdb(conninfo_.c_str());
    std::vector<std::string> rows;
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << PQerrorMessage(conn);
    rows.reserve(static_cast<std::size_t>(PQntuples(r)));
    for (int i = 0; i < PQntuples(r); ++i) rows.emplace_back(PQgetvalue(r, i, 0));
    PQclear(r);
    PQfinish(conn);
    return rows;
  }
};

// The server cuts stored text into the words FoldWords gives: every byte of the code page
// alone and between letters, and random texts of every byte.
TEST_F(WordServerTest, FoldIsTheSameAsOnFiles) {
  std::vector<std::string> texts;
  for (int b = 0; b < 256; ++b) {
    texts.emplace_back(1, static_cast<char>(b));
    texts.push_back("ab" + texts.back() + "9z");
  }
  std::mt19937 random(22);
  for (int i = 0; i < 300; ++i) {
    std::string text(1 + random() % 40, ' ');
    for (char& c : text) c = static_cast<char>(random() % 256);
    texts.push_back(text);
  }
  // One statement for them all: each text's words, in the order of the texts.
  std::vector<std::string> stored(texts.size());
  std::string sql =
      "SELECT array_to_string(tsvector_to_array(tapedex_words(t)), ' ') FROM (VALUES ";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ToStoredText(texts[i], &stored[i]);
    sql += (i ? ", ($" : "($") + std::to_string(i + 1) + "::text, " + std::to_string(i) + ")";
  }
  const std::vector<std::string> got = ServerSql(sql + ") AS x(t, n) ORDER BY n", stored);
  ASSERT_EQ(got.size(), texts.size());
  auto sorted_words = [](const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(sorted_words(got[i]), sorted_words(FoldWords(texts[i]))) << Cp437ToUtf8(texts[i]);
  }
}

// A word index dropped, a words function replaced from outside or an index of an older
// version asks for the key rebuild (found at open, or by the check), which mends it.
TEST_F(WordServerTest, MissingOrAlteredIndexIsFoundAndMadeAgain) {
  AddVideo("kept words", "and more");
  for (const Damage& d : {
           Damage{"index dropped", "DROP INDEX \"VIDEO:words:DESCRIPTION\"", kRebuildKeys, 0},
           Damage{"made by an older version",
                  "UPDATE tapedex_meta SET value = '1.1' WHERE file = 'VIDEO' AND name = 'keys'",
                  kRebuildKeys, 0},
           Damage{"words function replaced",
                  "CREATE OR REPLACE FUNCTION tapedex_words(text) RETURNS tsvector LANGUAGE sql "
                  "IMMUTABLE AS $$ SELECT to_tsvector('simple', upper($1)) $$",
                  0, kDamaged},
       }) {
    ExpectFoundAndMended(d, [&](const std::string& sql) { ServerSql(sql); });
  }
}

}  // namespace
}  // namespace data::testing

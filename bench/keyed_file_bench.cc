// The keyed-file layer on VIDEO against bare SQLite doing the same work on the same file,
// at 10,000, 100,000 and 1,000,000 videos. Each layer case has a "Bare" twin, so the
// layer's overhead reads as the ratio of the two.
//
// Collections are made once by tapedex-gen (next to this program's build, or named by
// TAPEDEX_GEN) into $TAPEDEX_BENCH_DIR/N (default /tmp/tapedex-bench/N) and reused (files
// made by an older version are rebuilt first); the cases that write leave the collection
// as they found it. See bench/README.md.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/cached_collection.h"
#include "data/collation.h"
#include "data/collection.h"
#include "data/keyed_file.h"
#include "data/records.h"
#include "data/schema.h"

namespace {

namespace fs = std::filesystem;
using data::VideoRecord;

constexpr int kPage = 20;
constexpr int kSamples = 4096;

int CollationCallback(void*, int a_len, const void* a, int b_len, const void* b) {
  return data::CompareStoredText(a, a_len, b, b_len);
}

// Plain SQLite on VIDEO.DAT, with the same collation and durability as the layer.
class Bare {
 public:
  explicit Bare(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "cannot open %s\n", file.c_str());
      std::exit(1);
    }
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_create_collation_v2(db_, data::kCollationName, SQLITE_UTF8, nullptr, CollationCallback,
                                nullptr);
    Exec("PRAGMA synchronous=FULL");
    const data::FileDef& def = data::VideoDef();
    std::string names, params, sets;
    for (size_t i = 0; i < def.fields.size(); ++i) {
      const std::string n = "\"" + def.fields[i].name + "\"";
      const std::string p = "?" + std::to_string(i + 1);
      columns_ += (i ? ", " : "") + n;
      names += (i ? ", " : "") + n;
      params += (i ? ", " : "") + p;
      sets.append(i ? ", " : "").append(n).append(" = ").append(p);
    }
    const std::string select = "SELECT \"RECNO\", " + columns_ + " FROM \"VIDEO\" ";
    page_forward_ =
        Prepare(select + "WHERE \"TITLE\" >= ?1 ORDER BY \"TITLE\", \"RECNO\" LIMIT 20");
    page_backward_ =
        Prepare(select + "WHERE \"TITLE\" <= ?1 ORDER BY \"TITLE\" DESC, \"RECNO\" DESC LIMIT 20");
    by_title_ = Prepare(select + "ORDER BY \"TITLE\", \"RECNO\"");
    by_recno_ = Prepare(select + "WHERE \"RECNO\" = ?1");
    insert_ = Prepare("INSERT INTO \"VIDEO\"(" + names + ") VALUES(" + params + ")");
    update_ = Prepare("UPDATE \"VIDEO\" SET " + sets + " WHERE \"RECNO\" = ?" +
                      std::to_string(def.fields.size() + 1));
    delete_ = Prepare("DELETE FROM \"VIDEO\" WHERE \"RECNO\" = ?1");
    begin_ = Prepare("BEGIN IMMEDIATE");
    commit_ = Prepare("COMMIT");
  }
  ~Bare() {
    for (sqlite3_stmt* st : {page_forward_, page_backward_, by_title_, by_recno_, insert_, update_,
                             delete_, begin_, commit_}) {
      sqlite3_finalize(st);
    }
    sqlite3_close(db_);
  }

  // Reads every column of every row, as a caller would into its record.
  int ReadRows(sqlite3_stmt* st, int limit) {
    int rows = 0;
    while (rows < limit && sqlite3_step(st) == SQLITE_ROW) {
      ReadRow(st);
      ++rows;
    }
    return rows;
  }
  void ReadRow(sqlite3_stmt* st) {
    const int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
        const unsigned char* text = sqlite3_column_text(st, c);
        std::memcpy(row_, text, std::min<size_t>(sqlite3_column_bytes(st, c), sizeof row_));
      } else {
        benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
      }
    }
  }

  int Page(bool forward, const std::string& stored_title) {
    sqlite3_stmt* st = forward ? page_forward_ : page_backward_;
    sqlite3_bind_text(st, 1, stored_title.data(), static_cast<int>(stored_title.size()),
                      SQLITE_STATIC);
    const int rows = ReadRows(st, kPage);
    sqlite3_reset(st);
    return rows;
  }
  // One step of a cursor kept open over the title order: the least SQLite can do.
  void Next() {
    if (sqlite3_step(by_title_) != SQLITE_ROW) {
      sqlite3_reset(by_title_);
      sqlite3_step(by_title_);
    }
    ReadRow(by_title_);
  }
  void ResetCursor() { sqlite3_reset(by_title_); }
  void Get(int64_t recno) {
    sqlite3_bind_int64(by_recno_, 1, recno);
    ReadRows(by_recno_, 1);
    sqlite3_reset(by_recno_);
  }
  int64_t Add(const VideoRecord& rec) {
    Step(begin_);
    Bind(insert_, rec);
    Step(insert_);
    const int64_t id = sqlite3_last_insert_rowid(db_);
    Step(commit_);
    return id;
  }
  void Put(int64_t recno, const VideoRecord& rec) {
    Step(begin_);
    Bind(update_, rec);
    sqlite3_bind_int64(update_, static_cast<int>(data::VideoDef().fields.size()) + 1, recno);
    Step(update_);
    Step(commit_);
  }
  void Delete(int64_t recno) {
    Step(begin_);
    sqlite3_bind_int64(delete_, 1, recno);
    Step(delete_);
    Step(commit_);
  }
  void Reindex() { Exec("REINDEX \"VIDEO\""); }

 private:
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
        SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db_));
      std::exit(1);
    }
    return st;
  }
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  void Step(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
    sqlite3_reset(st);
  }
  // Binds every field of the record, strings in their stored form.
  void Bind(sqlite3_stmt* st, const VideoRecord& rec) {
    const auto* base = reinterpret_cast<const char*>(&rec);
    const data::FileDef& def = data::VideoDef();
    for (size_t i = 0; i < def.fields.size(); ++i) {
      const data::FieldDef& f = def.fields[i];
      const char* p = base + f.offset;
      const int col = static_cast<int>(i) + 1;
      switch (f.type) {
        case data::FieldType::kString: {
          std::string& text = scratch_[i];
          text.clear();
          data::ToStoredText(std::string_view(p, f.width), &text);
          sqlite3_bind_text(st, col, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
          break;
        }
        case data::FieldType::kByte:
          sqlite3_bind_int(st, col, *reinterpret_cast<const uint8_t*>(p));
          break;
        case data::FieldType::kShort:
          sqlite3_bind_int(st, col, *reinterpret_cast<const int16_t*>(p));
          break;
        case data::FieldType::kLong:
          sqlite3_bind_int(st, col, *reinterpret_cast<const int32_t*>(p));
          break;
      }
    }
  }

  sqlite3* db_ = nullptr;
  std::string columns_;
  sqlite3_stmt* page_forward_ = nullptr;
  sqlite3_stmt* page_backward_ = nullptr;
  sqlite3_stmt* by_title_ = nullptr;
  sqlite3_stmt* by_recno_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  std::map<size_t, std::string> scratch_;
  char row_[512];
};

// One generated collection with VIDEO open through the layer and through bare SQLite,
// and a sample of titles and record numbers to position at.
struct Setup {
  explicit Setup(int64_t videos)
      : dir(bench::EnsureCollection(videos)), collection(dir), vid(collection, data::VideoDef()) {
    Check(vid.Share(), "share");
    records = vid.Records();
    bare = std::make_unique<Bare>(collection.PathOf(data::VideoDef()));
    uint64_t x = 12345;
    for (int i = 0; i < kSamples; ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      const auto recno = static_cast<data::RecNo>(1 + (x >> 33) % static_cast<uint64_t>(records));
      if (!vid.Get(recno).ok()) continue;
      recnos.push_back(recno);
      titles.push_back(vid.TITLE);
      std::string stored;
      data::ToStoredText(vid.TITLE.View(), &stored);
      stored_titles.push_back(stored);
    }
    sample = vid.Buffer();
  }

  static void Check(const data::Status& s, const char* what) {
    if (!s.ok()) {
      std::fprintf(stderr, "%s: %d %s\n", what, s.code, s.text.c_str());
      std::exit(1);
    }
  }

  fs::path dir;
  data::Collection collection;
  data::File<VideoRecord> vid;
  int64_t records = 0;
  std::unique_ptr<Bare> bare;
  std::vector<data::RecNo> recnos;
  std::vector<data::Str<68>> titles;
  std::vector<std::string> stored_titles;
  VideoRecord sample;
};

Setup& For(int64_t videos) {
  static std::map<int64_t, std::unique_ptr<Setup>> setups;
  auto& s = setups[videos];
  if (!s) s = std::make_unique<Setup>(videos);
  return *s;
}

void Page(benchmark::State& state, bool forward) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    s.vid.TITLE = s.titles[i++ % s.titles.size()];
    Setup::Check(s.vid.SetAt(VideoRecord::TITLE_KEY), "setat");
    for (int r = 0; r < kPage; ++r) {
      if (!(forward ? s.vid.Next() : s.vid.Previous()).ok()) break;
    }
  }
}
void BM_PageForward(benchmark::State& state) { Page(state, true); }
void BM_PageBackward(benchmark::State& state) { Page(state, false); }

void BarePage(benchmark::State& state, bool forward) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.bare->Page(forward, s.stored_titles[i++ % s.titles.size()]));
  }
}
void BM_PageForwardBare(benchmark::State& state) { BarePage(state, true); }
void BM_PageBackwardBare(benchmark::State& state) { BarePage(state, false); }

void BM_Next(benchmark::State& state) {
  Setup& s = For(state.range(0));
  Setup::Check(s.vid.Set(VideoRecord::TITLE_KEY), "set");
  for (auto _ : state) {
    if (!s.vid.Next().ok()) {
      Setup::Check(s.vid.Set(VideoRecord::TITLE_KEY), "set");
      Setup::Check(s.vid.Next(), "next");
    }
  }
}
void BM_NextBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  for (auto _ : state) s.bare->Next();
  s.bare->ResetCursor();
}

void BM_GetByRecno(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  for (auto _ : state) Setup::Check(s.vid.Get(s.recnos[i++ % s.recnos.size()]), "get");
}
void BM_GetByRecnoBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  for (auto _ : state) s.bare->Get(s.recnos[i++ % s.recnos.size()]);
}

// Adds are undone after the timing, so the cached collection stays as generated.
void BM_Add(benchmark::State& state) {
  Setup& s = For(state.range(0));
  std::vector<data::RecNo> added;
  for (auto _ : state) {
    s.vid.Buffer() = s.sample;
    Setup::Check(s.vid.Add(), "add");
    added.push_back(s.vid.Pointer());
  }
  for (data::RecNo r : added) {
    if (s.vid.Get(r).ok()) Setup::Check(s.vid.Delete(), "delete");
  }
}
void BM_AddBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  std::vector<int64_t> added;
  for (auto _ : state) added.push_back(s.bare->Add(s.sample));
  for (int64_t r : added) s.bare->Delete(r);
}

// Rewrites a record with its own values: every key is still brought up to date.
void BM_Put(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Setup::Check(s.vid.Get(s.recnos[i++ % s.recnos.size()]), "get");
    state.ResumeTiming();
    Setup::Check(s.vid.Put(), "put");
  }
}
void BM_PutBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    const data::RecNo r = s.recnos[i++ % s.recnos.size()];
    state.PauseTiming();
    Setup::Check(s.vid.Get(r), "get");
    state.ResumeTiming();
    s.bare->Put(r, s.vid.Buffer());
  }
}

void BM_Delete(benchmark::State& state) {
  Setup& s = For(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    s.vid.Buffer() = s.sample;
    Setup::Check(s.vid.Add(), "add");
    state.ResumeTiming();
    Setup::Check(s.vid.Delete(), "delete");
  }
}
void BM_DeleteBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const int64_t r = s.bare->Add(s.sample);
    state.ResumeTiming();
    s.bare->Delete(r);
  }
}

// Rebuilding the keys needs the file alone: the shared handle is closed meanwhile.
void BM_Build(benchmark::State& state) {
  Setup& s = For(state.range(0));
  s.vid.Close();
  data::File<VideoRecord> own(s.collection, data::VideoDef());
  Setup::Check(own.OpenExclusive(), "open exclusive");
  for (auto _ : state) Setup::Check(own.Build(), "build");
  own.Close();
  Setup::Check(s.vid.Share(), "share");
}
void BM_BuildBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  for (auto _ : state) s.bare->Reindex();
}

void BM_Open(benchmark::State& state) {
  Setup& s = For(state.range(0));
  data::File<VideoRecord> other(s.collection, data::VideoDef());
  for (auto _ : state) {
    Setup::Check(other.Share(), "share");
    other.Close();
  }
}
void BM_OpenBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  const std::string path = s.collection.PathOf(data::VideoDef()).string();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PageForward)->Apply(Sizes);
BENCHMARK(BM_PageForwardBare)->Apply(Sizes);
BENCHMARK(BM_PageBackward)->Apply(Sizes);
BENCHMARK(BM_PageBackwardBare)->Apply(Sizes);
BENCHMARK(BM_Next)->Apply(Sizes);
BENCHMARK(BM_NextBare)->Apply(Sizes);
BENCHMARK(BM_GetByRecno)->Apply(Sizes);
BENCHMARK(BM_GetByRecnoBare)->Apply(Sizes);
BENCHMARK(BM_Add)->Apply(Sizes);
BENCHMARK(BM_AddBare)->Apply(Sizes);
BENCHMARK(BM_Put)->Apply(Sizes);
BENCHMARK(BM_PutBare)->Apply(Sizes);
BENCHMARK(BM_Delete)->Apply(Sizes);
BENCHMARK(BM_DeleteBare)->Apply(Sizes);
BENCHMARK(BM_Open)->Apply(Sizes);
BENCHMARK(BM_OpenBare)->Apply(Sizes);
BENCHMARK(BM_Build)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBare)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

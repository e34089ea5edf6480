// The keyed-file layer on a PostgreSQL server, over TCP on the loopback, against bare
// libpq doing the same work on the same table: the twin of keyed_file_bench. Every case
// also counts the round trips to the server per iteration (counter "trips"), which on
// a real network are the cost.
//
// The server is TAPEDEX_BENCH_DATABASE (a libpq connection string; its schema bench_N
// is filled once and reused), else a private cluster started for the run and stopped at
// its end (its collections are copied in anew each run). The collections come from
// keyed_file_bench's cache of generated files, copied with CopyCollection. See
// bench/README.md.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/cached_collection.h"
#include "data/collation.h"
#include "data/collection.h"
#include "data/copy.h"
#include "data/files.h"
#include "data/keyed_file.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/server_station.h"
#include "tests/data/test_server.h"

namespace {

using data::VideoRecord;
constexpr int kSamples = 1024;

std::string& Server() {
  static std::string conninfo;
  return conninfo;
}

void Check(const data::Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %d %s\n", what, s.code, s.text.c_str());
    std::exit(1);
  }
}

std::string SchemaConninfo(int64_t videos) {
  return Server() + " options='-csearch_path=bench_" + std::to_string(videos) + "'";
}

// Plain libpq on the same table: the same statements the layer's engine sends, prepared
// once, without the layer around them.
class Bare {
 public:
  explicit Bare(const std::string& conninfo, const std::string& schema) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::fprintf(stderr, "bare: %s", PQerrorMessage(conn_));
      std::exit(1);
    }
    const data::FileDef& def = data::VideoDef();
    std::string cols = "\"RECNO\"", names, params, sets;
    for (size_t i = 0; i < def.fields.size(); ++i) {
      const std::string n = "\"" + def.fields[i].name + "\"";
      const std::string p = "$" + std::to_string(i + 1);
      cols += ", " + n;
      names += (i ? ", " : "") + n;
      params += (i ? ", " : "") + p;
      sets.append(i ? ", " : "").append(n).append(" = ").append(p);
    }
    const std::string table = schema + ".\"VIDEO\"";
    const std::string fold = "(" + schema + ".tapedex_fold(\"TITLE\") COLLATE \"C\")";
    Prepare("page", "SELECT " + cols + " FROM " + table + " WHERE (" + fold + ", \"RECNO\") >= ((" +
                        schema + ".tapedex_fold($1::text) COLLATE \"C\"), $2::bigint) ORDER BY " +
                        fold + ", \"RECNO\" LIMIT 20");
    Prepare("get", "SELECT " + cols + " FROM " + table + " WHERE \"RECNO\" = $1::bigint");
    Prepare("add",
            "INSERT INTO " + table + "(" + names + ") VALUES(" + params + ") RETURNING \"RECNO\"");
    Prepare("put", "UPDATE " + table + " SET " + sets + " WHERE \"RECNO\" = $" +
                       std::to_string(def.fields.size() + 1) + "::bigint");
    Prepare("delete", "DELETE FROM " + table + " WHERE \"RECNO\" = $1::bigint");
  }
  ~Bare() { PQfinish(conn_); }

  int Run(const char* name, const std::vector<std::string>& params) {
    std::vector<const char*> v;
    v.reserve(params.size());
    for (const std::string& p : params) v.push_back(p.c_str());
    PGresult* r =
        PQexecPrepared(conn_, name, static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0);
    int rows = PQntuples(r);
    // Read every value, as the layer does.
    for (int i = 0; i < rows; ++i) {
      for (int c = 0; c < PQnfields(r); ++c) benchmark::DoNotOptimize(PQgetvalue(r, i, c));
    }
    if (rows == 1 && PQnfields(r) == 1) last_ = std::atoll(PQgetvalue(r, 0, 0));
    PQclear(r);
    return rows;
  }
  int64_t last() const { return last_; }

 private:
  void Prepare(const char* name, const std::string& sql) {
    PGresult* r = PQprepare(conn_, name, sql.c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "bare: %s", PQerrorMessage(conn_));
      std::exit(1);
    }
    PQclear(r);
  }
  PGconn* conn_ = nullptr;
  int64_t last_ = 0;
};

// The record's fields as the bare statements take them.
std::vector<std::string> Params(const VideoRecord& rec) {
  std::vector<std::string> out;
  const auto* base = reinterpret_cast<const char*>(&rec);
  for (const data::FieldDef& f : data::VideoDef().fields) {
    const char* p = base + f.offset;
    switch (f.type) {
      case data::FieldType::kByte:
        out.push_back(std::to_string(*reinterpret_cast<const uint8_t*>(p)));
        break;
      case data::FieldType::kShort:
        out.push_back(std::to_string(*reinterpret_cast<const int16_t*>(p)));
        break;
      case data::FieldType::kLong:
        out.push_back(std::to_string(*reinterpret_cast<const int32_t*>(p)));
        break;
      case data::FieldType::kString: {
        std::string s;
        data::ToStoredText(std::string_view(p, f.width), &s);
        out.push_back(s);
        break;
      }
    }
  }
  return out;
}

struct Setup {
  explicit Setup(int64_t videos)
      : conninfo(SchemaConninfo(videos)),
        collection(data::Collection::Server{conninfo}),
        vid(collection, data::VideoDef()) {
    if (vid.Share().code == data::kFileNotFound) {
      std::fprintf(stderr, "copying %lld videos to the server ...\n",
                   static_cast<long long>(videos));
      data::Collection files(bench::EnsureCollection(videos));
      Check(data::CopyCollection(files, collection, nullptr), "copy");
      Check(vid.Share(), "share");
    }
    records = vid.Records();
    bare = std::make_unique<Bare>(conninfo, "\"bench_" + std::to_string(videos) + "\"");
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
  int64_t Trips() const {
    return const_cast<data::Collection&>(collection).ServerSide().RoundTrips();
  }

  std::string conninfo;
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

// Round trips per iteration, as the counter "trips".
class Trips {
 public:
  Trips(benchmark::State& state, Setup& s) : state_(state), s_(s), start_(s.Trips()) {}
  ~Trips() {
    state_.counters["trips"] = benchmark::Counter(static_cast<double>(s_.Trips() - start_),
                                                  benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  Setup& s_;
  int64_t start_;
};

void BM_PageForward(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  Trips t(state, s);
  for (auto _ : state) {
    s.vid.TITLE = s.titles[i++ % s.titles.size()];
    Check(s.vid.SetAt(VideoRecord::TITLE_KEY), "setat");
    for (int n = 0; n < 20 && !s.vid.Eof(); ++n) Check(s.vid.Next(), "next");
  }
}
void BM_PageForwardBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    s.bare->Run("page", {s.stored_titles[i++ % s.stored_titles.size()], "-9223372036854775808"});
  }
}

// One step along the title order: a Down in a list.
void BM_Next(benchmark::State& state) {
  Setup& s = For(state.range(0));
  Check(s.vid.Set(VideoRecord::TITLE_KEY), "set");
  Trips t(state, s);
  for (auto _ : state) {
    if (!s.vid.Next().ok()) {
      Check(s.vid.Set(VideoRecord::TITLE_KEY), "set");
      Check(s.vid.Next(), "next");
    }
  }
}

// A PgDn in a list: from just after the last row shown, the next 20 rows.
void BM_PageDown(benchmark::State& state) {
  Setup& s = For(state.range(0));
  Check(s.vid.Set(VideoRecord::TITLE_KEY), "set");
  Check(s.vid.Next(), "next");
  Trips t(state, s);
  for (auto _ : state) {
    Check(s.vid.SetAfter(VideoRecord::TITLE_KEY, s.vid.Pointer()), "setafter");
    for (int n = 0; n < 20; ++n) {
      if (!s.vid.Next().ok()) {
        Check(s.vid.Set(VideoRecord::TITLE_KEY), "set");
        Check(s.vid.Next(), "next");
      }
    }
  }
}

void BM_GetByRecno(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  Trips t(state, s);
  for (auto _ : state) Check(s.vid.Get(s.recnos[i++ % s.recnos.size()]), "get");
}
void BM_GetByRecnoBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  for (auto _ : state) s.bare->Run("get", {std::to_string(s.recnos[i++ % s.recnos.size()])});
}

void BM_Add(benchmark::State& state) {
  Setup& s = For(state.range(0));
  std::vector<data::RecNo> added;
  {
    Trips t(state, s);
    for (auto _ : state) {
      s.vid.Buffer() = s.sample;
      Check(s.vid.Add(), "add");
      added.push_back(s.vid.Pointer());
    }
  }
  for (data::RecNo r : added) {
    Check(s.vid.Get(r), "get");
    Check(s.vid.Delete(), "delete");
  }
}
void BM_AddBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  std::vector<int64_t> added;
  const std::vector<std::string> params = Params(s.sample);
  for (auto _ : state) {
    s.bare->Run("add", params);
    added.push_back(s.bare->last());
  }
  for (int64_t r : added) s.bare->Run("delete", {std::to_string(r)});
}

void BM_Put(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  Trips t(state, s);
  for (auto _ : state) {
    state.PauseTiming();
    Check(s.vid.Get(s.recnos[i++ % s.recnos.size()]), "get");
    state.ResumeTiming();
    Check(s.vid.Put(), "put");
  }
}
void BM_PutBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Check(s.vid.Get(s.recnos[i++ % s.recnos.size()]), "get");
    std::vector<std::string> params = Params(s.vid.Buffer());
    params.push_back(std::to_string(s.vid.Pointer()));
    state.ResumeTiming();
    s.bare->Run("put", params);
  }
}

void BM_Delete(benchmark::State& state) {
  Setup& s = For(state.range(0));
  Trips t(state, s);
  for (auto _ : state) {
    state.PauseTiming();
    s.vid.Buffer() = s.sample;
    Check(s.vid.Add(), "add");
    state.ResumeTiming();
    Check(s.vid.Delete(), "delete");
  }
}
void BM_DeleteBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  const std::vector<std::string> params = Params(s.sample);
  for (auto _ : state) {
    state.PauseTiming();
    s.bare->Run("add", params);
    const int64_t r = s.bare->last();
    state.ResumeTiming();
    s.bare->Run("delete", {std::to_string(r)});
  }
}

// From nothing to the first page of a list: a station opens VIDEO and reads 20 rows.
void BM_OpenToFirstPage(benchmark::State& state) {
  Setup& s = For(state.range(0));
  Trips t(state, s);
  for (auto _ : state) {
    data::File<VideoRecord> other(s.collection, data::VideoDef());
    Check(other.Share(), "share");
    Check(other.Set(VideoRecord::TITLE_KEY), "set");
    for (int n = 0; n < 20 && !other.Eof(); ++n) Check(other.Next(), "next");
  }
}
void BM_OpenToFirstPageBare(benchmark::State& state) {
  Setup& s = For(state.range(0));
  for (auto _ : state) {
    Bare fresh(s.conninfo, "\"bench_" + std::to_string(state.range(0)) + "\"");
    fresh.Run("page", {"", "-9223372036854775808"});
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PageForward)->Apply(Sizes);
BENCHMARK(BM_PageForwardBare)->Apply(Sizes);
BENCHMARK(BM_Next)->Apply(Sizes);
BENCHMARK(BM_PageDown)->Apply(Sizes);
BENCHMARK(BM_GetByRecno)->Apply(Sizes);
BENCHMARK(BM_GetByRecnoBare)->Apply(Sizes);
BENCHMARK(BM_Add)->Apply(Sizes);
BENCHMARK(BM_AddBare)->Apply(Sizes);
BENCHMARK(BM_Put)->Apply(Sizes);
BENCHMARK(BM_PutBare)->Apply(Sizes);
BENCHMARK(BM_Delete)->Apply(Sizes);
BENCHMARK(BM_DeleteBare)->Apply(Sizes);
BENCHMARK(BM_OpenToFirstPage)->Apply(Sizes);
BENCHMARK(BM_OpenToFirstPageBare)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<data::testing::PrivateCluster> cluster;
  if (const char* set = std::getenv("TAPEDEX_BENCH_DATABASE"); set && *set) {
    Server() = set;
  } else {
    cluster = std::make_unique<data::testing::PrivateCluster>(/*durable=*/true);
    if (cluster->conninfo().empty()) {
      std::fprintf(stderr, "no server: %s\n", cluster->why().c_str());
      return 1;
    }
    Server() = cluster->conninfo();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The tape-and-time list on collections of 10,000, 100,000 and 1,000,000 videos: the
// program's work for each list operation and the bytes the terminal renderer writes for
// what the operation changed on screen ("bytes" counter, per operation).
//
// Collections are made once by tapedex-gen (next to this program's build, or named by
// TAPEDEX_GEN) into $TAPEDEX_BENCH_DIR/N (default /tmp/tapedex-bench/N) and reused (files
// made by an older version are rebuilt first). The list shows the videos without a tape
// letter (about a tenth of them). See bench/README.md.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "bench/cached_collection.h"
#include "browse/browse.h"
#include "browse/page_table.h"
#include "browse/video_rows.h"
#include "data/collection.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "ui/screen.h"
#include "ui/terminal.h"

namespace {

// The terminal's renderer writing into a byte count instead of the tty; keys from a
// queue, Ctrl-Esc when it is empty.
class CountingBackend : public ui::Backend {
 public:
  void Present(const ui::Grid& grid, const ui::Cursor& cursor) override {
    out_.clear();
    renderer_.Render(grid, cursor, &out_);
    bytes_ += static_cast<int64_t>(out_.size());
  }
  void Beep() override {}
  void OnEnd() override {}
  int ReadKey(int) override {
    if (keys_.empty()) return ui::kCtrlEsc;
    int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  int PeekKey() override { return keys_.empty() ? ui::kNoKey : keys_.front(); }

  void Push(int key) { keys_.push_back(key); }
  int64_t TakeBytes() {
    int64_t b = bytes_;
    bytes_ = 0;
    return b;
  }

 private:
  ui::Renderer renderer_;
  std::string out_;
  int64_t bytes_ = 0;
  std::deque<int> keys_;
};

// A station on the collection with the list's window open and its page table, as the
// tape-and-time list holds them while it waits on its list.
struct ListBench {
  explicit ListBench(int64_t videos)
      : collection(bench::EnsureCollection(videos)),
        screen(backend),
        st(collection, screen),
        window(screen, browse::VideoWindow(ui::MakeAttr(0, 7))),
        lines(browse::kVideoListRow, browse::kVideoListCol, browse::kVideoPageSize,
              browse::kVideoListWidth, ui::MakeAttr(0, 7)),
        pages(st.VID, st.VID.TAPETIME_KEY, browse::kVideoPageSize, browse::TapeTimeRows(st), lines,
              Group()) {
    st.call = app::ProgramCatalogue();
    for (data::DataFile* f : std::initializer_list<data::DataFile*>{&st.VID, &st.RAT, &st.TYP}) {
      if (const data::Status s = f->Share(); !s.ok()) {
        std::fprintf(stderr, "cannot open %s: %d %s\n", collection.Directory().c_str(), s.code,
                     s.text.c_str());
        std::exit(1);
      }
    }
    lines.Attach(&window);
    pages.FirstPage();
    screen.Refresh();
    backend.TakeBytes();
  }
  ~ListBench() { lines.Attach(nullptr); }

  browse::GroupDecl<data::VideoRecord> Group() {
    return {.bound = [](data::VideoRecord& v) { v.ALPHA = " "; },
            .forward = [](data::VideoRecord& v) { return v.ALPHA[0] <= ' '; },
            .backward = [](data::VideoRecord& v) { return v.ALPHA[0] >= ' '; }};
  }
  // What the terminal gets for the operation just done.
  int64_t Shown() {
    screen.Refresh();
    return backend.TakeBytes();
  }

  data::Collection collection;
  CountingBackend backend;
  ui::Screen screen;
  station::Station st;
  ui::Window window;
  browse::AreaLines lines;
  browse::PageTable<data::VideoRecord, browse::VideoRow> pages;
};

// The program's resident memory in KiB, apart from the data files' mapped pages (those
// are the system's file cache, shared and dropped at will): resident minus file-backed.
double PrivateResidentKib() {
  long pages = 0, resident = 0, shared = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld %ld", &pages, &resident, &shared) != 3) resident = shared = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident - shared) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         1024.0;
}

// Bytes sent to the terminal and records of VIDEO read, per operation, and the memory held.
void Report(benchmark::State& state, int64_t bytes, int64_t ops, int64_t reads = -1) {
  const double n = ops ? static_cast<double>(ops) : 1;
  state.counters["bytes"] = static_cast<double>(bytes) / n;
  if (reads >= 0) state.counters["reads"] = static_cast<double>(reads) / n;
  state.counters["rss_kib"] = PrivateResidentKib();
}

// The whole procedure: the screen opened, the first page built and shown, then left.
void BM_OpenFirstPage(benchmark::State& state) {
  ListBench b(state.range(0));
  b.lines.Attach(nullptr);
  b.pages.Empty();
  ui::Window blank(b.screen, {.row = 1, .col = 1});  // under the list: a blank screen
  b.screen.Refresh();
  b.backend.TakeBytes();
  int64_t bytes = 0, ops = 0;
  for (auto _ : state) {
    b.backend.Push(ui::kCtrlEsc);
    browse::BY_TAPE_TIME(b.st);
    state.PauseTiming();
    // The list's first frame, drawn over the blank screen, is what the user waits for.
    bytes += b.backend.TakeBytes();
    ++ops;
    b.screen.Refresh();
    b.backend.TakeBytes();
    state.ResumeTiming();
  }
  Report(state, bytes, ops);
}

// The count of the bottom line right after the file was opened (or written by any
// station).
void BM_FirstRecordCount(benchmark::State& state) {
  int64_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<ListBench>(state.range(0));
    state.ResumeTiming();
    count = b->st.VID.Records(b->st.VID.TAPETIME_KEY);
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(count);
}

void BM_PgDn(benchmark::State& state) {
  ListBench b(state.range(0));
  int64_t bytes = 0, ops = 0, reads = 0;
  for (auto _ : state) {
    const data::RecNo top = b.pages.RecordOf(1);
    const int64_t read_before = b.st.VID.reads();
    b.pages.SetNext();
    b.pages.NextPage();
    state.PauseTiming();
    const int64_t shown = b.Shown();
    if (b.pages.RecordOf(1) == top) {
      b.pages.FirstPage();  // the end of the group: start again, and count this one again
      b.Shown();
    } else {
      bytes += shown;
      reads += b.st.VID.reads() - read_before;
      ++ops;
    }
    state.ResumeTiming();
  }
  Report(state, bytes, ops, reads);
  state.counters["rows_held"] = b.pages.Rows();
}

void BM_PgUp(benchmark::State& state) {
  ListBench b(state.range(0));
  b.pages.LastPage();
  b.Shown();
  int64_t bytes = 0, ops = 0;
  for (auto _ : state) {
    const data::RecNo top = b.pages.RecordOf(1);
    b.pages.SetPrevious();
    b.pages.PreviousPage();
    state.PauseTiming();
    const int64_t shown = b.Shown();
    if (b.pages.RecordOf(1) == top) {
      b.pages.LastPage();
      b.Shown();
    } else {
      bytes += shown;
      ++ops;
    }
    state.ResumeTiming();
  }
  Report(state, bytes, ops);
}

// Down on the bottom line: one record read into the page, the list scrolled, one line.
void BM_Down(benchmark::State& state) {
  ListBench b(state.range(0));
  int64_t bytes = 0, ops = 0, reads = 0;
  for (auto _ : state) {
    const int64_t read_before = b.st.VID.reads();
    const bool moved = b.pages.LineDown();
    state.PauseTiming();
    const int64_t shown = b.Shown();
    if (moved) {
      bytes += shown;
      reads += b.st.VID.reads() - read_before;
      ++ops;
    } else {
      b.pages.FirstPage();
      b.Shown();
    }
    state.ResumeTiming();
  }
  Report(state, bytes, ops, reads);
}

// A locator search for a tape number, as after the last digit typed.
void BM_LocatorSearch(benchmark::State& state) {
  ListBench b(state.range(0));
  const int32_t tapes = static_cast<int32_t>(state.range(0) / 35);  // about a tenth, 3.5 a tape
  uint64_t seed = 1;
  int64_t bytes = 0, ops = 0;
  for (auto _ : state) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    auto& v = b.st.VID;
    v.ALPHA = " ";
    v.TAPENUM = static_cast<int32_t>((seed >> 33) % static_cast<uint64_t>(tapes + 1));
    v.DUP = " ";
    v.TIME = 0;
    b.pages.Search();
    state.PauseTiming();
    bytes += b.Shown();
    ++ops;
    state.ResumeTiming();
  }
  Report(state, bytes, ops);
}

// Ctrl-PgDn, alternating with Ctrl-PgUp (not timed) so that each shows a new page.
void BM_CtrlPgDn(benchmark::State& state) {
  ListBench b(state.range(0));
  int64_t bytes = 0, ops = 0;
  for (auto _ : state) {
    b.pages.LastPage();
    state.PauseTiming();
    bytes += b.Shown();
    ++ops;
    b.pages.FirstPage();
    b.Shown();
    state.ResumeTiming();
  }
  Report(state, bytes, ops);
}

// The page rebuilt from its first row (after a delete or an order switch).
void BM_SamePage(benchmark::State& state) {
  ListBench b(state.range(0));
  b.pages.Search();  // somewhere in the middle of the key
  b.Shown();
  int64_t bytes = 0, ops = 0;
  for (auto _ : state) {
    b.pages.SamePage();
    state.PauseTiming();
    bytes += b.Shown();
    ++ops;
    state.ResumeTiming();
  }
  Report(state, bytes, ops);
}

#define SIZES Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_OpenFirstPage)->SIZES;
BENCHMARK(BM_FirstRecordCount)->SIZES->Iterations(3);
BENCHMARK(BM_PgDn)->SIZES;
BENCHMARK(BM_PgUp)->SIZES;
BENCHMARK(BM_Down)->SIZES;
BENCHMARK(BM_LocatorSearch)->SIZES;
BENCHMARK(BM_CtrlPgDn)->SIZES;
BENCHMARK(BM_SamePage)->SIZES;

}  // namespace

BENCHMARK_MAIN();

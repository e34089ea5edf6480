#pragma once
// A station for the listings and labels: the collection's files open with a few codes
// and actors, a function that adds videos, the expected print lines built from texts at
// print positions, and a reader that lays printed bytes out on paper.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "station/catalogue.h"
#include "tests/app/videos.h"
#include "tests/reports/report_fixture.h"
#include "ui/keys.h"

namespace reports::testing {

using app::testing::Video;

// A print line: texts at print positions counted from 1, blanks between.
class At {
 public:
  At& Put(int position, std::string_view text) {
    const size_t at = static_cast<size_t>(position - 1);
    if (s_.size() < at + text.size()) s_.resize(at + text.size(), ' ');
    s_.replace(at, text.size(), text);
    return *this;
  }
  At& Dashes(int from, int to) { return Put(from, std::string(to - from + 1, '-')); }
  const std::string& str() const { return s_; }
  // As the last line of a band: CR LF CR after it.
  std::string Band() const { return s_ + "\r\n\r"; }

 private:
  std::string s_;
};

// Printed bytes laid out as a printer would: LF advances a line, CR returns to the
// start of the line, FF ends the page. Each page is its lines, trailing blanks removed.
struct Paper {
  explicit Paper(std::string_view bytes) {
    pages.emplace_back();
    size_t line = 0, col = 0;
    auto cell = [&]() -> std::string& {
      auto& page = pages.back();
      if (page.size() <= line) page.resize(line + 1);
      return page[line];
    };
    for (char c : bytes) {
      if (c == '\n') {
        ++line;
        line_feeds.resize(pages.size());
        ++line_feeds.back();
      } else if (c == '\r') {
        col = 0;
      } else if (c == '\f') {
        pages.emplace_back();
        line = col = 0;
      } else {
        std::string& s = cell();
        if (s.size() <= col) s.resize(col + 1, ' ');
        s[col++] = c;
      }
    }
    if (pages.back().empty()) pages.pop_back();
    for (auto& page : pages) {
      for (auto& l : page) l.erase(l.find_last_not_of(' ') + 1);
    }
    line_feeds.resize(pages.size());
  }
  std::vector<std::vector<std::string>> pages;
  std::vector<int> line_feeds;  // per page
};

class CatalogueTest : public ReportTest {
 protected:
  void SetUp() override {
    for (data::DataFile* f :
         std::initializer_list<data::DataFile*>{&st().VID, &st().ACT, &st().STA, &st().SPE,
                                                &st().RAT, &st().COL, &st().TYP, &st().BTN}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
    AddCode(st().STA, [](auto& r) { r.STATUSNUM = 1, r.STATUSDESC = "OWN"; });
    AddCode(st().SPE, [](auto& r) { r.SPEEDNUM = 2, r.SPEEDDESC = "SP"; });
    AddCode(st().RAT, [](auto& r) { r.RATENUM = 3, r.RATEDESC = "PG"; });
    AddCode(st().COL, [](auto& r) { r.COLORNUM = 1, r.COLORDESC = "CLR"; });
    AddCode(st().TYP, [](auto& r) { r.TYPENUM = 7, r.TYPEDESC = "WESTERN"; });
    AddCode(st().ACT, [](auto& r) { r.ACTORSNUM = 1, r.LASTN = "WAYNE", r.FIRSTN = "JOHN"; });
    AddCode(st().ACT, [](auto& r) { r.ACTORSNUM = 3, r.LASTN = "KELLY", r.FIRSTN = "GRACE"; });
    st().call.BATCH_MENU = BATCH_MENU;
    st().call.BATCH_ENTRY = BATCH_ENTRY;
    st().call.UPD_BTN = UPD_BTN;
    // Output to a file of the collection directory, appended to by every run.
    Device(kOut);
  }

  template <typename Rec, typename F>
  void AddCode(data::File<Rec>& file, F fill) {
    file.Clear();
    fill(file.Buffer());
    ASSERT_TRUE(file.Add().ok());
  }

  data::RecNo AddVideo(const Video& v) { return app::testing::AddVideo(st().VID, v); }

  void AddBatch(char alpha, int32_t tape, char dup = ' ') {
    auto& btn = st().BTN;
    btn.Clear();
    btn.BATCHALPHA[0] = alpha;
    btn.BATCHTNUM = tape;
    btn.BATCHDUP[0] = dup;
    ASSERT_TRUE(btn.Add().ok());
  }

  void Type(std::string_view text) { keys().PushText(text); }
  void Press(std::initializer_list<int> k) { keys().PushKeys(k); }
  // A whole tape range typed into the range prompt, and the key that ends its pause.
  void TypeTapeRange(std::string_view alpha, std::string_view start, std::string_view end) {
    Type(alpha);
    Press({ui::kEnter});
    Type(start);
    Press({ui::kEnter});
    Type(end);
    Press({ui::kEnter, ui::kEnter});
  }

  // What the runs printed into the output file ("" when none opened it).
  std::string Out() const { return Slurp(dir() / kOut); }
  bool AnyOutput() const { return std::filesystem::exists(dir() / kOut); }

  static constexpr const char* kOut = "catalogue.txt";
};

}  // namespace reports::testing

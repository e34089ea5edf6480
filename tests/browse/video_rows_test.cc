// The texts of a video list's rows, kept from page to page.

#include "browse/video_rows.h"

#include <functional>
#include <string>
#include <vector>

#include "browse/page_table.h"
#include "data/files.h"
#include "data/format.h"
#include "tests/browse/browse_fixture.h"

namespace browse::testing {
namespace {

class Lines : public browse::ListLines {
 public:
  int Count() const override { return 20; }
  void BlankAll() override {}
  void Write(int, std::string_view) override {}
  void ScrollUp() override {}
  void ScrollDown() override {}
};

using Pages = browse::PageTable<data::VideoRecord, browse::VideoRow>;

class VideoRowsTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    // Ratings 3 and 5 and types 7 and 8 exist; 9 and 0 do not. Actors 1 and 2 exist.
    st().RAT.Clear();
    st().RAT.RATENUM = 5;
    st().RAT.RATEDESC = "R";
    ASSERT_TRUE(st().RAT.Add().ok());
    st().TYP.Clear();
    st().TYP.TYPENUM = 8;
    st().TYP.TYPEDESC = "DRAMA";
    ASSERT_TRUE(st().TYP.Add().ok());
    for (int16_t a : {1, 2}) {
      st().ACT.Clear();
      st().ACT.ACTORSNUM = a;
      st().ACT.LASTN = a == 1 ? "WAYNE" : "HEPBURN";
      st().ACT.BIRTH = 40000 + 3000 * a;
      ASSERT_TRUE(st().ACT.Add().ok());
    }
    const uint8_t rates[] = {3, 5, 9};
    const int16_t types[] = {8, 0, 7, 9};
    const int16_t stars[] = {1, 0, 2, 7, 2};
    for (int t = 1; t <= 45; ++t) {
      AddVideo({.tape = t,
                .time = 1,
                .year = 1960,
                .rate = rates[t % 3],
                .type = types[t % 4],
                .stars = {stars[t % 5], 0, 0, 0}});
    }
  }

  // What the lookups left in the rating, type and actor tables: buffer and current record.
  std::string Tables() {
    return std::to_string(st().RAT.RATENUM) + st().RAT.RATEDESC.Text() + "@" +
           std::to_string(st().RAT.Pointer()) + " " + std::to_string(st().TYP.TYPENUM) +
           st().TYP.TYPEDESC.Text() + "@" + std::to_string(st().TYP.Pointer()) + " " +
           std::to_string(st().ACT.ACTORSNUM) + st().ACT.LASTN.Text() +
           std::to_string(st().ACT.BIRTH) + "@" + std::to_string(st().ACT.Pointer());
  }

  // No current record and a clear buffer in every table looked into.
  void Forget() {
    for (data::DataFile* f :
         std::initializer_list<data::DataFile*>{&st().RAT, &st().TYP, &st().ACT}) {
      f->Clear();
      ASSERT_TRUE(f->Get(data::RecNo{0}).ok());
    }
  }
};

// Rows built with the texts kept show what the lookups made one by one show, and leave
// each table exactly as those would: the buffer of the last lookup (cleared for a code
// not in the table) and, as current record, the last record found.
TEST_F(VideoRowsTest, KeptTextsLeaveTheTablesAsTheLookupsWould) {
  for (const int star_slot : {0, 1}) {
    SCOPED_TRACE(star_slot);
    auto direct = browse::VideoRows(st(), star_slot ? browse::StarLine : browse::StandardLine,
                                    star_slot ? &star_slot : nullptr);
    direct.make = [&](const data::VideoRecord& v) {
      return browse::MakeVideoRow(st(), v, star_slot);
    };
    direct.settle = nullptr;
    auto run = [&](const browse::RowDecl<data::VideoRecord, browse::VideoRow>& rows) {
      Forget();
      Lines lines;
      Pages pages(st().VID,
                  star_slot ? data::VideoRecord::STAR1_KEY : data::VideoRecord::TAPETIME_KEY, 20,
                  rows, lines);
      const std::vector<std::function<void()>> ops = {
          [&] { pages.FirstPage(); },
          [&] { pages.SetNext(), pages.NextPage(); },
          [&] { pages.LineDown(); },
          [&] { pages.LineUp(); },
          [&] { pages.SetPrevious(), pages.PreviousPage(); },
          [&] { pages.LastPage(); },
          [&] { pages.LineDown(); },  // nothing follows
          [&] { pages.SamePage(); },
          [&] { pages.FirstPage(); },
      };
      std::vector<std::string> seen;
      for (const auto& op : ops) {
        op();
        std::string page = Tables();
        for (int r = 1; r <= pages.Rows(); ++r) {
          const browse::VideoRow& row = pages.RowAt(r);
          page += "|" + row.rate_text.Text() + row.type_text.Text() + row.star_name.Text() +
                  std::to_string(row.age);
        }
        seen.push_back(page);
      }
      return seen;
    };
    const std::vector<std::string> expected = run(direct);
    const int64_t reads_before = st().RAT.reads();
    EXPECT_EQ(run(browse::VideoRows(st(), star_slot ? browse::StarLine : browse::StandardLine,
                                    star_slot ? &star_slot : nullptr)),
              expected);
    EXPECT_LT(st().RAT.reads() - reads_before, 9 * 20 / 2) << "texts served from memory";
  }
}

// Another station's change of a code, or a code it adds, shows on the next page.
TEST_F(VideoRowsTest, AnotherStationsWriteShowsOnTheNextPage) {
  Lines lines;
  Pages pages(st().VID, data::VideoRecord::TAPETIME_KEY, 20, browse::TapeTimeRows(st()), lines);
  pages.FirstPage();
  auto rate = [&](int row) { return std::string(pages.RowAt(row).rate_text.View()); };
  ASSERT_EQ(rate(3), data::Centre("PG", 5));  // tape 3: rating 3
  ASSERT_EQ(rate(2), "     ");                // tape 2: rating 9, missing

  data::Collection other_collection(dir(), kOwner);
  data::Files other(other_collection);
  ASSERT_TRUE(other.RAT.Share().ok());
  other.RAT.RATENUM = 3;
  ASSERT_TRUE(other.RAT.Get(other.RAT.RATENUM_KEY).ok());
  other.RAT.RATEDESC = "G";
  ASSERT_TRUE(other.RAT.Put().ok());
  other.RAT.Clear();
  other.RAT.RATENUM = 9;
  other.RAT.RATEDESC = "NC-17";
  ASSERT_TRUE(other.RAT.Add().ok());

  pages.SetNext();
  pages.NextPage();
  ASSERT_EQ(pages.RowAt(1).tapenum, 21);
  EXPECT_EQ(rate(1), data::Centre("G", 5));  // tape 21: rating 3
  EXPECT_EQ(rate(3), "NC-17");               // tape 23: rating 9
}

}  // namespace
}  // namespace browse::testing

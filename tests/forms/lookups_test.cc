/*
 * Checks the functions that turn a code number into the text shown for it. Each test calls them
 * directly on a station whose six tables SetUp has filled, with no form or key script involved. A
 * lookup has two results, the returned text and the state of the table's buffer, and the tests
 * check both for codes that exist and codes that do not.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "station/catalogue.h"
#include "tests/app/app_fixture.h"

namespace forms {
namespace {

class LookupsTest : public app::testing::AppTest {
 protected:
  void SetUp() override {
    for (data::DataFile* f : std::initializer_list<data::DataFile*>{
             &st().TYP, &st().RAT, &st().SPE, &st().COL, &st().STA, &st().ACT}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
    Add(st().RAT, [](auto& r) { r.RATENUM = 3, r.RATEDESC = "PG"; });
    // The leading blank is deliberate test data for the trimming in FILL_RATE.
    Add(st().RAT, [](auto& r) { r.RATENUM = 4, r.RATEDESC = " R"; });
    Add(st().TYP, [](auto& r) { r.TYPENUM = 7, r.TYPEDESC = "WESTERN"; });
    Add(st().SPE, [](auto& r) { r.SPEEDNUM = 2, r.SPEEDDESC = "LP"; });
    Add(st().COL, [](auto& r) { r.COLORNUM = 1, r.COLORDESC = "B/W"; });
    Add(st().STA, [](auto& r) { r.STATUSNUM = 9, r.STATUSDESC = "LENT"; });
    Add(st().ACT, [](auto& r) { r.ACTORSNUM = 12, r.LASTN = "SMITH", r.FIRSTN = "JOHN"; });
  }

  template <typename Rec, typename F>
  void Add(data::File<Rec>& file, F fill) {
    // Without this, fields that fill does not set would keep values from the record added before.
    file.Clear();
    fill(file.Buffer());
    ASSERT_TRUE(file.Add().ok());
  }
};

TEST_F(LookupsTest, FoundCodesGiveTheirTextsAndStayCurrent) {
  EXPECT_EQ(FILL_RATE(st(), 3), "  PG ");  // two letters centred in 5: odd blank before
  EXPECT_EQ(st().RAT.RATENUM, 3);
  EXPECT_NE(st().RAT.Pointer(), 0);
  EXPECT_EQ(FILL_RATE(st(), 4), "  R  ");  // outer blanks go before centring
  // Padded on the right to 15 characters: seven letters and eight blanks.
  EXPECT_EQ(FILL_TYPE(st(), 7), "WESTERN        ");
  EXPECT_EQ(st().TYP.TYPEDESC, "WESTERN");
  EXPECT_NE(st().TYP.Pointer(), 0);
  EXPECT_EQ(FILL_SPEED(st(), 2), "LP");
  EXPECT_EQ(FILL_COLOR(st(), 1), "B/W");
  EXPECT_EQ(FILL_STAT(st(), 9), "LENT");
  EXPECT_EQ(FILL_ACTORS(st(), 12), "SMITH,JOHN");
  EXPECT_EQ(st().ACT.ACTORSNUM, 12);
}

TEST_F(LookupsTest, MissingCodesGiveBlankTextAndClearTheBuffer) {
  // Makes the later checks for an empty buffer meaningful, since it would otherwise be blank from
  // the start.
  FILL_TYPE(st(), 7);  // something in the buffer first
  EXPECT_EQ(FILL_TYPE(st(), 99), std::string(15, ' '));
  EXPECT_EQ(st().TYP.TYPENUM, 0);
  EXPECT_TRUE(st().TYP.TYPEDESC.Blank());

  EXPECT_EQ(FILL_RATE(st(), 0), std::string(5, ' '));
  EXPECT_EQ(st().RAT.RATENUM, 0);
  EXPECT_EQ(FILL_SPEED(st(), 77), "  ");
  EXPECT_EQ(FILL_COLOR(st(), 0), "   ");
  EXPECT_EQ(FILL_STAT(st(), 200), "    ");

  FILL_ACTORS(st(), 12);
  // The comma is added even when both names are empty.
  EXPECT_EQ(FILL_ACTORS(st(), 0), ",");
  EXPECT_TRUE(st().ACT.LASTN.Blank());
  EXPECT_EQ(FILL_ACTORS(st(), 500), ",");
}

TEST_F(LookupsTest, ActorNameAtFullWidthKeepsNoBlanks) {
  Add(st().ACT,
      [](auto& r) { r.ACTORSNUM = 13, r.LASTN = "ABCDEFGHIJKLMNO", r.FIRSTN = "PQRSTUVWXYZABCD"; });
  EXPECT_EQ(FILL_ACTORS(st(), 13), "ABCDEFGHIJKLMNO,PQRSTUVWXYZABCD");  // 31 characters
}

}  // namespace
}  // namespace forms

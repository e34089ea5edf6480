// The flat catalogue as spreadsheets and other catalogues see it: cells a spreadsheet
// reads as they are, and the exports of other programs read with the recipes that the
// commands' manual gives.

#include <map>
#include <string>
#include <vector>

#include "data/collection.h"
#include "data/files.h"
#include "tests/commands/commands_fixture.h"

namespace commands {
namespace {

using testing::Ran;
using testing::Slurp;
using testing::Spit;
using testing::Tapedex;

constexpr const char* kHeader =
    "Tape,Time,Location,Title,Length,Year,Status,Speed,Rating,Colour,Type,Star 1,Star 2,"
    "Star 3,Star 4,Description\r\n";

class CatalogueTest : public testing::CommandsTest {
 protected:
  // A collection in `dir` made by importing the export files given by name.
  void Make(const std::string& dir, const std::map<std::string, std::string>& files) {
    const std::filesystem::path src = Path(dir + ".src");
    std::filesystem::create_directories(src);
    for (const auto& [name, text] : files) Spit(src / name, text);
    const Ran r = Tapedex({"import", "--dir", P(dir), src.string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

TEST_F(CatalogueTest, CellsASpreadsheetReadsAsTheyAre) {
  ASSERT_NO_FATAL_FAILURE(
      Make("coll", {{"VIDEO.csv",
                     "RECNO,ALPHA,TAPENUM,DUP,TIME,LOCATION,TITLE,LENGTH,YEAR,STATUSNUM,SPEEDNUM,"
                     "RATENUM,COLORNUM,TYPENUM,STAR1,STAR2,STAR3,STAR4,DESCRIPTION\r\n"
                     "1,,1,,00:00:00.00,0,Midnight,01:30:00.00,1999,0,0,0,0,0,0,0,0,0,\r\n"
                     "2,B,2,X,12:34:56.00,7,Noon,00:00:00.00,2000,0,0,0,0,0,0,0,0,0,\r\n"}}));
  ASSERT_EQ(Tapedex({"export", "--dir", P("coll"), "--catalogue", P("cat.csv"), "--order",
                     "tape-time", "--bom"})
                .status,
            0);
  // Midnight as a time of day, a blank tape letter as no letter, the byte-order mark.
  const std::string expected = std::string("\xEF\xBB\xBF") + kHeader +
                               "000001,0:00:00,0,Midnight,1:30:00,1999,,,,,,,,,,\r\n"
                               "B000002X,12:34:56,7,Noon,0:00:00,2000,,,,,,,,,,\r\n";
  EXPECT_EQ(Slurp(Path("cat.csv")), expected);

  // The same table imports back as the same videos.
  const Ran again = Tapedex({"import", "--dir", P("again"), "--catalogue", P("cat.csv")});
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(Tapedex({"export", "--dir", P("again"), "--catalogue", P("cat2.csv"), "--order",
                     "tape-time", "--bom"})
                .status,
            0);
  EXPECT_EQ(Slurp(Path("cat2.csv")), expected);
  {
    data::Collection collection(Path("again"), testing::kOwner);
    data::Files files(collection);
    ASSERT_TRUE(files.VID.Share().ok());
    ASSERT_TRUE(files.VID.Get(data::RecNo{1}).ok());
    EXPECT_EQ(files.VID.ALPHA.Text(), " ");
    EXPECT_EQ(files.VID.TIME, 1) << "midnight";
  }
  EXPECT_EQ(Tapedex({"export", "--dir", P("coll"), "--to", P("x"), "--bom"}).status, 2)
      << "--bom belongs to the catalogue";
}

}  // namespace
}  // namespace commands

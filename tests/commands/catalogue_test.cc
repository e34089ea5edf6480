// The flat catalogue as spreadsheets and other catalogues see it: cells a spreadsheet
// reads as they are, and the exports of other programs read with the recipes that the
// commands' manual gives.

#include <map>
#include <string>
#include <vector>

#include "data/collection.h"
#include "data/cp437.h"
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
  // `tapedex import --dir DIR --catalogue FILE ARGS...` of `text` written to FILE.
  Ran ImportCatalogue(const std::string& dir, const std::string& file, const std::string& text,
                      const std::vector<std::string>& args) {
    Spit(Path(file), text);
    std::vector<std::string> line = {"import", "--dir", P(dir), "--catalogue", P(file)};
    line.insert(line.end(), args.begin(), args.end());
    return Tapedex(line);
  }

  // Per video of the collection by record number: title, year, rating and type numbers,
  // length and the stars, as one line of text.
  std::vector<std::string> Videos(const std::string& dir) {
    data::Collection collection(Path(dir), testing::kOwner);
    data::Files files(collection);
    std::vector<std::string> out;
    if (!files.VID.Share().ok()) return out;
    for (data::RecNo n = 1; files.VID.Get(data::RecNo{n}).ok(); ++n) {
      const data::VideoRecord& v = files.VID.Buffer();
      out.push_back(std::string(v.TITLE.Trimmed()) + "|" + std::to_string(v.YEAR) + "|" +
                    std::to_string(v.RATENUM) + "|" + std::to_string(v.TYPENUM) + "|" +
                    std::to_string(v.LENGTH) + "|" + std::to_string(v.STAR1) + "," +
                    std::to_string(v.STAR2));
    }
    return out;
  }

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

// The recipes of docs/commands.md, each tried on a small export of its program. The maps
// are the manual's own: each must stand there as it stands here.
constexpr const char* kLetterboxdMap = "title=Name";
constexpr const char* kImdbMap =
    "length=Runtime (mins):minutes,type=Genres:first,stars=Directors:list";

TEST_F(CatalogueTest, OtherCataloguesImportWithTheManualsRecipes) {
  const std::string manual = Slurp(std::filesystem::path(TAPEDEX_SOURCE_DIR) / "docs/commands.md");
  for (const char* map : {kLetterboxdMap, kImdbMap}) {
    EXPECT_NE(manual.find(std::string("--map '") + map + "'"), std::string::npos) << map;
  }
  // A rating table that a score must not be looked up in.
  ASSERT_NO_FATAL_FAILURE(Make("coll", {{"RATING.csv", "RECNO,RATENUM,RATEDESC\r\n1,1,PG\r\n"}}));

  // Letterboxd: its ratings, and its diary with three more columns; a score of the
  // viewer's own in the Rating column.
  Ran r = ImportCatalogue("coll", "ratings.csv",
                          "Date,Name,Year,Letterboxd URI,Rating\n"
                          "2024-01-05,\"Paris, Texas\",1984,https://boxd.it/29Ym,4.5\n"
                          "2024-02-11,Amélie,2001,https://boxd.it/2b0k,4\n",
                          {"--map", kLetterboxdMap});
  ASSERT_EQ(r.status, 0) << r.err;
  r = ImportCatalogue("coll", "diary.csv",
                      "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n"
                      "2024-01-06,Alien,1979,https://boxd.it/2a1m,3.5,Yes,\"space, horror\","
                      "2024-01-05\n"
                      "2024-01-08,Heat,1995,https://boxd.it/2bWq,,,,2024-01-07\n",
                      {"--map", kLetterboxdMap});
  ASSERT_EQ(r.status, 0) << r.err;

  // IMDb's ratings export (its list export is ImportTest's).
  r = ImportCatalogue(
      "coll", "imdb-ratings.csv",
      "Const,Your Rating,Date Rated,Title,Original Title,URL,Title Type,IMDb Rating,"
      "Runtime (mins),Year,Genres,Num Votes,Release Date,Directors\r\n"
      "tt0078748,8,2024-01-06,Alien,Alien,https://www.imdb.com/title/tt0078748/,Movie,8.5,117,"
      "1979,\"Horror, Sci-Fi\",950000,1979-05-25,Ridley Scott\r\n"
      "tt0113277,9,2024-01-08,Heat,Heat,https://www.imdb.com/title/tt0113277/,Movie,8.3,170,"
      "1995,\"Action, Crime, Drama\",720000,1995-12-15,Michael Mann\r\n",
      {"--map", kImdbMap, "--add-codes"});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(Videos("coll"), (std::vector<std::string>{
                                "Paris, Texas|1984|0|0|0|0,0",
                                data::Utf8ToCp437("Amélie") + "|2001|0|0|0|0,0",
                                "Alien|1979|0|0|0|0,0",
                                "Heat|1995|0|0|0|0,0",
                                "Alien|1979|0|1|702001|1,0",
                                "Heat|1995|0|2|1020001|2,0",
                            }));
}

// --map of a field takes only its mapped columns; FIELD= takes none; a score is read
// as a rating only where the map asks for it.
TEST_F(CatalogueTest, TheMapDecidesWhichColumnsFillAField) {
  ASSERT_NO_FATAL_FAILURE(
      Make("coll", {{"RATING.csv", "RECNO,RATENUM,RATEDESC\r\n1,1,PG\r\n2,2,R\r\n"}}));
  struct Case {
    std::string text;
    std::vector<std::string> args;
    std::string error;  // empty when it imports
    int rating;
  };
  const Case cases[] = {
      {"Title,Rating,Tags\nA,Unheard,R\n", {"--map", "rating=Tags"}, "", 2},
      {"Title,Rating\nA,Unheard\n", {"--map", "rating="}, "", 0},
      {"Title,Rating\nA,PG\n", {}, "", 1},
      {"Title,Rating\nA,4.5\n", {}, "", 0},
      {"Title;Rating\nA;3,5\n", {"--delimiter", ";"}, "", 0},
      {"Title,Rating\nA,4.5\n", {"--map", "rating=Rating"}, "s.csv:2:2: unknown rating '4.5'", 0},
      {"Name,Title\nA,Not this\n", {"--map", "title=Name"}, "", 0},
      {"Title,Year\nA,1999\n", {"--map", "title="}, "s.csv:1:1: no Title column", 0},
  };
  std::size_t videos = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Ran r = ImportCatalogue("coll", "s.csv", c.text, c.args);
    if (!c.error.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> all = Videos("coll");
    ASSERT_EQ(all.size(), ++videos);
    EXPECT_EQ(all.back(), "A|0|" + std::to_string(c.rating) + "|0|0|0,0");
  }
  EXPECT_EQ(ImportCatalogue("coll", "s.csv", "Title\nA\n", {"--map", "rating=:first"}).status, 2);
}

// A successful import says in one line what it brought; one that fails says nothing of
// the kind.
TEST_F(CatalogueTest, AnImportEndsWithOneLineOfWhatCameIn) {
  const std::filesystem::path src = Path("src");
  std::filesystem::create_directories(src);
  Spit(src / "TYPE.csv", "RECNO,TYPENUM,TYPEDESC\r\n1,1,DRAMA\r\n2,2,COMEDY\r\n");
  Spit(src / "RATING.csv", "RECNO,RATENUM,RATEDESC\r\n1,1,PG\r\n");
  Ran r = Tapedex({"import", "--dir", P("coll"), src.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 3 records into 2 files\n");

  r = ImportCatalogue("coll", "s.csv",
                      "Title,Type,Stars\nOne,Drama,Ann Lee; Bo Ray\nTwo,Horror,Ann Lee\n"
                      "Three,Western,Cy Dee\n",
                      {"--add-codes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 3 videos, 2 new codes, 3 new stars\n");
  r = ImportCatalogue("coll", "s.csv", "Title\nFour\n", {});
  EXPECT_EQ(r.out, "imported 1 video, 0 new codes, 0 new stars\n");
  r = ImportCatalogue("coll", "s.csv", "Title,Year\nFive,1999\nSix,never\n", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace commands

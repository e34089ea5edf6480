// Import: bad input of every kind named with its file, line and column and nothing
// written; the character sets; a spreadsheet in the shape of IMDb's list export with
// codes and stars to map; the flat catalogue that export writes.

#include <map>
#include <string>
#include <vector>

#include "data/collection.h"
#include "data/cp437.h"
#include "data/files.h"
#include "data/schema.h"
#include "tests/commands/commands_fixture.h"

namespace commands {
namespace {

using testing::Slurp;
using testing::Spit;
using testing::Tapedex;

constexpr const char* kStatusHeader = "RECNO,STATUSNUM,STATUSDESC\r\n";
// The expected messages count these columns: TIME is field 5, TITLE 7, STATUSNUM 10, TYPENUM 14,
// STAR2 16 and DESCRIPTION 19. A column put in or moved shifts those numbers.
constexpr const char* kVideoHeader =
    "RECNO,ALPHA,TAPENUM,DUP,TIME,LOCATION,TITLE,LENGTH,YEAR,STATUSNUM,SPEEDNUM,RATENUM,"
    "COLORNUM,TYPENUM,STAR1,STAR2,STAR3,STAR4,DESCRIPTION\r\n";

// A VIDEO row with the title and the description given, the rest plain.
std::string VideoRow(int recno, const std::string& title, const std::string& memo = "",
                     const std::string& time = "00:10:00.00") {
  // Title and memo go in as they stand, without quoting, so a caller whose text has a comma or a
  // line break must pass it already quoted. The five codes are 1 and the four stars 0.
  return std::to_string(recno) + ",A,1,," + time + ",0," + title +
         ",01:30:00.00,1999,1,1,1,1,1,0,0,0,0," + memo + "\r\n";
}

class ImportTest : public testing::CommandsTest {
 protected:
  // Imports the files into a new collection; the files are written first.
  testing::Ran ImportInto(const std::string& dir, const std::map<std::string, std::string>& files,
                          std::vector<std::string> extra = {}) {
    const std::filesystem::path src = Path("src");
    // A CSV left from an earlier call would otherwise be imported along with the new ones, since
    // the command is given the whole directory.
    std::filesystem::remove_all(src);
    std::filesystem::create_directories(src);
    for (const auto& [name, text] : files) Spit(src / name, text);
    std::vector<std::string> args = {"import", "--dir", P(dir)};
    // The extra options go before the source directory, which stays the last argument.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(src.string());
    return Tapedex(args);
  }

  // Records of the file labelled `label` in the collection, -1 when it cannot be opened.
  int64_t Count(const std::string& dir, const data::FileDef& def) {
    data::Collection collection(Path(dir), testing::kOwner);
    data::Files files(collection);
    data::DataFile* f = nullptr;
    // Only these four files can be counted; the definition of another gives -1, just as a missing
    // file does.
    for (data::DataFile* each :
         std::initializer_list<data::DataFile*>{&files.VID, &files.ACT, &files.STA, &files.TYP}) {
      // Definitions are compared by address, so this relies on functions such as data::VideoDef()
      // returning the very object that the file's Def() refers to.
      if (&each->Def() == &def) f = each;
    }
    // The collection and the files are locals, so nothing stays open after the count to get in the
    // way of the next import.
    if (!f || !f->Share().ok()) return -1;
    return f->Records();
  }
};

TEST_F(ImportTest, BadInputIsNamedByPlaceAndNothingIsWritten) {
  struct Case {
    const char* file;
    std::string text;
    const char* error;  // what stderr says
  };
  const std::string seventy(70, 'x');
  // A short row is placed at its first missing field and a long one at its first surplus field:
  // "1,1" gives 2:3 and "1,1,OK,X" gives 2:4 under a header of three. A description that runs over
  // several lines keeps the place where its record starts, 2:19, and the message counts the lines
  // inside it. "OK" and "ok" clash because the key ignores case.
  const Case cases[] = {
      {"STATUS.csv", std::string(kStatusHeader) + "1,1,OK\r\n2,2,\"OWN\r\n",
       "STATUS.csv:3:3: a quoted field is not closed"},
      {"STATUS.csv", std::string(kStatusHeader) + "1,1,O\"K\r\n",
       "STATUS.csv:2:3: a quote out of place"},
      {"STATUS.csv", std::string(kStatusHeader) + "1,1\r\n",
       "STATUS.csv:2:3: 2 fields where the header has 3"},
      {"STATUS.csv", std::string(kStatusHeader) + "1,1,OK,X\r\n",
       "STATUS.csv:2:4: 4 fields where the header has 3"},
      {"ACTORS.csv", "RECNO,ACTORSNUM,FIRSTN,LASTN,BIRTH\r\n1,1,JOHN,WAYNE,1907-02-30\r\n",
       "ACTORS.csv:2:5: BIRTH: '1907-02-30' is no date (yyyy-mm-dd)"},
      {"VIDEO.csv", std::string(kVideoHeader) + VideoRow(1, "T", "", "12:75:00"),
       "VIDEO.csv:2:5: TIME: '12:75:00' is no time (hh:mm:ss.cc)"},
      {"STATUS.csv", std::string(kStatusHeader) + "1,256,OK\r\n",
       "STATUS.csv:2:2: STATUSNUM: 256 is out of the field's range 0 to 255"},
      {"STATUS.csv", std::string(kStatusHeader) + "1,x1,OK\r\n",
       "STATUS.csv:2:2: STATUSNUM: 'x1' is not a whole number"},
      {"STATUS.csv", std::string(kStatusHeader) + "1,1,OK\r\n2,2,ok\r\n",
       "STATUS.csv:3:1: repeats the STATDES_KEY of an earlier record"},
      {"STATUS.csv", std::string(kStatusHeader) + "1,1,OK\r\n1,2,LENT\r\n",
       "STATUS.csv:3:1: RECNO: record number 1 repeats"},
      {"STATUS.csv", std::string(kStatusHeader) + "0,1,OK\r\n",
       "STATUS.csv:2:1: RECNO: '0' is no record number"},
      {"STATUS.csv", std::string(kStatusHeader) + "1,1,LOANED\r\n",
       "STATUS.csv:2:3: STATUSDESC: the text has 6 characters; the field holds 4"},
      {"VIDEO.csv", std::string(kVideoHeader) + VideoRow(1, "Жизнь"),
       "VIDEO.csv:2:7: TITLE: the character 'Ж' (U+0416) at character 1 has no place"},
      {"STATUS.csv", std::string(kStatusHeader) + "1,1,\xff\r\n",
       "STATUS.csv:2:3: STATUSDESC: malformed UTF-8 at character 1"},
      {"VIDEO.csv", std::string(kVideoHeader) + VideoRow(1, "T", "\"a\nb\nc\nd\ne\""),
       "VIDEO.csv:2:19: DESCRIPTION: the description has more than four lines"},
      {"VIDEO.csv", std::string(kVideoHeader) + VideoRow(1, "T", "\"a\n" + seventy + "\""),
       "VIDEO.csv:2:19: DESCRIPTION: line 2 of the description has 70 characters"},
      {"STATUS.csv", "RECNO,STATUSNUM,STATUSDESC,COLOUR\r\n",
       "STATUS.csv:1:4: 'COLOUR' is no field of STATUS"},
      {"STATUS.csv", "RECNO,STATUSNUM\r\n1,1\r\n", "STATUS.csv:1:1: no column STATUSDESC"},
      {"STATUS.csv", "", "STATUS.csv: the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A sound VIDEO.csv beside the bad file is not imported either.
    std::map<std::string, std::string> files = {{c.file, c.text}};
    // When the bad file is VIDEO.csv itself, adding the sound one would overwrite the text under
    // test. The std::string makes this a comparison of characters, not of pointers.
    if (std::string(c.file) != "VIDEO.csv") {
      files["VIDEO.csv"] = std::string(kVideoHeader) + VideoRow(1, "Sound");
    }
    const testing::Ran r = ImportInto("new", files);
    EXPECT_EQ(r.status, 1);
    // The expected text is only a part of stderr, so a message may go on after it.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was imported."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Path("new") / "VIDEO.DAT"))
        << "the files it made are gone";
    // Each case needs a collection that doesn't exist yet, or the check that VIDEO.DAT is gone
    // would say nothing about this run.
    std::filesystem::remove_all(Path("new"));
  }
}

// Codes and stars are numbers of records: one that names no record, of the files imported
// with it or of those the collection holds, is refused with its place; so is a raw NUL.
TEST_F(ImportTest, NumbersThatNameNoRecordAndRawNulsAreRefused) {
  // The first row is good: status 1 and star 1 come in with the other two files, and a code or
  // star of 0 names nothing and needs no record. The second row has three wrong numbers, 99 in
  // field 10, 77 in field 14 and 5000 in field 16.
  const std::string codes =
      std::string(kVideoHeader) +
      "1,A,1,,00:10:00.00,0,Known,01:30:00.00,1999,1,0,0,0,0,1,0,0,0,\r\n"
      "2,A,2,,00:10:00.00,0,Lost,01:30:00.00,1999,99,0,0,0,77,0,5000,0,0,\r\n";
  const std::map<std::string, std::string> files = {
      {"STATUS.csv", std::string(kStatusHeader) + "1,1,OK\r\n"},
      {"ACTORS.csv", "RECNO,ACTORSNUM,FIRSTN,LASTN,BIRTH\r\n1,1,TIM,ROBBINS,\r\n"},
      {"VIDEO.csv", codes}};
  testing::Ran r = ImportInto("new", files);
  EXPECT_EQ(r.status, 1);
  // All three errors come from the one row, so the import must go on checking after the first it
  // finds.
  for (const char* error : {"VIDEO.csv:3:10: STATUSNUM: 99 names no status (not in STATUS.DAT)",
                            "VIDEO.csv:3:14: TYPENUM: 77 names no type (not in TYPE.DAT)",
                            "VIDEO.csv:3:16: STAR2: 5000 names no star (not in ACTORS.DAT)"}) {
    EXPECT_NE(r.err.find(error), std::string::npos) << error << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("VIDEO.csv:2:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Nothing was imported."), std::string::npos);
  EXPECT_EQ(Count("new", data::VideoDef()), -1);

  // The codes already in the collection count as well.
  ASSERT_EQ(ImportInto("codes", {{"STATUS.csv", std::string(kStatusHeader) + "1,1,OK\r\n"},
                                 {"ACTORS.csv", files.at("ACTORS.csv")}})
                .status,
            0);
  // Only VIDEO.csv is in the source now, so status 1 and star 1 can be found nowhere but in the
  // collection.
  r = ImportInto("codes", {{"VIDEO.csv", std::string(kVideoHeader) +
                                             "1,A,1,,00:10:00.00,0,Known,01:30:00.00,1999,1,0,0,"
                                             "0,0,1,0,0,0,\r\n"}});
  EXPECT_EQ(r.status, 0) << r.err;

  // The length 9 is given because a string built from the bare literal would end at the NUL,
  // leaving "Bad". Counted from 1, the NUL is byte 4.
  std::string nul = std::string(kVideoHeader) + VideoRow(1, std::string("Bad\0Title", 9));
  r = ImportInto("nul", {{"VIDEO.csv", nul}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("VIDEO.csv:2:7: TITLE: a NUL byte at byte 4"), std::string::npos) << r.err;
}

TEST_F(ImportTest, ExistingFilesAreLeftAsTheyWere) {
  // An empty collection: a failed import leaves its files, empty.
  ASSERT_EQ(ImportInto("coll", {{"STATUS.csv", kStatusHeader}}).status, 0);
  // Two full rows come before the short one, so the error turns up only after rows that could have
  // been written already.
  EXPECT_EQ(ImportInto("coll", {{"VIDEO.csv", std::string(kVideoHeader) + VideoRow(1, "A") +
                                                  VideoRow(2, "B") + "3,x\r\n"}})
                .status,
            1);
  // 0 rather than -1: the file is still there and opens, unlike those of a new collection after a
  // failed import.
  EXPECT_EQ(Count("coll", data::VideoDef()), 0);
  // Records there already: an export goes only into empty files.
  ASSERT_EQ(ImportInto("coll", {{"STATUS.csv", std::string(kStatusHeader) + "1,1,OK\r\n"}}).status,
            0);
  // Record number, code and text are all new, so the row clashes with nothing; the import is
  // refused only because the file isn't empty.
  const testing::Ran r =
      ImportInto("coll", {{"STATUS.csv", std::string(kStatusHeader) + "2,2,NEW\r\n"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("STATUS.DAT already holds 1 records"), std::string::npos) << r.err;
  EXPECT_EQ(Count("coll", data::StatusDef()), 1);
}

TEST_F(ImportTest, AStationWithTheFileOpenKeepsTheImportOut) {
  ASSERT_EQ(ImportInto("coll", {{"STATUS.csv", kStatusHeader}}).status, 0);
  data::Collection other(Path("coll"), testing::kOwner);  // another station
  data::Files files(other);
  // Sharing the file is enough to keep the import out, even though this station neither reads nor
  // writes a record.
  ASSERT_TRUE(files.VID.Share().ok());
  const testing::Ran r =
      ImportInto("coll", {{"VIDEO.csv", std::string(kVideoHeader) + VideoRow(1, "A")}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("VIDEO.DAT is open at another station"), std::string::npos) << r.err;
  files.VID.Close();
  EXPECT_EQ(Count("coll", data::VideoDef()), 0);
}

TEST_F(ImportTest, AScreenfulOfErrorsThenACount) {
  std::string text = kStatusHeader;
  // Each number is beyond 255, and row i stands on line i + 1. The text X repeats as well, yet the
  // total expected is 30, one error for each row.
  for (int i = 1; i <= 30; ++i) text += std::to_string(i) + ",999,X\r\n";
  const testing::Ran r = ImportInto("new", {{"STATUS.csv", text}});
  EXPECT_EQ(r.status, 1);
  int lines = 0;
  // Stepping past each match with ++at keeps the search from finding the same one for ever; at
  // npos the loop ends before the step.
  for (std::size_t at = 0; (at = r.err.find("STATUS.csv:", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 20);
  EXPECT_NE(r.err.find("STATUS.csv:21:2: STATUSNUM: 999"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("... and 10 more errors (30 in all)"), std::string::npos) << r.err;
}

TEST_F(ImportTest, UsageErrors) {
  EXPECT_EQ(Tapedex({"import"}).status, 2);
  EXPECT_EQ(Tapedex({"import", "--nonsense", "x"}).status, 2);
  EXPECT_EQ(Tapedex({"import", "--encoding", "ebcdic", "x"}).status, 2);
  // The option is given here without --catalogue.
  EXPECT_EQ(Tapedex({"import", "--add-codes", "x"}).status, 2);
  EXPECT_EQ(Tapedex({"export", "--catalogue", "x", "--order", "colour"}).status, 2);
  Spit(Path("notes.csv"), "a\r\n");
  // This command line is well formed and the file exists, so the refusal is about the input and
  // gives 1, not 2.
  EXPECT_EQ(Tapedex({"import", "--dir", P("c"), P("notes.csv")}).status, 1);
  const testing::Ran help = Tapedex({"import", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tapedex import"), std::string::npos);
}

TEST_F(ImportTest, CharacterSets) {
  struct Case {
    const char* encoding;
    std::string desc;  // as the file holds it
    int status;
  };
  // The first three rows spell the same letter in three encodings and must all end up as the one
  // byte 8E.
  const Case cases[] = {{"utf-8", "\xc3\x84", 0},  // Ä
                        {"latin1", "\xc4", 0},     // Ä
                        {"cp437", "\x8e", 0},      // Ä
                        {"latin1", "\xa4", 1}};    // ¤, which code page 437 lacks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    // STATUS.DAT holds a record after a case that succeeds, and an import goes only into empty
    // files.
    std::filesystem::remove_all(Path("c"));
    const testing::Ran r =
        ImportInto("c", {{"STATUS.csv", std::string(kStatusHeader) + "1,1," + c.desc + "\r\n"}},
                   {"--encoding", c.encoding});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      data::Collection collection(Path("c"), testing::kOwner);
      data::Files files(collection);
      ASSERT_TRUE(files.STA.Share().ok());
      ASSERT_TRUE(files.STA.Get(data::RecNo{1}).ok());
      // The field is four characters wide and Text() keeps the padding, hence the three spaces.
      EXPECT_EQ(files.STA.STATUSDESC.Text(), "\x8e   ");
    } else {
      EXPECT_NE(r.err.find("STATUS.csv:2:3: STATUSDESC: the character (U+00A4)"), std::string::npos)
          << r.err;
    }
  }
}

// IMDb's list export: its columns, a runtime in minutes, genres as a list, directors as
// the stars.
constexpr const char* kImdb =
    "Position,Const,Created,Modified,Description,Title,URL,Title Type,IMDb Rating,"
    "Runtime (mins),Year,Genres,Num Votes,Release Date,Directors\r\n"
    "1,tt0111161,2021-03-01,2021-03-01,,The Shawshank Redemption,https://www.imdb.com/title/"
    "tt0111161/,movie,9.3,142,1994,Drama,2700000,1994-09-10,Frank Darabont\r\n"
    "2,tt0068646,2021-03-01,2021-03-01,A family saga,The Godfather,https://www.imdb.com/title/"
    "tt0068646/,movie,9.2,175,1972,\"Crime, Drama\",1900000,1972-03-14,Francis Ford Coppola\r\n"
    "3,tt0211915,2021-03-01,2021-03-01,,Amélie,https://www.imdb.com/title/tt0211915/,movie,8.3,"
    "122,2001,\"Comedy, Romance\",780000,2001-04-25,\"Jean-Pierre Jeunet, Tim Robbins\"\r\n";
// Each entry gives a field, the column it comes from and how to read the cell: 142 as minutes is
// 2:22:00, the first of "Crime, Drama" is Crime, and a list of directors fills the stars in order.
// Title, Year and Description need no entry, as their columns already have the right names.
constexpr const char* kImdbMap =
    "length=Runtime (mins):minutes,type=Genres:first,stars=Directors:list";

TEST_F(ImportTest, SpreadsheetInTheShapeOfImdb) {
  ASSERT_EQ(
      ImportInto("coll",
                 {{"TYPE.csv", "RECNO,TYPENUM,TYPEDESC\r\n1,1,DRAMA\r\n2,2,COMEDY\r\n"},
                  {"ACTORS.csv", "RECNO,ACTORSNUM,FIRSTN,LASTN,BIRTH\r\n1,1,TIM,ROBBINS,\r\n"},
                  {"VIDEO.csv", std::string(kVideoHeader) +
                                    "1,A,1,,00:10:00.00,0,Old,01:30:00.00,1999,0,0,0,0,1,0,0,0,0,"
                                    "\r\n"}})
          .status,
      0);
  Spit(Path("imdb.csv"), kImdb);
  const std::vector<std::string> import = {"import",      "--dir", P("coll"), "--catalogue",
                                           P("imdb.csv"), "--map", kImdbMap};

  // Unknown codes and stars are errors, and nothing is added.
  testing::Ran r = Tapedex(import);
  EXPECT_EQ(r.status, 1);
  // Directors is column 15 and Genres column 12. The first row's "Drama" is matched to DRAMA
  // whatever the case, so its star is what stops it.
  EXPECT_NE(r.err.find("imdb.csv:2:15: unknown star 'Frank Darabont'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("imdb.csv:3:12: unknown type 'Crime'"), std::string::npos) << r.err;
  EXPECT_EQ(Count("coll", data::VideoDef()), 1);
  EXPECT_EQ(Count("coll", data::TypeDef()), 2);

  std::vector<std::string> adding = import;
  // The three rows bring no tape of their own and are numbered on from the first: m10, m11 and
  // m12.
  adding.insert(adding.end(), {"--add-codes", "--tape-letter", "m", "--first-tape", "10"});
  r = Tapedex(adding);
  ASSERT_EQ(r.status, 0) << r.err;
  // One video and three rows make 4. Crime is the only new type, giving 3, and Darabont, Coppola
  // and Jeunet join Robbins to make 4 stars.
  EXPECT_EQ(Count("coll", data::VideoDef()), 4);
  EXPECT_EQ(Count("coll", data::TypeDef()), 3);
  EXPECT_EQ(Count("coll", data::ActorsDef()), 4);

  {
    data::Collection collection(Path("coll"), testing::kOwner);
    data::Files files(collection);
    ASSERT_TRUE(files.VID.Share().ok());
    // Record 4 is the last row of the sheet, added after the record that was there before.
    ASSERT_TRUE(files.VID.Get(data::RecNo{4}).ok());
    EXPECT_EQ(files.VID.TITLE.Trimmed(), data::Utf8ToCp437("Amélie"));
    EXPECT_EQ(files.VID.ALPHA.Text() + std::to_string(files.VID.TAPENUM), "m12");
    // Times count hundredths of a second, 6000 to the minute, plus one: 122 minutes are stored as
    // 732001.
    EXPECT_EQ(files.VID.LENGTH, 122 * 6000 + 1);
    EXPECT_EQ(files.VID.YEAR, 2001);
    // Only the first genre counts, so "Romance" gives no type, in keeping with the count of 3
    // above.
    EXPECT_EQ(files.VID.TYPENUM, 2) << "COMEDY";
    EXPECT_EQ(files.VID.STAR2, 1) << "Tim Robbins, known already";
  }

  // The flat catalogue names codes and stars by their texts.
  ASSERT_EQ(Tapedex({"export", "--dir", P("coll"), "--catalogue", P("cat.csv"), "--order",
                     "tape-time", "--delimiter", ";"})
                .status,
            0);
  // Codes of 0 come out as empty cells and tape numbers with six digits. With ";" as the
  // delimiter, the comma in "DARABONT,FRANK" needs no quotes.
  EXPECT_EQ(
      Slurp(Path("cat.csv")),
      "Tape;Time;Location;Title;Length;Year;Status;Speed;Rating;Colour;Type;Star 1;Star 2;"
      "Star 3;Star 4;Description\r\n"
      "A000001;0:10:00;0;Old;1:30:00;1999;;;;;DRAMA;;;;;\r\n"
      "m000010;0:00:00;0;The Shawshank Redemption;2:22:00;1994;;;;;DRAMA;DARABONT,FRANK;;;;\r\n"
      "m000011;0:00:00;0;The Godfather;2:55:00;1972;;;;;CRIME;COPPOLA,FRANCIS FORD;;;;A family "
      "saga\r\n"
      "m000012;0:00:00;0;Amélie;2:02:00;2001;;;;;COMEDY;JEUNET,JEAN-PIERRE;ROBBINS,TIM;;;\r\n");

  // Which imports back into a collection with those codes, as the same rows.
  std::filesystem::remove(Path("cat.csv").string() + "x");
  // The types are there beforehand under the same numbers, but no stars, so --add-codes has to
  // make those from their names.
  ASSERT_EQ(ImportInto("again", {{"TYPE.csv",
                                  "RECNO,TYPENUM,TYPEDESC\r\n1,1,DRAMA\r\n2,2,COMEDY\r\n"
                                  "3,3,CRIME\r\n"}})
                .status,
            0);
  // No --map is given: the headings and forms that export writes must be understood as they are.
  r = Tapedex({"import", "--dir", P("again"), "--catalogue", P("cat.csv"), "--delimiter", ";",
               "--add-codes"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Tapedex({"export", "--dir", P("again"), "--catalogue", P("cat2.csv"), "--order",
                     "tape-time", "--delimiter", ";"})
                .status,
            0);
  // The second export has to equal the first byte for byte, so a cell changed on the way in or out
  // would show.
  EXPECT_EQ(Slurp(Path("cat2.csv")), Slurp(Path("cat.csv")));
}

TEST_F(ImportTest, BadSpreadsheetRows) {
  ASSERT_EQ(ImportInto("coll", {{"TYPE.csv", "RECNO,TYPENUM,TYPEDESC\r\n1,1,DRAMA\r\n"}}).status,
            0);
  struct Case {
    std::string text;
    const char* error;
  };
  // A bare "90" is refused because without a map nothing says that the column holds minutes. The
  // row with five stars fails on their number, as four is the most a video has.
  const Case cases[] = {
      {"Year,Length\r\n1999,1:00:00\r\n", "s.csv:1:1: no Title column"},
      {"Title,Length\r\nA,1:75:00\r\n", "s.csv:2:2: '1:75:00' is no time (hh:mm:ss)"},
      {"Title,Length\r\nA,90\r\n", "s.csv:2:2: '90' is no time (hh:mm:ss); a number of minutes"},
      {"Title,Year\r\nA,12345\r\n", "s.csv:2:2: 12345 is out of range for the year (0 to 9999)"},
      {"Title,Tape\r\nA,AB12345X\r\n", "s.csv:2:2: 'AB12345X' is no tape"},
      {"Title,Type\r\nA,Horror\r\n", "s.csv:2:2: unknown type 'Horror'"},
      {"Title,Star 1\r\nA,\"WAYNE, JOHN\"\r\n", "s.csv:2:2: unknown star 'WAYNE, JOHN'"},
      {"Title,Stars\r\nA,A B; C D; E F; G H; I J\r\n", "s.csv:2:2: more than four stars"},
      {"Title\r\n\"A\r\n", "s.csv:2:1: a quoted field is not closed"},
      {"Title,Year\r\nA\r\n", "s.csv:2:2: 1 fields where the header has 2"},
      {"Title,Year\r\n,1999\r\n", "s.csv:2:1: the video has no title"},
  };
  // The collection is kept from case to case, so the count at the end covers all the cases
  // together.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Spit(Path("s.csv"), c.text);
    const testing::Ran r = Tapedex({"import", "--dir", P("coll"), "--catalogue", P("s.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // The file still holds the last case's text, whose header has only Title and Year. A missing
  // column shows only once the file is read, so the status is 1.
  EXPECT_EQ(
      Tapedex({"import", "--dir", P("coll"), "--catalogue", P("s.csv"), "--map", "length=Runtime"})
          .status,
      1)
      << "a mapped column that is not there";
  // Minutes are no way to read a year, which the option alone shows, so this is a usage error
  // whatever the file holds.
  EXPECT_EQ(Tapedex({"import", "--dir", P("coll"), "--catalogue", P("s.csv"), "--map",
                     "year=Runtime:minutes"})
                .status,
            2);
  EXPECT_EQ(Count("coll", data::VideoDef()), 0);
}

}  // namespace
}  // namespace commands

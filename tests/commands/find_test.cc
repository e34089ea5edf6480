// tapedex find: its lines and CSV, its exit status, and the same videos found after an
// export and import, and after a copy.

#include <string>

#include "data/collection.h"
#include "data/copy.h"
#include "data/files.h"
#include "data/format.h"
#include "tests/commands/commands_fixture.h"

namespace commands {
namespace {

using testing::Ran;
using testing::Tapedex;

// Builds a small collection in directory c through the data classes, then runs the command on it
// and checks the exit status and the text. SetUp runs before every test, so each starts from the
// same three videos and one star. The last test leaves that collection alone and searches a
// generated one, taking the results from before the export as the measure for the imported and the
// copied collection.
class FindTest : public testing::CommandsTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Path("c"));
    data::Collection collection(Path("c"), testing::kOwner);
    data::Files files(collection);
    // The casts give the braced list one element type, which the range-for needs. Only these two
    // files are made, so find has to work without the others.
    for (data::DataFile* f :
         {static_cast<data::DataFile*>(&files.VID), static_cast<data::DataFile*>(&files.ACT)}) {
      ASSERT_EQ(f->Create().code, 0);
      ASSERT_EQ(f->Share().code, 0);
    }
    files.ACT.ACTORSNUM = 4;
    files.ACT.FIRSTN = "Ren\x82";  // é
    files.ACT.LASTN = "Clair";
    ASSERT_EQ(files.ACT.Add().code, 0);
    // A failed ASSERT_EQ in here returns from the lambda alone, so the videos after it are still
    // added.
    auto add = [&](const char* title, int32_t tape, const char* memo, int16_t star) {
      auto& vid = files.VID;
      vid.Clear();
      vid.ALPHA = "A";
      vid.TAPENUM = tape;
      vid.TIME = *data::TimeValue(1, 2, 3);
      vid.YEAR = 1985;
      vid.TITLE = title;
      vid.DESCRIPTION = memo;
      vid.STAR1 = star;
      ASSERT_EQ(vid.Add().code, 0);
    };
    add("The Night of the Escape at Dawn", 123, "", 0);
    // Star 4 is the ACTORSNUM added above; 0 means no star. This title lacks the word "the", but
    // the description has it.
    add("Am\x82lie, \"quoted\"", 7, "the last ten minutes of the news", 4);
    add("Escape, The", 8, "", 0);
  }
};

TEST_F(FindTest, PrintsTheVideosBestFirstOrSaysThereAreNone) {
  const Ran lines = Tapedex({"find", "--dir", P("c"), "escape"});
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out,
            "A000008   1:02:03  1985  Escape, The  [Escape]\n"
            "A000123   1:02:03  1985  The Night of the Escape at Dawn  [Escape]\n");
  // "RENE" matches the star René, whatever the case and the accent, and "news" matches the
  // description, so the row is found through fields that it doesn't print.
  const Ran csv = Tapedex({"find", "--dir", P("c"), "--csv", "RENE", "news"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "tape,time,title,year\r\n"
            "A000007,1:02:03,\"Am\xC3\xA9lie, \"\"quoted\"\"\",1985\r\n");
  // A word with a minus in front is a word to leave out, not an option.
  const Ran without = Tapedex({"find", "--dir", P("c"), "the", "-dawn", "--limit", "5"});
  // Tape 123 also has "the", but its "Dawn" rules it out. Tape 8 comes before tape 7 although it
  // was added later and has the higher number, so neither order explains the result.
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.out,
            "A000008   1:02:03  1985  Escape, The  [The]\n"
            "A000007   1:02:03  1985  Am\xC3\xA9lie, \"quoted\"  [the]\n");
  EXPECT_EQ(Tapedex({"find", "--dir", P("c"), "--limit", "1", "the"}).out,
            "A000008   1:02:03  1985  Escape, The  [The]\n");

  const Ran none = Tapedex({"find", "--dir", P("c"), "zebra"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(Tapedex({"find", "--dir", P("c"), "--csv", "zebra"}).out, "tape,time,title,year\r\n");
}

TEST_F(FindTest, MistakesAreUsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"find", "--dir", P("c")},
           {"find", "--dir", P("c"), "--limit", "0", "x"},
           {"find", "--dir", P("c"), "--limit", "many", "x"},
           {"find", "--dir", P("c"), "--colour", "x"},
           {"find", "--dir", P("nowhere"), "x"},
       }) {
    const Ran r = Tapedex(args);
    EXPECT_EQ(r.status, 2) << args.back() << r.out;
    EXPECT_NE(r.err.find("tapedex find: "), std::string::npos) << r.err;
  }
  EXPECT_EQ(Tapedex({"find", "--help"}).status, 0);
}

TEST_F(FindTest, SameVideosAfterAnImportAndACopy) {
  testing::Generate(Path("gen"), 3000);
  const std::vector<std::string> searches = {"the", "o", "night -dark", "\"of the\""};
  auto results = [&](const std::string& dir) {
    std::string all;
    for (const std::string& words : searches) {
      // The "--" ends the options, and each search goes in as one argument, spaces and quotes
      // included.
      all += Tapedex({"find", "--dir", dir, "--", words}).out + "\n";
    }
    return all;
  };
  const std::string before = results(P("gen"));
  // Without this, searches that all failed would give equal, nearly empty texts and the
  // comparisons below would pass.
  EXPECT_GT(before.size(), 10000u);

  ASSERT_EQ(Tapedex({"export", "--dir", P("gen"), "--to", P("csv")}).status, 0);
  const Ran imported = Tapedex({"import", "--dir", P("imported"), P("csv")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(results(P("imported")), before);
  EXPECT_EQ(Tapedex({"check", "--dir", P("imported")}).status, 0);

  {
    // The block destroys both collections before the commands open the copy.
    std::filesystem::create_directories(Path("copied"));
    data::Collection from(Path("gen"), testing::kOwner), to(Path("copied"), testing::kOwner);
    ASSERT_EQ(data::CopyCollection(from, to, {}).code, 0);
  }
  EXPECT_EQ(results(P("copied")), before);
  EXPECT_EQ(Tapedex({"check", "--dir", P("copied")}).status, 0);
}

}  // namespace
}  // namespace commands

// An export imported into an empty directory is the same collection: every record with
// its number and memo, and every listing printed from it, byte for byte.

#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/collection.h"
#include "data/files.h"
#include "data/schema.h"
#include "station/catalogue.h"
#include "tests/commands/commands_fixture.h"
#include "tests/reports/catalogue_fixture.h"

namespace commands {
namespace {

using testing::Generate;
using testing::Ran;
using testing::Tapedex;

// Every record of every file: by file label and record number, the bytes of each field.
using Contents = std::map<std::string, std::map<data::RecNo, std::vector<std::string>>>;

Contents Read(const std::filesystem::path& dir) {
  data::Collection collection(dir, testing::kOwner);
  data::Files files(collection);
  data::DataFile* all[] = {&files.VID, &files.ACT, &files.STA, &files.SPE, &files.RAT, &files.COL,
                           &files.TYP, &files.KST, &files.PRI, &files.PRT, &files.BTN};
  const char* buffers[] = {reinterpret_cast<const char*>(&files.VID.Buffer()),
                           reinterpret_cast<const char*>(&files.ACT.Buffer()),
                           reinterpret_cast<const char*>(&files.STA.Buffer()),
                           reinterpret_cast<const char*>(&files.SPE.Buffer()),
                           reinterpret_cast<const char*>(&files.RAT.Buffer()),
                           reinterpret_cast<const char*>(&files.COL.Buffer()),
                           reinterpret_cast<const char*>(&files.TYP.Buffer()),
                           reinterpret_cast<const char*>(&files.KST.Buffer()),
                           reinterpret_cast<const char*>(&files.PRI.Buffer()),
                           reinterpret_cast<const char*>(&files.PRT.Buffer()),
                           reinterpret_cast<const char*>(&files.BTN.Buffer())};
  Contents contents;
  for (std::size_t i = 0; i < std::size(all); ++i) {
    data::DataFile& f = *all[i];
    auto& records = contents[f.Def().label];
    EXPECT_TRUE(f.Share().ok()) << f.Def().label;
    EXPECT_TRUE(f.SetFile().ok());
    while (f.Next().ok()) {
      auto& fields = records[f.Pointer()];
      for (const data::FieldDef& field : f.Def().fields) {
        fields.emplace_back(buffers[i] + field.offset, field.width);
      }
    }
    f.Close();
  }
  return contents;
}

class RoundTripTest : public reports::testing::CatalogueTest {
 protected:
  // The generator makes the collection, not the fixture.
  void SetUp() override {
    setenv("TAPEDEX_OWNER", testing::kOwner, 1);
    Device(kOut);
  }

  void OpenForListings() {
    for (data::DataFile* f :
         std::initializer_list<data::DataFile*>{&st().VID, &st().ACT, &st().STA, &st().SPE,
                                                &st().RAT, &st().COL, &st().TYP, &st().BTN}) {
      ASSERT_TRUE(f->Share().ok()) << f->Def().label;
    }
  }

  std::string Print(const station::Procedure& report) {
    std::filesystem::remove(dir() / kOut);
    report(st());
    return Out();
  }

  // The three listings: the tape ones for every tape letter in use, the one by title
  // for every title.
  std::vector<std::string> Listings(const std::set<char>& letters) {
    std::vector<std::string> printed;
    for (char letter : letters) {
      for (station::Procedure report : {reports::REP_TAPETIME, reports::REP_TAPELOC}) {
        TypeTapeRange(std::string(1, letter), "0", "999999");
        printed.push_back(Print(report));
      }
    }
    Press({ui::kEnter});
    Type("Z");
    Press({ui::kEnter, ui::kEnter});
    printed.push_back(Print(reports::REP_DESCRIP));
    return printed;
  }
};

TEST_F(RoundTripTest, ExportImportsBackAsTheSameCollection) {
  const std::filesystem::path original = dir();
  Generate(original, 400);
  // Some holes in the record numbers, a memo of four full lines and the characters
  // that stand for control codes, which must come back exactly.
  {
    data::Collection collection(original, testing::kOwner);
    data::Files files(collection);
    ASSERT_TRUE(files.VID.Share().ok());
    for (data::RecNo gone : {3, 4, 250}) {
      ASSERT_TRUE(files.VID.Get(gone).ok());
      ASSERT_TRUE(files.VID.Delete().ok());
    }
    ASSERT_TRUE(files.VID.Get(data::RecNo{7}).ok());
    files.VID.TITLE = std::string("Quotes \", commas, and \x01\x0a\x1b ends  ");
    std::string memo;
    for (char c : {'a', 'b', 'c', 'd'}) memo += std::string(65, c) + "\"";
    files.VID.DESCRIPTION = memo;
    ASSERT_TRUE(files.VID.Put().ok());
    ASSERT_TRUE(files.VID.Get(data::RecNo{8}).ok());
    const std::string second = std::string(66, ' ') + "second line only";
    files.VID.DESCRIPTION = second;
    ASSERT_TRUE(files.VID.Put().ok());
  }
  const Contents before = Read(original);
  std::set<char> letters;
  for (const auto& [recno, fields] : before.at("VIDEO")) letters.insert(fields[0][0]);

  const std::filesystem::path exported = original.string() + "-csv";
  const std::filesystem::path copy = original.string() + "-copy";
  ASSERT_EQ(Tapedex({"export", "--dir", original.string(), "--to", exported.string()}).status, 0);
  const Ran imported = Tapedex({"import", "--dir", copy.string(), exported.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;

  const Contents after = Read(copy);
  EXPECT_EQ(after.at("VIDEO").size(), 397u);
  EXPECT_TRUE(after == before) << "every record, number and memo";

  OpenForListings();
  const std::vector<std::string> listed = Listings(letters);
  ASSERT_GT(listed.front().size(), 1000u);

  // The same listings from the copy.
  st_.reset();
  dir_ = copy;
  std::filesystem::current_path(copy);
  Restart();
  Device(kOut);
  OpenForListings();
  EXPECT_TRUE(Listings(letters) == listed) << "every listing byte for byte";

  // A second export of the copy is the first, byte for byte.
  const std::filesystem::path again = original.string() + "-again";
  ASSERT_EQ(Tapedex({"export", "--dir", copy.string(), "--to", again.string()}).status, 0);
  for (const data::FileDef* def : data::AllFileDefs()) {
    const std::string name = def->label + ".csv";
    EXPECT_EQ(testing::Slurp(again / name), testing::Slurp(exported / name)) << name;
  }
  for (const auto& d : {original, exported, again}) std::filesystem::remove_all(d);
}

}  // namespace
}  // namespace commands

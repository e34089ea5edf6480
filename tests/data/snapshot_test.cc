// A snapshot keeps the state of its start while another station writes, and walks a
// key's order as the file's own scans do, on every engine.

#include "data/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "keyed_file_fixture.h"

namespace data::testing {
namespace {

class SnapshotTest : public EngineTest {};

// Record numbers of a walk of `snap` along key `key` (-1: record numbers).
std::vector<RecNo> Walked(Snapshot& snap, int key, std::vector<std::string>* titles = nullptr) {
  std::vector<RecNo> out;
  EXPECT_EQ(snap.Walk(key).code, 0);
  VideoRecord v;
  RecNo recno = 0;
  bool done = false;
  while (snap.Next(&v, &recno, &done).ok() && !done) {
    out.push_back(recno);
    if (titles) {
      std::string t(v.TITLE.View());
      t.erase(t.find_last_not_of(' ') + 1);
      titles->push_back(t);
    }
  }
  return out;
}

TEST_P(SnapshotTest, KeepsItsStartAndTheFilesOrder) {
  DataFile& vid = files_->VID;
  Open(vid);
  // Titles whose folded order differs from their bytes' (case, code-page-437 letters).
  for (const char* title : {"beta", "Alpha", "\x8erger", "alpha", "Zulu", "apple"}) {
    files_->VID.Clear();
    files_->VID.TITLE = title;
    ASSERT_EQ(vid.Add().code, 0);
  }
  std::vector<RecNo> by_key;
  ASSERT_EQ(vid.Set(files_->VID.TITLE_KEY).code, 0);
  while (!vid.Eof() && vid.Next().ok()) by_key.push_back(vid.Pointer());

  std::unique_ptr<Snapshot> snap;
  ASSERT_EQ(Snapshot::Open(*col_, VideoDef(), &snap).code, 0);
  EXPECT_EQ(snap->Records(), 6);
  // Another station writes after the snapshot began.
  auto other = Station();
  Files f(*other);
  ASSERT_EQ(f.VID.Share().code, 0);
  f.VID.Clear();
  f.VID.TITLE = "late";
  ASSERT_EQ(f.VID.Add().code, 0);
  ASSERT_EQ(f.VID.Get(RecNo{1}).code, 0);
  f.VID.TITLE = "changed";
  ASSERT_EQ(f.VID.Put().code, 0);

  const int title_key = files_->VID.TITLE_KEY.index;
  std::vector<std::string> titles;
  EXPECT_EQ(Walked(*snap, title_key, &titles), by_key);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "beta"), 1);  // not yet "changed"
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "late"), 0);
  EXPECT_EQ(Walked(*snap, -1), (std::vector<RecNo>{1, 2, 3, 4, 5, 6}));
  std::vector<RecNo> order;
  ASSERT_EQ(snap->Order(title_key, &order).code, 0);
  EXPECT_EQ(order, by_key);
  EXPECT_EQ(snap->Records(), 6);

  std::unique_ptr<Snapshot> missing;
  EXPECT_EQ(Snapshot::Open(*col_, ActorsDef(), &missing).code, kFileNotFound);
}

TAPEDEX_ON_EVERY_STORE(SnapshotTest);

}  // namespace
}  // namespace data::testing

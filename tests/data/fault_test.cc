// The keyed-file layer on a failing disk: a write that fails gives our code and text and
// leaves the file as it was, a read that fails leaves the station usable, and no failure
// leaves a hold behind.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "data/schema.h"
#include "fault_vfs.h"
#include "keyed_file_fixture.h"

namespace data::testing {
namespace {

constexpr int kRecords = 40;
constexpr RecNo kTarget = 7;  // the record that Put and Delete change
constexpr int kWalked = 3;    // entries read before the failing write

// Record i of the test file: every key gets a spread of values, the memo is long.
void FillVideo(VideoRecord& r, int i) {
  r.ALPHA = std::string(1, static_cast<char>('A' + i % 3));
  r.TAPENUM = i % 7;
  r.DUP = i % 2 ? "B" : "A";
  r.TIME = i * 37 % 360;
  r.LOCATION = static_cast<int16_t>(i % 11);
  r.TITLE = (i % 2 ? "the film " : "THE FILM ") + std::to_string(i * 13 % kRecords);
  r.LENGTH = 60 + i % 9 * 10;
  r.YEAR = static_cast<int16_t>(1950 + i % 30);
  r.STATUSNUM = static_cast<uint8_t>(i % 4);
  r.SPEEDNUM = static_cast<uint8_t>(i % 3);
  r.RATENUM = static_cast<uint8_t>(i % 5);
  r.COLORNUM = static_cast<uint8_t>(i % 2);
  r.TYPENUM = static_cast<int16_t>(i % 6);
  r.STAR1 = static_cast<int16_t>(i % 8);
  r.STAR2 = static_cast<int16_t>(i % 5);
  r.STAR3 = static_cast<int16_t>(i % 3);
  r.STAR4 = static_cast<int16_t>(i % 2);
  std::string memo;
  while (memo.size() < 264) memo += "Memo of record " + std::to_string(i) + ". ";
  r.DESCRIPTION = memo;
}

// The fields of the buffer as bytes, as the layer sees them (padding left out).
std::string Fields(const DataFile& file, const void* buffer) {
  std::string out;
  for (const FieldDef& f : file.Def().fields) {
    out.append(static_cast<const char*>(buffer) + f.offset, f.width);
  }
  return out;
}

// All a station can read of the file: every record, the kept count, each key's order.
struct Picture {
  std::map<RecNo, std::string> records;
  int64_t count = 0;
  std::vector<std::vector<RecNo>> orders;
  bool operator==(const Picture&) const = default;
};

// Walks the file in record-number order and then every key; each walk must end at the
// end of the file, not at an error.
std::vector<RecNo> Walk(File<VideoRecord>& vid, std::map<RecNo, std::string>* records) {
  std::vector<RecNo> seen;
  Status s;
  while ((s = vid.Next()).ok()) {
    seen.push_back(vid.Pointer());
    if (records) (*records)[vid.Pointer()] = Fields(vid, &vid.Buffer());
  }
  EXPECT_EQ(s.code, kPastEnd) << s.text;
  return seen;
}

Picture Take(File<VideoRecord>& vid) {
  Picture p;
  p.count = vid.Records();
  EXPECT_EQ(vid.SetFile().code, 0);
  Walk(vid, &p.records);
  for (std::size_t k = 0; k < vid.Def().keys.size(); ++k) {
    EXPECT_EQ(vid.Set(Key{static_cast<int>(k)}).code, 0);
    p.orders.push_back(Walk(vid, nullptr));
  }
  return p;
}

enum class Op { kAdd, kPut, kDelete, kEmpty, kBuild };

const char* OpName(Op op) {
  switch (op) {
    case Op::kAdd:
      return "Add";
    case Op::kPut:
      return "Put";
    case Op::kDelete:
      return "Delete";
    case Op::kEmpty:
      return "Empty";
    case Op::kBuild:
      return "Build";
  }
  return "";
}

struct Fault {
  const char* name;
  FaultOp where;
  int rc;
  int code;
  const char* text;
};

const Fault kFaults[] = {
    {"FullAtWrite", FaultOp::kWrite, SQLITE_FULL, kDiskFull, "DISK IS FULL"},
    {"IoErrorAtWrite", FaultOp::kWrite, SQLITE_IOERR_WRITE, kIoError, "DISK READ OR WRITE ERROR"},
    {"FullAtSync", FaultOp::kSync, SQLITE_FULL, kDiskFull, "DISK IS FULL"},
    {"IoErrorAtSync", FaultOp::kSync, SQLITE_IOERR_FSYNC, kIoError, "DISK READ OR WRITE ERROR"},
};

void PrintTo(Op op, std::ostream* os) { *os << OpName(op); }
void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

// Which call of the operation fails: only its first, or its last and any after it.
enum class When { kFirstOnly, kLastOn };

// A collection directory of its own, its files opened through the failing VFS.
struct Station {
  Station() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tapedex-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    col = std::make_unique<Collection>(dir, kOwner);
    col->SetVfs(FaultVfs::kName);
    files = std::make_unique<Files>(*col);
  }
  ~Station() {
    files.reset();
    col.reset();
    std::filesystem::remove_all(dir);
  }
  File<VideoRecord>& vid() { return files->VID; }

  std::filesystem::path dir;
  std::unique_ptr<Collection> col;
  std::unique_ptr<Files> files;
};

// Build wants the file for this station alone; the others run shared.
Status Reopen(File<VideoRecord>& vid, Op op) {
  vid.Close();
  return op == Op::kBuild ? vid.OpenExclusive() : vid.Share();
}

// Creates the file with kRecords records and leaves it open for the operation.
void Fill(File<VideoRecord>& vid, Op op) {
  ASSERT_EQ(vid.Create().code, 0);
  ASSERT_EQ(Reopen(vid, op).code, 0);
  for (int i = 1; i <= kRecords; ++i) {
    vid.Clear();
    FillVideo(vid, i);
    ASSERT_EQ(vid.Add().code, 0);
  }
}

// Sets up the buffer and current record for the operation.
void Prepare(File<VideoRecord>& vid, Op op) {
  if (op == Op::kAdd) {
    vid.Clear();
    FillVideo(vid, kRecords + 1);
  } else if (op == Op::kPut || op == Op::kDelete) {
    ASSERT_EQ(vid.Get(kTarget).code, 0);
    if (op == Op::kPut) {
      vid.TITLE = "a new title";
      vid.YEAR = 2001;
      vid.STAR1 = 99;
      vid.DESCRIPTION = "A memo that is quite another.";
    }
  }
}

Status Write(File<VideoRecord>& vid, Op op) {
  switch (op) {
    case Op::kAdd:
      return vid.Add();
    case Op::kPut:
      return vid.Put();
    case Op::kDelete:
      return vid.Delete();
    case Op::kEmpty:
      return vid.Empty();
    case Op::kBuild:
      return vid.Build();
  }
  return {};
}

void PrintTo(When when, std::ostream* os) {
  *os << (when == When::kFirstOnly ? "first only" : "last on");
}

using WriteCase = std::tuple<Op, Fault, When>;

class WriteFaultTest : public ::testing::TestWithParam<WriteCase> {
 protected:
  static void SetUpTestSuite() { FaultVfs::Register(); }
  void TearDown() override { FaultVfs::Off(); }
};

TEST_P(WriteFaultTest, FailedWriteLeavesTheFileAsItWas) {
  const auto [op, fault, when] = GetParam();

  // A twin of the file, written without a fault: how many calls the operation makes, and
  // what the file holds after it.
  int calls = 0;
  Picture after;
  {
    Station twin;
    Fill(twin.vid(), op);
    Prepare(twin.vid(), op);
    FaultVfs::Off();
    ASSERT_EQ(Write(twin.vid(), op).code, 0);
    calls = FaultVfs::Calls(fault.where);
    after = Take(twin.vid());
  }
  ASSERT_GT(calls, 0);

  Station st;
  auto& vid = st.vid();
  Fill(vid, op);
  const Picture before = Take(vid);
  ASSERT_EQ(before.count, kRecords);
  if (op != Op::kBuild) {
    ASSERT_NE(before, after) << "the write changes the file";
  }

  // Part of a walk is read before the write, the rest after it.
  const auto& order = before.orders[VideoRecord::TITLE_KEY.index];
  ASSERT_EQ(vid.Set(vid.TITLE_KEY).code, 0);
  for (int i = 0; i < kWalked; ++i) ASSERT_EQ(vid.Next().code, 0);
  Prepare(vid, op);

  if (when == When::kFirstOnly) {
    FaultVfs::Fail(fault.where, fault.rc, 1, /*once=*/true);
  } else {
    FaultVfs::Fail(fault.where, fault.rc, calls);
  }
  Status s = Write(vid, op);
  EXPECT_GT(FaultVfs::Failed(), 0) << "the fault was never reached";
  FaultVfs::Off();
  if (fault.code == kDiskFull && when == When::kFirstOnly) {
    // A full disk is tried once more after the log has given back its room: a disk that
    // has room by then takes the write.
    EXPECT_EQ(s.code, 0) << s.text;
    ASSERT_EQ(Reopen(vid, op).code, 0);
    EXPECT_EQ(vid.CheckIntegrity().code, 0);
    EXPECT_EQ(Take(vid), after);
    return;
  }
  EXPECT_EQ(s.code, fault.code) << s.text;
  EXPECT_EQ(s.text, fault.text);
  EXPECT_EQ(st.col->ErrorCode(), fault.code);

  // The same station goes on where it was and sees the file unchanged.
  std::vector<RecNo> rest;
  while (vid.Next().ok()) rest.push_back(vid.Pointer());
  EXPECT_EQ(rest, std::vector<RecNo>(order.begin() + kWalked, order.end()));
  EXPECT_EQ(Take(vid), before);

  // So does a fresh open, and the write then goes through.
  ASSERT_EQ(Reopen(vid, op).code, 0);
  EXPECT_EQ(vid.CheckIntegrity().code, 0);
  EXPECT_EQ(Take(vid), before);
  Prepare(vid, op);
  ASSERT_EQ(Write(vid, op).code, 0);
  EXPECT_EQ(Take(vid), after);
  ASSERT_EQ(Reopen(vid, op).code, 0);
  EXPECT_EQ(vid.CheckIntegrity().code, 0);
  EXPECT_EQ(Take(vid), after);
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteFaultTest,
                         ::testing::Combine(::testing::Values(Op::kAdd, Op::kPut, Op::kDelete,
                                                              Op::kEmpty, Op::kBuild),
                                            ::testing::ValuesIn(kFaults),
                                            ::testing::Values(When::kFirstOnly, When::kLastOn)),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           const Op op = std::get<0>(info.param);
                           const When when = std::get<2>(info.param);
                           return std::string(OpName(op)) + "_" + std::get<1>(info.param).name +
                                  (when == When::kFirstOnly ? "_FirstOnly" : "_LastOn");
                         });

class FaultTest : public CollectionTest {
 protected:
  void SetUp() override {
    FaultVfs::Register();
    CollectionTest::SetUp();
    col_->SetVfs(FaultVfs::kName);
    Fill(files_->VID, Op::kAdd);
  }
  void TearDown() override {
    FaultVfs::Off();
    CollectionTest::TearDown();
  }
};

TEST_F(FaultTest, FailedReadLeavesTheStationUsable) {
  auto& vid = files_->VID;
  VideoRecord wanted;
  FillVideo(wanted, 9);
  struct Case {
    const char* name;
    std::function<Status()> read;
  };
  const Case cases[] = {
      {"Next",
       [&] {
         vid.TITLE = wanted.TITLE;
         EXPECT_TRUE(vid.SetAt(vid.TITLE_KEY).ok());
         return vid.Next();
       }},
      {"Previous",
       [&] {
         vid.TITLE = wanted.TITLE;
         EXPECT_TRUE(vid.SetAt(vid.TITLE_KEY).ok());
         return vid.Previous();
       }},
      {"Get by key",
       [&] {
         vid.TITLE = wanted.TITLE;
         return vid.Get(vid.TITLE_KEY);
       }},
      {"Get by number", [&] { return vid.Get(RecNo{9}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(vid.Share().code, 0) << "a fresh open reads the records from the disk";
    FaultVfs::Fail(FaultOp::kRead, SQLITE_IOERR_READ);
    Status s = c.read();
    ASSERT_GT(FaultVfs::Failed(), 0) << "the fault was never reached";
    FaultVfs::Off();
    EXPECT_EQ(s.code, kIoError);
    EXPECT_EQ(s.text, "DISK READ OR WRITE ERROR");
    EXPECT_EQ(col_->ErrorCode(), kIoError);

    ASSERT_EQ(c.read().code, 0);
    EXPECT_EQ(vid.Pointer(), 9);
    EXPECT_EQ(Fields(vid, &vid.Buffer()), Fields(vid, &wanted));
    vid.YEAR = static_cast<int16_t>(vid.YEAR + 1);
    EXPECT_EQ(vid.Put().code, 0);
    vid.YEAR = wanted.YEAR;
    EXPECT_EQ(vid.Put().code, 0);
    vid.Close();
  }
  // Asking for the end of the file reads too: a failure is reported, never taken as the
  // end, and the read after it fails too rather than finding nothing.
  ASSERT_EQ(vid.Share().code, 0);
  EXPECT_TRUE(vid.Set(vid.TITLE_KEY).ok());
  FaultVfs::Fail(FaultOp::kRead, SQLITE_IOERR_READ);
  EXPECT_FALSE(vid.Eof());
  EXPECT_EQ(col_->ErrorCode(), kIoError);
  EXPECT_FALSE(vid.Bof());
  EXPECT_EQ(vid.Next().code, kIoError);
  FaultVfs::Off();
  EXPECT_FALSE(vid.Eof());
  EXPECT_EQ(vid.Next().code, 0);
}

TEST_F(FaultTest, FailedWriteLeavesNoHoldBehind) {
  auto& vid = files_->VID;
  Collection second(dir_, kOwner);
  Files theirs(second);
  ASSERT_EQ(theirs.VID.Share().code, 0);
  struct Case {
    const char* name;
    bool held_first;                  // the record is held before the failing call
    std::function<Status()> failing;  // what runs while every write fails
    int code;                         // what it reports; -1 for nothing
  };
  const Case cases[] = {
      {"Put", true,
       [&] {
         vid.TITLE = "changed";
         return vid.Put();
       },
       kDiskFull},
      {"Delete", true, [&] { return vid.Delete(); }, kDiskFull},
      {"Release", true,
       [&] {
         vid.Release();
         return Status{};
       },
       -1},
      {"Held read", false,
       [&] {
         vid.Hold(0);
         return vid.Get(RecNo{5});
       },
       kDiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.held_first) {
      vid.Hold(0);
      ASSERT_EQ(vid.Get(RecNo{5}).code, 0);
      theirs.VID.Hold(0);
      ASSERT_EQ(theirs.VID.Get(RecNo{5}).code, kRecordHeld);
    }
    FaultVfs::Fail(FaultOp::kWrite, SQLITE_FULL);
    Status s = c.failing();
    FaultVfs::Off();
    if (c.code >= 0) {
      EXPECT_EQ(s.code, c.code) << s.text;
    }
    vid.Release();

    theirs.VID.Hold(0);
    EXPECT_EQ(theirs.VID.Get(RecNo{5}).code, 0) << "another station can take the hold";
    theirs.VID.Release();
    EXPECT_EQ(vid.Records(), kRecords);
  }
}

}  // namespace
}  // namespace data::testing

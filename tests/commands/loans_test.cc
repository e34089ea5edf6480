// tapedex lend, return and loans: loans recorded from a script under the screens' rules,
// the list of tapes out for a reminder script, and two stations lending one tape at once.

#include "data/loans.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commands/text.h"
#include "data/collection.h"
#include "data/files.h"
#include "data/format.h"
#include "tests/commands/commands_fixture.h"
#include "tests/data/test_server.h"

namespace commands {
namespace {

using testing::Program;
using testing::Ran;
using testing::Tapedex;

// Fixture for the lend, return and loans commands. Make() builds the collection "c" and fills
// tapes_ and titles_, so a test calls it before Run(), which works on "c", and before it reads a
// label. Tests that need a server get one from Schema(), and the destructor drops what Schema()
// recorded. A command on another directory or on a server goes through Tapedex() or Program() with
// its own option.
class LoansCommandTest : public testing::CommandsTest {
 protected:
  ~LoansCommandTest() override {
    // The environment belongs to the whole process, so a setting left behind would change the due
    // dates in later tests.
    unsetenv("TAPEDEX_LOAN_DAYS");
    for (const std::string& s : schemas_) data::testing::DropSchema(s);
  }

  // A generated collection in "c" with the labels of its first tapes by tape and time.
  void Make(int videos = 40) {
    testing::Generate(Path("c"), videos);
    data::Collection c(Path("c"), testing::kOwner);
    data::Files f(c);
    ASSERT_TRUE(f.VID.Share().ok());
    // In tape order the videos of one tape follow each other, so comparing with the last label
    // alone is enough to skip repeats: labels A, A, B, C give A, B, C.
    ASSERT_TRUE(f.VID.Set(f.VID.TAPETIME_KEY).ok());
    while (f.VID.Next().ok() && tapes_.size() < 3) {
      const std::string label = data::TapeLabel(data::TapeOf(f.VID));
      if (tapes_.empty() || tapes_.back() != label) {
        tapes_.push_back(label);
        // Taken once per new label, so titles_[i] is the first title on tapes_[i].
        titles_.push_back(std::string(TrimRight(f.VID.TITLE.View())));
      }
    }
    // A failed ASSERT leaves only Make(), not the test that called it.
    ASSERT_EQ(tapes_.size(), 3u);
  }
  Ran Run(std::vector<std::string> args) {
    // The option goes in just after the command's name, so args must hold at least that name:
    // {"return", T} becomes {"return", "--dir=...", T}.
    args.insert(args.begin() + 1, "--dir=" + P("c"));
    return Tapedex(std::move(args));
  }
  std::string Schema() {
    std::string why;
    std::string conninfo = data::testing::FreshSchema(data::testing::Store::kServerSocket, &why);
    // ADD_FAILURE, because an ASSERT cannot be used in a function that returns a value. The test
    // is marked failed here, and callers return early when they get an empty string.
    if (conninfo.empty()) ADD_FAILURE() << "no test cluster: " << why;
    schemas_.push_back(conninfo);
    return conninfo;
  }
  static std::string Iso(int32_t day) { return DateText(day); }

  // Parallel lists: the same index names a tape and its first title.
  std::vector<std::string> tapes_, titles_;
  std::vector<std::string> schemas_;
};

// One story in order, each step building on the loans before it. Dates are counted from today, so
// the days overdue come out the same whenever the test runs.
TEST_F(LoansCommandTest, LendListAndReturnFromAScript) {
  Make();
  const int32_t today = data::Today();
  Ran r = Run({"lend", tapes_[0], "Smith, John", "--date", Iso(today - 40)});
  ASSERT_EQ(r.status, 0) << r.err;
  // With no --due and no setting a loan runs 28 days: lent at today - 40, it is due at today - 12.
  EXPECT_EQ(r.out, "new borrower 1: Smith, John\n" + tapes_[0] + " lent to Smith, John on " +
                       Iso(today - 40) + ", due " + Iso(today - 12) + "\n");
  // Case and accents do not matter; a known name is no new borrower.
  r = Run({"lend", tapes_[1], "smïth, JOHN", "--due", Iso(today + 3)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("new borrower"), std::string::npos) << r.out;
  // Set but empty, the variable means no due date: the loan to Müller is listed with an empty due
  // field and 0 days overdue. It stays so until the destructor, so the last loan of this test is
  // made under it too.
  setenv("TAPEDEX_LOAN_DAYS", "", 1);
  ASSERT_EQ(Run({"lend", tapes_[2], "Müller, Anna"}).status, 0);

  r = Run({"loans", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Müller comes first though lent last, so the rows do not follow the order of lending. Borrowers
  // are quoted for their comma; titles are expected bare, which holds as long as the generated
  // ones need no quoting.
  EXPECT_EQ(r.out, "tape,borrower,lent,due,days_overdue,title\r\n" + tapes_[2] +
                       ",\"Müller, Anna\"," + Iso(today) + ",,0," + titles_[2] + "\r\n" +
                       tapes_[0] + ",\"Smith, John\"," + Iso(today - 40) + "," + Iso(today - 12) +
                       ",12," + titles_[0] + "\r\n" + tapes_[1] + ",\"Smith, John\"," + Iso(today) +
                       "," + Iso(today + 3) + ",0," + titles_[1] + "\r\n");
  r = Run({"loans", "--overdue", "--csv"});
  // With --overdue the status is the answer for a script: 1 when a tape is overdue, 0 when none
  // is, as the same command shows after the return below.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "tape,borrower,lent,due,days_overdue,title\r\n" + tapes_[0] +
                       ",\"Smith, John\"," + Iso(today - 40) + "," + Iso(today - 12) + ",12," +
                       titles_[0] + "\r\n");
  // Found without the umlaut and in lower case; the missing tapes_[0] shows that other borrowers'
  // loans are left out.
  r = Run({"loans", "--borrower", "muller, anna"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Müller, Anna"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(tapes_[2]), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(tapes_[0]), std::string::npos) << r.out;

  r = Run({"return", tapes_[0], "--date", Iso(today)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, tapes_[0] + " returned on " + Iso(today) + "\n");
  // Of the loans left, one is due in three days and one has no due date, so nothing is overdue.
  EXPECT_EQ(Run({"loans", "--overdue"}).status, 0);
  // Lent again, by number, the tape is out once more.
  EXPECT_EQ(Run({"lend", tapes_[0], "2"}).status, 0);
  // Müller has number 2 because "smïth, JOHN" was taken as borrower 1 and used up no number.
  r = Run({"loans", "--borrower", "2", "--csv"});
  EXPECT_NE(r.out.find(tapes_[0] + ",\"Müller, Anna\""), std::string::npos) << r.out;
}

// Runs a table of refusals against one collection holding a single loan, then looks for traces of
// them.
TEST_F(LoansCommandTest, WhatCannotBeDoneWritesNothing) {
  Make();
  ASSERT_EQ(Run({"lend", tapes_[0], "Smith, John", "--date", "2026-12-01"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The cases share the collection, so a refusal that wrote something would upset a later one:
  // tapes_[1] can only be "NOT OUT" if the lend to borrower 7 just before made no loan. Status 1
  // is a lend or return that the records refuse; 2 is an argument that cannot be used, an unknown
  // name given to loans among them.
  const std::vector<Case> cases = {
      {{"lend", tapes_[0], "Jones, Ann"},
       1,
       "tapedex lend: TAPE " + tapes_[0] + " IS OUT: lent to Smith, John on 2026-12-01\n"},
      {{"lend", "Q999999", "Jones, Ann"}, 1, "tapedex lend: no video is on tape Q999999\n"},
      {{"lend", tapes_[1], "7"}, 1, "tapedex lend: no borrower has the number 7\n"},
      {{"return", tapes_[1]}, 1, "tapedex return: TAPE " + tapes_[1] + " IS NOT OUT\n"},
      {{"return", "Q9"}, 1, "tapedex return: no video is on tape Q000009\n"},
      {{"return", tapes_[0], "--date", "2026-11-30"},
       1,
       "tapedex return: the date returned is before the date lent\n"},
      {{"lend", "A12-3", "Jones"},
       2,
       "tapedex lend: a tape is written as on its label (A000123, A123, A000123B), not 'A12-3'\n"},
      {{"lend", tapes_[1], "Jones", "--due", "12/31/2026"},
       2,
       "tapedex lend: --due takes a date as YYYY-MM-DD, not '12/31/2026'\n"},
      {{"lend", tapes_[1]}, 2, "tapedex lend: give TAPE and BORROWER (see tapedex lend --help)\n"},
      {{"loans", "--borrower", "Nobody"}, 2, "tapedex loans: no borrower is named Nobody\n"},
  };
  for (const Case& c : cases) {
    const Ran r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
  }
  // Jones was never added: a loan that fails adds no borrower.
  EXPECT_EQ(Run({"loans", "--borrower", "Jones, Ann"}).status, 2);
  const Ran list = Run({"loans", "--csv"});
  // Two line ends: the header and the one loan made at the start.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
}

// The loans travel with an export: imported into an empty collection, the same tapes are
// out with the same borrowers, and the returned loans stay in the history.
TEST_F(LoansCommandTest, ExportAndImportKeepTheLoans) {
  Make();
  ASSERT_EQ(Run({"lend", tapes_[0], "Smith, John", "--date", "2026-11-01"}).status, 0);
  ASSERT_EQ(Run({"return", tapes_[0], "--date", "2026-11-20"}).status, 0);
  ASSERT_EQ(Run({"lend", tapes_[1], "Müller, Anna", "--date", "2026-12-01"}).status, 0);
  ASSERT_EQ(Tapedex({"export", "--dir", P("c"), "--to", P("x")}).status, 0);
  // Tapedex() and not Run(), which would add the directory of "c".
  const Ran imported = Tapedex({"import", "--dir", P("d"), P("x")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const Ran before = Run({"loans", "--csv"});
  const Ran after = Tapedex({"loans", "--dir", P("d"), "--csv"});
  EXPECT_EQ(after.out, before.out);
  // Two empty lists would be equal as well, so one loan is looked for by name.
  EXPECT_NE(after.out.find(tapes_[1] + ",\"Müller, Anna\",2026-12-01"), std::string::npos);
  // The returned loan came along as returned: that tape is not out there either.
  EXPECT_EQ(Tapedex({"return", "--dir", P("d"), tapes_[0]}).status, 1);
  // The loans list shows only tapes still out, so the history is compared through the exported
  // files: LOAN.csv from "c" against LOAN.csv from a new export of "d". The refused return just
  // above must have left "d" unchanged for them to match.
  EXPECT_EQ(testing::Slurp(Path("x") / "LOAN.csv"), [&] {
    (void)Tapedex({"export", "--dir", P("d"), "--to", P("y")});
    return testing::Slurp(Path("y") / "LOAN.csv");
  }());
}

// The real program, twice at once, lending one tape: one loan, one clear refusal.
class LendRace {
 public:
  explicit LendRace(std::vector<std::string> where) : where_(std::move(where)) {}
  // Starts both, waits for both; the exit statuses and what each wrote to stderr.
  std::vector<std::pair<int, std::string>> Run(const std::string& tape, const std::string& dir) {
    std::vector<std::pair<pid_t, std::string>> running;
    // Both children are started before either is waited for; waiting inside this loop would run
    // them one after the other and there would be no race.
    for (const char* who : {"One, Ann", "Two, Bob"}) {
      // The size is read before this child is added, giving race-0 and race-1. Later races reuse
      // the names, and opening with "w" empties the files.
      const std::string err = dir + "/race-" + std::to_string(running.size());
      const pid_t pid = fork();
      if (pid == 0) {
        // The child leaves only through execv or _exit, so it never goes on with the test or runs
        // the parent's exit handlers. 126 and 127 count neither as a loan nor as a refusal, so a
        // failed start fails the race.
        if (!freopen(err.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
        std::vector<std::string> args = {std::string(TAPEDEX_BINARY_DIR) + "/app/tapedex", "lend"};
        args.insert(args.end(), where_.begin(), where_.end());
        args.push_back(tape);
        args.push_back(who);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        // These pointers lead into the strings of args, so they are taken after its last
        // push_back; growing the vector later could move the strings.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
      }
      running.emplace_back(pid, err);
    }
    std::vector<std::pair<int, std::string>> out;
    for (auto& [pid, err] : running) {
      int status = 0;
      waitpid(pid, &status, 0);
      // Read after waitpid, when the child has finished writing. A child ended by a signal gives
      // -1, which matches no expected status.
      out.emplace_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::Slurp(err));
    }
    return out;
  }

 private:
  // The option and value that name the collection, put between "lend" and the tape.
  std::vector<std::string> where_;
};

// Each tape must be in when its race starts, and is left lent to whichever borrower won.
void ExpectOneLoanPerRace(LendRace& race, const std::vector<std::string>& tapes,
                          const std::string& dir) {
  for (const std::string& tape : tapes) {
    const auto results = race.Run(tape, dir);
    int lent = 0, refused = 0;
    for (const auto& [status, err] : results) {
      if (status == 0) ++lent;
      // Either borrower may win, so the text is matched only up to the name. Status 1 for another
      // reason, such as a failed open, is not counted as a refusal.
      if (status == 1 && err.find("TAPE " + tape + " IS OUT: lent to ") != std::string::npos) {
        ++refused;
      }
    }
    EXPECT_EQ(lent, 1) << tape << ": " << results[0].second << results[1].second;
    EXPECT_EQ(refused, 1) << tape << ": " << results[0].second << results[1].second;
  }
}

// The loans go wherever the other files go: a copy, a backup and a rebuild of their keys
// keep every loan and borrower, returned loans too, and one loan out per tape; a LOAN.DAT
// of another owner is refused as any other file is.
TEST_F(LoansCommandTest, CopyBackupAndKeyRebuildKeepTheLoansTheOwnerCheckGuardsThem) {
  Make();
  ASSERT_EQ(Run({"lend", tapes_[0], "Smith, John", "--date", "2026-11-01"}).status, 0);
  ASSERT_EQ(Run({"return", tapes_[0], "--date", "2026-11-20"}).status, 0);
  ASSERT_EQ(Run({"lend", tapes_[1], "Smith, John", "--date", "2026-12-01"}).status, 0);
  ASSERT_EQ(Run({"lend", tapes_[2], "Müller, Anna", "--date", "2026-12-02"}).status, 0);
  const std::string out = Run({"loans", "--csv"}).out;
  // Borrowers and loans, returned ones included.
  auto counts = [](const std::filesystem::path& dir) {
    data::Collection c(dir, testing::kOwner);
    data::Files f(c);
    const bool open = f.BOR.Share().ok() && f.LOA.Share().ok();
    // A pair of -1 can equal no real count, so a file that does not open fails the comparison.
    return open ? std::pair{f.BOR.Records(), f.LOA.Records()} : std::pair<int64_t, int64_t>{-1, -1};
  };
  auto rebuild = [](const std::filesystem::path& dir) {
    data::Collection c(dir, testing::kOwner);
    data::Files f(c);
    // The file is opened for this user alone before its keys are built; if that fails, Build() is
    // not tried.
    return f.LOA.OpenExclusive().ok() && f.LOA.Build().ok();
  };
  struct Case {
    const char* op;
    // Called in the loop below, not while the table is filled, so each directory is made just
    // before it is examined.
    std::function<bool()> made;
    std::string dir;
  };
  const Case cases[] = {
      {"copy",
       [&] {
         return Program(root_, {"copy", P("c"), P("copied")}).status == 0;
       },
       "copied"},
      {"backup",
       [&] {
         return Tapedex({"backup", "--dir", P("c"), P("saved")}).status == 0;
       },
       "saved"},
      {"key rebuild",
       [&] {
         // Rebuilds the keys of a backup, leaving "c" as it was.
         return Tapedex({"backup", "--dir", P("c"), P("rebuilt")}).status == 0 &&
                rebuild(Path("rebuilt"));
       },
       "rebuilt"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.made()) << c.op;
    // Two borrowers, Smith and Müller, and three loans, the returned one included; the list
    // compared next shows only the two still out.
    EXPECT_EQ(counts(Path(c.dir)), (std::pair<int64_t, int64_t>{2, 3})) << c.op;
    const Ran listed = Tapedex({"loans", "--dir", P(c.dir), "--csv"});
    EXPECT_EQ(listed.out, out) << c.op;
    // Lending a tape that is already out must still be refused, which shows that the new place
    // knows its open loans and did not merely receive the records.
    const Ran again = Tapedex({"lend", "--dir", P(c.dir), tapes_[1], "Müller, Anna"});
    EXPECT_EQ(again.status, 1) << c.op << ": " << again.err;
    EXPECT_EQ(Tapedex({"check", "--dir", P(c.dir)}).status, 0) << c.op;
  }

  {
    // The inner block closes the foreign collection before its file is copied.
    std::filesystem::create_directories(Path("other"));
    data::Collection other(Path("other"), "OTHERS");
    data::Files f(other);
    ASSERT_TRUE(f.LOA.Create().ok());
  }
  // "saved" already has a LOAN.DAT, and without overwrite_existing copy_file would throw. Its own
  // checks are done by now, so it can be spoilt.
  std::filesystem::copy_file(Path("other") / "LOAN.DAT", Path("saved") / "LOAN.DAT",
                             std::filesystem::copy_options::overwrite_existing);
  for (const char* command : {"loans", "check"}) {
    const Ran r = Tapedex({command, "--dir", P("saved")});
    // Both streams are joined, so the test does not depend on which one a command reports to.
    const std::string said = r.out + r.err;
    EXPECT_NE(r.status, 0) << command;
    EXPECT_NE(said.find("LOAN"), std::string::npos) << command << ": " << said;
    EXPECT_NE(said.find("ANOTHER OWNER"), std::string::npos) << command << ": " << said;
  }
}

// The printout through the built program, as a script prints it: to a file, a PDF, from
// files and from a server; and what it refuses.
TEST_F(LoansCommandTest, PrintsTheTapesOutOnFilesAndOnAServer) {
  Make();
  // Lent 30 days ago for 28 days, this tape is two days overdue; the next one is lent today. Hence
  // "2 TAPES OUT, 1 OVERDUE" on the paper.
  ASSERT_EQ(Run({"lend", tapes_[0], "Smith, John", "--date", Iso(data::Today() - 30)}).status, 0);
  ASSERT_EQ(Run({"lend", tapes_[1], "Smith, John"}).status, 0);
  const std::string server = Schema();
  if (server.empty()) return;
  ASSERT_EQ(Program(root_, {"copy", P("c"), server}).status, 0);
  for (const std::vector<std::string>& where : {std::vector<std::string>{"--dir", P("c")},
                                                std::vector<std::string>{"--database", server}}) {
    // Without this the server's pass could succeed on the page left by the pass on files.
    std::filesystem::remove(Path("out.txt"));
    std::vector<std::string> args = {"loans",   where[0],   where[1],
                                     "--print", "--device", P("out.txt")};
    const Ran r = Program(root_, args);
    ASSERT_EQ(r.status, 0) << where[0] << ": " << r.err;
    const std::string paper = testing::Slurp(Path("out.txt"));
    for (const std::string& text :
         {std::string("(Tapes Out)"), std::string("Smith, John"), tapes_[0], tapes_[1],
          titles_[0].substr(0, 30), std::string("2 TAPES OUT, 1 OVERDUE"),
          std::string("PAGE   1")}) {
      EXPECT_NE(paper.find(text), std::string::npos) << where[0] << ": " << text << "\n" << paper;
    }
  }
  // Only the device name differs from the text printout: ending in .pdf, it yields a file that
  // starts with the PDF signature.
  const Ran pdf = Program(root_, {"loans", "--dir", P("c"), "--print", "--device", P("out.pdf")});
  EXPECT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_EQ(testing::Slurp(Path("out.pdf")).substr(0, 5), "%PDF-");

  struct Refused {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Options that do not go together end with 2 before anything is printed; a device that cannot be
  // opened ends with 1 and the system's own message.
  const Refused refused[] = {
      {{"--print", "--csv"}, 2, "takes no"},
      {{"--print", "--overdue"}, 2, "takes no"},
      {{"--device", P("x.txt")}, 2, "--device names where --print prints"},
      {{"--print", "--device", P("no/such/dir/x.txt")}, 1, "No such file or directory"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args = {"loans", "--dir", P("c")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = Program(root_, args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Races for three tapes, first on files and then on a server, with the real program as two
// processes.
TEST_F(LoansCommandTest, TwoStationsLendingOneTapeAtOnceMakeOneLoan) {
  Make(200);
  std::vector<std::string> tapes = tapes_;
  LendRace files({"--dir", P("c")});
  ExpectOneLoanPerRace(files, tapes, root_.string());
  Ran list = Run({"loans", "--csv"});
  // Four line ends: the header and one loan for each of the three tapes.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 4) << list.out;

  // The same on a server.
  ASSERT_EQ(Tapedex({"export", "--dir", P("c"), "--to", P("x")}).status, 0);
  const std::string server = Schema();
  if (server.empty()) return;
  ASSERT_EQ(Tapedex({"import", "--database", server, P("x")}).status, 0);
  LendRace on_server({"--database", server});
  // The export holds the loans made above, when loans travel with it; return them first.
  for (const std::string& tape : tapes) {
    (void)Tapedex({"return", "--database", server, tape});
  }
  // The same three tapes can be raced again because they were returned just above. Returned loans
  // are not listed, so the count below is again a header and three rows.
  ExpectOneLoanPerRace(on_server, tapes, root_.string());
  list = Tapedex({"loans", "--database", server, "--csv"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 4) << list.out;
}

}  // namespace
}  // namespace commands

// A report to a disk file that runs out of room part way: it keeps every byte that fit
// and records the fault without asking, as a band-by-band write would.

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <string>

#include "reports/report_writer.h"
#include "tests/reports/report_fixture.h"

namespace reports {
namespace {

using testing::Listing;
using testing::ReportTest;

class DiskOutputTest : public ReportTest {
 protected:
  // Two pages and a half of one-line bands into `name`; the report's error.
  int PrintPages(const std::string& name) {
    Device(name);
    Listing l(st());
    Report report(st(), l.def);
    report.Open();
    for (int i = 0; i < 130; ++i) report.Print(l.one);
    report.Close();
    return report.error();
  }
};

TEST_F(DiskOutputTest, FileSizeLimitKeepsWhatFitAndTheRunGoesOn) {
  ASSERT_EQ(PrintPages("whole.txt"), 0);
  const std::string whole = Slurp("whole.txt");
  ASSERT_GT(whole.size(), 700u);

  for (const rlim_t limit : {rlim_t{1}, rlim_t{301}, rlim_t{700}}) {
    SCOPED_TRACE(limit);
    Restart();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int error = PrintPages("cut.txt");
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(Slurp("cut.txt"), whole.substr(0, limit));
    EXPECT_FALSE(keys().ran_dry()) << "a full disk asks nothing";
    EXPECT_FALSE(st().ending);
  }
}

}  // namespace
}  // namespace reports

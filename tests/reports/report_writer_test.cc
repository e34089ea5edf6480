#include "reports/report_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/reports/report_fixture.h"

namespace reports {
namespace {

using testing::Listing;
using testing::Repeat;
using testing::ReportTest;

// Everything a descriptor has to give right now.
std::string DrainFd(int fd) {
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST_F(ReportTest, RunWithoutDetailPrintsOnePageWithItsSequence) {
  // A sequence shorter than ten characters goes out with its trailing blanks.
  st().GLO.REPORT_SEQ = "\x1b&l0O";
  Listing l(st());
  Report report(st(), l.def);
  report.Open();
  EXPECT_EQ(st().GLO.PAGE, 1);
  EXPECT_EQ(st().GLO.LINE, 6);
  report.Close();
  EXPECT_EQ(Printed(), Listing::Header("\x1b&l0O     ") + Listing::Fill(52) + Listing::Footer(1));
  EXPECT_EQ(st().GLO.PAGE, 1);
  EXPECT_EQ(st().GLO.LINE, 60);
  EXPECT_EQ(report.error(), 0);
  EXPECT_FALSE(report.is_open());
}

TEST_F(ReportTest, PagesBreakWhereABandDoesNotFit) {
  // 'D' a one-line band, 'T' a three-line band, 'F' the footer printed by the caller.
  struct Case {
    const char* name;
    std::string bands;
    std::string expected;
    int pages;
  };
  const std::string h = Listing::Header(std::string(10, ' '));
  const std::string d(Listing::kOne), t(Listing::kThree);
  const Case cases[] = {
      {"a body ending at line 52 is followed by CR and the footer", std::string(52, 'D'),
       h + Repeat(d, 52) + "\r" + Listing::Footer(1), 1},
      {"a band passing line 52 goes to the top of the next page", std::string(50, 'D') + "T",
       h + Repeat(d, 50) + Listing::Fill(2) + Listing::Footer(1) + h + t + Listing::Fill(49) +
           Listing::Footer(2),
       2},
      {"a page completed by the caller's footer gets no second one", "DDFD",
       h + d + d + Listing::Fill(50) + Listing::Footer(1) + h + d + Listing::Fill(51) +
           Listing::Footer(2),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(printer_);
    Listing l(st());
    Report report(st(), l.def);
    report.Open();
    for (char b : c.bands) report.Print(b == 'D' ? l.one : b == 'T' ? l.three : *l.def.footer);
    report.Close();
    EXPECT_EQ(Printed(), c.expected);
    EXPECT_EQ(st().GLO.PAGE, c.pages);
  }
}

TEST_F(ReportTest, LabelPagesHaveAZeroLineHeaderAndSixtyLineFeeds) {
  const ReportDef labels{59, Band::ZeroLine(), Band({PrintLine()}, BandEnd::kFormFeed)};
  const Band border({PrintLine().Put(2, "+").Run(3, 4, '-').Put(5, "+")});
  Report report(st(), labels);
  report.Open();
  report.Print(border);
  report.Close();
  const std::string printed = Printed();
  EXPECT_EQ(printed, "\r" + std::string(" +--+\r\n\r") + Listing::Fill(58) + "\r\n\r\f\r");
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 60);
}

TEST_F(ReportTest, FieldsAreFormattedIntoTheirPlaces) {
  data::Str<5> word("AB");
  int32_t number = 42;
  int16_t year = 0;
  const Band band({PrintLine()
                       .Add(2, Text(word, 3))
                       .Add(6, Pictured(number, data::Picture::ZeroFilled(6)))
                       .Add(13, Pictured(year, data::Picture::Number(4)))
                       .Add(18, TextFrom([] { return std::string("LONGER THAN IT"); }, 6))});
  EXPECT_EQ(band.Render(), " AB  000042    0 LONGER\r\n\r");
  word = "XYZW";
  number = 7;  // NOLINT(clang-analyzer-deadcode.DeadStores): the band reads it by reference
  EXPECT_EQ(band.Render().substr(0, 12), " XYZ 000007 ");
}

TEST_F(ReportTest, DeviceNameChoosesTheOutput) {
  struct Case {
    const char* device;
    const char* file;  // where the page must land
    bool kept;         // the file's old content is still in front of it
    int error;
  };
  const Case cases[] = {
      {"out.txt", "out.txt", false, 0},      {"+out.txt", "out.txt", true, 0},
      {"+   out.txt  ", "out.txt", true, 0}, {"  out.txt", "out.txt", false, 0},
      {"+new.txt", "new.txt", false, 0},     {"", "printer.out", true, 0},
      {"+", "printer.out", true, 0},         {"nodir/out.txt", "printer.out", true, ENOENT},
      {"adir", "printer.out", true, EISDIR},
  };
  std::filesystem::create_directory(dir() / "adir");
  const std::string page =
      Listing::Header(std::string(10, ' ')) + Listing::Fill(52) + Listing::Footer(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    Spit("out.txt", "OLD");
    std::filesystem::remove("new.txt");
    Spit(printer_, "OLD");
    Device(c.device);
    Listing l(st());
    Report report(st(), l.def);
    report.Open();
    report.Close();
    // A name that cannot be opened is refused: nothing goes to the standard printer.
    EXPECT_EQ(Slurp(c.file), (c.kept ? "OLD" : "") + (c.error != 0 ? "" : page));
    EXPECT_EQ(report.error(), c.error);
  }
}

// Set as text (a spooler's text job, a PDF), a blank control sequence is left out of its
// line; sent as bytes, and when it is not blank, it stands as stored.
TEST_F(ReportTest, ABlankSequenceIsLeftOutOfAPrintoutSetAsText) {
  data::Str<10> seq;
  const Band band({PrintLine().Add(1, Sequence(seq)).Put(12, "+--+")});
  EXPECT_EQ(band.Render(), std::string(11, ' ') + "+--+\r\n\r");
  EXPECT_EQ(band.Render(true), " +--+\r\n\r");
  seq = "\x1b(s0B";
  EXPECT_EQ(band.Render(true), "\x1b(s0B      +--+\r\n\r");
}

TEST_F(ReportTest, TerminalDeviceIsRawDuringTheRun) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  auto cooked = [slave] {
    termios mode{};
    tcgetattr(slave, &mode);
    return (mode.c_lflag & ICANON) != 0 && (mode.c_oflag & OPOST) != 0;
  };
  ASSERT_TRUE(cooked());

  Device(slave_name);
  Listing l(st());
  Report report(st(), l.def);
  report.Open();
  EXPECT_FALSE(cooked());
  report.Print(l.one);
  report.Close();
  EXPECT_TRUE(cooked());
  // Cooked output would have turned every LF into CR LF.
  EXPECT_EQ(DrainFd(master), Listing::Header(std::string(10, ' ')) + std::string(Listing::kOne) +
                                 Listing::Fill(51) + Listing::Footer(1));
  close(slave);
  close(master);
}

// A FIFO whose reading end the test opens and closes, to make writes fail with EPIPE.
class Fifo {
 public:
  explicit Fifo(std::filesystem::path path) : path_(std::move(path)) {
    mkfifo(path_.c_str(), 0600);
    OpenReader();
  }
  ~Fifo() { CloseReader(); }
  void OpenReader() { reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK); }
  void CloseReader() {
    if (reader_ >= 0) close(reader_);
    reader_ = -1;
  }
  std::string Drain() { return DrainFd(reader_); }

 private:
  std::filesystem::path path_;
  int reader_ = -1;
};

TEST_F(ReportTest, DeviceFaultsRaiseThePromptWithTheirTexts) {
  struct Case {
    const char* name;
    std::function<void()> setup;  // before the report opens
    std::function<void()> fault;  // after it opened: makes the next write fail
    const char* where;
    const char* cause;
    bool character;
  };
  std::optional<Fifo> fifo;
  bool fail_writes = false;
  const Case cases[] = {
      {"a named device whose reader went away",
       [&] {
         fifo.emplace(dir() / "pipe");
         Device("pipe");
       },
       [&] { fifo->CloseReader(); }, "Error on pipe", "Device not ready", true},
      {"the standard printer whose reader went away",
       [&] {
         fifo.emplace(dir() / "pipe");
         setenv(kPrinterSetting, (dir() / "pipe").c_str(), 1);
         Device("");
       },
       [&] { fifo->CloseReader(); }, "Error on Printer", "Printer off-line", true},
      {"a standard printer that cannot be started",
       [&] {
         unsetenv(kPrinterSetting);
         setenv("PATH", (dir() / "nothing").c_str(), 1);
         Device("");
       },
       [] {}, "Error on Printer", "Printer off-line", true},
      {"a device that is full", [&] { Device("/dev/full"); }, [] {}, "Error on /dev/full",
       "Printer out of paper", true},
      {"a disk file that fails to write", [&] { Device("out.txt"); }, [&] { fail_writes = true; },
       "Error on disk out.txt during write", "General failure", false},
  };
  const char* path = std::getenv("PATH");
  const std::string old_path = path ? path : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    fail_writes = false;
    c.setup();
    st().screen.Show(12, 1, std::string(ui::kCols, '#'), ui::MakeAttr(7, 0));
    const std::string beneath = st().screen.Text(12, 1, ui::kCols);
    Listing l(st());
    Report report(st(), l.def);
    report.set_write([&](int fd, const void* bytes, size_t size) -> ssize_t {
      if (fail_writes) {
        errno = EIO;
        return -1;
      }
      return write(fd, bytes, size);
    });
    keys().PushAction([&] {
      EXPECT_TRUE(OnScreen(c.where)) << keys().Dump();
      EXPECT_TRUE(OnScreen(c.cause));
      EXPECT_TRUE(OnScreen("Action:"));
      EXPECT_TRUE(OnScreen("(R)etry  - After correcting error"));
      EXPECT_TRUE(OnScreen("(A)bort  - End this program!"));
      EXPECT_EQ(OnScreen("(F)ail   - Return error to program"), c.character);
      EXPECT_EQ(OnScreen("(I)gnore - Error is not important"), c.character);
    });
    keys().PushKeys({'x', ui::kEnter, ui::kEsc, 'a'});
    report.Open();
    c.fault();
    report.Print(l.one);
    report.Close();
    EXPECT_TRUE(keys().ended());
    EXPECT_TRUE(st().ending);
    EXPECT_EQ(keys().KeysLeft(), 0);
    EXPECT_FALSE(report.is_open());
    // The box is gone and what lay beneath it shows again.
    EXPECT_EQ(st().screen.Text(12, 1, ui::kCols), beneath);
    setenv(kPrinterSetting, printer_.c_str(), 1);
    setenv("PATH", old_path.c_str(), 1);
    fifo.reset();
    std::filesystem::remove(dir() / "pipe");
  }
}

TEST_F(ReportTest, PromptAnswersOnADeviceThatFails) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    bool reader_back;  // a reader is there again before the answer
    int error;
    bool delivered;  // the rest of the page reached the new reader
  };
  const Case cases[] = {
      {"Fail: the write fails and the run goes on without asking again",
       {'f'},
       false,
       EPIPE,
       false},
      {"Ignore: the run goes on as if written", {'I'}, false, 0, false},
      {"Retry after the fault is corrected", {'R'}, true, 0, true},
  };
  const std::string rest = std::string(Listing::kOne) + Listing::Fill(51) + Listing::Footer(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Fifo fifo(dir() / "pipe");
    Device("pipe");
    Listing l(st());
    Report report(st(), l.def);
    report.Open();
    fifo.Drain();
    fifo.CloseReader();
    if (c.reader_back) keys().PushAction([&] { fifo.OpenReader(); });
    for (int key : c.keys) keys().PushKey(key);
    report.Print(l.one);
    report.Close();
    EXPECT_EQ(report.error(), c.error);
    EXPECT_FALSE(keys().ran_dry()) << "asked again";
    EXPECT_FALSE(st().ending);
    if (c.delivered) {
      EXPECT_EQ(fifo.Drain(), rest);
    }
    std::filesystem::remove(dir() / "pipe");
  }
}

TEST_F(ReportTest, RetryThatFailsAgainAsksAgain) {
  Fifo fifo(dir() / "pipe");
  Device("pipe");
  Listing l(st());
  Report report(st(), l.def);
  report.Open();
  fifo.CloseReader();
  keys().PushKeys({'r', 'A'});
  report.Print(l.one);
  report.Print(l.one);
  report.Close();
  EXPECT_EQ(keys().KeysLeft(), 0);
  EXPECT_TRUE(keys().ended());
  EXPECT_EQ(report.error(), EPIPE);
}

TEST_F(ReportTest, DiskFaults) {
  // A full disk is only recorded; a failing disk asks, offering Retry and Abort alone.
  struct Case {
    const char* name;
    int err;
    std::vector<int> keys;
    std::string expected;
    int error;
  };
  const std::string h = Listing::Header(std::string(10, ' '));
  const std::string whole = h + std::string(Listing::kOne) + Listing::Fill(51) + Listing::Footer(1);
  const Case cases[] = {
      {"disk full", ENOSPC, {}, h + Listing::Fill(51) + Listing::Footer(1), ENOSPC},
      {"disk error, retried", EIO, {'f', 'i', 'r'}, whole, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Device("out.txt");
    Listing l(st());
    Report report(st(), l.def);
    bool failed = false;
    report.set_write([&](int fd, const void* bytes, size_t size) -> ssize_t {
      if (!failed && std::string_view(static_cast<const char*>(bytes), size) == Listing::kOne) {
        failed = true;
        errno = c.err;
        return -1;
      }
      return write(fd, bytes, size);
    });
    for (int key : c.keys) keys().PushKey(key);
    report.Open();
    report.Print(l.one);
    report.Close();
    EXPECT_EQ(Slurp("out.txt"), c.expected);
    EXPECT_EQ(report.error(), c.error);
    EXPECT_EQ(keys().KeysLeft(), 0);
    EXPECT_FALSE(keys().ran_dry());
  }
}

}  // namespace
}  // namespace reports

// The standard printer as a spooler job, and printouts as PDF. The spooler here is a
// stand-in on PATH that records what it was asked; the real CUPS is in the end-to-end
// printing tests.

#include "reports/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "reports/pdf_output.h"
#include "reports/report_writer.h"
#include "reports/spooler.h"
#include "tests/reports/report_fixture.h"

namespace reports {
namespace {

using testing::Listing;
using testing::ReportTest;

TEST(SheetLayoutTest, EveryPrintoutPageFitsOneSheetOfEitherPaper) {
  struct Case {
    PageShape page;
    Paper paper;
    bool landscape;
  };
  const Case cases[] = {
      {{151, 59}, Paper::kA4, true},
      {{151, 59}, Paper::kLetter, true},
      {{75, 60}, Paper::kA4, false},
      {{75, 60}, Paper::kLetter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page.columns) + (c.paper == Paper::kA4 ? " A4" : " Letter"));
    const SheetLayout l = LayOut(c.page, c.paper);
    EXPECT_EQ(l.landscape, c.landscape);
    EXPECT_EQ(l.columns, c.page.columns) << l.cpi;
    // A form feed after the page's last line feed must still find the sheet unfull.
    EXPECT_EQ(l.lines, c.page.lines + 1) << l.lpi;
    EXPECT_GT(l.width, l.landscape ? l.height : 0);
    const std::vector<std::string> o = TextJobOptions(l);
    const auto has = [&](const std::string& opt) {
      return std::find(o.begin(), o.end(), opt) != o.end();
    };
    EXPECT_TRUE(has("wrap=false"));
    EXPECT_TRUE(has("cpi=" + l.cpi));
    EXPECT_TRUE(has("lpi=" + l.lpi));
    EXPECT_TRUE(has(c.paper == Paper::kA4 ? "media=A4" : "media=Letter"));
    EXPECT_EQ(has("landscape"), c.landscape);
  }
}

TEST(SheetLayoutTest, PaperComesFromTheQueueThenTheSystem) {
  EXPECT_EQ(PaperFrom("Letter"), Paper::kLetter);
  EXPECT_EQ(PaperFrom("na_letter_8.5x11in"), Paper::kLetter);
  EXPECT_EQ(PaperFrom("iso_a4_210x297mm"), Paper::kA4);
  setenv("PAPERSIZE", "letter", 1);
  EXPECT_EQ(PaperFrom(""), Paper::kLetter);
  EXPECT_EQ(PaperFrom("A4"), Paper::kA4);
  unsetenv("PAPERSIZE");
}

TEST(PdfPagesTest, StreamIsLaidOutAsTheTextFilterLaysIt) {
  const SheetLayout l = LayOut({10, 3}, Paper::kA4);  // 4 lines a sheet
  ASSERT_EQ(l.lines, 4);
  PdfPages pages(l, {"\x1b&l0O"});
  // A sequence and other controls left out, an overstrike, a cut line, a line past the
  // sheet's last, a form feed on a full sheet's first line.
  pages.Feed("\x1b&l0O AB\x07\rX\r\n\r0123456789TOOLONG\r\n\r3\n4\n5\f\r6");
  const std::vector<std::vector<std::string>> want = {
      {"XAB", "0123456789", "3", "4"}, {"5", "", "", ""}, {"6", "", "", ""}};
  EXPECT_EQ(pages.Sheets(), want);
}

// The stand-in spooler: lp records its arguments and job, prints a request id on the
// queue it was given (or "default"), or fails as LP_TEST says; lpstat lists the queues
// and reports a queue stopped while the file "stopped" exists; cancel records its job.
class SpoolerTest : public ReportTest {
 protected:
  SpoolerTest() {
    unsetenv(kPrinterSetting);
    const std::filesystem::path bin = dir() / "bin";
    std::filesystem::create_directory(bin);
    const std::string here = "\"$(dirname \"$0\")/..\"";
    Script(bin / "lp", "d=$(cd " + here +
                           " && pwd)\n"
                           "printf '%s\\n' \"$@\" > \"$d/lp.args\"\n"
                           "cat > \"$d/lp.job\"\n"
                           "echo x >> \"$d/lp.calls\"\n"
                           "case \"$LP_TEST\" in\n"
                           "  fail) echo 'lp: Error - No default destination.' >&2; exit 1;;\n"
                           "  hang) exec sleep 30;;\n"
                           "esac\n"
                           "q=default; [ \"$1\" = -d ] && q=$2\n"
                           "echo \"request id is $q-7 (0 file(s))\"\n");
    Script(bin / "lpstat",
           "d=$(cd " + here +
               " && pwd)\n"
               "case \"$1\" in\n"
               "  -e) printf 'Laser\\nraw\\n';;\n"
               "  -p) if [ -e \"$d/stopped\" ]; then\n"
               "        printf 'printer %s disabled since today -\\n\\tPaused\\n' \"$2\"\n"
               "      else echo \"printer $2 is idle.\"; fi;;\n"
               "esac\n");
    Script(bin / "cancel", "d=$(cd " + here + " && pwd)\necho \"$@\" > \"$d/cancel.args\"\n");
    Script(bin / "lpoptions", "echo 'copies=1 media=Letter'\n");
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  }
  ~SpoolerTest() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("LP_TEST");
    unsetenv("TAPEDEX_SPOOLER_WAIT");
  }
  static void Script(const std::filesystem::path& path, const std::string& body) {
    Spit(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  static std::vector<std::string> Args() {
    std::vector<std::string> args;
    std::string all = Slurp("lp.args");
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find('\n', at);
      args.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return args;
  }
  static bool Has(const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
  }
  // One page of the Listing fixture with a detail band; the run's error.
  int PrintPage(const Band& detail) {
    Listing l(st());
    Report report(st(), l.def);
    report.Open();
    report.Print(detail);
    report.Close();
    return report.error();
  }

  std::string old_path_;
};

TEST_F(SpoolerTest, JobFormFollowsThePrinter) {
  const Band accented({PrintLine().Put(1, "\x82t\x82")});  // "été" in code page 437
  const std::string page_rest = Listing::Fill(51) + Listing::Footer(1);

  // A printer with sequences speaks them: raw, byte for byte.
  st().GLO.REPORT_SEQ = "\x1b(s0B";
  EXPECT_EQ(PrintPage(accented), 0);
  EXPECT_EQ(Args(), (std::vector<std::string>{"-o", "raw"}));
  EXPECT_EQ(Slurp("lp.job"), Listing::Header("\x1b(s0B     ") + "\x82t\x82\r\n\r" + page_rest);

  // Without sequences: a text job laid out on the queue's paper, in UTF-8.
  st().GLO.REPORT_SEQ = "";
  EXPECT_EQ(PrintPage(accented), 0);
  std::vector<std::string> args = Args();
  EXPECT_FALSE(Has(args, "raw"));
  EXPECT_FALSE(Has(args, "-d"));
  EXPECT_TRUE(Has(args, "document-format=text/plain"));
  EXPECT_TRUE(Has(args, "media=Letter"));
  EXPECT_TRUE(Has(args, "wrap=false"));
  EXPECT_EQ(Slurp("lp.job"),
            Listing::Header(std::string(10, ' ')) + "\u00e9t\u00e9\r\n\r" + page_rest);

  // A chosen printer named as a queue, ignoring case, gets the job there.
  st().KST.PRTR_DESCR = "LASER";
  EXPECT_EQ(PrintPage(accented), 0);
  args = Args();
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], "-d");
  EXPECT_EQ(args[1], "Laser");
  st().KST.PRTR_DESCR = "EPSON FX";
  EXPECT_EQ(PrintPage(accented), 0);
  EXPECT_FALSE(Has(Args(), "-d"));
}

TEST_F(SpoolerTest, SpoolerFaultsRaiseThePromptWithItsMessage) {
  struct Case {
    const char* name;
    const char* lp_test;
    bool stopped;
    const char* cause;
    std::vector<int> keys;
    std::function<void()> mend;  // before the answer
    int error;
    int lp_calls;
    bool cancelled;
  };
  const std::filesystem::path stopped = dir() / "stopped";
  const Case cases[] = {
      {"lp fails, Fail",
       "fail",
       false,
       "lp: Error - No default destination.",
       {'f'},
       {},
       EIO,
       1,
       false},
      {"lp fails, Retry once mended",
       "fail",
       false,
       "lp: Error - No default destination.",
       {'r'},
       [] { unsetenv("LP_TEST"); },
       0,
       2,
       false},
      {"lp hangs, Ignore",
       "hang",
       false,
       "The spooler did not answer within 1 s",
       {'i'},
       {},
       0,
       1,
       false},
      {"a stopped queue, Retry once started: the job is not sent twice",
       "",
       true,
       "printer Laser disabled since today - Paused",
       {'r'},
       [&] { std::filesystem::remove(stopped); },
       0,
       1,
       false},
      {"a stopped queue, Fail cancels the job",
       "",
       true,
       "printer Laser disabled since today - Paused",
       {'F'},
       {},
       EIO,
       1,
       true},
  };
  setenv("TAPEDEX_SPOOLER_WAIT", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    st().KST.PRTR_DESCR = "laser";
    std::filesystem::remove("lp.calls");
    std::filesystem::remove("cancel.args");
    setenv("LP_TEST", c.lp_test, 1);
    if (c.stopped) Spit(stopped, "");
    keys().PushAction([&] {
      EXPECT_TRUE(OnScreen("Error on Printer"));
      EXPECT_TRUE(OnScreen(c.cause)) << keys().Dump();
      EXPECT_TRUE(OnScreen("(F)ail   - Return error to program"));
      if (c.mend) c.mend();
    });
    for (int key : c.keys) keys().PushKey(key);
    EXPECT_EQ(PrintPage(Listing(st()).one), c.error);
    EXPECT_FALSE(keys().ran_dry()) << "asked again";
    EXPECT_EQ(keys().KeysLeft(), 0);
    EXPECT_FALSE(st().ending);
    EXPECT_EQ(static_cast<int>(Slurp("lp.calls").size()) / 2, c.lp_calls);
    EXPECT_EQ(Slurp("cancel.args"), c.cancelled ? "Laser-7\n" : "");
    std::filesystem::remove(stopped);
  }
}

TEST_F(SpoolerTest, AbortAtTheSpoolerEndsTheProgram) {
  setenv("LP_TEST", "fail", 1);
  keys().PushKey('a');
  PrintPage(Listing(st()).one);
  EXPECT_TRUE(keys().ended());
  EXPECT_TRUE(st().ending);
  EXPECT_EQ(Slurp("lp.calls"), "x\n") << "not sent again on the way out";
}

TEST_F(ReportTest, RetryOpensAStandardPrinterDeviceAgain) {
  // A printer device whose reader went away is reached again only through a new open.
  const std::filesystem::path fifo = dir() / "lp0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  setenv(kPrinterSetting, fifo.c_str(), 1);
  Listing l(st());
  Report report(st(), l.def);
  report.Open();
  char header[4096];
  ASSERT_GT(read(reader, header, sizeof header), 0);
  close(reader);
  keys().PushAction([&] { reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK); });
  keys().PushKey('r');
  report.Print(l.one);
  EXPECT_EQ(report.error(), 0);
  char buf[16] = {};
  EXPECT_EQ(read(reader, buf, sizeof buf), static_cast<ssize_t>(Listing::kOne.size()));
  EXPECT_EQ(std::string(buf), Listing::kOne);
  report.Close();
  close(reader);
  EXPECT_FALSE(keys().ran_dry());
}

// The pages of a PDF as cairo wrote them.
int PdfPageCount(const std::string& pdf) {
  int pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos;
       at = pdf.find("/Type /Page", at + 1)) {
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  return pages;
}

TEST_F(ReportTest, PdfNameWritesAPdfAndAppendingWritesItNew) {
  Listing l(st());
  const auto run = [&](const char* device, int details) {
    Device(device);
    Report report(st(), l.def);
    report.Open();
    for (int i = 0; i < details; ++i) report.Print(l.three);
    report.Close();
    return report.error();
  };
  EXPECT_EQ(run("out.pdf", 20), 0);  // 60 lines of detail: two pages
  std::string pdf = Slurp("out.pdf");
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  EXPECT_EQ(PdfPageCount(pdf), 2);
  EXPECT_EQ(st().screen.Text(ui::kRows, 1, ui::kCols).find("PDF"), std::string::npos);

  EXPECT_EQ(run("+out.pdf", 0), 0);
  pdf = Slurp("out.pdf");
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  EXPECT_EQ(PdfPageCount(pdf), 1);
  const std::string status = st().screen.Text(ui::kRows, 1, ui::kCols);
  EXPECT_NE(status.find("PAGES CANNOT BE ADDED TO A PDF: out.pdf"), std::string::npos) << status;
  // Nothing is left beside it.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir())) {
    files += e.path().filename().string().starts_with("out.pdf") ? 1 : 0;
  }
  EXPECT_EQ(files, 1);

  // A PDF that cannot be made is refused as any name is: nothing goes to the standard
  // printer instead.
  setenv(kPrinterSetting, (dir() / "std.pdf").c_str(), 1);
  EXPECT_EQ(run("nodir/x.pdf", 0), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir() / "std.pdf"));
  // The standard printer as a PDF too.
  EXPECT_EQ(run("", 0), 0);
  EXPECT_EQ(PdfPageCount(Slurp("std.pdf")), 1);
}

}  // namespace
}  // namespace reports

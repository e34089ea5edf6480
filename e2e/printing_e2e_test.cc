// Printouts through a real spooler: the program in a real terminal prints listings and
// labels through a private CUPS (e2e/cups_fixture.h), and to a PDF file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/cp437.h"
#include "e2e/cups_fixture.h"
#include "e2e/tapedex_e2e.h"

namespace e2e {
namespace {

// Blank runs made one blank, and none at the ends: a PDF's text extraction spaces words
// as it sees fit.
std::string Squeeze(std::string_view s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == '\n') {
      lines.emplace_back(text.substr(from, at - from));
      from = at + 1;
    }
  }
  return lines;
}

// The lines of a printout that hold text, as a printer shows them.
std::vector<std::string> PrintoutLines(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::string line : SplitLines(bytes)) {
    std::erase_if(line, [](char c) { return c == '\r' || c == '\f'; });
    line = Squeeze(line);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

int Pages(const std::string& printout) {
  return static_cast<int>(std::count(printout.begin(), printout.end(), '\f'));
}

class PrintingE2eTest : public TapedexTest {
 protected:
  static void SetUpTestSuite() {
    if (CupsServer::Daemon().empty()) return;
    server_ = new CupsServer;
    if (!server_->Start(&start_error_)) {
      server_->Stop();
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
  }

  // A collection past its first start whose chosen printer is `printer`: printer 1,
  // "RAW", has REPORT and LABEL sequences; any other name has none. One code of each
  // kind; sixty videos on tape 1 (two listing pages) and one on each of tapes 2 and 3.
  void Collection(const std::string& printer) {
    Station s(dir_);
    data::Files& f = s.files;
    for (data::DataFile* file : std::initializer_list<data::DataFile*>{
             &f.KST, &f.PRT, &f.STA, &f.SPE, &f.RAT, &f.COL, &f.TYP, &f.VID}) {
      ASSERT_TRUE(file->Create().ok());
      ASSERT_TRUE(file->Share().ok());
      file->Clear();
    }
    f.KST.PRINTER = printer == "RAW" ? 1 : 2;
    f.KST.PRTR_DESCR = printer;
    ASSERT_TRUE(f.KST.Add().ok());
    for (const char* code : {"REPORT", "LABEL"}) {
      f.PRT.Clear();
      f.PRT.PRT_NUM = 1;
      f.PRT.PRT_CODE = code;
      f.PRT.PRT_SEQ = "\x1b(s0B";
      ASSERT_TRUE(f.PRT.Add().ok());
    }
    ASSERT_NO_FATAL_FAILURE(AddOneCodeOfEachTable(f));
    for (int i = 0; i < 62; ++i) {
      f.VID.Clear();
      f.VID.TAPENUM = i < 60 ? 1 : i - 58;
      f.VID.TIME = 1 + i * 100;
      f.VID.TITLE = "FEATURE NUMBER " + std::to_string(i) + " OF THE EVENING";
      f.VID.STATUSNUM = f.VID.SPEEDNUM = f.VID.RATENUM = f.VID.COLORNUM = 1;
      f.VID.TYPENUM = 1;
      f.VID.YEAR = static_cast<int16_t>(1950 + i);
      ASSERT_TRUE(f.VID.Add().ok());
    }
  }

  void SetUp() override {
    if (server_ == nullptr) {
      if (start_error_.empty()) GTEST_SKIP() << "cupsd is not installed: no printing through CUPS";
      FAIL() << "the private CUPS did not start: " << start_error_;
    }
    server_->ClearOut();
    unsetenv("TAPEDEX_PRINTER");
  }

  // Starts the program, prints tapes 1 to 3 to `device` (blank: the standard printer)
  // as a listing by tape and time, or as labels.
  void Print(const std::string& device, bool labels) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
    Keys({"R"});
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText(" Reports ")) << tmux().Capture();
    if (!device.empty()) tmux().SendText(device);
    Keys({"Enter"});
    if (labels) {
      Keys({"Down"});
      Keys({"Down"});
      Keys({"Down"});
      Keys({"Enter"});
      ASSERT_TRUE(tmux().WaitForText("Print them Which Way")) << tmux().Capture();
    }
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText("Starting Tape Number")) << tmux().Capture();
    Keys({"Enter"});
    tmux().SendText("1");
    Keys({"Enter"});
    tmux().SendText("3");
    Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitForText("Press Any Key to Continue")) << tmux().Capture();
    Keys({"Enter"});
  }
  // Back on the reports menu after a run: leaves the program, which must end well.
  void Leave() {
    ASSERT_TRUE(tmux().WaitForText(" Reports ", 30000)) << tmux().Capture();
    ASSERT_TRUE(Tmux::WaitUntil(
        [&] { return tmux().Capture().find("Action:") == std::string::npos; }, 30000));
    tmux().SendKeys({"C-]"});
    ASSERT_TRUE(WaitForMainMenu()) << tmux().Capture();
    Esc();
    EXPECT_EQ(WaitForExit(), 0) << tmux().Capture();
  }
  // The printout `labels` (or a listing) to a file, as the reference.
  std::string PrintToFile(const std::string& name, bool labels) {
    Print(name, labels);
    // Done once it ends a page and has stayed so for a while: a run writes its bands
    // without a pause, and a key sent while it runs could abort it.
    std::string bytes;
    int still = 0;
    Tmux::WaitUntil(
        [&] {
          const std::string now = CupsServer::Slurp(dir_ / name);
          still = now == bytes && now.ends_with("\f\r") ? still + 1 : 0;
          bytes = now;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return still >= 3;
        },
        15000);
    Leave();
    return bytes;
  }

  // pdftotext's text of a PDF, each code point put back through `glyphs` where it has
  // an entry (the text filter's PDFs name glyphs, not characters).
  static std::vector<std::string> PdfLines(const std::filesystem::path& pdf,
                                           const std::map<uint32_t, char>& glyphs) {
    std::string text;
    EXPECT_EQ(RunProgram({"pdftotext", "-nopgbrk", "-layout", pdf.string(), "-"}, &text), 0);
    std::string decoded;
    for (size_t at = 0; at < text.size();) {
      uint32_t cp = 0;
      const int n = data::DecodeUtf8(std::string_view(text).substr(at), &cp);
      at += n > 0 ? static_cast<size_t>(n) : 1;
      if (n <= 0) continue;
      const auto it = glyphs.find(cp);
      if (it != glyphs.end()) {
        decoded += it->second;
      } else if (cp < 0x80) {
        decoded += static_cast<char>(cp);
      } else {
        data::AppendUtf8(cp, &decoded);
      }
    }
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(decoded)) {
      std::string s = Squeeze(line);
      if (!s.empty()) lines.push_back(s);
    }
    return lines;
  }
  static int PdfPages(const std::filesystem::path& pdf) {
    std::string info;
    EXPECT_EQ(RunProgram({"pdfinfo", pdf.string()}, &info), 0);
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  }

  // Which code point the text queue's PDFs show for each printable ASCII character,
  // learnt from a job of them all. That filter's PDFs carry glyph numbers with no map to
  // characters, so text extraction gives the glyph numbers as code points, and those
  // that are white space (kBlind's, in the usual fonts) come out as blanks.
  std::map<uint32_t, char> TextQueueGlyphs() {
    const std::vector<std::string> rows = {"!\"#$%+,-./0123456789:;<>?@",
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`",
                                           "abcdefghijklmnopqrstuvwxyz{|}~", "x x"};
    const std::filesystem::path job = dir_ / "glyphs.txt";
    {
      std::ofstream out(job);
      for (const std::string& row : rows) out << row << "\n";
    }
    EXPECT_EQ(RunProgram({"lp", "-d", "text", "-o", "document-format=text/plain", "-o",
                          "wrap=false", job.string()}),
              0);
    EXPECT_TRUE(server_->WaitForJobs("text"));
    std::vector<std::vector<uint32_t>> lines;
    std::string text;
    RunProgram({"pdftotext", "-nopgbrk", "-layout", server_->Out("text").string(), "-"}, &text);
    for (const std::string& line : SplitLines(text)) {
      std::vector<uint32_t> cps;
      for (size_t at = 0; at < line.size();) {
        uint32_t cp = 0;
        const int n = data::DecodeUtf8(std::string_view(line).substr(at), &cp);
        at += n > 0 ? static_cast<size_t>(n) : 1;
        if (n > 0 && cp != ' ') cps.push_back(cp);
      }
      if (!cps.empty()) lines.push_back(cps);
    }
    std::map<uint32_t, char> glyphs;
    if (lines.size() == rows.size()) {
      for (size_t r = 0; r + 1 < rows.size(); ++r) {
        if (lines[r].size() != rows[r].size()) {
          ADD_FAILURE() << "row " << r << " gave " << lines[r].size() << ": " << text;
          return {};
        }
        for (size_t i = 0; i < rows[r].size(); ++i) glyphs[lines[r][i]] = rows[r][i];
      }
      if (lines.back().size() == 3) glyphs[lines.back()[1]] = ' ';
    }
    if (glyphs.empty()) ADD_FAILURE() << "pdftotext gave: " << text;
    server_->ClearOut();
    return glyphs;
  }

  // Every line of the printout is a whole line of the PDF, and the PDF has its pages.
  // `blind`: characters that the PDF's text shows as blanks.
  static void ExpectSamePages(std::string printout, const std::filesystem::path& pdf,
                              const std::map<uint32_t, char>& glyphs, std::string_view blind = "") {
    ASSERT_GT(Pages(printout), 0);
    EXPECT_EQ(PdfPages(pdf), Pages(printout));
    const std::vector<std::string> got = PdfLines(pdf, glyphs);
    const std::set<std::string> shown(got.begin(), got.end());
    for (char& c : printout) c = blind.find(c) != std::string_view::npos ? ' ' : c;
    const std::vector<std::string> want = PrintoutLines(printout);
    for (const std::string& line : want) {
      EXPECT_TRUE(shown.count(line)) << "not a whole line of the PDF: [" << line << "]";
    }
    EXPECT_EQ(got.size(), want.size()) << "a line was wrapped";
  }

  // Waits for the critical-error prompt with `cause`, answers Fail; the program goes on.
  void FailAtThePrompt(const std::string& cause) {
    ASSERT_TRUE(tmux().WaitForText("Error on Printer", 30000)) << tmux().Capture();
    EXPECT_TRUE(tmux().WaitForText(cause)) << tmux().Capture();
    EXPECT_TRUE(tmux().WaitForText("(F)ail   - Return error to program")) << tmux().Capture();
    tmux().SendText("f");
    ASSERT_NO_FATAL_FAILURE(Leave());
  }

  static constexpr std::string_view kBlind = "&'()*=";

  static CupsServer* server_;
  static std::string start_error_;
};

CupsServer* PrintingE2eTest::server_ = nullptr;
std::string PrintingE2eTest::start_error_;

TEST_F(PrintingE2eTest, RawQueueGetsTheListingByteForByte) {
  ASSERT_NO_FATAL_FAILURE(Collection("RAW"));
  const std::string file = PrintToFile("listing.txt", false);
  ASSERT_EQ(Pages(file), 2);
  ASSERT_NO_FATAL_FAILURE(Print("", false));
  ASSERT_TRUE(server_->WaitForJobs("raw"));
  ASSERT_NO_FATAL_FAILURE(Leave());
  EXPECT_EQ(CupsServer::Slurp(server_->Out("raw")), file);
}

TEST_F(PrintingE2eTest, TextQueueLaysEachPageOnOneSheetWithNoLineWrapped) {
  const std::map<uint32_t, char> glyphs = TextQueueGlyphs();
  ASSERT_FALSE(glyphs.empty()) << "the text queue's glyphs could not be learnt";
  ASSERT_NO_FATAL_FAILURE(Collection("TEXT"));
  for (bool labels : {false, true}) {
    SCOPED_TRACE(labels ? "labels" : "listing");
    server_->ClearOut();
    const std::string file = PrintToFile(labels ? "labels.txt" : "listing.txt", labels);
    ASSERT_NO_FATAL_FAILURE(Print("", labels));
    ASSERT_TRUE(server_->WaitForJobs("text"));
    ASSERT_NO_FATAL_FAILURE(Leave());
    ExpectSamePages(file, server_->Out("text"), glyphs, kBlind);
    // The job carries the printout's title, which the queue's filter gives its PDF.
    std::string info;
    EXPECT_EQ(RunProgram({"pdfinfo", server_->Out("text").string()}, &info), 0);
    EXPECT_NE(info.find(labels ? "TAPEDEX labels" : "TAPEDEX listing by tape and time"),
              std::string::npos)
        << info;
  }
}

TEST_F(PrintingE2eTest, PdfFileHasThePrintoutsPages) {
  ASSERT_NO_FATAL_FAILURE(Collection("RAW"));
  const std::string file = PrintToFile("listing.txt", false);
  ASSERT_NO_FATAL_FAILURE(Print("out.pdf", false));
  ASSERT_TRUE(Tmux::WaitUntil([&] { return Exists("out.pdf"); }, 10000));
  ASSERT_NO_FATAL_FAILURE(Leave());
  // The printer's sequence is left out of the PDF.
  std::string seq_less = file;
  for (size_t at = seq_less.find("\x1b(s0B"); at != std::string::npos;
       at = seq_less.find("\x1b(s0B", at)) {
    seq_less.erase(at, 5);
  }
  ExpectSamePages(seq_less, dir_ / "out.pdf", {});
}

TEST_F(PrintingE2eTest, StoppedQueueShowsTheSpoolersMessage) {
  ASSERT_NO_FATAL_FAILURE(Collection("RAW"));
  ASSERT_EQ(RunProgram({"cupsdisable", "raw"}), 0);
  ASSERT_NO_FATAL_FAILURE(Print("", false));
  ASSERT_NO_FATAL_FAILURE(FailAtThePrompt("printer raw disabled since"));
  std::string jobs;
  RunProgram({"lpstat", "-o"}, &jobs);
  EXPECT_EQ(jobs, "") << "Fail cancels the held job";
  ASSERT_EQ(RunProgram({"cupsenable", "raw"}), 0);
}

TEST_F(PrintingE2eTest, MissingDestinationShowsTheSpoolersMessage) {
  // No queue of the printer's name and no default destination.
  ASSERT_NO_FATAL_FAILURE(Collection("NOSUCH"));
  ASSERT_NO_FATAL_FAILURE(Print("", false));
  ASSERT_NO_FATAL_FAILURE(FailAtThePrompt("lp: Error - No default destination."));
}

}  // namespace
}  // namespace e2e

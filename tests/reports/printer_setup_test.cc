// The printer setup as the user meets it: sequences typed byte for byte into the code
// form reach GLO and the printer; the first start; switching printers; a deleted printer.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "data/records.h"
#include "reports/report_writer.h"
#include "station/catalogue.h"
#include "tests/reports/report_fixture.h"
#include "ui/keys.h"

namespace reports {
namespace {

using station::Catalogue;
using ui::kCtrlPgDn;
using ui::kDel;
using ui::kDown;
using ui::kEnter;
using ui::kEsc;
using ui::kF2;
using ui::kIns;

constexpr int Lit(int code) { return ui::kLiteral + code; }

class PrinterSetupTest : public testing::ReportTest {
 protected:
  void SetUp() override {
    Wire();
    for (data::DataFile* f : std::initializer_list<data::DataFile*>{&st().PRI, &st().PRT}) {
      ASSERT_TRUE(f->Create().ok());
    }
  }

  // The printer procedures in their slots (the others keep the defaults).
  void Wire() {
    st().call.PRT_SETUP = PRT_SETUP;
    st().call.GET_PRINTER = GET_PRINTER;
    st().call.UPD_PRINTER = UPD_PRINTER;
    st().call.UPD_PRT_CODE = UPD_PRT_CODE;
  }

  // The settings record as a start leaves it: open, read, naming `printer`.
  void Settings(int32_t printer, std::string_view name) {
    auto& kst = st().KST;
    ASSERT_TRUE(kst.Create().ok());
    ASSERT_TRUE(kst.Share().ok());
    kst.Clear();
    kst.PRINTER = printer;
    kst.PRTR_DESCR = name;
    ASSERT_TRUE(kst.Add().ok());
  }

  void AddPrinter(int16_t number, std::string_view name) {
    auto& pri = st().PRI;
    ASSERT_TRUE(pri.Share().ok());
    pri.Clear();
    pri.PRT_NUM = number;
    pri.PRT_DESCR = name;
    ASSERT_TRUE(pri.Add().ok());
    pri.Close();
  }

  void AddCode(int16_t printer, std::string_view code, std::string_view seq) {
    auto& prt = st().PRT;
    ASSERT_TRUE(prt.Share().ok());
    prt.Clear();
    prt.PRT_NUM = printer;
    prt.PRT_CODE = code;
    prt.PRT_SEQ = seq;
    ASSERT_TRUE(prt.Add().ok());
    prt.Close();
  }

  // The stored sequence of (printer, code), or "?" when there is none.
  std::string StoredSeq(int16_t printer, std::string_view code) {
    auto& prt = st().PRT;
    EXPECT_TRUE(prt.Share().ok());
    prt.Clear();
    prt.PRT_NUM = printer;
    prt.PRT_CODE = code;
    std::string seq = prt.Get(data::PrtCodeRecord::PRT_CODE_KEY).ok() ? prt.PRT_SEQ.Text() : "?";
    prt.Close();
    return seq;
  }

  // Opens the setup with its window placed at screen row 2, column 2.
  void RunSetup() {
    st().screen.set_last_area({1, 1, 1});
    reports::PRT_SETUP(st());
  }
  // The setup window's texts, while it is the window on top: the printer's name and
  // list line 1..7.
  std::string NameShown() const { return backend_->Text(4, 9, 20); }
  std::string LineShown(int line) const { return backend_->Text(7 + line, 8, 22); }
  static std::string Line(std::string_view code, std::string_view seq) {
    return data::Str<10>(code).Text() + "  " + data::Str<10>(seq).Text();
  }

  void Look(std::function<void()> look) { keys().PushAction(std::move(look)); }
  void Press(std::initializer_list<int> k) { keys().PushKeys(k); }
  void Type(std::string_view text) { keys().PushText(text); }
};

TEST_F(PrinterSetupTest, SequencesTakeAnyByteAndReachThePrinterAsTyped) {
  Settings(1, "LASER");
  AddPrinter(1, "LASER");
  // The empty list opens the code form at once, on the current printer.
  Press({kEnter});
  Type("report");
  Press({kEnter, Lit(27), 'E', Lit(0), 'x', kEnter});  // trailing blanks left as they are
  // A sequence of ten characters completes by itself at the tenth.
  Press({kIns, kEnter});
  Type("label");
  Press({kEnter, Lit(27), '(', 's', '1', '2', 'H', Lit(255), Lit(7), 'Z', Lit(27)});
  const std::string report(
      "\x1b"
      "E\0x      ",
      10);
  const std::string label("\x1b(s12H\xff\x07Z\x1b", 10);
  std::string line1, line2;
  Look([&] {
    line1 = LineShown(1);
    line2 = LineShown(2);
  });
  Press({kEsc});
  RunSetup();

  EXPECT_EQ(backend_->beeps(), 0);
  EXPECT_EQ(line1, Line("LABEL", label));
  EXPECT_EQ(line2, Line("REPORT", report));
  EXPECT_EQ(StoredSeq(1, "REPORT"), report);
  EXPECT_EQ(StoredSeq(1, "LABEL"), label);
  EXPECT_EQ(st().GLO.REPORT_SEQ.Text(), report);
  EXPECT_EQ(st().GLO.LABEL_SEQ.Text(), label);
  EXPECT_FALSE(st().PRI.IsOpen());
  EXPECT_FALSE(st().PRT.IsOpen());

  testing::Listing listing(st());
  Report printout(st(), listing.def);
  printout.Open();
  printout.Close();
  EXPECT_EQ(Printed().substr(0, 11), report + " ");
}

TEST_F(PrinterSetupTest, FirstStartAsksForAPrinterThenItsFirstSequence) {
  // The pick list of an empty file opens the printer form; the printer added there is
  // listed and picked; its empty code list opens the code form on it, which is left.
  bool printer_form = false, listed = false, code_form = false;
  std::string name;
  Look([&] { printer_form = OnScreen("Update Printer Code") && OnScreen("PRINTER     :"); });
  Type("7");
  Press({kEnter});
  Type("epson fx");
  Press({kEnter});
  Look([&] { listed = OnScreen("Get Printer") && OnScreen("  7   EPSON FX"); });
  Press({kEnter});
  Look([&] {
    code_form = OnScreen("Update Printer Code") && OnScreen(" Printer Setup ") &&
                OnScreen("Printer Num :   7");
    name = NameShown();
  });
  Press({kEsc});
  app::G_OPENFILES(st());

  EXPECT_TRUE(printer_form);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(code_form);
  EXPECT_EQ(name, data::Str<20>("EPSON FX").Text());
  EXPECT_EQ(st().KST.PRINTER, 7);
  EXPECT_EQ(st().GLO.REPORT_SEQ.Text(), std::string(10, ' '));

  // The next start finds the printer chosen and does not ask again.
  Restart();
  Record(&Catalogue::PRT_SETUP, "PRT_SETUP");
  app::G_OPENFILES(st());
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(st().KST.PRINTER, 7);
  EXPECT_EQ(st().KST.PRTR_DESCR.Trimmed(), "EPSON FX");
}

// F1 helps on every window a first start shows: the printer form and list, the code
// form, and the setup itself once it lists a code.
TEST_F(PrinterSetupTest, EveryWindowOfTheFirstStartHasItsHelp) {
  std::vector<std::string> topics;
  st().screen.help_handler = [&](ui::Screen&, std::string_view topic) {
    topics.emplace_back(topic);
  };
  Press({ui::kF1});
  Type("7");
  Press({kEnter});
  Type("epson fx");
  Press({kEnter});
  Press({ui::kF1, kEnter});  // in the list, then the pick
  Press({ui::kF1});          // in the code form
  Press({kEnter});
  Type("label");
  Press({kEnter});
  Type("ABCDEFGHIJ");      // the tenth character completes the form, which saves
  Press({ui::kF1, kEsc});  // in the setup's list
  app::G_OPENFILES(st());
  EXPECT_EQ(topics, (std::vector<std::string>{"PRT_LIST", "PRT_LIST", "PRT_CODE", "PRT_SETP"}));
}

TEST_F(PrinterSetupTest, F2SwitchesToThePickedPrinterAndItsSequences) {
  Settings(1, "LASER");
  AddPrinter(1, "LASER");
  AddPrinter(2, "DOT");
  AddPrinter(3, "INK");
  AddCode(1, "LABEL", "L1");
  AddCode(1, "REPORT", "R1");
  AddCode(2, "REPORT", "R2");
  AddCode(3, "LABEL", "L3");
  std::string kept_name, kept_line, name, line1, line2, last1, last2;
  // Leaving the pick list changes nothing.
  Press({kF2, kEsc});
  Look([&] {
    kept_name = NameShown();
    kept_line = LineShown(1);
  });
  Press({kF2, kDown, kEnter});
  Look([&] {
    name = NameShown();
    line1 = LineShown(1);
    line2 = LineShown(2);
  });
  // The list keeps to the printer's own records at either end.
  Press({kDown, kCtrlPgDn});
  Look([&] {
    last1 = LineShown(1);
    last2 = LineShown(2);
  });
  Press({kEsc});
  RunSetup();

  EXPECT_EQ(kept_name, data::Str<20>("LASER").Text());
  EXPECT_EQ(kept_line, Line("LABEL", "L1"));
  EXPECT_EQ(name, data::Str<20>("DOT").Text());
  EXPECT_EQ(line1, Line("REPORT", "R2"));
  EXPECT_EQ(line2, std::string(22, ' '));
  EXPECT_EQ(last1, Line("REPORT", "R2"));
  EXPECT_EQ(last2, std::string(22, ' '));
  EXPECT_EQ(st().GLO.REPORT_SEQ, "R2");
  EXPECT_EQ(st().GLO.LABEL_SEQ, "");

  Restart();
  Wire();
  app::G_OPENFILES(st());
  EXPECT_EQ(st().KST.PRINTER, 2);
  EXPECT_EQ(st().KST.PRTR_DESCR.Trimmed(), "DOT");
  EXPECT_EQ(st().GLO.REPORT_SEQ, "R2");
}

TEST_F(PrinterSetupTest, PrinterListOpensOnItsFirstLineNotOnTheChosenPrinter) {
  Settings(2, "DOT");
  AddPrinter(1, "LASER");
  AddPrinter(2, "DOT");
  AddPrinter(3, "INK");
  AddCode(2, "REPORT", "R2");
  // Enter at once picks the top line; printer 1 has no codes, so its code form opens
  // and is left, which ends the setup.
  Press({kF2, kEnter, kEsc});
  RunSetup();
  EXPECT_EQ(st().KST.PRINTER, 1);
  EXPECT_EQ(st().KST.PRTR_DESCR.Trimmed(), "LASER");
  EXPECT_EQ(st().GLO.REPORT_SEQ, "");
}

TEST_F(PrinterSetupTest, ACodeGivenAnotherPrinterLeavesTheListForThatPrintersList) {
  Settings(1, "LASER");
  AddPrinter(1, "LASER");
  AddPrinter(2, "DOT");
  AddCode(1, "LABEL", "L1");
  AddCode(1, "REPORT", "R1");
  std::string line1, line2, other1;
  // REPORT is changed to printer 2 (the number is typed afresh, the rest taken as it is).
  Press({kDown, kEnter});
  Type("2");
  Press({kEnter, ui::kCtrlEnter});
  Look([&] {
    line1 = LineShown(1);
    line2 = LineShown(2);
  });
  Press({kF2, kDown, kEnter});
  Look([&] { other1 = LineShown(1); });
  Press({kEsc});
  RunSetup();

  EXPECT_EQ(backend_->beeps(), 0);
  EXPECT_EQ(line1, Line("LABEL", "L1"));
  EXPECT_EQ(line2, std::string(22, ' '));
  EXPECT_EQ(other1, Line("REPORT", "R1"));
  EXPECT_EQ(StoredSeq(1, "REPORT"), "?");
  EXPECT_EQ(StoredSeq(2, "REPORT"), data::Str<10>("R1").Text());
  EXPECT_EQ(st().GLO.REPORT_SEQ, "R1");
  EXPECT_EQ(st().GLO.LABEL_SEQ, "");
}

TEST_F(PrinterSetupTest, DeletedPrinterKeepsItsCodesAndIsAskedForAgain) {
  Settings(1, "LASER");
  AddPrinter(1, "LASER");
  AddPrinter(2, "DOT");
  AddCode(1, "REPORT", "R1");
  // Deleted from the pick list, which is then left: the setup stays on printer 1.
  Press({kF2, kDel, kEnter, kEsc, kEsc});
  RunSetup();
  EXPECT_EQ(st().GLO.REPORT_SEQ, "R1");
  EXPECT_EQ(StoredSeq(1, "REPORT"), data::Str<10>("R1").Text());

  // The next setup finds no printer 1 and opens the pick list at once; printer 2 has no
  // sequences yet, so the code form opens, and is left.
  bool asked = false;
  Look([&] { asked = OnScreen("Get Printer") && OnScreen("  2   DOT"); });
  Press({kEnter, kEsc});
  RunSetup();
  EXPECT_TRUE(asked);
  EXPECT_EQ(st().KST.PRINTER, 2);
  EXPECT_EQ(st().KST.PRTR_DESCR.Trimmed(), "DOT");
  EXPECT_EQ(st().GLO.REPORT_SEQ, "");
  ASSERT_TRUE(st().PRI.Share().ok());
  EXPECT_EQ(st().PRI.Records(), 1);
}

}  // namespace
}  // namespace reports

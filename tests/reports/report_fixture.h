#pragma once
// A station whose standard printer device is a file in its collection directory, which
// is also the current directory, so that device names typed into GLO.DEVICE are short
// relative names; with what a test needs to read what was printed and to build the pages
// of a small listing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "reports/output.h"
#include "reports/report_writer.h"
#include "tests/app/app_fixture.h"

namespace reports::testing {

class ReportTest : public app::testing::AppTest {
 protected:
  ReportTest() : printer_(dir() / "printer.out") {
    if (const char* old = std::getenv(kPrinterSetting)) old_setting_ = old;
    setenv(kPrinterSetting, printer_.c_str(), 1);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir());
  }
  ~ReportTest() override {
    std::filesystem::current_path(old_cwd_);
    if (old_setting_) {
      setenv(kPrinterSetting, old_setting_->c_str(), 1);
    } else {
      unsetenv(kPrinterSetting);
    }
  }

  static std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Spit(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // What reached the standard printer device.
  std::string Printed() const { return Slurp(printer_); }
  void Device(std::string_view name) { st().GLO.DEVICE = name; }
  // True when some screen row shows `text`.
  bool OnScreen(std::string_view text) const {
    for (int row = 1; row <= ui::kRows; ++row) {
      if (backend_->RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::filesystem::path printer_;
  std::optional<std::string> old_setting_;
  std::filesystem::path old_cwd_;
};

// A listing-like report: a 5-line header led by GLO.REPORT_SEQ, 52 body lines, a 2-line
// footer with "PAGE" and the page number, ending the page with a form feed; with a
// one-line and a three-line detail band.
struct Listing {
  explicit Listing(station::Station& st)
      : def{52,
            Band({PrintLine().Add(1, Text(st.GLO.REPORT_SEQ)).Put(12, "LIST"),
                  PrintLine().Put(3, "N"), PrintLine(), PrintLine().Put(1, "H"),
                  PrintLine().Run(1, 3, '-')}),
            Band({PrintLine(), PrintLine()
                                   .Put(71, "PAGE")
                                   .Add(76, Pictured(st.GLO.PAGE, data::Picture::Number(3)))},
                 BandEnd::kFormFeed)} {}

  // The expected bytes, written out by hand.
  static std::string Header(std::string_view seq10) {
    return std::string(seq10) + " LIST\n\r  N\n\n\rH\n\r---\r\n\r";
  }
  static std::string Footer(int page) {
    std::string number = std::to_string(page);
    return "\n\r" + std::string(70, ' ') + "PAGE " + std::string(3 - number.size(), ' ') + number +
           "\r\n\r\f\r";
  }
  static std::string Fill(int lines) {
    return "\r" + std::string(static_cast<size_t>(lines), '\n');
  }
  static constexpr std::string_view kOne = "D\r\n\r";
  static constexpr std::string_view kThree = "T1\n\n\rT3\r\n\r";

  ReportDef def;
  Band one{{PrintLine().Put(1, "D")}};
  Band three{{PrintLine().Put(1, "T1"), PrintLine(), PrintLine().Put(1, "T3")}};
};

inline std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace reports::testing

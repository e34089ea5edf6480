#pragma once
// The report writer that every printed output goes through.
//
// A report is a fixed definition: a body length, a page header band, a page footer band
// and any number of detail bands, each a text image with fields in it. A run opens the
// report (which prints the first page header), prints detail bands in the order its
// procedure chooses, and closes it (which completes the last page); the writer puts page
// footers and headers in by itself where a detail band does not fit on the page. The
// output is a raw byte stream: every band is one write of its whole image, and nothing
// is buffered beyond one band, so a printer fault surfaces at the band being written.
// Only a regular disk file gathers bands into larger writes; a write of them that fails
// is made again band by band, so each band still meets a fault with its own outcome.
//
//   reports::ReportDef def{.body_length = 52,
//                          .header = reports::Band({reports::PrintLine()
//                                                       .Add(1, reports::Text(st.GLO.REPORT_SEQ))
//                                                       .Put(67, "TITLE")}),
//                          .footer = ...};
//   reports::Band line({reports::PrintLine().Add(28, reports::Text(st.VID.TITLE))});
//   reports::Report report(st, def);
//   report.Open();
//   report.Print(line);
//   report.Close();

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/fixed_string.h"
#include "data/format.h"
#include "reports/critical_error.h"
#include "reports/output.h"

namespace station {
struct Station;
}

namespace reports {

// A field of a band: `width` bytes of the image, filled with `value()` (cut or
// blank-padded to the width) each time the band prints.
struct Field {
  int width = 0;
  std::function<std::string()> value;
  // A printer control sequence: where the printout is set as text on a sheet (a
  // spooler's text job, a PDF) rather than sent as bytes, a blank one is left out of
  // its line instead of standing there as blanks.
  bool sequence = false;
};

// Text fields: the variable's first `width` characters (all of them by default),
// blank-padded; the variable is read each time the band prints, so it must outlive the
// band.
template <std::size_t N>
Field Text(const data::Str<N>& var, int width = static_cast<int>(N)) {
  return {width, [&var] { return std::string(var.View()); }};
}
template <std::size_t N>
Field Text(const data::Str<N>&& var, int width = static_cast<int>(N)) = delete;
Field TextFrom(std::function<std::string()> source, int width);
// A control sequence of the chosen printer (GLO.REPORT_SEQ, GLO.LABEL_SEQ), as stored.
Field Sequence(const data::Str<10>& var);
Field Sequence(const data::Str<10>&& var) = delete;

// Picture fields: a number shown through a display format (a time, a number with
// leading blanks or zeros).
template <std::integral Int>
Field Pictured(const Int& var, data::Picture picture) {
  return {picture.width(), [&var, picture] { return picture.Format(var); }};
}
template <std::integral Int>
Field Pictured(const Int&& var, data::Picture picture) = delete;
Field PicturedFrom(std::function<int64_t()> source, data::Picture picture);

// One print line of a band: fixed texts and fields at print positions counted from 1.
// Every position not given is a blank; the line is as long as the last text or field
// on it reaches, or as PadTo makes it.
class PrintLine {
 public:
  PrintLine& Put(int position, std::string_view text);
  // `ch` at every position from `from` to `to` (an underline run of "-").
  PrintLine& Run(int from, int to, char ch);
  PrintLine& Add(int position, Field field);
  PrintLine& PadTo(int width);

 private:
  friend class Band;
  std::string text_;
  std::vector<std::pair<int, Field>> fields_;
};

// How a band's last line ends.
enum class BandEnd {
  kLine,      // CR LF CR
  kFormFeed,  // CR LF CR, then FF CR: a footer that ends the page
};

// A field placed in a band image at a byte position counted from 1.
struct PlacedField {
  int position = 1;
  Field field;
};

class Band {
 public:
  // A band of print lines joined as printed bands are: between two lines one line feed
  // per line advanced, then a carriage return (so an empty line inside the band is
  // LF LF CR, and an empty first line makes the image begin with LF CR); after the last
  // line CR LF CR, and FF CR after that for kFormFeed. It advances the paper by one line
  // per print line.
  explicit Band(std::vector<PrintLine> lines, BandEnd end = BandEnd::kLine);
  // Any image: the bytes as written, the line feeds it advances by, its fields.
  Band(std::string image, int lines, std::vector<PlacedField> fields = {});
  // A band of no lines: a single CR, which advances nothing.
  static Band ZeroLine() { return Band("\r", 0); }

  const std::string& image() const { return image_; }
  int lines() const { return lines_; }
  const std::vector<PlacedField>& fields() const { return fields_; }
  // The image with every field formatted into its place; with `set_as_text`, a blank
  // control sequence's positions are left out.
  std::string Render(bool set_as_text = false) const;

 private:
  std::string image_;
  int lines_ = 0;
  std::vector<PlacedField> fields_;
};

struct ReportDef {
  // Lines of detail bands a page holds between its header and its footer; 0: no paging.
  int body_length = 0;
  std::optional<Band> header;
  std::optional<Band> footer;
  // The print positions the widest line of a page reaches, for a spooler or a PDF that
  // lays each page on a sheet; 0: as wide as the header's and footer's lines, at least
  // 80.
  int page_width = 0;
  // The title of a spooler job ("TAPEDEX labels").
  std::string job_title = {};
};

// One report of a station. Its counters are the station's GLO.LINE (the line on the
// page) and GLO.PAGE, its output the device named by GLO.DEVICE.
class Report {
 public:
  // REQUIRES: st and def (with the variables its fields read) outlive the report.
  Report(station::Station& st, const ReportDef& def);
  // An open report's output is closed without a footer.
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Opens the output and prints the first page header (GLO.PAGE becomes 1). Nothing
  // when already open. GLO.DEVICE (or the name given to UseDevice), trimmed, names the
  // output: blank is the standard printer device; "+name" appends to name (leading
  // blanks after the "+" dropped); any other name is created or truncated. A name
  // without a directory is taken in the directory the program was started in. A name
  // that cannot be opened is refused: the status line gives the system's reason, its
  // errno becomes the error code, and the report stays closed (prints nothing).
  void Open();
  // Names the output instead of GLO.DEVICE: `name` as typed, appended to when `append`.
  void UseDevice(std::string name, bool append);
  // Prints a band of the open report. A detail band first gets a new page when it does
  // not fit on this one (footer unless the page was completed already, then header).
  // The definition's footer band completes the page at once (fill line feeds, footer);
  // its header band prints a page header at once. Bands are told apart by identity.
  void Print(const Band& band);
  void PrintHeader();
  void PrintFooter();
  // Completes the last page with the footer and closes the output. A spooler job or a
  // PDF is handed over here; its failure raises the critical-error prompt as a write's
  // does (Retry hands it over again).
  void Close();

  bool is_open() const { return open_; }
  // 0, or the errno of the last failure: an output that could not be opened, a write
  // that failed (a full disk, a fault answered with Fail). The run goes on regardless.
  int error() const { return error_; }
  // Body lines printed on the current page since its header (a footer adds its fill and
  // its own lines).
  int body_lines_used() const { return used_; }
  const ReportDef& def() const { return def_; }
  // Replaces write(2) for the output, to inject faults; every band is then one write,
  // on a disk file too.
  void set_write(Output::WriteFn write) {
    write_replaced_ = true;
    out_.set_write(std::move(write));
  }

 private:
  // False when a named output cannot be opened (said on the status line).
  bool OpenOutput();
  PrinterChoice Choice() const;
  // The answer to a failure of the output: the standing answer of the run or the
  // critical-error prompt's; none when the failure raises no prompt.
  std::optional<CriticalAnswer> Ask(int err);
  // Hands the output over at Close, asking while that fails.
  void Submit();
  bool PageHeader();
  bool PageFooter();
  void PrintDetail(const Band& band);
  // One band; false when it failed (or the program is ending). A disk file's bands are
  // gathered and written by Flush.
  bool Write(std::string_view bytes);
  bool Flush();
  // One write, with the fault prompt when it fails.
  bool WriteNow(std::string_view bytes);
  // `submitted`: the output has nothing more to hand over.
  void Abort(bool submitted = false);

  station::Station& st_;
  const ReportDef& def_;
  Output out_;
  bool open_ = false;
  int error_ = 0;
  int used_ = 0;
  bool in_header_ = false;
  bool in_footer_ = false;
  // Fail or Ignore holds for the rest of the run: the fill alone is 52 writes.
  std::optional<CriticalAnswer> standing_answer_;
  // Bands gathered for a disk file: their bytes and where each ends.
  static constexpr std::size_t kDiskBuffer = std::size_t{64} << 10;
  bool buffered_ = false;
  bool write_replaced_ = false;
  std::optional<std::string> device_;  // UseDevice's name
  bool device_append_ = false;
  std::string pending_;
  std::vector<std::size_t> band_ends_;
};

}  // namespace reports

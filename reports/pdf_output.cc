/*
 * Turns a printer byte stream into pages of text held in memory, then draws them as a PDF through
 * cairo, which is loaded at run time. Feed strips the known control sequences and passes the
 * remaining bytes to Put, which moves a print position over the current sheet; a full sheet or a
 * form feed makes EndSheet store it. WriteTo takes the finished sheets and the begun one from
 * Sheets and draws them line by line. It changes no page state, so a failed write can be repeated
 * on a rewound, emptied descriptor.
 */
#include "reports/pdf_output.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "data/cp437.h"
#include "data/shared_library.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, which cairo finds its fonts through, keeps its configuration for the life
// of the process and frees it only on FcFini(); the leak checker is not to count it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace reports {
namespace {

// clang-format off
#define TAPEDEX_CAIRO_FUNCTIONS(F) \
  F(cairo_create) \
  F(cairo_destroy) \
  F(cairo_font_extents) \
  F(cairo_matrix_init_scale) \
  F(cairo_move_to) \
  F(cairo_pdf_surface_create_for_stream) \
  F(cairo_select_font_face) \
  F(cairo_set_font_matrix) \
  F(cairo_set_font_size) \
  F(cairo_set_source_rgb) \
  F(cairo_show_page) \
  F(cairo_show_text) \
  F(cairo_surface_destroy) \
  F(cairo_surface_finish) \
  F(cairo_surface_status) \
  F(cairo_text_extents)
// clang-format on

// cairo, opened when the first PDF is written.
TAPEDEX_FUNCTION_TABLE(Cairo, "libcairo.so.2", TAPEDEX_CAIRO_FUNCTIONS);

// Carries the descriptor into cairo's stream callback and the errno back out, since cairo's own
// status cannot hold an errno.
struct Sink {
  int fd = -1;
  int error = 0;
};

// Loops because write may take only part of the data. A write of 0 bytes counts as EIO, otherwise
// the loop might never end.
cairo_status_t WriteToSink(void* closure, const unsigned char* data, unsigned int length) {
  Sink* sink = static_cast<Sink*>(closure);
  while (length > 0) {
    const ssize_t n = write(sink->fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink->error = n < 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

bool IsPdfName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".pdf";
}

// Empty sequences must go: find would match one at the same place forever in Feed. At least one
// line is kept so that Put can index sheet_[line_].
PdfPages::PdfPages(const SheetLayout& layout, std::vector<std::string> sequences)
    : layout_(layout), sequences_(std::move(sequences)) {
  std::erase_if(sequences_, [](const std::string& s) { return s.empty(); });
  sheet_.assign(static_cast<size_t>(std::max(layout_.lines, 1)), std::string());
}

void PdfPages::Feed(std::string_view bytes) {
  std::string text(bytes);
  for (const std::string& seq : sequences_) {
    // The search resumes where the erased bytes stood, so back-to-back sequences all go. This must
    // precede Put, which would drop an escape byte but print the letters after it.
    for (size_t at = text.find(seq); at != std::string::npos; at = text.find(seq, at)) {
      text.erase(at, seq.size());
    }
  }
  for (char ch : text) Put(ch);
}

void PdfPages::EndSheet() {
  for (std::string& line : sheet_) line = TrimRight(std::move(line));
  sheets_.push_back(std::move(sheet_));
  // The move above leaves sheet_ unspecified, so its lines are built again before the next Put.
  sheet_.assign(static_cast<size_t>(std::max(layout_.lines, 1)), std::string());
  line_ = 0;
  column_ = 0;
}

void PdfPages::Put(char ch) {
  const int lines = static_cast<int>(sheet_.size());
  switch (ch) {
    case '\n':
      column_ = 0;
      if (++line_ >= lines) EndSheet();
      return;
    case '\f':
      EndSheet();
      return;
    case '\r':
      column_ = 0;
      return;
    case '\b':
      if (column_ > 0) --column_;
      return;
    case '\t':
      column_ = (column_ + 8) & ~7;
      // Goes to the next multiple of 8: column 3 becomes 8, and column 8 becomes 16.
      return;
    default:
      break;
  }
  const unsigned char byte = static_cast<unsigned char>(ch);
  if (byte < 0x20 || byte == 0x7f) return;
  // Characters past the right edge are dropped, not wrapped, but the column still advances, so a
  // later backspace counts from the true position.
  if (column_ < layout_.columns) {
    std::string& line = sheet_[static_cast<size_t>(line_)];
    const size_t at = static_cast<size_t>(column_);
    if (line.size() <= at) line.resize(at + 1, ' ');
    // A blank printed over a character leaves it, as on paper.
    if (ch != ' ') line[at] = ch;
  }
  ++column_;
}

std::vector<std::vector<std::string>> PdfPages::Sheets() const {
  std::vector<std::vector<std::string>> all = sheets_;
  // A sheet just ended by a form feed leaves nothing begun, so no blank page trails the printout.
  // Line feeds alone do count as begun.
  const bool begun =
      line_ > 0 || column_ > 0 ||
      std::any_of(sheet_.begin(), sheet_.end(), [](const std::string& l) { return !l.empty(); });
  if (begun) {
    std::vector<std::string> last = sheet_;
    for (std::string& line : last) line = TrimRight(std::move(line));
    all.push_back(std::move(last));
  }
  return all;
}

bool PdfWriterLoads() { return data::LoadTable<Cairo>(nullptr) != nullptr; }

int PdfPages::WriteTo(int fd) const {
  const Cairo* cairo = data::LoadTable<Cairo>(nullptr);
  if (cairo == nullptr) return ELIBACC;
  Sink sink{fd, 0};
  cairo_surface_t* surface =
      cairo->cairo_pdf_surface_create_for_stream(WriteToSink, &sink, layout_.width, layout_.height);
  cairo_t* cr = cairo->cairo_create(surface);
  cairo->cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // Scale the font so that one advance is one cell of the layout, and its height fits
  // a line.
  cairo->cairo_set_font_size(cr, 1);
  cairo_text_extents_t m{};
  cairo->cairo_text_extents(cr, "M", &m);
  cairo_font_extents_t f{};
  cairo->cairo_font_extents(cr, &f);
  // PDF units are 1/72 inch: 10 characters per inch give a cell 7.2 wide, and 6 lines per inch one
  // 12 high.
  const double cell_w = 72.0 / std::atof(layout_.cpi.c_str());
  const double cell_h = 72.0 / std::atof(layout_.lpi.c_str());
  const double sx = m.x_advance > 0 ? cell_w / m.x_advance : cell_w;
  const double tall = f.ascent + f.descent > 0 ? f.ascent + f.descent : 1;
  // Measured at size 1, the metrics act as ratios. With an advance of 0.6 and a height of 1.2, sx
  // is 7.2 / 0.6 = 12 and sy is min(14.4, 10) = 10, so the glyphs are squeezed to fit the line.
  const double sy = std::min(sx * 1.2, cell_h / tall);
  cairo_matrix_t scale;
  cairo->cairo_matrix_init_scale(&scale, sx, sy);
  cairo->cairo_set_font_matrix(cr, &scale);
  cairo->cairo_set_source_rgb(cr, 0, 0, 0);

  for (const std::vector<std::string>& sheet : Sheets()) {
    for (size_t i = 0; i < sheet.size(); ++i) {
      if (sheet[i].empty()) continue;
      const std::string utf8 = data::Cp437ToUtf8(sheet[i]);
      // cairo places text by its baseline, hence the added ascent. Skipped empty lines still count
      // in i, so the lines below keep their place.
      cairo->cairo_move_to(cr, layout_.margin,
                           layout_.margin + static_cast<double>(i) * cell_h + f.ascent * sy);
      cairo->cairo_show_text(cr, utf8.c_str());
    }
    cairo->cairo_show_page(cr);
  }
  cairo->cairo_destroy(cr);
  // Finishing writes out the rest of the PDF through WriteToSink, so sink must still exist and
  // errors are read only afterwards. The sink's errno comes first because it tells the caller
  // more, such as a full disk.
  cairo->cairo_surface_finish(surface);
  const cairo_status_t status = cairo->cairo_surface_status(surface);
  cairo->cairo_surface_destroy(surface);
  if (sink.error != 0) return sink.error;
  return status == CAIRO_STATUS_SUCCESS ? 0 : EIO;
}

}  // namespace reports

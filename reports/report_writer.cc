#include "reports/report_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "data/format.h"
#include "station/station.h"

namespace reports {
namespace {

// The status line's word for a device name that cannot be opened: the system's reason.
std::string CannotOpen(std::string_view name, int err) {
  std::string reason = std::strerror(err);
  for (char& c : reason) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ("CANNOT OPEN " + std::string(name) + ": " + reason).substr(0, ui::kCols);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Cut or blank-padded to `width`.
std::string Fitted(std::string text, int width) {
  text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return text;
}

}  // namespace

Field TextFrom(std::function<std::string()> source, int width) {
  return {width, std::move(source)};
}

Field Sequence(const data::Str<10>& var) {
  Field f = Text(var);
  f.sequence = true;
  return f;
}

Field PicturedFrom(std::function<int64_t()> source, data::Picture picture) {
  return {picture.width(),
          [source = std::move(source), picture] { return picture.Format(source()); }};
}

// ---- PrintLine ----------------------------------------------------------------------

PrintLine& PrintLine::Put(int position, std::string_view text) {
  const size_t at = static_cast<size_t>(position - 1);
  if (text_.size() < at + text.size()) text_.resize(at + text.size(), ' ');
  text_.replace(at, text.size(), text);
  return *this;
}

PrintLine& PrintLine::Run(int from, int to, char ch) {
  return Put(from, std::string(static_cast<size_t>(to - from + 1), ch));
}

PrintLine& PrintLine::Add(int position, Field field) {
  PadTo(position - 1 + field.width);
  fields_.emplace_back(position, std::move(field));
  return *this;
}

PrintLine& PrintLine::PadTo(int width) {
  if (text_.size() < static_cast<size_t>(width)) text_.resize(static_cast<size_t>(width), ' ');
  return *this;
}

// ---- Band ---------------------------------------------------------------------------

Band::Band(std::vector<PrintLine> lines, BandEnd end) : lines_(static_cast<int>(lines.size())) {
  for (size_t i = 0; i < lines.size(); ++i) {
    PrintLine& line = lines[i];
    if (i > 0) {
      image_ += '\n';
      // The CR returns the head for the text to come; an empty line needs none.
      if (!line.text_.empty()) image_ += '\r';
    }
    const int offset = static_cast<int>(image_.size());
    image_ += line.text_;
    for (auto& [position, field] : line.fields_) {
      fields_.push_back({offset + position, std::move(field)});
    }
  }
  image_ += "\r\n\r";
  if (end == BandEnd::kFormFeed) image_ += "\f\r";
}

Band::Band(std::string image, int lines, std::vector<PlacedField> fields)
    : image_(std::move(image)), lines_(lines), fields_(std::move(fields)) {}

std::string Band::Render(bool set_as_text) const {
  std::string out = image_;
  std::vector<std::pair<size_t, size_t>> left_out;  // position and width
  for (const PlacedField& f : fields_) {
    const size_t at = static_cast<size_t>(f.position - 1);
    if (at >= out.size()) continue;
    const std::string value =
        Fitted(f.field.value ? f.field.value() : std::string(), f.field.width);
    const size_t n = std::min(value.size(), out.size() - at);
    out.replace(at, n, value, 0, n);
    if (set_as_text && f.field.sequence && value.find_first_not_of(' ') == std::string::npos) {
      left_out.emplace_back(at, n);
    }
  }
  // From the last, so that each position still counts from the image's start.
  std::sort(left_out.rbegin(), left_out.rend());
  for (const auto& [at, n] : left_out) out.erase(at, n);
  return out;
}

// ---- Report -------------------------------------------------------------------------

Report::Report(station::Station& st, const ReportDef& def) : st_(st), def_(def) {}

Report::~Report() { Flush(); }

void Report::Open() {
  if (open_) return;
  error_ = 0;
  standing_answer_.reset();
  if (!OpenOutput()) return;
  // One signal mask for the whole run rather than two changes around each band.
  out_.HoldSignals();
  buffered_ = out_.kind() == Output::Kind::kDisk && !write_replaced_;
  open_ = true;
  st_.GLO.LINE = 1;
  st_.GLO.PAGE = 0;
  PageHeader();
}

void Report::UseDevice(std::string name, bool append) {
  device_ = std::move(name);
  device_append_ = append;
}

bool Report::OpenOutput() {
  std::string_view name = TrimBlanks(device_ ? std::string_view(*device_) : st_.GLO.DEVICE.View());
  bool append = device_ && device_append_;
  if (name.starts_with('+')) {
    append = true;
    name = TrimBlanks(name.substr(1));
  }
  const PrinterChoice choice = Choice();
  if (!name.empty()) {
    // A name without a directory is where the program was started, as every command
    // line program takes it, not in the collection's directory.
    std::string path(name);
    if (!path.starts_with('/') && !st_.start_dir.empty()) path = st_.start_dir + "/" + path;
    error_ = out_.OpenNamed(path, append, choice);
    if (error_ != 0) {
      st_.screen.Note(CannotOpen(name, error_));
      return false;
    }
  } else {
    error_ = out_.OpenPrinter(choice);
  }
  if (!out_.notice().empty()) {
    // The status line, as start-up shows its texts.
    st_.screen.Show(ui::kRows, 1, data::Centre(out_.notice(), ui::kCols), ui::MakeAttr(0, 7));
  }
  return true;
}

PrinterChoice Report::Choice() const {
  PrinterChoice c;
  c.name = std::string(st_.KST.PRTR_DESCR.Trimmed());
  c.title = def_.job_title;
  for (const data::Str<10>* seq : {&st_.GLO.REPORT_SEQ, &st_.GLO.LABEL_SEQ}) {
    const std::string_view stored = seq->View();
    const size_t end = stored.find_last_not_of(' ');
    if (end == std::string_view::npos) continue;
    c.sequences = true;
    c.strip.emplace_back(stored.substr(0, end + 1));
  }
  int width = def_.page_width;
  if (width == 0) {
    width = 80;
    for (const std::optional<Band>* band : {&def_.header, &def_.footer}) {
      if (!*band) continue;
      size_t from = 0;
      const std::string& image = (*band)->image();
      for (size_t at = 0; at <= image.size(); ++at) {
        if (at == image.size() || image[at] == '\n' || image[at] == '\r') {
          width = std::max(width, static_cast<int>(at - from));
          from = at + 1;
        }
      }
    }
  }
  c.page.columns = width;
  c.page.lines = (def_.header ? def_.header->lines() : 0) + def_.body_length +
                 (def_.footer ? def_.footer->lines() : 0);
  if (c.page.lines <= 0) c.page.lines = 60;
  return c;
}

void Report::Print(const Band& band) {
  if (def_.footer && &band == &*def_.footer) {
    PrintFooter();
  } else if (def_.header && &band == &*def_.header) {
    PrintHeader();
  } else {
    PrintDetail(band);
  }
}

void Report::PrintHeader() {
  if (open_) PageHeader();
}

void Report::PrintFooter() {
  if (open_) PageFooter();
}

void Report::Close() {
  if (!open_) return;
  PageFooter();
  Flush();
  open_ = false;
  buffered_ = false;
  Submit();
  if (st_.ending) return;
  const int err = out_.Close();
  out_.ReleaseSignals();
  if (err != 0) error_ = err;
}

void Report::Submit() {
  // A spooler job or a PDF is handed over only now: its faults are asked about here,
  // with the same choices as a device's.
  for (int err = out_.Submit(); err != 0 && !st_.ending; err = out_.Submit()) {
    const std::optional<CriticalAnswer> answer = Ask(err);
    if (!answer) {
      error_ = err;
      out_.Abandon(false);
      return;
    }
    switch (*answer) {
      case CriticalAnswer::kRetry:
        continue;
      case CriticalAnswer::kIgnore:
        out_.Abandon(false);
        return;
      case CriticalAnswer::kFail:
        error_ = err;
        out_.Abandon(true);
        return;
      case CriticalAnswer::kAbort:
        error_ = err;
        Abort(true);
        return;
    }
  }
}

bool Report::PageHeader() {
  if (in_header_) return true;
  in_header_ = true;
  st_.GLO.PAGE = static_cast<int16_t>(st_.GLO.PAGE + 1);
  st_.GLO.LINE = 1;
  bool ok = true;
  if (def_.header) {
    ok = Write(def_.header->Render(out_.SetAsText()));
    st_.GLO.LINE = static_cast<int16_t>(def_.header->lines() + 1);
  }
  used_ = 0;
  in_header_ = false;
  return ok;
}

bool Report::PageFooter() {
  if (in_footer_) return true;
  in_footer_ = true;
  const int fill = std::max(def_.body_length - used_, 0);
  st_.GLO.LINE = static_cast<int16_t>(st_.GLO.LINE + fill);
  bool ok = Write("\r");
  for (int i = 0; i < fill; ++i) ok = Write("\n") && ok;
  const int footer_lines = def_.footer ? def_.footer->lines() : 0;
  if (def_.footer) ok = Write(def_.footer->Render(out_.SetAsText())) && ok;
  st_.GLO.LINE = static_cast<int16_t>(st_.GLO.LINE + footer_lines);
  used_ += fill + footer_lines;
  in_footer_ = false;
  return ok;
}

void Report::PrintDetail(const Band& band) {
  if (!open_) return;
  if (def_.body_length != 0 && used_ + band.lines() > def_.body_length) {
    // A page that an explicit footer completed already is over its length: it gets
    // no second footer.
    bool ok = true;
    if (used_ <= def_.body_length) ok = PageFooter();
    ok = PageHeader() && ok;
    if (!ok || !open_) return;
  }
  Write(band.Render(out_.SetAsText()));
  st_.GLO.LINE = static_cast<int16_t>(st_.GLO.LINE + band.lines());
  used_ += band.lines();
}

bool Report::Write(std::string_view bytes) {
  if (!buffered_) return WriteNow(bytes);
  if (st_.ending || !out_.is_open()) return false;
  pending_.append(bytes);
  band_ends_.push_back(pending_.size());
  return pending_.size() < kDiskBuffer || Flush();
}

bool Report::Flush() {
  if (pending_.empty()) return true;
  // Taken out first: a fault answered with Abort ends the run in the middle of this.
  const std::string bands = std::move(pending_);
  const std::vector<std::size_t> ends = std::move(band_ends_);
  pending_.clear();
  band_ends_.clear();
  std::string_view rest = bands;
  bool ok = true;
  if (out_.is_open() && out_.Write(&rest) != 0) {
    // Written again band by band from where it stopped, so that every band meets the
    // fault as it would have met it unbuffered, with its own outcome.
    const std::size_t done = bands.size() - rest.size();
    std::size_t from = done;
    for (std::size_t end : ends) {
      if (end <= done) continue;
      ok = WriteNow(std::string_view(bands).substr(from, end - from)) && ok;
      from = end;
    }
  }
  return ok;
}

bool Report::WriteNow(std::string_view bytes) {
  if (st_.ending || !out_.is_open()) return false;
  std::string_view rest = bytes;
  for (;;) {
    const int err = out_.Write(&rest);
    if (err == 0) return true;
    const std::optional<CriticalAnswer> answer = Ask(err);
    if (!answer) {
      error_ = err;
      return false;
    }
    switch (*answer) {
      case CriticalAnswer::kRetry:
        out_.Recover();
        continue;
      case CriticalAnswer::kIgnore:
        standing_answer_ = answer;
        return true;
      case CriticalAnswer::kFail:
        standing_answer_ = answer;
        error_ = err;
        return false;
      case CriticalAnswer::kAbort:
        error_ = err;
        Abort();
        return false;
    }
  }
}

std::optional<CriticalAnswer> Report::Ask(int err) {
  const Fault fault = out_.Describe(err);
  if (!fault.prompt) return std::nullopt;
  if (standing_answer_) return standing_answer_;
  return CriticalErrorPrompt(st_.screen, fault.where, fault.cause, fault.character);
}

void Report::Abort(bool submitted) {
  // The device's mode is put back and a spooler job handed over before the process ends
  // (unless handing it over is what failed).
  open_ = false;
  if (submitted) out_.Abandon(false);
  buffered_ = false;
  pending_.clear();
  band_ends_.clear();
  out_.Close();
  out_.ReleaseSignals();
  EndWithFatalError(st_, "CRITICAL ERROR ABORT");
}

}  // namespace reports

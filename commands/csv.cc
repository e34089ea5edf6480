#include "commands/csv.h"

#include <csv.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace commands {

void CsvWriter::Separate() {
  if (!first_) buffer_.push_back(delimiter_);
  first_ = false;
}

void CsvWriter::Field(std::string_view text) {
  Separate();
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                                 text.front() == '\t' || text.back() == '\t');
  for (char c : text) {
    if (c == delimiter_ || c == '"' || c == '\n' || c == '\r') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    buffer_.append(text);
    return;
  }
  buffer_.push_back('"');
  for (char c : text) {
    if (c == '"') buffer_.push_back('"');
    buffer_.push_back(c);
  }
  buffer_.push_back('"');
}

void CsvWriter::Number(int64_t value) {
  Separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  buffer_.append(buf, r.ptr);
}

void CsvWriter::EndRow() {
  buffer_.append("\r\n");
  first_ = true;
  if (out_ && buffer_.size() >= (1 << 20)) Flush();
}

void CsvWriter::Flush() {
  if (out_ && !buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
  buffer_.clear();
}

namespace {
int NoBlank(unsigned char) { return 0; }
int Blank(unsigned char c) { return c == ' ' || c == '\t'; }
}  // namespace

CsvReader::CsvReader(std::FILE* in, char delimiter, bool trim_blanks)
    : in_(in), parser_(std::make_unique<csv_parser>()) {
  csv_init(parser_.get(), CSV_STRICT | CSV_STRICT_FINI);
  csv_set_delim(parser_.get(), static_cast<unsigned char>(delimiter));
  csv_set_space_func(parser_.get(), trim_blanks ? Blank : NoBlank);
}

CsvReader::~CsvReader() {
  csv_free(parser_.get());
  std::free(buf_);
}

void CsvReader::OnField(void* data, std::size_t len, void* self) {
  auto* r = static_cast<CsvReader*>(self);
  r->building_.fields.emplace_back(static_cast<const char*>(data), len);
}

void CsvReader::OnRow(int, void* self) {
  auto* r = static_cast<CsvReader*>(self);
  r->ready_.push_back(std::move(r->building_));
  r->building_ = {};
}

void CsvReader::Fail(std::string text, int64_t line) {
  error_ = std::move(text);
  error_line_ = line;
  error_column_ = static_cast<int>(building_.fields.size()) + 1;
}

// Feeds one more line of the stream to the parser; false at the end or on an error.
bool CsvReader::Feed() {
  if (at_end_ || failed()) return false;
  ssize_t n = getline(&buf_, &cap_, in_);
  if (n < 0) {
    at_end_ = true;
    if (csv_fini(parser_.get(), OnField, OnRow, this) != 0) {
      Fail("a quoted field is not closed: its quote runs to the end of the file", building_.line);
      return false;
    }
    return !ready_.empty();
  }
  ++line_;
  char* text = buf_;
  if (line_ == 1 && n >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    n -= 3;
    bytes_read_ += 3;
  }
  // Before any byte of a row (state 0 of the parser) the row begins on this line.
  if (parser_->pstate == 0 && building_.fields.empty()) building_.line = line_;
  const std::size_t used = csv_parse(parser_.get(), text, n, OnField, OnRow, this);
  bytes_read_ += static_cast<int64_t>(used);
  if (used != static_cast<std::size_t>(n)) {
    Fail(csv_error(parser_.get()) == CSV_EPARSE
             ? "a quote out of place: a quoted field begins and ends with its quote, and a "
               "quote inside it is written twice"
             : csv_strerror(csv_error(parser_.get())),
         line_);
    return false;
  }
  return true;
}

bool CsvReader::Next(CsvRow* row) {
  while (ready_.empty()) {
    if (!Feed()) break;
  }
  if (ready_.empty()) return false;
  *row = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

}  // namespace commands

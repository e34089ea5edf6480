#pragma once
// CSV in the form of RFC 4180, read with libcsv and written by a small writer that
// quotes a field only when it must.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct csv_parser;

namespace commands {

// Writes rows to a stream: fields separated by the delimiter, rows ended by CR LF, a
// field quoted when it holds the delimiter, a quote, a line break or an outer blank.
class CsvWriter {
 public:
  // With `out` null the writer only buffers.
  CsvWriter(std::FILE* out, char delimiter = ',') : out_(out), delimiter_(delimiter) {}
  // Flushes what is still buffered.
  ~CsvWriter() { Flush(); }
  void Field(std::string_view text);
  void Number(int64_t value);
  void EndRow();
  // Hands the buffered rows to the stream.
  void Flush();
  // What is buffered, taken out of the writer (for a writer made without a stream, which
  // only buffers: rows made out of order).
  std::string Take() {
    std::string taken = std::move(buffer_);
    buffer_.clear();
    return taken;
  }

 private:
  void Separate();
  std::FILE* out_;
  char delimiter_;
  bool first_ = true;
  std::string buffer_;
};

struct CsvRow {
  int64_t line = 0;  // the line the row begins on, from 1
  std::vector<std::string> fields;
};

// Reads rows from a stream. Strict: a quote inside an unquoted field, text after a
// closing quote and a quote left open at the end are errors, with the line and the
// column (the field's number in its row, from 1) where they were found. Blank lines are
// skipped; a UTF-8 byte-order mark at the start is dropped.
class CsvReader {
 public:
  // With trim_blanks, blanks and tabs around an unquoted field are dropped (as
  // spreadsheets write them after a delimiter); without, every byte is kept.
  CsvReader(std::FILE* in, char delimiter, bool trim_blanks);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The next row; false at the end of the stream or on an error (then failed()).
  bool Next(CsvRow* row);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  int64_t error_line() const { return error_line_; }
  int error_column() const { return error_column_; }
  // Bytes of the stream consumed so far.
  int64_t bytes_read() const { return bytes_read_; }

 private:
  static void OnField(void* data, std::size_t len, void* self);
  static void OnRow(int terminator, void* self);
  bool Feed();
  void Fail(std::string text, int64_t line);

  std::FILE* in_;
  std::unique_ptr<csv_parser> parser_;
  std::deque<CsvRow> ready_;
  CsvRow building_;
  int64_t line_ = 0;
  int64_t bytes_read_ = 0;
  bool at_end_ = false;
  std::string error_;
  int64_t error_line_ = 0;
  int error_column_ = 0;
  char* buf_ = nullptr;
  std::size_t cap_ = 0;
};

}  // namespace commands

#pragma once
// A printout written as a PDF: the byte stream laid out on sheets as the spooler's text
// filter lays out a text job (reports/spooler.h), each sheet one PDF page in a
// fixed-width font, made with cairo.
//
// The stream is read as a text printer reads it: LF moves down a line, CR back to the
// first column, FF to a new sheet, BS back a column, HT to the next eighth column; a
// line past the last that fits starts a new sheet; a character past the last column is
// cut off. The printer's control sequences and every other control character are left
// out. Text is code page 437.

#include <string>
#include <string_view>
#include <vector>

#include "reports/spooler.h"

namespace reports {

class PdfPages {
 public:
  // `sequences`: the control sequences (as stored, trailing blanks dropped) to leave out
  // wherever they occur in the stream.
  PdfPages(const SheetLayout& layout, std::vector<std::string> sequences);

  // Lays more of the stream out.
  void Feed(std::string_view bytes);
  // Writes the whole PDF to `fd`. 0, or the errno of the write that failed (EIO when
  // cairo failed for another reason, ELIBACC when it cannot be loaded).
  int WriteTo(int fd) const;

  // The sheets so far, each as its lines of text (trailing blanks dropped); the sheet
  // being filled counts once a line or a character is on it.
  std::vector<std::vector<std::string>> Sheets() const;

 private:
  void EndSheet();
  void Put(char ch);

  SheetLayout layout_;
  std::vector<std::string> sequences_;
  std::vector<std::vector<std::string>> sheets_;  // the sheets ended
  std::vector<std::string> sheet_;                // the one being filled
  int line_ = 0;
  int column_ = 0;
};

// False when cairo cannot be loaded (it is opened when the first PDF is written, not at
// start); WriteTo() then fails with ELIBACC.
bool PdfWriterLoads();

// True when `name` names a PDF: it ends in ".pdf", in either case.
bool IsPdfName(std::string_view name);

}  // namespace reports

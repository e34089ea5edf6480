#pragma once
// The byte stream of a print run: the standard printer device, or a device or file that
// the user named on the reports menu.
//
// The standard printer device is the file or device that the TAPEDEX_PRINTER setting
// names (appended to, created when missing), else the system spooler: one `lp` job per
// print run, started without a shell when the run closes, its bytes kept in an unnamed
// file until then (lp itself honours LPDEST and PRINTER). The job's form follows the
// printer: a printer with control sequences gets a raw job (`-o raw`), byte for byte;
// any other a text job whose options lay one printout page on one sheet, no line
// wrapped (reports/spooler.h), its code page 437 text sent as UTF-8. A chosen printer
// whose name is a CUPS queue's, ignoring case, gets the job on that queue (`-d`).
//
// A name ending in ".pdf" (named or the setting) gets a PDF of the printout instead of
// its bytes (reports/pdf_output.h), written when the run closes. A PDF cannot be
// appended to safely, so an appending name writes it anew and says so in notice().
//
// A character device is switched to raw mode while it is open, so every byte reaches
// the printer unchanged, and put back as it was found when it closes.

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reports/spooler.h"

namespace reports {

class PdfPages;

// The environment variable that names a file or device to use as the standard printer
// device instead of the spooler.
inline constexpr const char* kPrinterSetting = "TAPEDEX_PRINTER";

// What a failed write means to the user: whether it raises the critical-error prompt,
// and its texts.
struct Fault {
  bool prompt = false;     // false: a disk that is full; the error is only recorded
  bool character = false;  // a character device: Fail and Ignore are offered too
  std::string where;       // "Error on Printer", "Error on /dev/lp1", ...
  std::string cause;       // "Printer off-line", ...
};

// What the output is to know of the printer and the printout, for a spooler job or a
// PDF.
struct PrinterChoice {
  std::string name;                // the chosen printer's name; blanks allowed
  bool sequences = false;          // its REPORT or LABEL sequence is set
  PageShape page;                  // the printout's page
  std::vector<std::string> strip;  // control sequences a PDF leaves out
  std::string title;               // of a spooler job; empty: the spooler's own
};

class Output {
 public:
  enum class Kind {
    kClosed,
    kPrinter,  // the standard printer device
    kDevice,   // a named character device, FIFO or socket
    kDisk,     // a named regular file
    kPdf,      // a named file ending in ".pdf"
  };
  // The write(2) the output uses; replaceable to inject faults.
  using WriteFn = std::function<ssize_t(int fd, const void* bytes, size_t size)>;

  Output();
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens the standard printer device. 0, or the errno when it cannot be opened; the
  // output is then open without a handle, and every write fails with that errno until
  // Recover() succeeds.
  int OpenPrinter(const PrinterChoice& choice = {});
  // Opens the device or file `name`, created when missing, positioned at its end
  // (`append`) or truncated. 0, or the errno; on failure the output stays closed.
  int OpenNamed(const std::string& name, bool append, const PrinterChoice& choice = {});
  // Hands what was written over: a spooler job to lp (waiting for it at most
  // SpoolerWait(), then checking that its queue is not stopped), a PDF to its file. 0,
  // or the errno of a failure (EIO when the spooler refused the job or holds it on a
  // stopped queue, ETIMEDOUT when lp did not finish), which Describe() tells; calling it
  // again retries (a job that lp took is not sent twice). Nothing for other outputs.
  int Submit();
  // Gives up what Submit() could not hand over; `cancel` also cancels a job that the
  // spooler holds on a stopped queue.
  void Abandon(bool cancel);
  // Submits what is not handed over yet, puts a device's mode back and closes the
  // handle. 0, or the errno of a failure.
  int Close();

  bool is_open() const { return kind_ != Kind::kClosed; }
  Kind kind() const { return kind_; }
  // True while the handle is a terminal device switched to raw mode.
  bool raw() const { return raw_; }
  // Whether the printout is set as text on a sheet (a spooler's text job, a PDF) rather
  // than sent as bytes.
  bool SetAsText() const { return pdf_ != nullptr || (spooling_ && text_job_); }

  // Writes the bytes of *rest, removing what was written from its front. 0 when all was
  // written, else the errno of the write that failed.
  int Write(std::string_view* rest);
  // Before a retry: a spooler that has ended is started again, a standard printer that
  // could not be opened is tried again.
  void Recover();
  // What a write or a Submit() that failed with `err` means. The spooler's own message
  // is the cause of a failed spooler job.
  Fault Describe(int err) const;
  // What the user should be told of the open, for the status line ("" for nothing).
  const std::string& notice() const { return notice_; }

  void set_write(WriteFn write) { write_ = std::move(write); }

  // For a run of many writes: SIGPIPE stays blocked from here until ReleaseSignals (or
  // the end of the object) instead of being blocked and unblocked around every write.
  // A reopen in between keeps it blocked.
  void HoldSignals();
  void ReleaseSignals();

 private:
  int OpenPrinterPath(const std::string& path);
  int StartSpooler();
  int OpenPdf(const std::string& path, bool append, Kind kind);
  int SubmitJob();
  int SubmitPdf();
  // Takes over an open descriptor: its kind, and raw mode for a terminal device.
  void Adopt(int fd, Kind kind);
  ssize_t WriteOnce(const char* bytes, size_t size);
  int WriteAll(std::string_view bytes);

  Kind kind_ = Kind::kClosed;
  std::string name_;
  int fd_ = -1;
  int open_error_ = 0;  // why the standard printer has no handle
  bool raw_ = false;
  termios saved_mode_{};
  WriteFn write_;
  PrinterChoice choice_;
  std::string notice_;

  // A spooler job: its bytes are in fd_ until Submit().
  bool spooling_ = false;
  bool pending_ = false;   // written and not handed over yet
  bool text_job_ = false;  // sent as text: code page 437 becomes UTF-8
  std::string job_id_;     // lp took it ("raw-17"); it is on job_queue_
  std::string job_queue_;
  std::string message_;  // the spooler's one line on the last failure

  // A PDF: laid out in memory, written to a new file beside pdf_path_ and renamed.
  std::unique_ptr<PdfPages> pdf_;
  std::string pdf_path_;
  std::string pdf_temp_;  // until it is renamed

  bool signals_held_ = false;
  bool pipe_was_pending_ = false;  // a SIGPIPE of someone else's, when the hold began
  sigset_t mask_before_hold_{};
};

}  // namespace reports

#pragma once
// The byte stream of a print run: the standard printer device, or a device or file that
// the user named on the reports menu.
//
// The standard printer device is the file or device that the TAPEDEX_PRINTER setting
// names (appended to, created when missing), else the system spooler: `lp -o raw`,
// started without a shell with a pipe to its standard input, one spooler job per print
// run (the job is handed over when the run closes; lp itself honours LPDEST and
// PRINTER). A character device is switched to raw mode while it is open, so every byte
// reaches the printer unchanged, and put back as it was found when it closes.

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

namespace reports {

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

class Output {
 public:
  enum class Kind {
    kClosed,
    kPrinter,  // the standard printer device
    kDevice,   // a named character device, FIFO or socket
    kDisk,     // a named regular file
  };
  // The write(2) the output uses; replaceable to inject faults.
  using WriteFn = std::function<ssize_t(int fd, const void* bytes, size_t size)>;

  Output() = default;
  ~Output() {
    Close();
    ReleaseSignals();
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens the standard printer device. 0, or the errno when it cannot be opened; the
  // output is then open without a handle, and every write fails with that errno until
  // Recover() succeeds.
  int OpenPrinter();
  // Opens the device or file `name`, created when missing, positioned at its end
  // (`append`) or truncated. 0, or the errno; on failure the output stays closed.
  int OpenNamed(const std::string& name, bool append);
  // Puts a device's mode back, closes the handle and hands a spooler job over. 0, or
  // the errno of a failure (EIO when the spooler reported one).
  int Close();

  bool is_open() const { return kind_ != Kind::kClosed; }
  Kind kind() const { return kind_; }
  // True while the handle is a terminal device switched to raw mode.
  bool raw() const { return raw_; }

  // Writes the bytes of *rest, removing what was written from its front. 0 when all was
  // written, else the errno of the write that failed.
  int Write(std::string_view* rest);
  // Before a retry: a spooler that has ended is started again, a standard printer that
  // could not be opened is tried again.
  void Recover();
  // What a write that failed with `err` means.
  Fault Describe(int err) const;

  void set_write(WriteFn write) { write_ = std::move(write); }

  // For a run of many writes: SIGPIPE stays blocked from here until ReleaseSignals (or
  // the end of the object) instead of being blocked and unblocked around every write.
  // A reopen in between keeps it blocked.
  void HoldSignals();
  void ReleaseSignals();

 private:
  int OpenPrinterPath(const std::string& path);
  int StartSpooler();
  // Takes over an open descriptor: its kind, and raw mode for a terminal device.
  void Adopt(int fd, Kind kind);
  ssize_t WriteOnce(const char* bytes, size_t size);

  Kind kind_ = Kind::kClosed;
  std::string name_;
  int fd_ = -1;
  int open_error_ = 0;  // why the standard printer has no handle
  pid_t spooler_ = -1;
  bool raw_ = false;
  termios saved_mode_{};
  WriteFn write_;
  bool signals_held_ = false;
  bool pipe_was_pending_ = false;  // a SIGPIPE of someone else's, when the hold began
  sigset_t mask_before_hold_{};
};

}  // namespace reports

#include "reports/output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "data/cp437.h"
#include "reports/pdf_output.h"

namespace reports {
namespace {

// The widest cause the critical-error prompt shows.
constexpr size_t kMessageWidth = 70;

// Code page 437 text as the spooler's text filter reads it: UTF-8, with the control
// bytes (line ends, form feeds) kept as they are rather than turned into their glyphs.
std::string TextForSpooler(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    const auto byte = static_cast<uint8_t>(ch);
    if (byte < 0x80) {
      out += ch;
    } else {
      data::AppendUtf8(data::Cp437ToUnicode(byte), &out);
    }
  }
  return out;
}

// Opens for writing without waiting: a serial port would otherwise wait for its carrier
// and a FIFO for a reader (which then fails with ENXIO instead). The descriptor is made
// blocking again once open, so that every write is whole or an error.
int OpenForWriting(const std::string& path, int mode_flags) {
  int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | mode_flags, 0666);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Failures after which a device is no longer there or not listening.
bool NotReady(int err) {
  switch (err) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE:
    case EBUSY:
    case EAGAIN:
    case ECONNRESET:
    case ENOTCONN:
    case EBADF:
      return true;
    default:
      return false;
  }
}

}  // namespace

Output::Output() = default;
Output::~Output() {
  Close();
  ReleaseSignals();
}

int Output::OpenPrinter(const PrinterChoice& choice) {
  Close();
  choice_ = choice;
  kind_ = Kind::kPrinter;
  name_ = "Printer";
  const char* setting = std::getenv(kPrinterSetting);
  const int err =
      setting != nullptr && *setting != '\0' ? OpenPrinterPath(setting) : StartSpooler();
  open_error_ = err;
  return err;
}

int Output::OpenPrinterPath(const std::string& path) {
  if (IsPdfName(path)) return OpenPdf(path, true, Kind::kPrinter);
  const int fd = OpenForWriting(path, O_APPEND);
  if (fd < 0) return errno;
  Adopt(fd, Kind::kPrinter);
  return 0;
}

// ---- The spooler --------------------------------------------------------------------
// The job is kept in an unnamed file and handed to lp as a whole when the run closes:
// lp then gets it in one piece, a refused job can be sent again on Retry, and waiting
// for lp has one place with one time limit.

int Output::StartSpooler() {
  const int fd = UnnamedFile();
  if (fd < 0) return errno;
  Adopt(fd, Kind::kPrinter);
  spooling_ = true;
  pending_ = true;
  text_job_ = !choice_.sequences;
  return 0;
}

int Output::SubmitJob() {
  // One time limit for all that the hand-over asks of the spooler, so that a spooler
  // that does not answer holds the screen once, not once for every command.
  const std::chrono::milliseconds limit = SpoolerWait();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(1));
  };
  const auto timed_out = [&] {
    message_ = "The spooler did not answer within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
               " s";
    return ETIMEDOUT;
  };
  if (job_id_.empty()) {
    std::vector<std::string> argv = {"lp"};
    const std::optional<std::string> queue = MatchQueue(choice_.name, left());
    if (queue) {
      argv.push_back("-d");
      argv.push_back(*queue);
    }
    if (!choice_.title.empty()) {
      argv.push_back("-t");
      argv.push_back(choice_.title);
    }
    if (text_job_) {
      const SheetLayout layout =
          LayOut(choice_.page, PaperFrom(QueueMedia(queue.value_or(""), left())));
      for (std::string& option : TextJobOptions(layout)) argv.push_back(std::move(option));
    } else {
      argv.push_back("-o");
      argv.push_back("raw");
    }
    if (std::chrono::steady_clock::now() >= deadline) return timed_out();
    lseek(fd_, 0, SEEK_SET);
    const CommandResult r = RunCommand(argv, fd_, left());
    if (r.spawn_error != 0) {
      message_.clear();
      return r.spawn_error;
    }
    if (r.timed_out) return timed_out();
    if (!r.ok()) {
      // The screen shows code page 437; the spooler speaks UTF-8.
      message_ = data::Utf8ToCp437(OneLine(r, 4 * kMessageWidth)).substr(0, kMessageWidth);
      return EIO;
    }
    job_id_ = JobId(r.out);
    job_queue_ = JobQueue(r.out);
  }
  // A stopped queue takes the job and holds it: the user is to know.
  message_ = data::Utf8ToCp437(StoppedMessage(job_queue_, left())).substr(0, kMessageWidth);
  return message_.empty() ? 0 : EIO;
}

int Output::OpenNamed(const std::string& name, bool append, const PrinterChoice& choice) {
  Close();
  choice_ = choice;
  if (IsPdfName(name)) {
    const int err = OpenPdf(name, append, Kind::kPdf);
    if (err != 0) kind_ = Kind::kClosed;
    return err;
  }
  const int fd = OpenForWriting(name, append ? O_APPEND : O_TRUNC);
  if (fd < 0) return errno;
  struct stat st {};
  const bool disk = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  name_ = name;
  Adopt(fd, disk ? Kind::kDisk : Kind::kDevice);
  return 0;
}

// ---- PDF ----------------------------------------------------------------------------

int Output::OpenPdf(const std::string& path, bool append, Kind kind) {
  // The PDF goes to a new file beside the old one and replaces it only once whole, so
  // an interrupted run leaves the old file as it was.
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (append && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    notice_ = "PAGES CANNOT BE ADDED TO A PDF: " + path + " IS WRITTEN NEW";
  }
  // Told at the start of the run, not only by the failure at its end.
  if (!PdfWriterLoads()) notice_ = "THE CAIRO LIBRARY CANNOT BE LOADED: NO PDF CAN BE WRITTEN";
  if (kind == Kind::kPdf) name_ = path;
  Adopt(fd, kind);
  pdf_path_ = path;
  pdf_temp_ = temp;
  pending_ = true;
  pdf_ = std::make_unique<PdfPages>(LayOut(choice_.page, PaperFrom("")), choice_.strip);
  return 0;
}

int Output::SubmitPdf() {
  if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) return errno;
  int err = pdf_->WriteTo(fd_);
  if (err == 0 && fsync(fd_) != 0) err = errno;
  // mkstemp made it private; a PDF is an ordinary file of the user's.
  if (err == 0) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  if (err == 0 && rename(pdf_temp_.c_str(), pdf_path_.c_str()) != 0) err = errno;
  if (err == 0) pdf_temp_.clear();
  return err;
}

// ---- Either -------------------------------------------------------------------------

int Output::Submit() {
  if (!pending_ || fd_ < 0) return 0;
  const int err = pdf_ ? SubmitPdf() : spooling_ ? SubmitJob() : 0;
  if (err == 0) pending_ = false;
  return err;
}

void Output::Abandon(bool cancel) {
  if (cancel && !job_id_.empty()) RunCommand({"cancel", job_id_}, -1, SpoolerWait());
  pending_ = false;
}

void Output::Adopt(int fd, Kind kind) {
  fd_ = fd;
  kind_ = kind;
  open_error_ = 0;
  raw_ = false;
  if (isatty(fd) && tcgetattr(fd, &saved_mode_) == 0) {
    termios mode = saved_mode_;
    cfmakeraw(&mode);
    raw_ = tcsetattr(fd, TCSANOW, &mode) == 0;
  }
}

int Output::Close() {
  int err = Submit();
  if (fd_ >= 0) {
    if (raw_) tcsetattr(fd_, TCSANOW, &saved_mode_);
    if (close(fd_) != 0 && errno != EINTR && err == 0) err = errno;
  }
  if (!pdf_temp_.empty()) unlink(pdf_temp_.c_str());
  fd_ = -1;
  raw_ = false;
  kind_ = Kind::kClosed;
  open_error_ = 0;
  spooling_ = pending_ = text_job_ = false;
  job_id_.clear();
  job_queue_.clear();
  message_.clear();
  pdf_.reset();
  pdf_path_.clear();
  pdf_temp_.clear();
  notice_.clear();
  return err;
}

void Output::Recover() {
  if (kind_ != Kind::kPrinter) return;
  // A spooler job or a PDF is still in hand: the write is only tried again.
  if ((spooling_ || pdf_) && fd_ >= 0) return;
  // A printer that went away (unplugged, a reader that closed) is reached again only
  // through a new open; the standard printer is always appended to, so this loses
  // nothing.
  OpenPrinter(choice_);
}

void Output::HoldSignals() {
  if (signals_held_) return;
  sigset_t pipe_only, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  pipe_was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  signals_held_ = pthread_sigmask(SIG_BLOCK, &pipe_only, &mask_before_hold_) == 0;
}

void Output::ReleaseSignals() {
  if (!signals_held_) return;
  signals_held_ = false;
  pthread_sigmask(SIG_SETMASK, &mask_before_hold_, nullptr);
}

ssize_t Output::WriteOnce(const char* bytes, size_t size) {
  if (signals_held_) {
    const ssize_t n = write_ ? write_(fd_, bytes, size) : ::write(fd_, bytes, size);
    const int err = errno;
    if (n < 0 && err == EPIPE && !pipe_was_pending_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec zero{};
      while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    errno = err;
    return n;
  }
  // A reader that has gone away must show as EPIPE, not end the program with SIGPIPE.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  const ssize_t n = write_ ? write_(fd_, bytes, size) : ::write(fd_, bytes, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    const timespec zero{};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

int Output::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = WriteOnce(bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int Output::Write(std::string_view* rest) {
  if (rest->empty()) return 0;
  if (fd_ < 0) return open_error_ != 0 ? open_error_ : EBADF;
  if (pdf_) {
    pdf_->Feed(*rest);
    rest->remove_prefix(rest->size());
    return 0;
  }
  if (text_job_) {
    // The text filter reads UTF-8. The band is taken whole or not at all, so a retry
    // after a failure may repeat part of it in the job.
    const int err = WriteAll(TextForSpooler(*rest));
    if (err == 0) rest->remove_prefix(rest->size());
    return err;
  }
  while (!rest->empty()) {
    const ssize_t n = WriteOnce(rest->data(), rest->size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    rest->remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

Fault Output::Describe(int err) const {
  Fault f;
  switch (kind_) {
    case Kind::kClosed:
      break;
    case Kind::kPrinter:
      f = {true, true, "Error on Printer",
           !message_.empty() ? message_
           : err == ENOSPC   ? "Printer out of paper"
                             : "Printer off-line"};
      break;
    case Kind::kDevice:
      f = {true, true, "Error on " + name_,
           err == ENOSPC   ? "Printer out of paper"
           : NotReady(err) ? "Device not ready"
                           : "General failure"};
      break;
    case Kind::kDisk:
    case Kind::kPdf:
      // A full disk is no device fault: the write fails and the run goes on.
      if (err == ENOSPC || err == EDQUOT || err == EFBIG) break;
      f = {true, false, "Error on disk " + name_ + " during write",
           err == EROFS ? "Write to write protected disk" : "General failure"};
      break;
  }
  return f;
}

}  // namespace reports

#include "reports/output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace reports {
namespace {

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

int Output::OpenPrinter() {
  Close();
  kind_ = Kind::kPrinter;
  name_ = "Printer";
  const char* setting = std::getenv(kPrinterSetting);
  const int err =
      setting != nullptr && *setting != '\0' ? OpenPrinterPath(setting) : StartSpooler();
  open_error_ = err;
  return err;
}

int Output::OpenPrinterPath(const std::string& path) {
  const int fd = OpenForWriting(path, O_APPEND);
  if (fd < 0) return errno;
  Adopt(fd, Kind::kPrinter);
  return 0;
}

int Output::StartSpooler() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  // The spooler's own messages ("request id is ...") would land on our screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char lp[] = "lp", option[] = "-o", raw[] = "raw";
  char* argv[] = {lp, option, raw, nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "lp", &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  if (rc != 0) {
    close(ends[1]);
    return rc;
  }
  spooler_ = pid;
  Adopt(ends[1], Kind::kPrinter);
  return 0;
}

int Output::OpenNamed(const std::string& name, bool append) {
  Close();
  const int fd = OpenForWriting(name, append ? O_APPEND : O_TRUNC);
  if (fd < 0) return errno;
  struct stat st {};
  const bool disk = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  name_ = name;
  Adopt(fd, disk ? Kind::kDisk : Kind::kDevice);
  return 0;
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
  int err = 0;
  if (fd_ >= 0) {
    if (raw_) tcsetattr(fd_, TCSANOW, &saved_mode_);
    if (close(fd_) != 0 && errno != EINTR) err = errno;
  }
  fd_ = -1;
  raw_ = false;
  if (spooler_ > 0) {
    int status = 0;
    pid_t done;
    do {
      done = waitpid(spooler_, &status, 0);
    } while (done < 0 && errno == EINTR);
    // Without the child (SIGCHLD ignored by whoever started us) there is no verdict.
    if (done == spooler_ && (!WIFEXITED(status) || WEXITSTATUS(status) != 0) && err == 0) {
      err = EIO;
    }
  }
  spooler_ = -1;
  kind_ = Kind::kClosed;
  open_error_ = 0;
  return err;
}

void Output::Recover() {
  if (kind_ != Kind::kPrinter) return;
  if (spooler_ > 0) {
    int status = 0;
    if (waitpid(spooler_, &status, WNOHANG) == 0) return;  // still running: try it again
    spooler_ = -1;
  }
  // A printer that went away (unplugged, a reader that closed) is reached again only
  // through a new open; the standard printer is always appended to, so this loses
  // nothing.
  OpenPrinter();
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

int Output::Write(std::string_view* rest) {
  while (!rest->empty()) {
    if (fd_ < 0) return open_error_ != 0 ? open_error_ : EBADF;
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
           err == ENOSPC ? "Printer out of paper" : "Printer off-line"};
      break;
    case Kind::kDevice:
      f = {true, true, "Error on " + name_,
           err == ENOSPC   ? "Printer out of paper"
           : NotReady(err) ? "Device not ready"
                           : "General failure"};
      break;
    case Kind::kDisk:
      // A full disk is no device fault: the write fails and the run goes on.
      if (err == ENOSPC || err == EDQUOT || err == EFBIG) break;
      f = {true, false, "Error on disk " + name_ + " during write",
           err == EROFS ? "Write to write protected disk" : "General failure"};
      break;
  }
  return f;
}

}  // namespace reports

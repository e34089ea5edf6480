#pragma once
// A private CUPS for the printing scenarios: its own cupsd with its configuration,
// spool, state and logs in a temporary directory, listening only on a Unix socket there,
// with two queues:
//   raw   a raw queue on an AppSocket (JetDirect) printer that the fixture plays on a
//         127.0.0.1 port, so that every byte of a job arrives in out/raw.out (CUPS
//         writes nothing for a raw job on a file: device: no filter runs to write it);
//   text  the ordinary filters to PDF (cups-filters' generic PDF printer), written to
//         out/text.out.
// CUPS_SERVER points at the socket for the test and every program it starts; HOME too
// is the temporary directory, so that no user's lpoptions chooses a default. The server
// is started once per test program and stopped at its end.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux.h"

namespace e2e {

class CupsServer {
 public:
  // Where cupsd is, or "" when it is not installed.
  static std::string Daemon() {
    for (const char* path : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"}) {
      if (access(path, X_OK) == 0) return path;
    }
    return "";
  }

  // Starts the server and adds the queues; false (with `error` set) when that failed.
  bool Start(std::string* error) {
    char tmpl[] = "/tmp/tapedex-cups-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return Fail(error, "mkdtemp failed");
    dir_ = tmpl;
    // Filters and backends run as the user lp: the directory must be theirs to walk,
    // the spool, temporary and output directories theirs to write.
    chmod(dir_.c_str(), 0755);
    for (const char* sub : {"conf", "spool", "cache", "state", "tmp", "log", "out", "home"}) {
      std::filesystem::create_directories(dir_ / sub);
    }
    for (const char* sub : {"spool", "tmp", "out"}) chmod((dir_ / sub).c_str(), 01777);
    std::ofstream(dir_ / "conf/cupsd.conf")
        << "Listen " << Socket() << "\nBrowsing No\nWebInterface No\nLogLevel warn\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n";
    std::ofstream(dir_ / "conf/cups-files.conf")
        << "FileDevice Yes\nServerRoot " << (dir_ / "conf").string() << "\nRequestRoot "
        << (dir_ / "spool").string() << "\nCacheDir " << (dir_ / "cache").string() << "\nStateDir "
        << (dir_ / "state").string() << "\nTempDir " << (dir_ / "tmp").string() << "\nAccessLog "
        << (dir_ / "log/access_log").string() << "\nErrorLog " << (dir_ / "log/error_log").string()
        << "\nPageLog " << (dir_ / "log/page_log").string() << "\nPrintcap /dev/null\n";
    if (!StartSink()) return Fail(error, "no port for the socket printer");

    const std::string conf = (dir_ / "conf/cupsd.conf").string();
    const std::string files = (dir_ / "conf/cups-files.conf").string();
    const std::string daemon = Daemon();
    std::vector<char*> argv = {const_cast<char*>(daemon.c_str()),
                               const_cast<char*>("-f"),
                               const_cast<char*>("-c"),
                               const_cast<char*>(conf.c_str()),
                               const_cast<char*>("-s"),
                               const_cast<char*>(files.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir_ / "log/cupsd.out").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid_, daemon.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Fail(error, "cupsd could not be started");

    setenv("CUPS_SERVER", Socket().c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    // lpstat -r succeeds either way; it says which.
    const auto running = [] {
      std::string out;
      return RunProgram({"lpstat", "-r"}, &out) == 0 && out.starts_with("scheduler is running");
    };
    if (!Tmux::WaitUntil(running, 15000)) {
      return Fail(error, "cupsd did not answer: " + Slurp(dir_ / "log/cupsd.out"));
    }
    if (RunProgram({"lpadmin", "-p", "raw", "-E", "-v",
                    "socket://127.0.0.1:" + std::to_string(port_) + "/?snmp=false"}) != 0) {
      return Fail(error, "lpadmin failed for the raw queue");
    }
    if (RunProgram({"lpadmin", "-p", "text", "-E", "-v", "file://" + Out("text").string(), "-m",
                    "lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd"}) != 0) {
      return Fail(error, "lpadmin failed for the text queue (is cups-filters installed?)");
    }
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      if (!Tmux::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    StopSink();
    if (!dir_.empty()) RemoveTree(dir_);
    dir_.clear();
  }

  std::string Socket() const { return (dir_ / "cups.sock").string(); }
  // What a queue printed.
  std::filesystem::path Out(const std::string& queue) const {
    return dir_ / "out" / (queue + ".out");
  }
  // Empties what the queues printed.
  void ClearOut() {
    for (const char* q : {"raw", "text"}) std::filesystem::remove(Out(q));
  }

  // Waits until the spooler holds no job and `queue` has printed something.
  bool WaitForJobs(const std::string& queue, int timeout_ms = 30000) const {
    return Tmux::WaitUntil(
        [&] {
          std::string pending;
          if (RunProgram({"lpstat", "-o"}, &pending) != 0 || !pending.empty()) return false;
          std::error_code ec;
          return std::filesystem::file_size(Out(queue), ec) > 0 && !ec;
        },
        timeout_ms);
  }

  static std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  static bool Fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
  }

  // The socket printer: every connection is a job, its bytes appended to out/raw.out.
  bool StartSink() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return false;
    }
    port_ = ntohs(addr.sin_port);
    sink_ = std::thread([this] {
      for (;;) {
        const int conn = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
          if (stopping_) return;
          continue;
        }
        std::string job;
        char buf[8192];
        ssize_t n;
        while ((n = read(conn, buf, sizeof buf)) > 0) job.append(buf, static_cast<size_t>(n));
        // Written before the backend sees the close, so a job that CUPS calls done is in
        // the file.
        std::ofstream(Out("raw"), std::ios::binary | std::ios::app) << job;
        close(conn);
      }
    });
    return true;
  }
  void StopSink() {
    if (listener_ < 0) return;
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (sink_.joinable()) sink_.join();
    listener_ = -1;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int listener_ = -1;
  int port_ = 0;
  std::thread sink_;
  std::atomic<bool> stopping_{false};
};

}  // namespace e2e

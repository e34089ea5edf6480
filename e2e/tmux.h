#pragma once
// A real terminal for end-to-end tests: a private tmux server with one detached 80 x 25
// pane running a program. Keys go in with send-keys, the screen comes back with
// capture-pane. Every call runs tmux directly (no shell), so no argument needs quoting.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace e2e {

// Runs argv[0] (looked up in PATH) with argv, waits for it and returns its exit status
// (-1 when it could not be started); what it writes to stdout goes into *out if given.
// Removes `dir` and all below it, trying again for a while when something below it
// changes under the walk; true when it is gone.
inline bool RemoveTree(const std::filesystem::path& dir) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The tests may themselves run inside tmux; the private server must not think it is
  // nested in that one.
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("TMUX=")) continue;
    env_store.emplace_back(*e);
  }
  std::vector<char*> env;
  env.reserve(env_store.size() + 1);
  for (std::string& e : env_store) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) text.append(buf, n);
  }
  close(pipe_fds[0]);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (out != nullptr) *out = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Tmux {
 public:
  // Starts a private server and a detached 80 x 25 pane that runs `command` (through
  // the shell) in `dir` with LANG=C.UTF-8. ok() tells whether that worked.
  Tmux(const std::string& command, const std::string& dir) {
    static std::atomic<int> counter{0};
    socket_ = "tapedex-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    config_ = (std::filesystem::temp_directory_path() / (socket_ + ".conf")).string();
    {
      std::ofstream conf(config_);
      // extended-keys must be on before the pane exists, or C-Enter is silently dropped;
      // no status line, so the pane is the whole 80 x 25; the pane stays after its
      // program ends so that the tests can still read it.
      conf << "set -s escape-time 10\n"
              "set -s extended-keys always\n"
              "set -g status off\n"
              "set -g remain-on-exit on\n"
              "set -g history-limit 0\n";
    }
    ok_ = Run({"new-session", "-d", "-s", "main", "-x", "80", "-y", "25", "-c", dir, "-e",
               "LANG=C.UTF-8", "-e", "LC_ALL=", command}) == 0;
  }
  // Ends the server and waits until the pane's programs are gone: a program still
  // closing its files when the test removes its directory races the removal.
  ~Tmux() {
    std::vector<pid_t> programs;
    if (ok_) {
      std::string pid;
      Run({"display-message", "-p", "-t", "main", "#{pane_pid}"}, &pid);
      if (pid_t root = std::atoi(pid.c_str()); root > 0) programs = ProcessTree(root);
    }
    Run({"kill-server"});
    WaitUntil(
        [&] {
          for (pid_t p : programs) {
            if (Alive(p)) return false;
          }
          return true;
        },
        5000);
    std::error_code ignored;
    std::filesystem::remove(config_, ignored);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool ok() const { return ok_; }

  // Named keys (Enter, C-Enter, S-F1, ...), each as tmux spells it, in one call: they
  // arrive as one read.
  bool SendKeys(std::initializer_list<std::string> keys) {
    std::vector<std::string> args = {"send-keys", "-t", "main"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args) == 0;
  }
  // Text typed as it is (no key names).
  bool SendText(const std::string& text) {
    return Run({"send-keys", "-t", "main", "-l", text}) == 0;
  }
  // Raw bytes, verbatim in any mode: for the xterm and kitty key forms.
  bool SendBytes(std::string_view bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "main", "-H"};
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) args.push_back({kHex[b >> 4], kHex[b & 15]});
    return Run(args) == 0;
  }

  // Resizes the window (and so its pane): the program gets SIGWINCH.
  int Resize(int cols, int rows) {
    return Run(
        {"resize-window", "-t", "main", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }

  // The pane's text, one line per row (trailing blanks removed by tmux); with `colours`
  // the SGR sequences of the cells as well.
  std::string Capture(bool colours = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "main"};
    if (colours) args.push_back("-e");
    std::string out;
    Run(args, &out);
    return out;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(Capture());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.resize(25);
    return lines;
  }
  // Row 1 to 25 of the pane.
  std::string Row(int row) { return Lines()[row - 1]; }

  // A pane or window variable, e.g. "alternate_on", "pane_dead", "pane_dead_status".
  std::string Format(const std::string& name) {
    std::string out;
    Run({"display-message", "-p", "-t", "main", "#{" + name + "}"}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // The cursor's row and column (1-based); 0, 0 when tmux cannot tell.
  std::pair<int, int> Cursor() {
    std::string at;  // both in one call: the cursor may move between two
    Run({"display-message", "-p", "-t", "main", "#{cursor_y},#{cursor_x}"}, &at);
    int row = -1, col = -1;
    if (std::sscanf(at.c_str(), "%d,%d", &row, &col) != 2) return {0, 0};
    return {row + 1, col + 1};
  }
  // Waits until the cursor stands at row, col: the program reads keys there.
  bool WaitForCursor(int row, int col, int timeout_ms = 10000) {
    return WaitUntil([&] { return Cursor() == std::make_pair(row, col); }, timeout_ms);
  }

  // Waits until `text` shows somewhere on the pane; false after timeout_ms.
  bool WaitForText(std::string_view text, int timeout_ms = 10000) {
    return WaitUntil([&] { return Capture().find(text) != std::string::npos; }, timeout_ms);
  }
  // Waits until row `row` contains `text`.
  bool WaitForRow(int row, std::string_view text, int timeout_ms = 10000) {
    return WaitUntil([&] { return Row(row).find(text) != std::string::npos; }, timeout_ms);
  }
  template <typename Pred>
  static bool WaitUntil(Pred pred, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  // `root` and every process below it, from the parent links in /proc.
  static std::vector<pid_t> ProcessTree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> links;  // (pid, parent)
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const pid_t pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0) continue;
      std::ifstream in(entry.path() / "stat");
      std::string stat;
      std::getline(in, stat);
      // pid (comm) state ppid ...: comm may hold blanks and parentheses, so read after
      // its last closing parenthesis.
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      links.emplace_back(pid, parent);
    }
    std::vector<pid_t> tree = {root};
    for (size_t i = 0; i < tree.size(); ++i) {
      for (const auto& [pid, parent] : links) {
        if (parent == tree[i]) tree.push_back(pid);
      }
    }
    return tree;
  }
  // Whether `pid` still runs (a zombie has ended: it only waits to be reaped).
  static bool Alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
  }

  int Run(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", config_});
    return RunProgram(args, out);
  }

  std::string socket_;
  std::string config_;
  bool ok_ = false;
};

}  // namespace e2e

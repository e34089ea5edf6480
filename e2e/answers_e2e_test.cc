// The real program keeps answering the keyboard: the back keys on the first field of its
// windows, and storms of random bytes into any screen.
//
// The storm's length and seed can be set for longer runs by hand:
//   TAPEDEX_STORM_SECONDS=600 TAPEDEX_STORM_SEED=7 build/e2e/e2e_tests --gtest_filter='*Storm*'

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tapedex_e2e.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Ctrl-], which every terminal can send: Ctrl-Esc, which leaves a window at once.
constexpr const char* kCtrlEscByte = "1d";

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

class AnswersE2eTest : public TapedexTest {
 protected:
  void SetUp() override {
    Station s(dir_);
    ASSERT_NO_FATAL_FAILURE(AddSettingsRecord(s));
    ASSERT_TRUE(s.files.VID.Create().ok());
    ASSERT_TRUE(s.files.VID.Share().ok());
    s.files.VID.Clear();
    s.files.VID.ALPHA = "A";
    s.files.VID.TAPENUM = 1;
    s.files.VID.TITLE = "DUNE";
    ASSERT_TRUE(s.files.VID.Add().ok());
  }

  // The program with printouts going to a file of the collection directory, never to
  // the system spooler; on the collection of TAPEDEX_STORM_DATABASE when that is set
  // (e2e/storm_runs.sh runs two stations on one server that way).
  bool StartProgram() {
    tmux_.reset();
    std::filesystem::remove(ExitFile());
    const char* database = std::getenv("TAPEDEX_STORM_DATABASE");
    const std::string on = database != nullptr && *database != '\0'
                               ? " --database '" + std::string(database) + "'"
                               : "";
    tmux_ = std::make_unique<Tmux>("TAPEDEX_PRINTER=printer.out " + Binary() + on +
                                       "; echo $? > '" + ExitFile().string() + "'",
                                   dir_.string());
    return tmux_->ok() && WaitForMainMenu();
  }
  bool Ended() const { return std::filesystem::exists(ExitFile()); }

  // Sends `bytes` (hex) and waits up to a second for the screen to change or the
  // program to end.
  bool Answers(const std::string& hex) {
    const std::string before = tmux().Capture();
    SendHex(hex);
    return Tmux::WaitUntil([&] { return Ended() || tmux().Capture() != before; }, 1000);
  }
  void SendHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    tmux().SendBytes(bytes);
  }

  // Leaves window after window with Ctrl-Esc (Esc where a window takes no Ctrl-Esc, as
  // the length calculator), until the main menu shows again; false when a key was
  // not answered within a second.
  bool BackToMainMenu() {
    for (int step = 0; step < 12; ++step) {
      if (Ended() || WaitAt(6, 26, kTitle, 200)) return true;
      if (Answers(kCtrlEscByte)) continue;
      if (!Answers("1b")) return false;
    }
    return false;
  }

  // The program's /proc/PID/stat fields from its state on (field 3), and its pid; empty
  // when it is not running.
  std::vector<std::string> ProgramStat(std::string* pid = nullptr) {
    const std::string shell = std::to_string(std::atoi(tmux().Format("pane_pid").c_str()));
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream in(entry.path() / "stat");
      std::string stat;
      if (!std::getline(in, stat)) continue;
      const size_t close = stat.rfind(')');
      if (close == std::string::npos || stat.find("(tapedex)") == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::vector<std::string> f;
      for (std::string w; rest >> w;) f.push_back(w);
      if (f.size() < 13 || f[1] != shell) continue;
      if (pid != nullptr) *pid = entry.path().filename().string();
      return f;
    }
    return {};
  }
  // The CPU time, in clock ticks, that the program has used (utime + stime).
  long CpuTicks() {
    const std::vector<std::string> f = ProgramStat();
    return f.empty() ? -1 : std::stol(f[11]) + std::stol(f[12]);
  }
  // Where a program that does not answer is: its state, kernel wait and stack.
  std::string Diagnosis() {
    std::string pid;
    const std::vector<std::string> f = ProgramStat(&pid);
    if (f.empty()) return "the program is not running\n";
    std::string wchan;
    std::getline(std::ifstream("/proc/" + pid + "/wchan"), wchan);
    std::string out = "state " + f[0] + ", waiting in " + wchan + "\n";
    std::string stack;
    RunProgram({"gdb", "-batch", "-p", pid, "-ex", "thread apply all bt"}, &stack);
    return out + stack;
  }
};

struct WindowPath {
  const char* name;
  std::vector<std::string> keys;  // from the main menu, each in a send-keys of its own
  std::string text;               // shown once the window is open
};

TEST_F(AnswersE2eTest, BackKeysOnTheFirstFieldOfTheWindows) {
  const std::vector<WindowPath> windows = {
      {"main menu", {}, " SHOW VIDEOS "},
      {"show videos", {"Enter"}, " BY TAPE, TIME "},
      {"list by title", {"Enter", "Down", "Down", "Enter"}, "Show Video By Title"},
      {"video form", {"Enter", "Down", "Down", "Enter", "IC"}, "Record will be Added"},
      {"length calculator",
       {"Enter", "Down", "Down", "Enter", "IC", "Enter", "1", "Enter", "Enter", "Enter", "Enter",
        "X", "Enter", "F2"},
       " CALC LENGTH "},
      {"maintenance", {"Down", "Enter"}, " Maintenance Menu "},
      {"status list", {"Down", "Enter", "Enter"}, "Record will be Added"},
      {"printer setup", {"Down", "Enter", "P", "Enter"}, "Record will be Added"},
      {"reports device entry", {"Down", "Down", "Enter"}, " Reports "},
      {"tape range", {"Down", "Down", "Enter", "Enter", "Enter"}, "Enter Alpha1"},
      {"label choice", {"Down", "Down", "Enter", "Enter", "End", "Enter"}, "Which Way"},
  };
  ASSERT_TRUE(StartProgram()) << tmux().Capture();
  for (const WindowPath& w : windows) {
    for (const char* back : {"Up", "BTab", "Escape"}) {
      SCOPED_TRACE(std::string(w.name) + ", " + back);
      if (Ended()) {
        ASSERT_TRUE(StartProgram()) << tmux().Capture();
      }
      Keys({"Home"});  // the main menu's highlight is on the item taken last
      for (const std::string& k : w.keys) Keys({k});
      ASSERT_TRUE(tmux().WaitForText(w.text, 5000)) << tmux().Capture();
      if (std::string(back) == "Escape") {
        Esc();
      } else {
        Keys({back});
      }
      EXPECT_TRUE(BackToMainMenu()) << tmux().Capture();
    }
  }
}

// Random bytes, mixed with whole key sequences so that the storm reaches the screens
// behind the menus, for a few seconds; the program then uses no CPU while it waits and
// answers every key of the way back to the main menu within a second.
TEST_F(AnswersE2eTest, ARandomStormLeavesAProgramThatAnswers) {
  const int seconds = EnvInt("TAPEDEX_STORM_SECONDS", 4);
  const unsigned seed = static_cast<unsigned>(EnvInt("TAPEDEX_STORM_SEED", 20261221));
  std::printf("storm: %d s, seed %u\n", seconds, seed);
  // clang-format off
  static const char* const kKeys[] = {
      "1b 5b 41", "1b 5b 42", "1b 5b 43", "1b 5b 44", "1b 5b 5a",        // arrows, Shift-Tab
      "1b 4f 50", "1b 4f 51", "1b 4f 52",                                // F1 F2 F3
      "1b 5b 35 7e", "1b 5b 36 7e", "1b 5b 32 7e", "1b 5b 33 7e",        // PgUp PgDn Ins Del
      "1b 5b 48", "1b 5b 46", "1b 5b 31 33 3b 35 75", "1b 5b 32 37 75",  // Home End C-Enter Esc
      "0d", "09", "7f", "0a", "15", "0b", "16",  // Enter Tab BS C-J C-U C-K C-V
      "41", "4d", "52", "53", "50", "31", "32", "20", "c3 a9",
  };
  // clang-format on
  std::mt19937 rng(seed);
  ASSERT_TRUE(StartProgram()) << tmux().Capture();
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  int restarts = 0;
  for (int burst = 1; Clock::now() < end; ++burst) {
    if (Ended()) {
      ++restarts;
      ASSERT_TRUE(StartProgram()) << tmux().Capture();
    }
    // Now and then back towards the main menu, so that the storm reaches every menu
    // rather than staying deep in one list.
    if (burst % 40 == 0) {
      for (int i = 0; i < 3; ++i) Answers(kCtrlEscByte);
    }
    std::string hex;
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      if (!hex.empty()) hex += ' ';
      if (rng() % 2 == 0) {
        hex += kKeys[rng() % std::size(kKeys)];
      } else {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(rng() % 256));
        hex += b;
      }
    }
    SendHex(hex);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 20));
  }
  std::printf("storm: %d restarts\n", restarts);
  if (Ended()) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long before = CpuTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long after = CpuTicks();
  if (before >= 0 && after >= 0) {
    EXPECT_LT(after - before, 30) << "the waiting program is busy\n"
                                  << tmux().Capture() << Diagnosis();
  }
  EXPECT_TRUE(BackToMainMenu()) << "seed " << seed << "\n" << tmux().Capture() << Diagnosis();
}

}  // namespace
}  // namespace e2e

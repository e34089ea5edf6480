#include "ui/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "data/cp437.h"
#include "ui/keys.h"

namespace ui {
namespace {

// How long a lone Esc waits for the rest of a sequence. tmux and the terminals hand a
// sequence over in one write, so a short delay keeps Esc quick without splitting keys.
// ESCDELAY (milliseconds, as for ncurses programs) sets another.
constexpr int kEscDelayMs = 35;
constexpr int kMaxEscDelayMs = 10000;

int EscDelayFromEnvironment() {
  const char* value = std::getenv("ESCDELAY");
  if (value == nullptr || *value == '\0') return kEscDelayMs;
  int ms = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kEscDelayMs;
    ms = std::min(ms * 10 + (*p - '0'), kMaxEscDelayMs);
  }
  return ms;
}

constexpr char kStart[] =
    "\x1b[?1049h"  // alternate screen (saves the cursor)
    "\x1b[>1u"     // kitty: disambiguate keys (pushed on the alternate screen's stack)
    "\x1b[?u"      // kitty: a terminal that has it answers, and Esc then needs no wait
    "\x1b[>4;2m"   // xterm modifyOtherKeys level 2
    "\x1b="        // application keypad
    "\x1b[?7l"     // no autowrap: writing column 80 never scrolls
    "\x1b[?25l"    // cursor hidden
    "\x1b[0m\x1b[H\x1b[2J";
constexpr char kRestore[] =
    // A signal can arrive while a frame is half written: CAN ends a sequence cut off
    // there, so that what follows is read as written.
    "\x18"
    "\x1b[r"  // the whole screen scrolls again (the renderer sets a region for a moment)
    "\x1b[0m"
    "\x1b[?25h"
    "\x1b[?7h"
    "\x1b>"
    "\x1b[>4;0m"
    "\x1b[<u"
    "\x1b[?1049l";

// Whether the terminal fills what it erases or scrolls in with the colour set at the
// time. All that this program is made for do; GNU screen, by default, does not (tmux,
// which may call itself "screen" too, does).
bool BackgroundColourErase() {
  const char* term = std::getenv("TERM");
  return !(term && std::string_view(term).starts_with("screen") && !std::getenv("TMUX"));
}

// The signals after which the terminal is put back before the process goes on to die.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

// Signal handlers cannot reach an object, so the one terminal of the process keeps what
// they need here: the saved mode and the fds. Only one Terminal may be open at a time.
struct SignalState {
  volatile sig_atomic_t active = 0;
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  int winch_pipe[2] = {-1, -1};
  struct sigaction old_actions[std::size(kEndSignals) + 1];
};
SignalState g_terminal;

// Async-signal-safe: write(2) and tcsetattr(3) only.
void RestoreNow() {
  if (!g_terminal.active) return;
  g_terminal.active = 0;
  size_t left = sizeof kRestore - 1;
  const char* p = kRestore;
  while (left > 0) {
    ssize_t n = write(g_terminal.out_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  tcsetattr(g_terminal.in_fd, TCSANOW, &g_terminal.saved);
}

void OnEndSignal(int sig) {
  int saved_errno = errno;
  RestoreNow();
  // Hand the signal to whoever had it before (a sanitizer's report), else to its
  // default action.
  struct sigaction next {};
  next.sa_handler = SIG_DFL;
  sigemptyset(&next.sa_mask);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    const struct sigaction& old = g_terminal.old_actions[i];
    bool handler = (old.sa_flags & SA_SIGINFO) != 0 ||
                   (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
    if (kEndSignals[i] == sig && handler) next = old;
  }
  sigaction(sig, &next, nullptr);
  errno = saved_errno;
  // Blocked while this handler runs; delivered again when it returns.
  raise(sig);
}

void OnWinch(int) {
  int saved_errno = errno;
  if (g_terminal.winch_pipe[1] >= 0) {
    char c = 1;
    ssize_t ignored = write(g_terminal.winch_pipe[1], &c, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGWINCH);
  return set;
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], nullptr, &g_terminal.old_actions[i]);
    // A signal the caller ignores (nohup) stays ignored.
    if (g_terminal.old_actions[i].sa_handler == SIG_IGN &&
        (g_terminal.old_actions[i].sa_flags & SA_SIGINFO) == 0) {
      continue;
    }
    sigaction(kEndSignals[i], &action, nullptr);
  }
  struct sigaction winch {};
  winch.sa_handler = OnWinch;
  winch.sa_flags = SA_RESTART;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &g_terminal.old_actions[std::size(kEndSignals)]);
}

void RemoveHandlers() {
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &g_terminal.old_actions[i], nullptr);
  }
  sigaction(SIGWINCH, &g_terminal.old_actions[std::size(kEndSignals)], nullptr);
}

bool HasUtf8Name(const char* value) {
  std::string v;
  for (const char* p = value; *p != '\0'; ++p) {
    v.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  }
  return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
}

bool HasLatin1Name(const char* value) {
  std::string v;
  for (const char* p = value; *p != '\0'; ++p) {
    v.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  }
  return v.find("8859-1") != std::string::npos || v.find("88591") != std::string::npos ||
         v.find("8859-15") != std::string::npos || v.find("885915") != std::string::npos;
}

// ASCII stand-ins for the line art and symbols of code page 437.
char AsciiFallback(uint8_t byte) {
  if (byte >= 32 && byte < 127) return static_cast<char>(byte);
  static constexpr struct {
    uint8_t byte;
    char ascii;
  } kStandIns[] = {
      {179, '|'}, {186, '|'}, {196, '-'}, {205, '='}, {176, '#'}, {177, '#'},
      {178, '#'}, {219, '#'}, {254, '#'}, {220, ' '}, {221, ' '}, {222, ' '},
      {223, ' '}, {0, ' '},   {255, ' '}, {251, '*'}, {16, '>'},  {26, '>'},
      {175, '>'}, {17, '<'},  {27, '<'},  {174, '<'}, {24, '^'},  {30, '^'},
      {25, 'v'},  {31, 'v'},  {7, '.'},   {249, '.'}, {250, '.'},
  };
  for (const auto& s : kStandIns) {
    if (s.byte == byte) return s.ascii;
  }
  if (byte >= 180 && byte <= 218) return '+';  // corners, tees and crossings
  return '?';
}

// A short control sequence built without the heap: the renderer makes one for every
// move.
struct Seq {
  char bytes[16];
  int size = 0;
  void Add(std::string_view text) {
    for (char c : text) bytes[size++] = c;
  }
  void AddNumber(int n) {
    char digits[8];
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0 && k < 8);
    while (k > 0) bytes[size++] = digits[--k];
  }
  std::string_view View() const { return {bytes, static_cast<std::size_t>(size)}; }
};

void AppendNumber(int n, std::string* out) {
  Seq seq;
  seq.AddNumber(n);
  out->append(seq.View());
}

}  // namespace

Charset CharsetFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    if (HasUtf8Name(value)) return Charset::kUtf8;
    if (HasLatin1Name(value)) return Charset::kLatin1;
    return Charset::kAscii;
  }
  return Charset::kAscii;
}

int SgrForeground(Attr attr) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 15;
  return (fg < 8 ? 30 : 90) + kAnsi[fg & 7];
}

int SgrBackground(Attr attr) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return 40 + kAnsi[(attr >> 4) & 7];
}

std::string_view StartSequence() { return {kStart, sizeof kStart - 1}; }
std::string_view RestoreSequence() { return {kRestore, sizeof kRestore - 1}; }

// ---------------------------------------------------------------------------------------
// Renderer

Renderer::Renderer(Charset charset) { BuildGlyphs(charset); }

void Renderer::BuildGlyphs(Charset charset) {
  for (int b = 0; b < 256; ++b) {
    Glyph& g = glyphs_[b];
    uint8_t byte = static_cast<uint8_t>(b);
    uint32_t cp = data::Cp437ToUnicode(byte);
    if (b == 0 || b == 255) cp = ' ';  // shown blank, as the text screen shows them
    if (charset == Charset::kUtf8) {
      std::string s;
      data::AppendUtf8(cp, &s);
      std::memcpy(g.bytes, s.data(), s.size());
      g.size = static_cast<uint8_t>(s.size());
      // Letters, line art and blocks are one column everywhere; the symbols of the
      // control range might be drawn wider, so the cell after one is placed by a move.
      g.exact = cp < 0x2000 || (cp >= 0x2500 && cp < 0x25A0);
    } else {
      char c = AsciiFallback(byte);
      if (charset == Charset::kLatin1 && c == '?' && cp >= 0xA0 && cp <= 0xFF) {
        c = static_cast<char>(cp);
      }
      g.bytes[0] = c;
      g.size = 1;
      g.exact = true;
    }
  }
}

void Renderer::Invalidate() {
  valid_ = false;
  row_ = col_ = 0;
  attr_known_ = false;
  cursor_known_ = false;
}

void Renderer::SetAttr(Attr attr, std::string* out) {
  if (attr_known_ && attr == attr_) return;
  int fg = SgrForeground(attr);
  int bg = SgrBackground(attr);
  out->append("\x1b[");
  if (!attr_known_) {
    out->append("0;");
    AppendNumber(fg, out);
    out->push_back(';');
    AppendNumber(bg, out);
  } else if (SgrForeground(attr_) == fg) {
    AppendNumber(bg, out);
  } else if (SgrBackground(attr_) == bg) {
    AppendNumber(fg, out);
  } else {
    AppendNumber(fg, out);
    out->push_back(';');
    AppendNumber(bg, out);
  }
  out->push_back('m');
  attr_ = attr;
  attr_known_ = true;
}

void Renderer::Put(const Cell& cell, std::string* out) {
  SetAttr(cell.attr, out);
  const Glyph& g = glyphs_[cell.ch];
  out->append(g.bytes, g.size);
  // With autowrap off the cursor stays on column 80 after writing it, but not every
  // terminal agrees: past the last column the position counts as unknown.
  if (row_ != 0 && g.exact && col_ < kCols) {
    ++col_;
  } else {
    row_ = col_ = 0;
  }
}

void Renderer::MoveTo(int row, int col, const Grid& grid, std::string* out) {
  if (row_ == row && col_ == col) return;
  // A short gap on the same row costs less to write again than to jump over, when its
  // cells need no colour change and are one byte each.
  if (row_ == row && col > col_ && col - col_ <= 3 && attr_known_) {
    bool cheap = true;
    for (int c = col_; c < col && cheap; ++c) {
      const Cell& cell = grid.at(row, c);
      cheap = cell.attr == attr_ && glyphs_[cell.ch].size == 1 && glyphs_[cell.ch].exact;
    }
    if (cheap) {
      for (int c = col_; c < col; ++c) Put(grid.at(row, c), out);
      return;
    }
  }
  Seq best;
  best.Add("\x1b[");
  if (row != 1 || col != 1) best.AddNumber(row);
  if (col != 1) {
    best.Add(";");
    best.AddNumber(col);
  }
  best.Add("H");
  auto consider = [&best](const Seq& s) {
    if (s.size < best.size) best = s;
  };
  auto plain = [](std::string_view text) {
    Seq s;
    s.Add(text);
    return s;
  };
  auto step = [](int n, char final) {
    Seq s;
    s.Add("\x1b[");
    if (n != 1) s.AddNumber(n);
    s.bytes[s.size++] = final;
    return s;
  };
  if (row_ != 0) {
    if (row == row_ && col == 1) consider(plain("\r"));
    if (row == row_ + 1 && col == 1) consider(plain("\r\n"));
    if (row == row_ + 1 && col == col_) consider(plain("\n"));
    if (row == row_ && col > col_) consider(step(col - col_, 'C'));
    if (row == row_ && col < col_) consider(col_ - col == 1 ? plain("\b") : step(col_ - col, 'D'));
  }
  out->append(best.View());
  row_ = row;
  col_ = col;
}

namespace {

bool SameRow(const Grid& a, int row_a, const Grid& b, int row_b) {
  const Cell* x = &a.at(row_a, 1);
  const Cell* y = &b.at(row_b, 1);
  return std::equal(x, x + kCols, y);
}

}  // namespace

bool Renderer::Scroll(const Grid& grid, std::string* out) {
  // The longest run of rows that the new frame holds one row up (dir +1) or down (-1)
  // from where the terminal shows them. Moving those rows with the terminal's own
  // scrolling costs a few bytes instead of rewriting each of them.
  int best_dir = 0, best_first = 0, best_last = 0, best_gain = 0;
  for (int dir : {1, -1}) {
    int first = 0, gain = 0;
    for (int row = 1; row <= kRows + 1; ++row) {
      int from = row + dir;
      bool shifted = row <= kRows && from >= 1 && from <= kRows && !dirty_[row] && !dirty_[from] &&
                     SameRow(grid, row, last_, from);
      if (shifted) {
        if (first == 0) first = row, gain = 0;
        if (!SameRow(grid, row, last_, row)) ++gain;
        continue;
      }
      if (first != 0 && gain > best_gain) {
        best_dir = dir, best_first = first, best_last = row - 1, best_gain = gain;
      }
      first = 0;
    }
  }
  if (best_gain < 3) return false;
  // Scroll region: the run plus the row that leaves it (overwritten, then repainted).
  int top = best_dir > 0 ? best_first : best_first - 1;
  int bottom = best_dir > 0 ? best_last + 1 : best_last;
  const int vacated = best_dir > 0 ? bottom : top;
  // The row scrolled in comes blank in the colour set now: the one most of its blanks
  // are to have, or, past the screen's width, the default colours.
  if (line_fill_ && !wider_) {
    SetAttr(BlankAttr(grid, vacated), out);
  } else if (wider_) {
    out->append("\x1b[0m");
    attr_known_ = false;
  }
  out->append("\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r");
  if (best_dir > 0) {
    out->append("\x1b[" + std::to_string(bottom) + "H\n");  // index at the bottom margin
    for (int row = top; row < bottom; ++row) {
      std::copy_n(&last_.at(row + 1, 1), kCols, &last_.at(row, 1));
    }
  } else {
    out->append("\x1b[" + std::to_string(top) + "H\x1bM");  // reverse index at the top
    for (int row = bottom; row > top; --row) {
      std::copy_n(&last_.at(row - 1, 1), kCols, &last_.at(row, 1));
    }
  }
  if (line_fill_ && !wider_) {
    std::fill_n(&last_.at(vacated, 1), kCols, Cell{' ', attr_});
  } else {
    dirty_[vacated] = true;
  }
  out->append("\x1b[r");  // whole screen again; this homes the cursor on most terminals
  row_ = col_ = 0;
  return true;
}

Attr Renderer::BlankAttr(const Grid& grid, int row) {
  std::array<int, 256> count{};
  Attr best = attr_known_ ? attr_ : Cell{}.attr;
  for (int col = 1; col <= kCols; ++col) {
    const Cell& cell = grid.at(row, col);
    if (cell.ch != ' ') continue;
    if (++count[cell.attr] > count[best]) best = cell.attr;
  }
  return best;
}

void Renderer::Render(const Grid& grid, const Cursor& cursor, std::string* out) {
  bool hid = false;
  auto hide = [&] {
    // A visible cursor would be seen jumping over the screen while it is drawn.
    if (!hid && cursor_shown_) {
      out->append("\x1b[?25l");
      cursor_shown_ = false;
      hid = true;
    }
  };
  if (!valid_) {
    out->append("\x1b[0m\x1b[2J");
    attr_known_ = false;
  } else {
    std::string scroll;
    if (Scroll(grid, &scroll)) {
      hide();
      out->append(scroll);
    }
  }
  for (int row = 1; row <= kRows; ++row) {
    bool repaint = !valid_ || dirty_[row];
    for (int col = 1; col <= kCols; ++col) {
      const Cell& cell = grid.at(row, col);
      if (!repaint && cell == last_.at(row, col)) continue;
      if (row_ != row || col_ != col) hide();
      MoveTo(row, col, grid, out);
      Put(cell, out);
    }
  }
  last_ = grid;
  valid_ = true;
  dirty_.reset();
  if (cursor.visible) {
    if (cursor.row >= 1 && cursor.row <= kRows && cursor.col >= 1 && cursor.col <= kCols) {
      MoveTo(cursor.row, cursor.col, grid, out);
    }
    if (!cursor_shown_ || !cursor_known_) out->append("\x1b[?25h");
    cursor_shown_ = true;
  } else if (cursor_shown_ || !cursor_known_) {
    out->append("\x1b[?25l");
    cursor_shown_ = false;
  }
  cursor_known_ = true;
}

// ---------------------------------------------------------------------------------------
// Terminal

std::unique_ptr<Terminal> Terminal::Open(std::string* error, int in_fd, int out_fd) {
  return Open(error, in_fd, out_fd, CharsetFromEnvironment());
}

std::unique_ptr<Terminal> Terminal::Open(std::string* error, int in_fd, int out_fd,
                                         Charset charset) {
  if (!isatty(in_fd)) {
    *error = "TAPEDEX needs a terminal: its input is not one";
    return nullptr;
  }
  if (!isatty(out_fd)) {
    *error = "TAPEDEX needs a terminal: its output is not one";
    return nullptr;
  }
  if (g_terminal.active) {
    *error = "the terminal is already in use by this program";
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(in_fd, &saved) != 0) {
    *error = std::string("cannot read the terminal's mode: ") + std::strerror(errno);
    return nullptr;
  }
  // Full raw mode: no echo, no signals from Ctrl-C / Ctrl-Z, no flow control on
  // Ctrl-S / Ctrl-Q, Enter stays CR.
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (pipe2(g_terminal.winch_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("cannot watch the terminal's size: ") + std::strerror(errno);
    return nullptr;
  }
  sigset_t block = HandledSignals(), old_mask;
  sigprocmask(SIG_BLOCK, &block, &old_mask);
  g_terminal.in_fd = in_fd;
  g_terminal.out_fd = out_fd;
  g_terminal.saved = saved;
  if (tcsetattr(in_fd, TCSANOW, &raw) != 0) {
    *error = std::string("cannot set the terminal's mode: ") + std::strerror(errno);
    close(g_terminal.winch_pipe[0]);
    close(g_terminal.winch_pipe[1]);
    g_terminal.winch_pipe[0] = g_terminal.winch_pipe[1] = -1;
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return nullptr;
  }
  g_terminal.active = 1;
  InstallHandlers();
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);

  std::unique_ptr<Terminal> t(new Terminal(in_fd, out_fd, charset));
  t->Write(StartSequence());
  t->HandleResize();
  return t;
}

Terminal::Terminal(int in_fd, int out_fd, Charset charset)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      charset_(charset),
      renderer_(charset),
      esc_delay_ms_(EscDelayFromEnvironment()) {
  char shift_state = 6;
  console_ = ioctl(in_fd_, TIOCLINUX, &shift_state) == 0;
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
  if (restored_) return;
  restored_ = true;
  sigset_t block = HandledSignals(), old_mask;
  sigprocmask(SIG_BLOCK, &block, &old_mask);
  RestoreNow();
  RemoveHandlers();
  close(g_terminal.winch_pipe[0]);
  close(g_terminal.winch_pipe[1]);
  g_terminal.winch_pipe[0] = g_terminal.winch_pipe[1] = -1;
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

void Terminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool Terminal::TooSmall() const {
  // A terminal that reports no size is taken to be large enough.
  return rows_ > 0 && cols_ > 0 && (rows_ < kRows || cols_ < kCols);
}

void Terminal::ShowSizeMessage() {
  std::string msg = "\x1b[0m\x1b[H\x1b[2JTerminal too small: " + std::to_string(cols_) + " x " +
                    std::to_string(rows_) + "\r\nTAPEDEX needs 80 x 25.\r\nPlease enlarge it.";
  Write(msg);
}

void Terminal::HandleResize() {
  char drain[64];
  while (read(g_terminal.winch_pipe[0], drain, sizeof drain) > 0) {
  }
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
  renderer_.Invalidate();
  renderer_.SetLineFill(BackgroundColourErase());
  renderer_.SetWider(cols_ > kCols);
  if (TooSmall()) {
    ShowSizeMessage();
    return;
  }
  if (presented_) Present(grid_, cursor_);
}

void Terminal::Present(const Grid& grid, const Cursor& cursor) {
  grid_ = grid;
  cursor_ = cursor;
  presented_ = true;
  if (restored_ || TooSmall()) return;
  std::string out;
  renderer_.Render(grid, cursor, &out);
  Write(out);
}

void Terminal::Beep() {
  if (!restored_) Write("\a");
}

bool Terminal::ReadInput() {
  char buf[512];
  ssize_t n = read(in_fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  std::string_view bytes(buf, static_cast<size_t>(n));
  if (charset_ == Charset::kLatin1) {
    // The decoder reads UTF-8; a Latin-1 terminal's letters are their own code points.
    std::string utf8;
    for (unsigned char b : bytes) data::AppendUtf8(b, &utf8);
    decoder_.Feed(utf8);
  } else {
    decoder_.Feed(bytes);
  }
  bool ctrl = false;
  if (console_) {
    char shift_state = 6;
    ctrl = ioctl(in_fd_, TIOCLINUX, &shift_state) == 0 && (shift_state & 4) != 0;
  }
  TakeDecodedKeys(ctrl);
  return true;
}

void Terminal::TakeDecodedKeys(bool console_ctrl) {
  while (decoder_.HasKey()) {
    int key = decoder_.TakeKey();
    keys_.push_back(console_ctrl ? ApplyConsoleCtrl(key) : key);
  }
  // Keys typed while the screen cannot be shown would act on a screen nobody sees.
  if (TooSmall()) keys_.clear();
}

int Terminal::LostKey() {
  // With the terminal gone (or put back at the program's end) no key will ever come:
  // answer with the keys that leave every window, so the program unwinds and ends;
  // stop it if it does not.
  if (++lost_reads_ > 1000) {
    Restore();
    throw Unanswered();
  }
  return lost_reads_ % 2 == 1 ? kCtrlEsc : kEsc;
}

int Terminal::ReadKey(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  auto last_input = start;
  auto ms_since = [](Clock::time_point t) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
  };
  for (;;) {
    if (!keys_.empty()) {
      int key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (lost_ || restored_) return LostKey();
    int wait = timeout_ms < 0 ? -1 : std::max(0, timeout_ms - ms_since(start));
    bool esc_pending = decoder_.NeedsTimeout();
    // A terminal that speaks the kitty protocol sends the Esc key as a sequence, so a
    // lone ESC byte from it waits for nothing; anything longer held still waits.
    const int esc_delay = decoder_.KittyConfirmed() && decoder_.HoldsLoneEsc() ? 0 : esc_delay_ms_;
    if (esc_pending) {
      int esc_wait = std::max(0, esc_delay - ms_since(last_input));
      if (wait < 0 || esc_wait < wait) wait = esc_wait;
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_terminal.winch_pipe[0], POLLIN, 0}};
    int n = poll(fds, 2, wait);
    if (n < 0) {
      if (errno != EINTR) lost_ = true;
      continue;
    }
    if (fds[1].revents != 0) HandleResize();
    if (fds[0].revents != 0) {
      if (!ReadInput()) lost_ = true;
      last_input = Clock::now();
      continue;
    }
    if (esc_pending && ms_since(last_input) >= esc_delay) {
      decoder_.Flush();
      TakeDecodedKeys(false);
      if (!keys_.empty()) continue;
    }
    if (timeout_ms >= 0 && ms_since(start) >= timeout_ms) return kNoKey;
  }
}

int Terminal::PeekKey() {
  // A long run (a printout) asks after every line: the terminal is asked at most once
  // in kPeekInterval while it has nothing, so a key waits that long at most.
  if (keys_.empty() && !lost_ && !restored_) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_empty_peek_ >= kPeekInterval) {
      pollfd p{in_fd_, POLLIN, 0};
      const int ready = poll(&p, 1, 0);
      if (ready > 0 && !ReadInput()) lost_ = true;
      if (ready == 0) last_empty_peek_ = now;
    }
  }
  return keys_.empty() ? kNoKey : keys_.front();
}

}  // namespace ui

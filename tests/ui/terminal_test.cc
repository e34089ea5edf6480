#include "ui/terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "data/cp437.h"
#include "gtest/gtest.h"
#include "ui/keys.h"

namespace ui {
namespace {

// A small terminal: enough of ECMA-48 to replay what the renderer writes (cursor moves,
// CR, LF, BS, SGR colours, erase, cursor visibility, UTF-8). Replaying every frame and
// comparing with the grid shows that the diff left nothing stale and wrote nothing wrong.
class ScreenModel {
 public:
  // With colour_erase, a line scrolled in is blank in the colours set at the time, as in
  // most terminals; without, in the default colours.
  explicit ScreenModel(bool colour_erase = false) : colour_erase_(colour_erase) { Clear(); }

  void Feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = bytes[i];
      if (b == 0x1b) {
        i = Escape(bytes, i);
      } else if (b == '\r') {
        col_ = 1, ++i;
      } else if (b == '\n') {
        if (row_ == bottom_) {
          ScrollRegion(+1);
        } else {
          row_ = std::min(row_ + 1, kRows);
        }
        ++i;
      } else if (b == 0x18) {  // CAN: nothing outside a sequence
        ++i;
      } else if (b == '\b') {
        col_ = std::max(col_ - 1, 1), ++i;
      } else {
        uint32_t cp = 0;
        int n = data::DecodeUtf8(bytes.substr(i), &cp);
        ASSERT_GT(n, 0) << "bad UTF-8 at byte " << i;
        i += n;
        Put(cp);
      }
    }
  }

  uint32_t ch(int row, int col) const { return cells_[row - 1][col - 1].cp; }
  int fg(int row, int col) const { return cells_[row - 1][col - 1].fg; }
  int bg(int row, int col) const { return cells_[row - 1][col - 1].bg; }
  int row() const { return row_; }
  int col() const { return col_; }
  int scroll_top() const { return top_; }
  int scroll_bottom() const { return bottom_; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  struct ModelCell {
    uint32_t cp = ' ';
    int fg = 39, bg = 49;
  };

  void Clear() {
    for (auto& r : cells_) {
      for (auto& c : r) c = ModelCell{' ', 39, bg_};
    }
  }
  // Moves the region's rows up (+1) or down (-1); the row left behind is erased to
  // the terminal's default colours, as terminals without colour erase do, or to the
  // colours set.
  void ScrollRegion(int dir) {
    const ModelCell blank = colour_erase_ ? ModelCell{' ', fg_, bg_} : ModelCell{};
    if (dir > 0) {
      for (int r = top_; r < bottom_; ++r) std::copy_n(cells_[r], kCols, cells_[r - 1]);
      for (auto& c : cells_[bottom_ - 1]) c = blank;
    } else {
      for (int r = bottom_; r > top_; --r) std::copy_n(cells_[r - 2], kCols, cells_[r - 1]);
      for (auto& c : cells_[top_ - 1]) c = blank;
    }
  }
  void Put(uint32_t cp) {
    ASSERT_LE(col_, kCols) << "write past the last column";
    cells_[row_ - 1][col_ - 1] = {cp, fg_, bg_};
    if (col_ < kCols) ++col_;
  }
  size_t Escape(std::string_view s, size_t i) {
    if (i + 1 >= s.size()) {
      ADD_FAILURE() << "ESC at end";
      return s.size();
    }
    if (s[i + 1] == 'M') {  // reverse index
      if (row_ == top_) {
        ScrollRegion(-1);
      } else {
        row_ = std::max(row_ - 1, 1);
      }
    }
    if (s[i + 1] != '[') return i + 2;  // ESC = / ESC > and the like
    size_t j = i + 2;
    std::string params;
    while (j < s.size() && (s[j] < 0x40 || s[j] > 0x7e) && s[j] != 0x18) params += s[j++];
    if (j < s.size() && s[j] == 0x18) return j + 1;  // CAN cancels the sequence
    if (j >= s.size()) {
      ADD_FAILURE() << "unfinished CSI";
      return s.size();
    }
    Csi(params, s[j]);
    return j + 1;
  }
  std::vector<int> Numbers(const std::string& p) {
    std::vector<int> v;
    int n = -1;
    for (char c : p) {
      if (c >= '0' && c <= '9') {
        n = (n < 0 ? 0 : n * 10) + (c - '0');
      } else if (c == ';') {
        v.push_back(n);
        n = -1;
      }
    }
    v.push_back(n);
    return v;
  }
  void Csi(const std::string& p, char f) {
    if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '<')) {
      if (p == "?25" && f == 'h') cursor_visible_ = true;
      if (p == "?25" && f == 'l') cursor_visible_ = false;
      return;
    }
    std::vector<int> n = Numbers(p);
    auto arg = [&](size_t k, int def) { return k < n.size() && n[k] > 0 ? n[k] : def; };
    switch (f) {
      case 'H':
        row_ = arg(0, 1), col_ = arg(1, 1);
        break;
      case 'C':
        col_ = std::min(col_ + arg(0, 1), kCols);
        break;
      case 'D':
        col_ = std::max(col_ - arg(0, 1), 1);
        break;
      case 'J':
        Clear();
        break;
      case 'r':
        top_ = arg(0, 1), bottom_ = arg(1, kRows);
        row_ = 1, col_ = 1;
        break;
      case 'm':
        for (int v : n) {
          if (v <= 0)
            fg_ = 39, bg_ = 49;
          else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
            fg_ = v;
          else if (v >= 40 && v <= 47)
            bg_ = v;
          else
            ADD_FAILURE() << "unexpected SGR " << v;
        }
        break;
      default:
        ADD_FAILURE() << "unexpected CSI final " << f;
    }
  }

  bool colour_erase_;
  ModelCell cells_[kRows][kCols];
  int row_ = 1, col_ = 1;
  int fg_ = 39, bg_ = 49;
  int top_ = 1, bottom_ = kRows;
  bool cursor_visible_ = true;
};

void ExpectShows(const ScreenModel& model, const Grid& grid, const Cursor& cursor) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = grid.at(r, c);
      uint32_t want = cell.ch == 0 || cell.ch == 255 ? ' ' : data::Cp437ToUnicode(cell.ch);
      ASSERT_EQ(model.ch(r, c), want) << "row " << r << " col " << c;
      ASSERT_EQ(model.fg(r, c), SgrForeground(cell.attr)) << "row " << r << " col " << c;
      ASSERT_EQ(model.bg(r, c), SgrBackground(cell.attr)) << "row " << r << " col " << c;
    }
  }
  ASSERT_EQ(model.cursor_visible(), cursor.visible);
  if (cursor.visible) {
    ASSERT_EQ(model.row(), cursor.row);
    ASSERT_EQ(model.col(), cursor.col);
  }
}

void Write(Grid& g, int row, int col, std::string_view text, Attr attr) {
  for (char c : text) g.at(row, col++) = {static_cast<uint8_t>(c), attr};
}

TEST(SgrTest, ClassicPaletteMapsToAnsiNumbers) {
  struct Case {
    int fg, bg, sgr_fg, sgr_bg;
  } cases[] = {
      {0, 0, 30, 40}, {1, 4, 34, 41},  {4, 1, 31, 44},  {2, 2, 32, 42},
      {3, 6, 36, 43}, {6, 3, 33, 46},  {7, 7, 37, 47},  {8, 5, 90, 45},
      {9, 0, 94, 40}, {12, 0, 91, 40}, {14, 0, 93, 40}, {15, 0, 97, 40},
  };
  for (const Case& c : cases) {
    Attr a = MakeAttr(c.fg, c.bg);
    EXPECT_EQ(SgrForeground(a), c.sgr_fg) << "fg " << c.fg;
    EXPECT_EQ(SgrBackground(a), c.sgr_bg) << "bg " << c.bg;
  }
}

// Random frames, from a full repaint through small and large changes with the cursor on
// and off: after every frame the replayed terminal must show exactly the grid.
void ReplayRandomFrames(bool line_fill) {
  std::mt19937 rng(7);
  Renderer renderer;
  renderer.SetLineFill(line_fill);
  ScreenModel model(line_fill);
  Grid grid;
  const uint8_t chars[] = {' ', 'A', 'z', '0', 196, 179, 218, 219, 220, 223, 251, 130, 1, 0, 255};
  for (int frame = 0; frame < 200; ++frame) {
    if (frame % 3 == 1) {
      // A list scrolling by a line inside rows 5-24, its new line written in.
      int dir = rng() % 2 == 0 ? 1 : -1;
      Grid before = grid;
      for (int r = 5; r <= 24; ++r) {
        int from = r + dir;
        if (from >= 5 && from <= 24) {
          for (int c = 1; c <= kCols; ++c) grid.at(r, c) = before.at(from, c);
        }
      }
      int fresh = dir > 0 ? 24 : 5;
      for (int c = 2; c < kCols; ++c) grid.at(fresh, c) = {chars[rng() % 4], MakeAttr(0, 7)};
    }
    int changes = frame % 10 == 0 ? 2000 : static_cast<int>(rng() % 40);
    for (int i = 0; i < changes; ++i) {
      int r = 1 + rng() % kRows, c = 1 + rng() % kCols;
      // Mostly one colour, as real screens are, so the gap rules get exercised.
      Attr attr = rng() % 4 == 0 ? static_cast<Attr>(rng() & 0x7f) : MakeAttr(7, 1);
      grid.at(r, c) = {chars[rng() % std::size(chars)], attr};
    }
    Cursor cursor{1 + static_cast<int>(rng() % kRows), 1 + static_cast<int>(rng() % kCols),
                  rng() % 2 == 0};
    std::string out;
    renderer.Render(grid, cursor, &out);
    model.Feed(out);
    ExpectShows(model, grid, cursor);
    if (::testing::Test::HasFatalFailure()) FAIL() << "frame " << frame;
  }
}

TEST(RendererTest, ReplayedFramesMatchTheGrids) { ReplayRandomFrames(false); }

TEST(RendererTest, ReplayedFramesMatchTheGridsWhereScrollingFillsWithTheColour) {
  ReplayRandomFrames(true);
}

TEST(RendererTest, WritesOnlyWhatChanged) {
  Renderer renderer;
  Grid grid;
  Write(grid, 3, 10, "Title", MakeAttr(14, 1));
  std::string first;
  renderer.Render(grid, {}, &first);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("Title"), std::string::npos);

  std::string same;
  renderer.Render(grid, {}, &same);
  EXPECT_EQ(same, "") << "an unchanged frame writes nothing";

  grid.at(12, 40).ch = 'X';
  std::string one;
  renderer.Render(grid, {}, &one);
  EXPECT_EQ(one, "\x1b[12;40HX") << "colour unchanged, so only a move and the character";

  // The next cell follows the last one written: no move, and a colour change costs
  // only the part that changed.
  grid.at(12, 41) = {'Y', MakeAttr(15, 0)};
  std::string next;
  renderer.Render(grid, {}, &next);
  EXPECT_EQ(next, "\x1b[97mY");
}

TEST(RendererTest, ListScrolledByALineUsesTheScrollRegion) {
  Renderer renderer;
  Grid grid;
  auto line = [](int n) {
    std::string s = "A00" + std::to_string(1000 + n) + "  00:00:00 Title of video number ";
    return s + std::to_string(n) + std::string(78 - s.size() - std::to_string(n).size(), ' ');
  };
  for (int r = 5; r <= 24; ++r) Write(grid, r, 2, line(r), MakeAttr(0, 7));
  std::string out;
  renderer.Render(grid, {}, &out);
  for (int r = 5; r <= 23; ++r) Write(grid, r, 2, line(r + 1), MakeAttr(0, 7));
  Write(grid, 24, 2, line(99), MakeAttr(0, 7));
  out.clear();
  renderer.Render(grid, {}, &out);
  EXPECT_TRUE(out.starts_with("\x1b[5;24r\x1b[24H\n\x1b[r")) << out;
  EXPECT_LT(out.size(), 120u) << "one new line, not twenty";
  for (int r = 24; r >= 6; --r) {
    for (int c = 1; c <= kCols; ++c) grid.at(r, c) = grid.at(r - 1, c);
  }
  Write(grid, 5, 2, line(4), MakeAttr(0, 7));
  out.clear();
  renderer.Render(grid, {}, &out);
  EXPECT_TRUE(out.starts_with("\x1b[5;24r\x1b[5H\x1bM\x1b[r")) << out;
}

// Down on a list's bottom line, the bar staying there: with the scrolled-in line blank in
// the list's colour, the line that came in above the bar is written without its blanks.
TEST(RendererTest, LineScrolledInAboveTheBarIsWrittenWithoutItsBlanks) {
  const Attr list = MakeAttr(0, 7), bar = MakeAttr(15, 0);
  auto line = [](int n) {
    std::string s = " 00" + std::to_string(1000 + n) + "   1:00:00 Title " + std::to_string(n);
    return s + std::string(78 - s.size(), ' ');
  };
  struct Mode {
    bool fill, wider;
  };
  for (const Mode mode : {Mode{false, false}, Mode{true, false}, Mode{true, true}}) {
    const bool fill = mode.fill && !mode.wider;
    SCOPED_TRACE(std::to_string(mode.fill) + std::to_string(mode.wider));
    Renderer renderer;
    renderer.SetLineFill(mode.fill);
    renderer.SetWider(mode.wider);
    ScreenModel model(fill);
    Grid grid;
    for (int r = 5; r <= 24; ++r) Write(grid, r, 2, line(r), r == 24 ? bar : list);
    std::string out;
    renderer.Render(grid, {2, 13, true}, &out);
    model.Feed(out);
    for (int r = 5; r <= 23; ++r) Write(grid, r, 2, line(r + 1), list);
    Write(grid, 24, 2, line(99), bar);
    out.clear();
    renderer.Render(grid, {2, 13, true}, &out);
    model.Feed(out);
    ExpectShows(model, grid, {2, 13, true});
    if (fill) {
      EXPECT_TRUE(out.starts_with("\x1b[?25l\x1b[30;47m\x1b[5;23r\x1b[23H\n")) << out;
      EXPECT_EQ(out.find(std::string(10, ' ')), std::string::npos) << "blanks written: " << out;
      EXPECT_LT(out.size(), 132u) << out;
    } else if (mode.wider) {
      EXPECT_NE(out.find("\x1b[0m\x1b[5;23r"), std::string::npos) << "default colours: " << out;
    }
  }
}

TEST(RendererTest, CursorIsShownAndHiddenOnlyOnChange) {
  Renderer renderer;
  Grid grid;
  std::string out;
  renderer.Render(grid, {5, 10, true}, &out);
  EXPECT_TRUE(out.ends_with("\x1b[5;10H\x1b[?25h")) << out;
  out.clear();
  renderer.Render(grid, {5, 10, true}, &out);
  EXPECT_EQ(out, "");
  // A typed character: written where the cursor stands, the cursor then follows it.
  grid.at(5, 10).ch = '7';
  out.clear();
  renderer.Render(grid, {5, 11, true}, &out);
  EXPECT_EQ(out, "7");
  out.clear();
  renderer.Render(grid, {5, 11, false}, &out);
  EXPECT_EQ(out, "\x1b[?25l");
}

TEST(RendererTest, InvalidateRepaintsEverything) {
  Renderer renderer;
  Grid grid;
  Write(grid, 1, 1, "abc", MakeAttr(7, 0));
  std::string out;
  renderer.Render(grid, {}, &out);
  renderer.Invalidate();
  out.clear();
  renderer.Render(grid, {}, &out);
  ScreenModel model;
  model.Feed(out);
  ExpectShows(model, grid, {});
}

TEST(RendererTest, AsciiCharsetDrawsLineArtWithAsciiOnly) {
  Renderer renderer(Charset::kAscii);
  Grid grid;
  Write(grid, 1, 1, "\xda\xc4\xbf\xb3\xdb\xfb\x82", MakeAttr(7, 0));
  std::string out;
  renderer.Render(grid, {}, &out);
  for (unsigned char c : out) ASSERT_LT(c, 0x80);
  EXPECT_NE(out.find("+-+|#*?"), std::string::npos) << out;
}

TEST(RendererTest, Latin1CharsetKeepsAccentedLetters) {
  Renderer renderer(Charset::kLatin1);
  Grid grid;
  Write(grid, 1, 1, "\x82\xc4", MakeAttr(7, 0));  // é and a line
  std::string out;
  renderer.Render(grid, {}, &out);
  EXPECT_NE(out.find("\xe9-"), std::string::npos);
}

TEST(SequenceTest, RestoreUndoesEveryStartRequest) {
  std::string start(StartSequence()), restore(RestoreSequence());
  struct Pair {
    const char* on;
    const char* off;
  } pairs[] = {
      {"\x1b[?1049h", "\x1b[?1049l"},  // alternate screen
      {"\x1b[>1u", "\x1b[<u"},         // kitty keyboard
      {"\x1b[>4;2m", "\x1b[>4;0m"},    // modifyOtherKeys
      {"\x1b=", "\x1b>"},              // keypad
      {"\x1b[?7l", "\x1b[?7h"},        // autowrap
      {"\x1b[?25l", "\x1b[?25h"},      // cursor
  };
  for (const Pair& p : pairs) {
    EXPECT_NE(start.find(p.on), std::string::npos) << p.on + 1;
    EXPECT_NE(restore.find(p.off), std::string::npos) << p.off + 1;
  }
  EXPECT_NE(restore.find("\x1b[0m"), std::string::npos);
  // kitty keeps one flag stack per screen: push after entering the alternate screen,
  // pop before leaving it, or the main screen's stack is the one popped.
  EXPECT_LT(start.find("\x1b[?1049h"), start.find("\x1b[>1u"));
  EXPECT_LT(restore.find("\x1b[<u"), restore.find("\x1b[?1049l"));
}

// A signal between the renderer's region and its reset, even inside a sequence: the
// restore must leave the whole screen scrolling and no stray text.
TEST(SequenceTest, RestoreResetsAScrollRegionLeftByAFrameCutShort) {
  for (std::string cut : {"\x1b[5;24r\x1b[24H\n", "\x1b[5;24r\x1b[2"}) {
    ScreenModel model;
    model.Feed(cut + std::string(RestoreSequence()));
    EXPECT_EQ(model.scroll_top(), 1);
    EXPECT_EQ(model.scroll_bottom(), kRows);
    for (int c = 1; c <= kCols; ++c) ASSERT_EQ(model.ch(24, c), ' ') << c;
  }
}

TEST(CharsetTest, FromLocaleEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lang;
    Charset want;
  } cases[] = {
      {"", "C.UTF-8", Charset::kUtf8},
      {"", "de_DE.utf8", Charset::kUtf8},
      {"C", "C.UTF-8", Charset::kAscii},  // LC_ALL wins
      {"", "fr_FR.ISO-8859-1", Charset::kLatin1},
      {"", "", Charset::kAscii},
  };
  const char* old_all = getenv("LC_ALL");
  const char* old_ctype = getenv("LC_CTYPE");
  const char* old_lang = getenv("LANG");
  std::string saved_all = old_all ? old_all : "", saved_ctype = old_ctype ? old_ctype : "",
              saved_lang = old_lang ? old_lang : "";
  unsetenv("LC_CTYPE");
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(CharsetFromEnvironment(), c.want) << c.lc_all << " / " << c.lang;
  }
  setenv("LC_ALL", saved_all.c_str(), 1);
  setenv("LC_CTYPE", saved_ctype.c_str(), 1);
  setenv("LANG", saved_lang.c_str(), 1);
}

// ---- The terminal on a pseudo-terminal --------------------------------------------

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    // A cooked terminal, as a shell leaves it.
    termios t{};
    tcgetattr(slave_, &t);
    t.c_lflag |= ECHO | ICANON | ISIG;
    t.c_iflag |= ICRNL | IXON;
    tcsetattr(slave_, TCSANOW, &t);
    tcgetattr(slave_, &cooked_);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  // What the program wrote to the terminal since the last call.
  std::string Output() {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, n);
    }
    return out;
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    ioctl(master_, TIOCSWINSZ, &ws);
    raise(SIGWINCH);
  }
  static bool SameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
  }

  int master_ = -1, slave_ = -1;
  termios cooked_{};
};

TEST_F(PtyTest, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string error;
  EXPECT_EQ(Terminal::Open(&error, fds[0], slave_), nullptr);
  EXPECT_NE(error.find("input is not"), std::string::npos) << error;
  EXPECT_EQ(Terminal::Open(&error, slave_, fds[1]), nullptr);
  EXPECT_NE(error.find("output is not"), std::string::npos) << error;
  close(fds[0]);
  close(fds[1]);
}

TEST_F(PtyTest, RawWhileOpenRestoredAfter) {
  std::string error;
  {
    auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
    ASSERT_NE(term, nullptr) << error;
    termios raw{};
    tcgetattr(slave_, &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u) << "Enter must stay CR, Ctrl-S/Q must arrive";
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_NE(Output().find(std::string(StartSequence())), std::string::npos);
    std::string again;
    EXPECT_EQ(Terminal::Open(&again, slave_, slave_), nullptr) << "one terminal at a time";
  }
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(SameMode(after, cooked_));
  EXPECT_NE(Output().find(std::string(RestoreSequence())), std::string::npos);
}

TEST_F(PtyTest, IgnoredHangUpStaysIgnored) {
  struct sigaction ignore {
  }, old{}, during{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &old);
  std::string error;
  auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
  ASSERT_NE(term, nullptr) << error;
  sigaction(SIGHUP, nullptr, &during);
  EXPECT_EQ(during.sa_handler, SIG_IGN) << "started under nohup, it must not die of SIGHUP";
  term.reset();
  sigaction(SIGHUP, &old, nullptr);
}

TEST_F(PtyTest, ExplicitRestoreThenDestructorRestoresOnce) {
  std::string error;
  auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
  ASSERT_NE(term, nullptr) << error;
  Output();
  term->Restore();
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(SameMode(after, cooked_));
  EXPECT_EQ(Output(), std::string(RestoreSequence()));
  term.reset();
  EXPECT_EQ(Output(), "");
}

TEST_F(PtyTest, ReadsDecodedKeys) {
  std::string error;
  auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
  ASSERT_NE(term, nullptr) << error;
  Type("\x1b[13;5u");
  EXPECT_EQ(term->ReadKey(1000), kCtrlEnter);
  Type("\r");
  EXPECT_EQ(term->ReadKey(1000), kEnter);
  Type("ab");
  EXPECT_EQ(term->ReadKey(1000), 'a');
  EXPECT_EQ(term->PeekKey(), 'b');
  EXPECT_EQ(term->ReadKey(1000), 'b');
  EXPECT_EQ(term->PeekKey(), kNoKey);
  EXPECT_EQ(term->ReadKey(30), kNoKey);
}

TEST_F(PtyTest, Latin1TerminalTypesItsOwnLetters) {
  std::string error;
  auto term = Terminal::Open(&error, slave_, slave_, Charset::kLatin1);
  ASSERT_NE(term, nullptr) << error;
  Type("\xe9");  // é in ISO 8859-1
  EXPECT_EQ(term->ReadKey(1000), 0x82);
}

TEST_F(PtyTest, LoneEscArrivesAfterSilence) {
  std::string error;
  auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
  ASSERT_NE(term, nullptr) << error;
  Type("\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(term->ReadKey(), kEsc);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(30));
  // Even a caller waiting less than the Esc delay gets it on a later call, not dropped.
  Type("\x1b");
  EXPECT_EQ(term->ReadKey(5), kNoKey);
  EXPECT_EQ(term->ReadKey(1000), kEsc);
  // A sequence split across two writes is still one key.
  Type("\x1b[");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Type("A");
  EXPECT_EQ(term->ReadKey(1000), kUp);
}

// ESCDELAY sets the wait of a lone Esc; a terminal that has confirmed the kitty keyboard
// protocol (its answer is no key) gets its Esc without one.
TEST_F(PtyTest, EscDelayIsSetAndSkippedForKittyTerminals) {
  struct Case {
    const char* escdelay;
    const char* answer;
    int at_least_ms;
    int below_ms;
  } cases[] = {
      {"150", "", 140, 1000},
      {"x", "", 30, 1000},  // not a number: the usual delay
      {"600", "\x1b[?1u", 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.escdelay) + (*c.answer ? " with the kitty answer" : ""));
    setenv("ESCDELAY", c.escdelay, 1);
    std::string error;
    auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
    unsetenv("ESCDELAY");
    ASSERT_NE(term, nullptr) << error;
    Type(c.answer);
    EXPECT_EQ(term->ReadKey(20), kNoKey);
    Type("\x1b");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(term->ReadKey(2000), kEsc);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(c.at_least_ms));
    EXPECT_LT(waited, std::chrono::milliseconds(c.below_ms));
    // A sequence still arrives whole.
    Type("\x1b[B");
    EXPECT_EQ(term->ReadKey(1000), kDown);
  }
}

TEST_F(PtyTest, SmallTerminalWaitsForResize) {
  winsize ws{};
  ws.ws_row = 20;
  ws.ws_col = 60;
  ioctl(master_, TIOCSWINSZ, &ws);
  std::string error;
  auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
  ASSERT_NE(term, nullptr) << error;
  EXPECT_NE(Output().find("Terminal too small: 60 x 20"), std::string::npos);
  Grid grid;
  Write(grid, 2, 2, "Hello", MakeAttr(7, 0));
  term->Present(grid, {});
  EXPECT_EQ(Output().find("Hello"), std::string::npos) << "nothing drawn while too small";
  Type("x");  // keys on a screen nobody can see are dropped
  EXPECT_EQ(term->ReadKey(50), kNoKey);
  Resize(25, 80);
  EXPECT_EQ(term->ReadKey(50), kNoKey);
  std::string repaint = Output();
  EXPECT_NE(repaint.find("Hello"), std::string::npos) << "full repaint after the resize";
  Type("y");
  EXPECT_EQ(term->ReadKey(1000), 'y');
}

TEST_F(PtyTest, ResizeRepaintsEverything) {
  std::string error;
  auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
  ASSERT_NE(term, nullptr) << error;
  Grid grid;
  Write(grid, 25, 70, "corner", MakeAttr(7, 0));
  term->Present(grid, {});
  Output();
  Resize(30, 100);
  EXPECT_EQ(term->ReadKey(50), kNoKey);
  std::string out = Output();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("corner"), std::string::npos);
}

// A child takes over the terminal and dies of `sig`; the terminal must be back in its
// cooked mode and the restore sequence written.
class SignalRestoreTest : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalRestoreTest, RestoresThenDiesOfTheSignal) {
  const int sig = GetParam();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int quiet = open("/dev/null", O_WRONLY);  // no sanitizer report in the test's output
    dup2(quiet, 2);
    std::string error;
    auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
    if (term == nullptr) _exit(3);
    // The signal comes in the middle of a frame, inside a one-line scroll.
    if (write(slave_, "\x1b[5;24r\x1b[2", 10) != 10) _exit(5);
    raise(sig);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status)) {
    // Under AddressSanitizer a crash signal goes on to its report, which exits.
    EXPECT_TRUE(sig != SIGTERM && sig != SIGHUP && sig != SIGINT && sig != SIGQUIT &&
                WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 4)
        << "exit status " << WEXITSTATUS(status);
  } else {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
  }
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(SameMode(after, cooked_));
  std::string out = Output();
  EXPECT_NE(out.find(std::string(StartSequence())), std::string::npos);
  EXPECT_NE(out.find(std::string(RestoreSequence())), std::string::npos);
  const size_t region = out.find("\x1b[5;24r");
  ASSERT_NE(region, std::string::npos);
  EXPECT_NE(out.find("\x18\x1b[r", region), std::string::npos) << "the scroll region stays";
}

INSTANTIATE_TEST_SUITE_P(EndSignals, SignalRestoreTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The end of the program leaves nothing from the middle of the screen code: the
// terminal is put back at once, the process goes on, and every key read then leaves, so
// that the program unwinds to its entry procedure.
TEST_F(PtyTest, EndProgramRestoresAndAnswersWithLeavingKeys) {
  std::string error;
  auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
  ASSERT_NE(term, nullptr) << error;
  Backend& backend = *term;
  backend.EndProgram("FATAL");
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(SameMode(after, cooked_));
  EXPECT_NE(Output().find(std::string(RestoreSequence())), std::string::npos);
  ASSERT_EQ(write(master_, "x", 1), 1);
  EXPECT_EQ(term->ReadKey(1000), kCtrlEsc) << "the tty is no longer read";
  EXPECT_EQ(term->ReadKey(1000), kEsc);
  EXPECT_TRUE(backend.ended());
  EXPECT_EQ(backend.end_message(), "FATAL");
}

TEST_F(PtyTest, HangUpUnwindsWithLeavingKeys) {
  std::string error;
  auto term = Terminal::Open(&error, slave_, slave_, Charset::kUtf8);
  ASSERT_NE(term, nullptr) << error;
  close(master_);
  master_ = -1;
  int first = term->ReadKey(1000);
  int second = term->ReadKey(1000);
  EXPECT_EQ(first, kCtrlEsc);
  EXPECT_EQ(second, kEsc);
  term.reset();
  master_ = open("/dev/null", O_RDONLY);  // for TearDown
}

}  // namespace
}  // namespace ui

/*
 * Turns marked-up UTF-8 text into topics of wrapped code page 437 lines, finds that text on disk
 * and shows one topic at a time in a modal window. A help request arrives through the handler set
 * on the screen. The first request locates, reads and parses the file; the result stays in the
 * object, so later requests only do a lookup. The lookup ends either in the scrolling window or in
 * a one-line message box. Wrapping happens once, while parsing, so the drawing code can treat one
 * stored line as one screen row.
 */
#include "ui/help.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/cp437.h"

namespace ui {
namespace {

constexpr std::string_view kTopicMark = "@@TOPIC";

constexpr Attr kHelpAttr = MakeAttr(15, 1);
constexpr Attr kHelpFrameAttr = MakeAttr(14, 1);
constexpr Attr kHelpHintAttr = MakeAttr(11, 1);
constexpr Attr kMessageAttr = MakeAttr(15, 4);

constexpr int kHelpRows = kHelpTextRows + 4;  // frame, text, rule, hints, frame
// Text plus a frame column and a blank column on either side: 68 + 4 = 72.
constexpr int kHelpCols = kHelpTextWidth + 4;

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast matters: toupper is undefined for negative values, which bytes above 127 have where
  // char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string ExpandTabs(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') {
      // A tab gives at least one blank and then fills to the next multiple of 8, so "ab" grows to
      // 8 and a full 8 grows to 16.
      do out.push_back(' ');
      while (out.size() % 8 != 0);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Breaks a line wider than the window at blanks; continuation lines keep the line's
// indentation so that indented lists stay readable.
void AppendWrapped(std::string line, std::vector<std::string>* out) {
  size_t indent = line.find_first_not_of(' ');
  // An indentation of more than half the window (over 34 blanks) is not repeated, as it would
  // leave continuation lines too little room.
  if (indent == std::string::npos || indent > kHelpTextWidth / 2) indent = 0;
  while (line.size() > static_cast<size_t>(kHelpTextWidth)) {
    // The search includes index 68, one past the last column, so a word ending exactly at the edge
    // stays whole.
    size_t cut = line.rfind(' ', kHelpTextWidth);
    // With no blank beyond the indentation, the text is cut hard at 68. Since cut always exceeds
    // indent, each pass shortens the line and the loop ends.
    if (cut == std::string::npos || cut <= indent) cut = kHelpTextWidth;
    std::string_view view(line);
    out->push_back(std::string(TrimRight(view.substr(0, cut))));
    line = std::string(indent, ' ') + std::string(TrimLeft(view.substr(cut)));
  }
  out->push_back(std::string(TrimRight(line)));
}

// Drops empty lines at both ends of a topic but keeps those between paragraphs. A topic of nothing
// but empty lines ends up with none.
void FinishTopic(HelpTopic* topic) {
  auto& lines = topic->lines;
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  auto first = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return !l.empty(); });
  lines.erase(lines.begin(), first);
}

}  // namespace

HelpFile HelpFile::Parse(std::string_view utf8) {
  HelpFile file;
  HelpTopic* current = nullptr;
  HelpTopic ignored;  // a repeated topic name: its text is dropped, the first one stays
  size_t pos = 0;
  // The <= lets a last line without a newline through; text ending in a newline yields one extra
  // empty line, which FinishTopic removes.
  while (pos <= utf8.size()) {
    size_t end = utf8.find('\n', pos);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view raw = utf8.substr(pos, end - pos);
    pos = end + 1;
    if (raw.starts_with(kTopicMark)) {
      std::string_view rest = TrimLeft(TrimRight(raw.substr(kTopicMark.size())));
      size_t space = rest.find_first_of(" \t");
      std::string name = Upper(rest.substr(0, space));
      // A mark without a name starts nothing: the lines after it still go to the current topic.
      if (name.empty()) continue;
      if (current != nullptr) FinishTopic(current);
      // Map entries keep their address when others are added, so current stays valid across
      // insertions.
      auto [it, added] = file.topics_.try_emplace(name);
      current = added ? &it->second : &ignored;
      *current = HelpTopic{};
      if (space != std::string_view::npos) {
        current->title = data::Utf8ToCp437(TrimLeft(rest.substr(space)));
      }
      continue;
    }
    if (current == nullptr) continue;
    // Conversion comes before wrapping because widths are counted in bytes, and a character such
    // as é takes two in UTF-8 but one in code page 437.
    std::string line = data::Utf8ToCp437(ExpandTabs(TrimRight(raw)));
    AppendWrapped(std::move(line), &current->lines);
  }
  if (current != nullptr) FinishTopic(current);
  return file;
}

std::optional<HelpFile> HelpFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return Parse(text.str());
}

const HelpTopic* HelpFile::Find(std::string_view name) const {
  // Must fold case with the same function as Parse, or stored names would not match.
  auto it = topics_.find(Upper(TrimLeft(TrimRight(name))));
  return it == topics_.end() ? nullptr : &it->second;
}

std::vector<std::string> HelpFile::TopicNames() const {
  std::vector<std::string> names;
  for (const auto& [name, topic] : topics_) names.push_back(name);
  return names;
}

#ifndef TAPEDEX_HELP_FROM_BIN
// Has to be a relative path: joining an absolute one would discard the program's directory.
#define TAPEDEX_HELP_FROM_BIN "../share/tapedex"
#endif
// The data directory of an installed program, relative to the directory of the program.
constexpr const char* kHelpFromBin = TAPEDEX_HELP_FROM_BIN;

std::string FindHelpFile(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_regular_file(name, ec)) return name;
  // On Linux this link names the running executable, whatever the working directory is.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Beside the program in a build tree; in the data directory of an installed one.
  for (const fs::path& dir : {exe.parent_path(), exe.parent_path() / kHelpFromBin}) {
    // Resolves the ".." textually: a program in /usr/bin gives /usr/share/tapedex/ plus the name.
    fs::path candidate = (dir / name).lexically_normal();
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

// ---- Help --------------------------------------------------------------------------

Help::Help(std::string file_name) : file_name_(std::move(file_name)) {}

void Help::Show(Screen& screen, std::string_view topic) {
  if (!file_) {
    std::string path = FindHelpFile(file_name_);
    if (!path.empty()) file_ = HelpFile::Load(path);
  }
  // Reached both when no path was found and when Load could not read the file.
  if (!file_) {
    ShowHelpMessage(screen, "Help file cannot be found");
    return;
  }
  const HelpTopic* found = file_->Find(topic);
  if (found == nullptr) {
    ShowHelpMessage(screen, "No help for this topic can be found");
    return;
  }
  ShowHelpTopic(screen, *found);
}

void Help::Attach(Screen& screen) {
  // The handler keeps a plain pointer to this object, so moving or copying the Help elsewhere does
  // not carry the handler along.
  screen.help_handler = [this](Screen& s, std::string_view topic) { Show(s, topic); };
}

// ---- Windows -----------------------------------------------------------------------

namespace {

void DrawHelpPage(Window& w, const HelpTopic& topic, int top) {
  const int n = static_cast<int>(topic.lines.size());
  // Clears the previous page first, since shorter lines would leave its text standing.
  w.Blank(2, 2, kHelpTextRows, kHelpCols - 2);
  for (int i = 0; i < kHelpTextRows && top + i < n; ++i) {
    w.Show(2 + i, 3, topic.lines[top + i]);
  }
  std::string where;
  if (n > kHelpTextRows) {
    where = "Lines " + std::to_string(top + 1) + "-" +
            std::to_string(std::min(n, top + kHelpTextRows)) + " of " + std::to_string(n);
  }
  w.Blank(kHelpRows - 1, 2, 1, kHelpCols - 2);
  // Arrows 24 and 25 of code page 437.
  w.Show(kHelpRows - 1, 3, "\x18\x19 PgUp PgDn Home End: scroll   Esc: close", kHelpHintAttr);
  w.Show(kHelpRows - 1, kHelpCols - 1 - static_cast<int>(where.size()), where, kHelpHintAttr);
}

}  // namespace

void ShowHelpTopic(Screen& screen, const HelpTopic& topic) {
  WindowLayout layout = CentredBox(kHelpRows, kHelpCols, kHelpAttr);
  layout.frame_attr = kHelpFrameAttr;
  Window w(screen, layout);
  screen.HideCursor();
  w.HLine(kHelpRows - 2, 2, kHelpCols - 2, Frame::kSingle, kHelpFrameAttr);
  // The title stands in the top edge of the frame.
  std::string title = topic.title.empty() ? " Help " : " Help: " + topic.title + " ";
  // Keeps the corners of the frame visible: the longest title, 68, covers columns 3 to 70 of 72.
  if (static_cast<int>(title.size()) > kHelpCols - 4) title.resize(kHelpCols - 4);
  w.Show(1, (kHelpCols - static_cast<int>(title.size())) / 2 + 1, title, kHelpFrameAttr);

  // The highest first line that still fills the window: 40 lines give 22, while 18 or fewer give 0
  // and so no scrolling.
  const int last_top = std::max(0, static_cast<int>(topic.lines.size()) - kHelpTextRows);
  int top = 0;
  for (;;) {
    DrawHelpPage(w, topic, top);
    int key = screen.ReadKey();
    switch (key) {
      case kEsc:
      case kCtrlEsc:
      case kEnter:
        return;
      case kUp:
        top -= 1;
        break;
      case kDown:
        top += 1;
        break;
      case kPgUp:
        top -= kHelpTextRows;
        break;
      case kPgDn:
        top += kHelpTextRows;
        break;
      case kHome:
      case kCtrlPgUp:
        top = 0;
        break;
      case kEnd:
      case kCtrlPgDn:
        top = last_top;
        break;
      default:
        screen.Beep();
        break;
    }
    // The key cases may overshoot freely; PgUp from 5 gives -13, which becomes 0 here before the
    // next draw indexes the lines.
    top = std::clamp(top, 0, last_top);
  }
}

void ShowHelpMessage(Screen& screen, std::string_view message) {
  // Six extra columns are the frame and two blanks on each side, which puts the message at column
  // 4 of the middle row.
  Window w(screen, CentredBox(5, static_cast<int>(message.size()) + 6, kMessageAttr));
  screen.HideCursor();
  w.Show(3, 4, message);
  screen.ReadKey();
}

}  // namespace ui

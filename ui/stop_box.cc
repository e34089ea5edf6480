#include "ui/stop_box.h"

#include <algorithm>

namespace ui {
namespace {

constexpr std::string_view kPrompt = "Press Esc to quit program, Enter to continue";
// The box is never narrower than a message of 46 characters in its quotes needs.
constexpr int kMinTextWidth = 48;
constexpr Attr kBoxAttr = MakeAttr(15, 4);
constexpr Attr kPromptAttr = MakeAttr(14, 4);

}  // namespace

std::vector<std::string> StopBoxLines(std::string_view message) {
  std::string text = "'" + std::string(message) + "'";
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (rest.size() > static_cast<size_t>(kStopBoxLineWidth)) {
    size_t cut = rest.rfind(' ', kStopBoxLineWidth);
    if (cut == std::string_view::npos || cut == 0) cut = kStopBoxLineWidth;
    std::string_view line = rest.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  lines.emplace_back(rest);
  return lines;
}

bool StopBox(Screen& screen, std::string_view message) {
  std::vector<std::string> lines = StopBoxLines(message);
  int width = std::max<int>(kMinTextWidth, kPrompt.size());
  for (const std::string& line : lines) width = std::max<int>(width, line.size());
  const int rows = static_cast<int>(lines.size()) + 5;
  Window w(screen, CentredBox(rows, width + 6, kBoxAttr));
  screen.HideCursor();
  for (size_t i = 0; i < lines.size(); ++i) {
    w.ShowCentred(3 + static_cast<int>(i), 4, width, lines[i], kBoxAttr);
  }
  w.ShowCentred(rows - 1, 4, width, kPrompt, kPromptAttr);
  for (;;) {
    int key = screen.ReadKey();
    if (key == kEnter || key == kCtrlEnter) return true;
    if (key == kEsc || key == kCtrlEsc || key == CtrlKey('Q')) {
      screen.backend().EndProgram();
      return false;
    }
  }
}

}  // namespace ui

#include "ui/stop_box.h"

#include <algorithm>
#include <memory>

namespace ui {
namespace {

constexpr std::string_view kPrompt = "Press Esc to quit program, Enter to continue";
// The box is never narrower than a message of 46 characters in its quotes needs.
constexpr int kMinTextWidth = 48;
constexpr Attr kBoxAttr = MakeAttr(15, 4);
constexpr Attr kPromptAttr = MakeAttr(14, 4);

// The message broken into lines of at most the box's width, at blanks where it can.
std::vector<std::string> BoxLines(std::string_view text) {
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

// Shows the lines and the prompt centred in a box over the screen, which stays while
// the returned window lives.
std::unique_ptr<Window> ShowBox(Screen& screen, const std::vector<std::string>& lines,
                                std::string_view prompt, Attr box, Attr prompt_attr) {
  int width = std::max<int>(kMinTextWidth, prompt.size());
  for (const std::string& line : lines) width = std::max<int>(width, line.size());
  const int rows = static_cast<int>(lines.size()) + 5;
  auto w = std::make_unique<Window>(screen, CentredBox(rows, width + 6, box));
  screen.HideCursor();
  for (size_t i = 0; i < lines.size(); ++i) {
    w->ShowCentred(3 + static_cast<int>(i), 4, width, lines[i], box);
  }
  w->ShowCentred(rows - 1, 4, width, prompt, prompt_attr);
  return w;
}

}  // namespace

std::vector<std::string> StopBoxLines(std::string_view message) {
  return BoxLines("'" + std::string(message) + "'");
}

bool StopBox(Screen& screen, std::string_view message) {
  const auto box = ShowBox(screen, StopBoxLines(message), kPrompt, kBoxAttr, kPromptAttr);
  for (;;) {
    int key = screen.ReadKey();
    if (key == kEnter || key == kCtrlEnter) return true;
    if (key == kEsc || key == kCtrlEsc || key == CtrlKey('Q')) {
      screen.backend().EndProgram();
      return false;
    }
  }
}

bool ConfirmBox(Screen& screen, std::string_view message, std::string_view what, Attr attr) {
  const std::string prompt = "Enter to " + std::string(what) + ", Esc to go back";
  const auto box = ShowBox(screen, BoxLines(message), prompt, attr, attr);
  for (;;) {
    int key = screen.ReadKey();
    if (key == kEnter || key == kCtrlEnter) return true;
    if (key == kEsc || key == kCtrlEsc) return false;
  }
}

}  // namespace ui

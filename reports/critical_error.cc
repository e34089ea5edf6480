/*
 * Asks the user what to do about a device fault, and ends the program when told to. The prompt
 * only returns the answer and changes no station state, so acting on it, abort included, is left
 * to the caller.
 */
#include "reports/critical_error.h"

#include <algorithm>
#include <string>
#include <vector>

#include "station/station.h"

namespace reports {
namespace {

constexpr ui::Attr kBoxAttr = ui::MakeAttr(15, 4);
constexpr ui::Attr kChoiceAttr = ui::MakeAttr(14, 4);

struct Choice {
  char letter;
  const char* text;
  CriticalAnswer answer;
};
// The order matters: the prompt offers the first two or all four, so the choices for character
// devices only must stay last.
constexpr Choice kChoices[] = {
    {'R', "(R)etry  - After correcting error", CriticalAnswer::kRetry},
    {'A', "(A)bort  - End this program!", CriticalAnswer::kAbort},
    {'F', "(F)ail   - Return error to program", CriticalAnswer::kFail},
    {'I', "(I)gnore - Error is not important", CriticalAnswer::kIgnore},
};

}  // namespace

CriticalAnswer CriticalErrorPrompt(ui::Screen& screen, std::string_view where,
                                   std::string_view cause, bool character_device) {
  const int choices = character_device ? 4 : 2;
  int width = static_cast<int>(std::max(where.size(), cause.size()));
  for (int i = 0; i < choices; ++i) {
    // Choices start two columns right of the other texts. With all four, the longest has 34
    // characters, giving width 36 and 42 columns unless `where` or `cause` is longer.
    width = std::max(width, static_cast<int>(std::string_view(kChoices[i].text).size()) + 2);
  }
  const int cols = std::min(width + 6, ui::kCols);
  const int rows = 8 + choices;
  ui::Window w(screen, ui::CentredBox(rows, cols, kBoxAttr));
  screen.HideCursor();
  w.Show(3, 4, where);
  w.Show(4, 4, cause);
  w.Show(6, 4, "Action:");
  for (int i = 0; i < choices; ++i) w.Show(7 + i, 6, kChoices[i].text, kChoiceAttr);
  for (;;) {
    const int key = screen.ReadKey();
    if (!ui::IsCharKey(key)) continue;
    const char letter = static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
    for (int i = 0; i < choices; ++i) {
      if (kChoices[i].letter == letter) return kChoices[i].answer;
    }
  }
}

void EndWithFatalError(station::Station& st, std::string_view message) {
  st.screen.backend().EndProgram(message);
  st.ending = true;
}

}  // namespace reports

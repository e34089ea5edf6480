#pragma once
// The two range prompts that a listing or a label run asks before it prints: a tape
// range (a tape letter, a first and a last tape number) and a range of title initials.
//
// Each is a small window placed next to what was drawn last (the menu item that started
// the run). Enter moves on a field, Esc back one (out of the window from the first),
// Ctrl-Enter takes what is on the screen at once; the last stop waits for a key before
// the window closes (Esc or Up there go back to the last entry). Ctrl-Esc leaves at once.

#include <cstdint>
#include <string_view>

#include "data/fixed_string.h"

namespace station {
struct Station;
}

namespace reports {

// Asks for a tape range under `title`. The values start cleared (blank letter, numbers
// 0) and are written back as entered; a field left before it completed keeps its
// cleared or last completed value. Returns true when the user finished the window, false
// when it was left with Esc or Ctrl-Esc: a left window is no range to print.
bool FROM_TO(station::Station& st, std::string_view title, data::Str<1>& alpha, int32_t& start,
             int32_t& end);

// Asks for a first and a last title initial under `title`, as FROM_TO does; both start
// blank and are upper case.
bool FROM_TO_AZ(station::Station& st, std::string_view title, data::Str<1>& start,
                data::Str<1>& end);

}  // namespace reports

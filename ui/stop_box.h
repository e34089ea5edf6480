#pragma once
// The program-stop box: a message the program cannot go on from without the user's
// word. It shows the message in single quotes and "Press Esc to quit program, Enter to
// continue", and waits: Enter or Ctrl-Enter go on; Esc, Ctrl-Esc or Ctrl-Q end the
// program through the back end (Backend::EndProgram), which restores the terminal; the
// caller then unwinds and the program exits with status 1. Every other key is ignored.

#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.h"

namespace ui {

// Message characters the box shows on one line; a longer message wraps onto more lines,
// so no message is ever cut.
inline constexpr int kStopBoxLineWidth = 70;

// Shows the box over the screen and waits. Returns true when the user chose to go on.
// Returns false only when the back end did not end the process (a test back end): the
// caller should then unwind as if the program were ending.
bool StopBox(Screen& screen, std::string_view message);

// A question the user answers before a step that cannot be undone: the message, wrapped
// as the stop box wraps it (without quotes), and "Enter to <what>, Esc to go back" in a
// box of the window colours `attr`. True on Enter or Ctrl-Enter, false on Esc or
// Ctrl-Esc; every other key is ignored.
bool ConfirmBox(Screen& screen, std::string_view message, std::string_view what, Attr attr);

// The message with its quotes, broken into the box's lines (at blanks where it can).
std::vector<std::string> StopBoxLines(std::string_view message);

}  // namespace ui

#pragma once
// The critical-error prompt that a device fault raises while a report is written, and
// the fatal end of the program that its Abort choice leads to.

#include <string_view>

#include "ui/screen.h"

namespace station {
struct Station;
}

namespace reports {

enum class CriticalAnswer { kRetry, kAbort, kFail, kIgnore };

// Shows the prompt over the screen (restoring it afterwards): `where` ("Error on
// Printer"), `cause` ("Printer off-line"), "Action:" and the choices: Retry and Abort,
// and for a character device also Fail and Ignore. Waits for the letter of a choice in
// either case; every other key is ignored.
CriticalAnswer CriticalErrorPrompt(ui::Screen& screen, std::string_view where,
                                   std::string_view cause, bool character_device);

// Ends the program with a fatal error: the back end restores the terminal and keeps
// `message` for standard error, and the station is marked as ending, so that every
// procedure unwinds and the program exits with status 1.
void EndWithFatalError(station::Station& st, std::string_view message);

}  // namespace reports

#pragma once
// The command-line commands beside the screen program: tapedex export, import, backup
// and check. They work on the data files alone, never on the screen.

#include <string_view>

namespace commands {

// Whether `name` (the first argument after the program's name) names a command.
bool IsCommand(std::string_view name);

// Runs the command named by argv[0] with its arguments argv[1..argc-1]. Returns the exit
// status: 0 done, 1 the data or the files stood in the way (nothing written), 2 usage.
int RunCommand(int argc, char** argv);

}  // namespace commands

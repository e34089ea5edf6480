#pragma once
// The command-line commands beside the screen program: tapedex export, import, backup,
// check and copy. They work on the data files alone, never on the screen.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace data {
class Collection;
}

namespace commands {

// The printouts that the commands print through the screen program's report writer,
// which the program lends them (the commands themselves never reach the screen's
// layers): tapedex loans --print.
struct Printouts {
  // Prints the tapes out of `collection` to `device` (blank: the standard printer
  // device). Returns the exit status, having said what went wrong.
  std::function<int(data::Collection& collection, const std::string& device)> tapes_out;
};

// Whether `name` (the first argument after the program's name) names a command.
bool IsCommand(std::string_view name);

// Runs the command named by argv[0] with its arguments argv[1..argc-1]. Returns the exit
// status: 0 done, 1 the data or the files stood in the way (nothing written), 2 usage.
// `printouts` serve the commands that print.
int RunCommand(int argc, char** argv, const Printouts& printouts = {});

// The command that a whole command line (the arguments after the program's name) asks
// for, as RunCommand takes it: the command's name first, then the options every command
// shares (--dir, -C, --database) where they were given before the name, then the rest.
// Empty when the line names no command (the screen program's line).
std::vector<char*> CommandLine(int argc, char** argv);

}  // namespace commands

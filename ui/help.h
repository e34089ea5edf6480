#pragma once
// Help: the topics of the help file, shown in a scrollable window on F1 / Shift-F1.
//
// The help file is UTF-8 text. A line "@@TOPIC NAME Title words" starts a topic (the
// name is one word, found regardless of letter case; the title is shown in the window's
// frame); every line up to the next such line is the topic's text. Lines before the
// first topic are notes for whoever edits the file and are never shown. Lines wider
// than the window are wrapped at a blank.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.h"

namespace ui {

// Text positions of the help window per line; help file lines longer than this wrap.
inline constexpr int kHelpTextWidth = 68;
// Text lines shown at once.
inline constexpr int kHelpTextRows = 18;

struct HelpTopic {
  std::string title;               // code page 437
  std::vector<std::string> lines;  // code page 437, each at most kHelpTextWidth
};

class HelpFile {
 public:
  // The topics of a help file's text.
  static HelpFile Parse(std::string_view utf8);
  // Reads and parses the file at `path`; nullopt when it cannot be read.
  static std::optional<HelpFile> Load(const std::string& path);

  // The topic of that name, ignoring letter case; nullptr when there is none.
  const HelpTopic* Find(std::string_view name) const;
  std::vector<std::string> TopicNames() const;

 private:
  std::map<std::string, HelpTopic> topics_;  // by upper-case name
};

// Where the help file `name` is: the current directory, else the directory of the
// running program, else the data directory of the installed program (share/tapedex
// beside its bin/). Empty when it is in none.
std::string FindHelpFile(const std::string& name);

// The help of a running program: the help file named at start, found and read at the
// first F1 (and looked for again after a failure, so a file put in place later is found).
class Help {
 public:
  explicit Help(std::string file_name = "Kassett.Hlp");

  // Shows `topic` in the help window until Esc; shows "Help file cannot be found" or
  // "No help for this topic can be found" instead when there is no such help.
  void Show(Screen& screen, std::string_view topic);
  // Makes F1 / Shift-F1 in the screen's fields show help through this object.
  // REQUIRES: this object outlives the screen's use of it.
  void Attach(Screen& screen);

  // A help file already read (tests).
  void set_file(HelpFile file) { file_ = std::move(file); }

 private:
  std::string file_name_;
  std::optional<HelpFile> file_;
};

// The help window over a topic: arrows, PgUp / PgDn, Home / End (and Ctrl-PgUp /
// Ctrl-PgDn) scroll; Esc, Ctrl-Esc or Enter close it.
void ShowHelpTopic(Screen& screen, const HelpTopic& topic);
// A one-line message box that closes on any key.
void ShowHelpMessage(Screen& screen, std::string_view message);

}  // namespace ui

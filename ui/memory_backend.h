#pragma once
// The screen and keyboard of tests: the last presented grid, readable by row and column,
// and a scripted key queue.
//
// Running dry. When the script has no key left, ReadKey does not wait: it records that
// the script ran dry and answers Ctrl-Esc and Esc in turn, which every window takes as
// "leave", so the procedure under test unwinds back to the test instead of looping.
// A program that keeps asking after `dry_limit` such answers (a loop that ignores both
// keys) is stopped with a message on stderr, so a faulty test fails instead of hanging.
// A request to end the program (the stop box) is recorded, not carried out: ended()
// tells, and the rest of the script is dropped so the program unwinds the same way.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "ui/backend.h"
#include "ui/keys.h"

namespace ui {

class MemoryBackend : public Backend {
 public:
  MemoryBackend();

  // The script. Keys are codes of keys.h; text is code page 437, one key per byte.
  void PushKey(int key);
  void PushKeys(std::initializer_list<int> keys);
  void PushText(std::string_view cp437);
  // Runs `action` when the program reaches this point of the script, just before it is
  // handed the next key: the place to look at a window that is still open.
  void PushAction(std::function<void()> action);
  // Scripted keys not yet read.
  int KeysLeft() const;

  // True once a ReadKey found the script empty.
  bool ran_dry() const { return ran_dry_; }
  void set_dry_limit(int limit) { dry_limit_ = limit; }

  // What the program last presented.
  const Grid& grid() const { return grid_; }
  const Cursor& cursor() const { return cursor_; }
  // Row 1-25 as its 80 code page 437 characters.
  std::string RowText(int row) const;
  // `length` characters from row, col.
  std::string Text(int row, int col, int length) const;
  uint8_t CharAt(int row, int col) const { return grid_.at(row, col).ch; }
  Attr AttrAt(int row, int col) const { return grid_.at(row, col).attr; }
  // The whole screen, rows joined with '\n', for failure messages.
  std::string Dump() const;
  int beeps() const { return beeps_; }
  int presents() const { return presents_; }

  void Present(const Grid& grid, const Cursor& cursor) override;
  void Beep() override { ++beeps_; }
  int ReadKey(int timeout_ms = -1) override;
  int PeekKey() override;

 protected:
  // Drops the rest of the script, so that the program unwinds on the keys of a dry
  // script.
  void OnEnd() override;

 private:
  using Step = std::variant<int, std::function<void()>>;
  void RunActions();
  int DryKey(bool waits);

  std::deque<Step> script_;
  Grid grid_;
  Cursor cursor_;
  int beeps_ = 0;
  int presents_ = 0;
  bool ran_dry_ = false;
  int dry_reads_ = 0;
  int leave_answers_ = 0;
  int dry_limit_ = 1000;
};

}  // namespace ui

#include "ui/memory_backend.h"

#include <cstdio>
#include <cstdlib>

namespace ui {

MemoryBackend::MemoryBackend() = default;

void MemoryBackend::PushKey(int key) { script_.emplace_back(key); }

void MemoryBackend::PushKeys(std::initializer_list<int> keys) {
  for (int key : keys) PushKey(key);
}

void MemoryBackend::PushText(std::string_view cp437) {
  for (char c : cp437) PushKey(static_cast<uint8_t>(c));
}

void MemoryBackend::PushAction(std::function<void()> action) {
  script_.emplace_back(std::move(action));
}

int MemoryBackend::KeysLeft() const {
  int n = 0;
  for (const Step& step : script_) n += std::holds_alternative<int>(step) ? 1 : 0;
  return n;
}

std::string MemoryBackend::RowText(int row) const { return Text(row, 1, kCols); }

std::string MemoryBackend::Text(int row, int col, int length) const {
  std::string text;
  for (int c = col; c < col + length && c <= kCols; ++c) {
    text.push_back(static_cast<char>(grid_.at(row, c).ch));
  }
  return text;
}

std::string MemoryBackend::Dump() const {
  std::string text;
  for (int row = 1; row <= kRows; ++row) text += RowText(row) + "\n";
  return text;
}

void MemoryBackend::Present(const Grid& grid, const Cursor& cursor) {
  grid_ = grid;
  cursor_ = cursor;
  ++presents_;
}

void MemoryBackend::OnEnd() { script_.clear(); }

void MemoryBackend::RunActions() {
  // An action may push more steps; take each off the queue before running it.
  while (!script_.empty() && !std::holds_alternative<int>(script_.front())) {
    auto action = std::move(std::get<std::function<void()>>(script_.front()));
    script_.pop_front();
    action();
  }
}

int MemoryBackend::DryKey(bool waits) {
  ran_dry_ = true;
  if (++dry_reads_ > dry_limit_) {
    std::fprintf(stderr,
                 "MemoryBackend: the scripted keys ran out and the program went on asking for "
                 "keys %d times without leaving; screen:\n%s",
                 dry_limit_, Dump().c_str());
    std::abort();
  }
  if (!waits) return kNoKey;
  return ++leave_answers_ % 2 == 1 ? kCtrlEsc : kEsc;
}

int MemoryBackend::ReadKey(int timeout_ms) {
  RunActions();
  if (script_.empty()) return DryKey(timeout_ms < 0);
  int key = std::get<int>(script_.front());
  script_.pop_front();
  return key;
}

int MemoryBackend::PeekKey() {
  // Actions wait for the next ReadKey: a peek is not a wait for a key.
  for (const Step& step : script_) {
    if (std::holds_alternative<int>(step)) return std::get<int>(step);
  }
  return kNoKey;
}

}  // namespace ui

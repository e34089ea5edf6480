#include "ui/key_decoder.h"

#include <vector>

#include "data/cp437.h"
#include "ui/keys.h"

namespace ui {
namespace {

constexpr char kEscByte = 0x1b;
// A sequence longer than this is not one we know; it is dropped rather than held.
constexpr size_t kMaxSequence = 64;

constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

bool IsDigitKey(int key) { return key >= '0' && key <= '9'; }
bool IsAltDigitKey(int key) { return key >= kAltChar + '0' && key <= kAltChar + '9'; }

struct Params {
  std::vector<int64_t> fields;  // the first sub-field of each ';' parameter
  int64_t event_type = 1;       // kitty: 1 press, 2 repeat, 3 release
  bool private_marker = false;  // '<', '=', '>' or '?' in front: a report, not a key

  int64_t Get(size_t i, int64_t fallback) const {
    return i < fields.size() && fields[i] >= 0 ? fields[i] : fallback;
  }
  // The modifier bits of a parameter written as 1 + bits, without the lock keys.
  int Modifiers(size_t i) const {
    const int64_t m = Get(i, 1) - 1;
    return m < 0 ? 0 : static_cast<int>(m & (kShift | kAlt | kCtrl));
  }
};

Params ParseParams(std::string_view s) {
  Params p;
  if (!s.empty() && (s[0] == '<' || s[0] == '=' || s[0] == '>' || s[0] == '?')) {
    p.private_marker = true;
    return p;
  }
  size_t field = 0;
  size_t sub = 0;
  int64_t value = -1;  // -1: empty
  auto store = [&] {
    if (sub == 0) p.fields.push_back(value);
    if (field == 1 && sub == 1) p.event_type = value < 0 ? 1 : value;
  };
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (value < 0) value = 0;
      if (value < 100000000) value = value * 10 + (c - '0');
    } else if (c == ':') {
      store();
      ++sub, value = -1;
    } else if (c == ';') {
      store();
      ++field, sub = 0, value = -1;
    }
  }
  store();
  return p;
}

// Finds the end of a control sequence whose parameters start at in[start]. Returns the
// index of its final byte, 0 when more bytes are needed, or -(index) of the first byte
// that cannot belong to a sequence (the sequence was cut off there).
long FindFinal(std::string_view in, size_t start) {
  for (size_t i = start; i < in.size(); ++i) {
    const auto c = static_cast<uint8_t>(in[i]);
    if (c >= 0x40 && c <= 0x7E) return static_cast<long>(i);
    if (c < 0x20 || c > 0x3F || i >= kMaxSequence) return -static_cast<long>(i);
  }
  return 0;
}

template <typename From>
struct Mapping {
  From from;
  int key;
};

// Looks `from` up in a table; kNoKey when it is not there.
template <typename From, size_t N>
int Lookup(const Mapping<From> (&table)[N], From from) {
  for (const auto& m : table) {
    if (m.from == from) return m.key;
  }
  return kNoKey;
}

// Final bytes that CSI and SS3 share: cursor keys, Home, End, F1-F4 (F1 with Shift is
// handled by the caller).
constexpr Mapping<char> kCursorFinals[] = {
    {'A', kUp},  {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome},
    {'F', kEnd}, {'P', kF1},   {'Q', kF2},    {'R', kF3},   {'S', kF4},
};

// SS3 keypad keys in application mode (digits p..y are computed).
constexpr Mapping<char> kKeypadFinals[] = {
    {'k', '+'}, {'m', '-'}, {'j', '*'}, {'n', '.'}, {'o', '/'}, {'l', ','}, {'X', '='},
};

// CSI n ~ (PgUp, PgDn and F1 take their modifiers in the caller). The Linux console sends
// Shift-F1 as 25~, older keymaps as 23~ (F11 elsewhere): Shift-F1 is the key the program
// asks for, F11 it never uses.
constexpr Mapping<int> kTildeNumbers[] = {
    {1, kHome}, {7, kHome}, {2, kIns}, {3, kDel},  {4, kEnd},  {8, kEnd},      {5, kPgUp},
    {6, kPgDn}, {11, kF1},  {12, kF2}, {13, kF3},  {14, kF4},  {15, kF5},      {17, kF6},
    {18, kF7},  {19, kF8},  {20, kF9}, {21, kF10}, {24, kF12}, {23, kShiftF1}, {25, kShiftF1},
};

// Kitty's own code points for the keypad (digits 57399..57408 are computed) and for
// navigation keys on it.
constexpr Mapping<int64_t> kKittyKeypad[] = {
    {57409, '.'},   {57410, '/'},  {57411, '*'},   {57412, '-'},    {57413, '+'}, {57414, '\r'},
    {57415, '='},   {57416, ','},  {57417, kLeft}, {57418, kRight}, {57419, kUp}, {57420, kDown},
    {57423, kHome}, {57424, kEnd}, {57425, kIns},  {57426, kDel},
};

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  size_t used = 0;
  while (used < pending_.size()) {
    if (skipping_) {
      const auto c = static_cast<uint8_t>(pending_[used]);
      skipping_ = c >= 0x20 && c <= 0x3F;
      if (c >= 0x20 && c <= 0x7E) ++used;  // a final byte ends it and goes with it
      continue;
    }
    const size_t n = DecodeOne(std::string_view(pending_).substr(used));
    if (n == 0) break;
    used += n;
  }
  pending_.erase(0, used);
}

void KeyDecoder::Flush() {
  if (pending_ == "\x1b") {
    Emit(kEsc);
  } else if (pending_.size() == 2 && pending_[0] == kEscByte &&
             (pending_[1] == '[' || pending_[1] == 'O')) {
    Emit(kAltChar + pending_[1]);
  }
  pending_.clear();
  skipping_ = false;
}

int KeyDecoder::TakeKey() {
  if (keys_.empty()) return kNoKey;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

int KeyDecoder::PeekKey() const { return keys_.empty() ? kNoKey : keys_.front(); }

size_t KeyDecoder::DecodeOne(std::string_view in) {
  const auto b = static_cast<uint8_t>(in[0]);
  if (b == kEscByte) return DecodeEscape(in);
  if (b < 0x20 || b == 0x7F) {
    ControlByte(b);
    return 1;
  }
  if (b < 0x80) {
    Emit(b);
    return 1;
  }
  return DecodeUtf8(in, false);
}

size_t KeyDecoder::DecodeEscape(std::string_view in) {
  if (in.size() < 2) return 0;
  const auto b = static_cast<uint8_t>(in[1]);
  if (b == '[') return DecodeCsi(in);
  if (b == 'O') return DecodeSs3(in);
  if (b == '\t') {  // the Linux console's Shift-Tab
    Emit(kShiftTab);
    return 2;
  }
  if (b < 0x20 || b == 0x7F) {  // Esc typed before a control key: both count
    Emit(kEsc);
    return 1;
  }
  if (b < 0x80) {
    Emit(kAltChar + b);
    return 2;
  }
  const size_t n = DecodeUtf8(in.substr(1), true);
  return n == 0 ? 0 : n + 1;
}

size_t KeyDecoder::DecodeUtf8(std::string_view in, bool alt) {
  uint32_t cp = 0;
  const int n = data::DecodeUtf8(in, &cp);
  if (n == 0) return 0;
  if (n < 0) return 1;  // a stray byte: skip it
  CodePoint(cp, alt);
  return static_cast<size_t>(n);
}

size_t KeyDecoder::DecodeCsi(std::string_view in) {
  if (in.size() < 3) return 0;
  if (in[2] == '[') {  // Linux console F1-F5: ESC [ [ A .. E
    if (in.size() < 4) return 0;
    const char f = in[3];
    if (f >= 'A' && f <= 'E') {
      Emit(kF1 + (f - 'A'));
      return 4;
    }
    return static_cast<uint8_t>(f) >= 0x20 && static_cast<uint8_t>(f) < 0x7F ? 4 : 3;
  }
  const long end = FindFinal(in, 2);
  if (end == 0) return 0;
  if (end < 0) return Abandon(in, -end);
  CsiKey(in.substr(2, end - 2), in[end]);
  return static_cast<size_t>(end) + 1;
}

size_t KeyDecoder::DecodeSs3(std::string_view in) {
  if (in.size() < 3) return 0;
  const long end = FindFinal(in, 2);
  if (end == 0) return 0;
  if (end < 0) return Abandon(in, -end);
  const Params p = ParseParams(in.substr(2, end - 2));
  // Old xterms put the modifier straight after SS3 (ESC O 2 P); newer ones as 1;2.
  const int mods = p.fields.size() >= 2 ? p.Modifiers(1) : p.Modifiers(0);
  const char f = in[end];
  if (f == 'M') {
    TextKey('\r', mods);  // keypad Enter
  } else if (f >= 'p' && f <= 'y') {
    Emit('0' + (f - 'p'));  // keypad digits
  } else if (const int key = Lookup(kKeypadFinals, f); key != kNoKey) {
    Emit(key);
  } else {
    CursorKey(f, mods);
  }
  return static_cast<size_t>(end) + 1;
}

void KeyDecoder::CursorKey(char final_byte, int modifiers) {
  const int key = Lookup(kCursorFinals, final_byte);
  if (key == kF1 && (modifiers & kShift)) return Emit(kShiftF1);
  if (key != kNoKey) Emit(key);
}

size_t KeyDecoder::Abandon(std::string_view in, long at) {
  // Cut off by a byte that cannot belong to it: drop what came so far. Grown too long:
  // drop the rest of it as it comes.
  const auto c = static_cast<uint8_t>(in[at]);
  if (c >= 0x20 && c <= 0x3F) skipping_ = true;
  return static_cast<size_t>(at);
}

void KeyDecoder::CsiKey(std::string_view params, char final_byte) {
  const Params p = ParseParams(params);
  // The kitty protocol's answer to its query: CSI ? flags u.
  if (final_byte == 'u' && params.starts_with('?')) kitty_confirmed_ = true;
  if (p.private_marker || p.event_type == 3) return;  // reports, mouse, key releases
  const int mods = p.Modifiers(1);
  const auto number = static_cast<int>(p.Get(0, 0));
  switch (final_byte) {
    case 'Z':
      return Emit(kShiftTab);
    case 'R':
      // With a first parameter other than 1 this is a cursor position report.
      if (p.Get(0, 1) == 1) Emit(kF3);
      return;
    case '~':
      if (number != 27) return CsiTilde(number, mods);
      // xterm modifyOtherKeys: 27 ; modifiers ; code
      if (p.fields.size() >= 3) TextKey(static_cast<uint32_t>(p.Get(2, 0)), mods);
      return;
    // rxvt marks modifiers by the final byte.
    case '^':
      return CsiTilde(number, kCtrl);
    case '$':
      return CsiTilde(number, kShift);
    case '@':
      return CsiTilde(number, kCtrl | kShift);
    case 'u':
      return KittyKey(p.Get(0, 0), mods);
    default:
      return CursorKey(final_byte, mods);  // and nothing for focus events, unknown keys
  }
}

void KeyDecoder::CsiTilde(int number, int modifiers) {
  int key = Lookup(kTildeNumbers, number);
  if (modifiers & kCtrl) {
    if (key == kPgUp) key = kCtrlPgUp;
    if (key == kPgDn) key = kCtrlPgDn;
  }
  if (key == kF1 && (modifiers & kShift)) key = kShiftF1;
  if (key != kNoKey) Emit(key);
}

void KeyDecoder::KittyKey(int64_t code, int modifiers) {
  constexpr int64_t kKpZero = 57399;
  if (code >= kKpZero && code <= kKpZero + 9) return TextKey('0' + (code - kKpZero), modifiers);
  if (code == 57421) return CsiTilde(5, modifiers);  // keypad PgUp
  if (code == 57422) return CsiTilde(6, modifiers);  // keypad PgDn
  if (const int key = Lookup(kKittyKeypad, code); key != kNoKey) {
    return key < 256 ? TextKey(static_cast<uint32_t>(key), modifiers) : Emit(key);
  }
  // The rest of the private use area holds keys the program has no use for (modifier
  // keys themselves, media keys, F13 and up).
  if (code >= 0xE000 && code <= 0xF8FF) return;
  if (code > 0 && code <= 0x10FFFF) TextKey(static_cast<uint32_t>(code), modifiers);
}

void KeyDecoder::TextKey(uint32_t cp, int modifiers) {
  const bool ctrl = modifiers & kCtrl;
  switch (cp) {
    case 27:
      return Emit(ctrl ? kCtrlEsc : kEsc);
    case '\r':
      return Emit(ctrl ? kCtrlEnter : kEnter);
    case '\t':
      return Emit(modifiers & kShift ? kShiftTab : kTab);
    case 8:
    case 127:
      return Emit(kBackspace);
    default:
      break;
  }
  if (cp < 0x20) return ControlByte(static_cast<uint8_t>(cp));
  if (ctrl) {
    // Back to the control byte the legacy encoding would have sent (Ctrl-J, Ctrl-]).
    if ((cp >= '@' && cp <= '~') || cp == ' ') ControlByte(static_cast<uint8_t>(cp & 0x1F));
    return;
  }
  if ((modifiers & kShift) && cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
  CodePoint(cp, modifiers & kAlt);
}

void KeyDecoder::ControlByte(uint8_t b) {
  switch (b) {
    case '\r':
      return Emit(kEnter);
    case '\n':
      return Emit(kCtrlEnter);  // Ctrl-J: where Ctrl-Enter cannot arrive
    case '\t':
      return Emit(kTab);
    case 0x08:
    case 0x7F:
      return Emit(kBackspace);
    case 0x1B:
      return Emit(kEsc);
    case 0x1D:
      return Emit(kCtrlEsc);  // Ctrl-]: where Ctrl-Esc cannot arrive
    default:
      break;
  }
  if (b >= 1 && b <= 26) Emit(CtrlKey(static_cast<char>('A' + b - 1)));
}

void KeyDecoder::CodePoint(uint32_t cp, bool alt) {
  const int byte = data::UnicodeToCp437(cp);
  if (byte < 0) return Emit(kUnstorable);  // no such character in code page 437
  if (alt) return Emit(kAltChar + byte);
  if (byte < 0x20 || byte == 0x7F) {
    // A glyph of a control position (☺, ⌂) is that byte, never a control key.
    if (cp >= 0x80) Emit(kLiteral + byte);
    return;
  }
  Emit(IsCharKey(byte) ? byte : kLiteral + byte);
}

void KeyDecoder::Emit(int key) {
  if (literal_mode_ != LiteralMode::kNone) {
    const bool ctrl_v = literal_mode_ == LiteralMode::kCtrlV;
    if (ctrl_v ? IsDigitKey(key) : IsAltDigitKey(key)) {
      literal_value_ = literal_value_ * 10 + (key - (ctrl_v ? '0' : kAltChar + '0'));
      if (++literal_digits_ == 3) CommitLiteral();
      return;
    }
    CommitLiteral();  // and the key itself counts as usual
  }
  if (key == CtrlKey('V')) {
    literal_mode_ = LiteralMode::kCtrlV;
    return;
  }
  if (IsAltDigitKey(key)) {
    literal_mode_ = LiteralMode::kAlt;
    literal_digits_ = 1;
    literal_value_ = key - (kAltChar + '0');
    return;
  }
  keys_.push_back(key);
}

void KeyDecoder::CommitLiteral() {
  if (literal_digits_ > 0 && literal_value_ <= 255) keys_.push_back(kLiteral + literal_value_);
  literal_mode_ = LiteralMode::kNone;
  literal_digits_ = 0;
  literal_value_ = 0;
}

int ApplyConsoleCtrl(int key) {
  switch (key) {
    case kPgUp:
      return kCtrlPgUp;
    case kPgDn:
      return kCtrlPgDn;
    case kEnter:
      return kCtrlEnter;
    case kEsc:
      return kCtrlEsc;
    default:
      return key;
  }
}

}  // namespace ui

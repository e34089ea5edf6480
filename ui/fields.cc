/*
 * Runs the input fields of a window and moves the user between them. A caller adds fields to a
 * Fields object and calls Accept in a loop; Step passes or runs the current field, whose Run reads
 * keys and returns an Outcome saying whether it was completed, left backwards or interrupted by an
 * alert key. Step turns that into the next current field and gives the caller the number of the
 * field just handled. Typing fields edit a working text of their own and copy it to the bound Var
 * when they are stored or updated, so the two can differ during editing. Fields are numbered from
 * 1 in the order they were added.
 */
#include "ui/fields.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "data/cp437.h"

namespace ui {

namespace {

// Alert drops further keys without notice once this many are registered.
constexpr std::size_t kMaxAlerts = 16;

// An empty text counts as blank too.
bool AllBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// Step reads the kind of an outcome: complete moves on and returns to the caller, back moves to
// the field before without returning, and alert returns with the current field unchanged. backward
// makes a completed field move to the one before instead.
Outcome Complete(int key, bool backward = false) {
  return {Outcome::Kind::kComplete, key, backward};
}
Outcome Back(int key) { return {Outcome::Kind::kBack, key, true}; }
Outcome Alerted(int key) { return {Outcome::Kind::kAlert, key, false}; }

// A character that a text-typing field takes from `key`, or -1.
int TypedChar(int key, unsigned flags) {
  if (IsCharKey(key)) return key;
  // Literal keys arrive shifted up by kLiteral; taking it off gives the byte. Fields without
  // kAnyByte treat such a key as a command they do not know.
  if ((flags & kAnyByte) && IsLiteralKey(key)) return key - kLiteral;
  return -1;
}

}  // namespace

// ---- Var -------------------------------------------------------------------------

std::string_view Var::Text() const {
  return kind_ == Kind::kText ? std::string_view(text_, size_) : std::string_view();
}

void Var::SetText(std::string_view text) {
  if (kind_ != Kind::kText) return;
  // A longer text is cut to the variable's size and a shorter one is filled with blanks: "AB" in
  // four characters becomes "AB" and two blanks.
  std::size_t n = std::min(text.size(), size_);
  std::copy_n(text.data(), n, text_);
  std::fill(text_ + n, text_ + size_, ' ');
}

// Gives 0 for a text or an unbound variable, so callers test IsNumber first where the difference
// matters.
int64_t Var::Number() const {
  switch (kind_) {
    case Kind::kLong:
      return *long_;
    case Kind::kShort:
      return *short_;
    case Kind::kByte:
      return *byte_;
    default:
      return 0;
  }
}

// Refuses a value that the bound type cannot hold and leaves the variable as it was: 300 fails for
// a byte and passes for a short.
bool Var::SetNumber(int64_t value) {
  // The argument serves only to carry the type whose limits are tested; its value is not used.
  auto fits = [value](auto type_tag) {
    using T = decltype(type_tag);
    return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
  };
  switch (kind_) {
    case Kind::kLong:
      if (!fits(int32_t{})) return false;
      *long_ = static_cast<int32_t>(value);
      return true;
    case Kind::kShort:
      if (!fits(int16_t{})) return false;
      *short_ = static_cast<int16_t>(value);
      return true;
    case Kind::kByte:
      if (!fits(uint8_t{})) return false;
      *byte_ = static_cast<uint8_t>(value);
      return true;
    default:
      return false;
  }
}

void Var::Clear() {
  if (IsText()) SetText({});
  if (IsNumber()) SetNumber(0);
}

// ---- Field -----------------------------------------------------------------------

Window& Field::window() const { return owner_.window_; }
Screen& Field::screen() const { return owner_.window_.screen(); }

// Reads a key for a field and handles the help keys itself, so Run sees neither of them unless it
// was registered as an alert.
int Field::ReadKey(bool* alerted) {
  for (;;) {
    int key = screen().ReadKey();
    *alerted = owner_.IsAlerted(key);
    // Alerts are tested before help, so a window that registers F1 receives it instead of the help
    // text.
    if (*alerted) return key;
    if (key == kF1 || key == kShiftF1) {
      // A field without a help text of its own falls back on that of the window.
      screen().ShowHelp(help_.empty() ? std::string_view(window().help()) : help_);
      continue;
    }
    return key;
  }
}

namespace {

// A field that reads no key. It hands on both the key and the direction it was entered with, so
// moving backwards through it goes on backwards.
class PassField final : public Field {
 public:
  PassField(Fields& owner, int row, int col) : Field(owner, row, col) {}

 protected:
  Outcome Run(int arrival, bool backward) override { return Complete(arrival, backward); }
  // Tells Step that Run returns without reading a key, which matters for its check on endless
  // rounds.
  bool Waits() const override { return false; }
};

// Shows an optional prompt and completes on any key; Esc and Up complete it backwards.
class PauseField final : public Field {
 public:
  PauseField(Fields& owner, int row, int col, std::string prompt, Attr attr)
      : Field(owner, row, col), prompt_(std::move(prompt)), attr_(attr) {
    Display();
  }

 protected:
  Outcome Run(int, bool) override {
    bool alerted;
    int key = ReadKey(&alerted);
    if (alerted) return Alerted(key);
    return Complete(key, key == kEsc || key == kUp);
  }
  void Display() override {
    // An attribute of 0 means the window's own, here and in the other fields.
    if (!prompt_.empty()) window().Show(row_, col_, prompt_, attr_ ? attr_ : window().attr());
  }

 private:
  std::string prompt_;
  Attr attr_;
};

}  // namespace

// ---- TypingField -----------------------------------------------------------------

void TypingField::BeginEdit() {
  // Insert mode comes from the field's own flag or from the setting shared by the whole screen.
  insert_ = (flags_ & kInsertMode) || screen().insert_mode();
  // The snapshot that RestoreText goes back to when Esc is pressed.
  original_ = text_;
  pos_ = 0;
  past_end_ = false;
}

void TypingField::ToggleInsert() {
  insert_ = !insert_;
  // A field with kInsertMode changes only its own state. In the others the choice is kept on the
  // screen, so the next field starts with it.
  if (!(flags_ & kInsertMode)) screen().set_insert_mode(insert_);
}

void TypingField::RefuseUnstorable() {
  screen().Beep();
  screen().Note("THAT CHARACTER CANNOT BE STORED");
}

bool TypingField::RestoreText() {
  // False means there was nothing to undo, which the callers take as leave to go back. So the
  // first Esc undoes the typing and a second one leaves the field.
  if (text_ == original_) return false;
  text_ = original_;
  pos_ = 0;
  Draw();
  return true;
}

// ---- EntryField ------------------------------------------------------------------

EntryField::EntryField(Fields& owner, int row, int col, data::Picture picture, Var var,
                       unsigned flags, Attr attr)
    : TypingField(owner, row, col, var, flags, attr, picture.width()), picture_(picture) {
  Display();
}

// Changes the text on the screen only; the variable follows at the next store or update.
void EntryField::SetText(std::string_view text) {
  text_ = picture_.FormatText(text);
  Draw();
}

void EntryField::Draw() { window().Show(row_, col_, text_, attr_ ? attr_ : window().attr()); }

void EntryField::Display() {
  if (var_.IsNumber()) {
    text_ = picture_.Format(var_.Number());
  } else if (var_.IsText()) {
    text_ = picture_.FormatText(var_.Text());
  }
  Draw();
}

void EntryField::StoreText() {
  // A variable longer than the field keeps what lies beyond it.
  std::string_view rest = var_.Text().substr(std::min(var_.Text().size(), text_.size()));
  // A field of 10 over a variable of 30 characters replaces the first 10 and writes the other 20
  // back unchanged.
  var_.SetText(text_ + std::string(rest));
}

// Takes over what has been typed without completing the field. The required check is not made, and
// a text that does not read as a value leaves the variable alone.
void EntryField::Update() {
  if (var_.IsText()) {
    StoreText();
  } else if (var_.IsNumber() && text_ != picture_.Format(var_.Number())) {
    if (auto value = picture_.Parse(text_)) var_.SetNumber(*value);
  }
}

void EntryField::Erase() {
  var_.Clear();
  text_.assign(width(), ' ');
  Draw();
}

// Checks the text, writes it to the variable and shows it in its normal form. On false neither
// text nor variable has changed. Going back waives the required check but not the need for a
// readable value.
bool EntryField::Store(bool going_back) {
  if (picture_.IsText() || var_.IsText()) {
    std::string text = text_;
    // Drops the leading blanks; a text of nothing but blanks becomes empty.
    if (flags_ & kLeftJustified) {
      std::size_t first = text.find_first_not_of(' ');
      text = first == std::string::npos ? std::string() : text.substr(first);
    }
    text = picture_.FormatText(text);
    if (!going_back && (flags_ & kRequired) && AllBlank(text)) return false;
    text_ = text;
    StoreText();
    Draw();
    return true;
  }
  // An untouched text keeps the value it shows: a short date's two-digit year, say,
  // would not read back as the same day.
  std::optional<int64_t> value;
  if (var_.IsNumber() && text_ == picture_.Format(var_.Number())) {
    value = var_.Number();
  } else {
    value = picture_.Parse(text_);
  }
  if (!value) return false;
  // For numbers, dates and times, 0 counts as not filled in.
  if (!going_back && (flags_ & kRequired) && *value == 0) return false;
  // Without a variable the value is only checked and shown. With one, a value too large for its
  // type fails here, as 40000 does for a short.
  if (!var_.IsNone() && !var_.SetNumber(*value)) return false;
  text_ = picture_.Format(*value);
  Draw();
  return true;
}

bool EntryField::IsPlainNumber() const {
  return !picture_.IsText() && !picture_.IsDate() && !picture_.IsTime();
}

// Tells whether a character can occur in this kind of field at all; whether the text as a whole
// makes a value is left to Store.
bool EntryField::Holds(uint8_t ch) const {
  using Kind = data::Picture::Kind;
  if (picture_.IsText()) return true;
  if (ch == ' ' || (ch >= '0' && ch <= '9')) return true;
  // A minus is taken only if the variable can hold a negative number, or if there is no variable
  // to limit it.
  const bool sign = ch == '-' && (var_.IsNone() || var_.IsSigned());
  switch (picture_.kind()) {
    case Kind::kShortDate:
    case Kind::kLongDate:
      return ch == '/';
    case Kind::kTime:
      return ch == ':';
    case Kind::kNumber:
      return sign;
    case Kind::kSeparated:
      return ch == ',';
    case Kind::kSignedSeparated:
      return ch == ',' || sign;
    default:
      return false;
  }
}

// Types one character or leaves the field exactly as it was, with a beep.
bool EntryField::Type(uint8_t ch) {
  if (flags_ & kUpperCase) ch = data::Cp437Upper(ch);
  const std::string before = text_;
  const int pos_before = pos_;
  // TypeInto has already changed the text when the time is tested, so a refusal has to put back
  // both text and position. Times are tested at every character, other kinds at completion.
  if (!TypeInto(ch) || (picture_.IsTime() && !TimeCanRead(text_))) {
    text_ = before;
    pos_ = pos_before;
    screen().Beep();
    return false;
  }
  return true;
}

// Puts the character into the text and moves the position, which may end up equal to the width;
// OnKey deals with that. False means there was no room.
bool EntryField::TypeInto(uint8_t ch) {
  // A full number still has room in its leading blanks: typed among or after them, the
  // character joins the digits and the number moves left into one of them.
  if (insert_ && IsPlainNumber() && text_.back() != ' ' && text_.front() == ' ') {
    // With 9 typed before the 1 in "  123", the position is 2. One leading blank goes and the 9
    // lands just before the position, giving " 9123". The position stays at 2, now on the 1 again,
    // so further digits follow the 9.
    pos_ = past_end_ ? width() : std::max(pos_, static_cast<int>(text_.find_first_not_of(' ')));
    text_.erase(0, 1);
    text_.insert(text_.begin() + (pos_ - 1), static_cast<char>(ch));
    return true;
  }
  // Past the end of a full field nothing more goes in: typed over the last character,
  // it would take that one away without a word.
  if (past_end_) return false;
  // Insert mode types over the last position, so that a full field, a one-letter one
  // say, can still be typed over there.
  if (insert_ && pos_ < width() - 1) {
    // Inserting pushes the text to the right, so it needs a blank at the end; otherwise the last
    // character would be lost.
    if (text_.back() != ' ') return false;
    text_.pop_back();
    text_.insert(text_.begin() + pos_, static_cast<char>(ch));
  } else {
    text_[pos_] = static_cast<char>(ch);
  }
  ++pos_;
  return true;
}

bool EntryField::TimeCanRead(const std::string& text) const {
  return picture_.Parse(text).has_value();
}

// Lets Step pass over the field without running it. On false, for instance when a required field
// is empty, Step runs the field so that the user can fill it in.
bool EntryField::Pass() {
  // A window opened on this field's completion (a pick list) is placed next to it.
  window().MarkArea(row_, col_, width());
  return Store(false);
}

// A text that cannot be stored beeps and keeps the user in the field.
std::optional<Outcome> EntryField::TryComplete(int key) {
  if (Store(false)) return Complete(key);
  screen().Beep();
  return std::nullopt;
}

// Handles one key. An empty result keeps the field running; an outcome ends Run.
std::optional<Outcome> EntryField::OnKey(int key) {
  const int w = width();
  // Refused at once: such a character would only keep the field from completing.
  if (key == kUnstorable) {
    RefuseUnstorable();
    return std::nullopt;
  }
  const int ch = TypedChar(key, flags_);
  // This comes before fresh_ is touched, so a character the field cannot hold does not start the
  // editing.
  if (ch >= 0 && !Holds(static_cast<uint8_t>(ch))) {
    screen().Beep();
    return std::nullopt;
  }
  // Any command key other than Ins frees the position after the last character, even one that does
  // not move the cursor.
  if (ch < 0 && key != kIns) past_end_ = false;
  // Until the text is typed into or the cursor moved, a number, date or time is typed
  // afresh rather than edited into its old text.
  const bool was_fresh = fresh_;
  if (key != kEnter && key != kTab && key != kDown && key != kIns) fresh_ = false;

  if (ch >= 0) {
    const std::string shown = text_;
    // The first character typed into "  123" replaces the whole number instead of being added to
    // it. Text fields keep their old text.
    if (was_fresh && !picture_.IsText()) {
      text_.assign(w, ' ');
      pos_ = 0;
      past_end_ = false;
    }
    if (!Type(static_cast<uint8_t>(ch))) {
      // Refused on entry: the field is as it was, still to be typed afresh.
      if (was_fresh) {
        // Type only goes back to the blanked text, so the value shown before has to be put back
        // here.
        text_ = shown;
        fresh_ = true;
      }
      Draw();
      return std::nullopt;
    }
    Draw();
    if (pos_ < w) return std::nullopt;
    if (flags_ & kAutoSkip) {
      // If the value is refused, the code goes on below and the cursor waits at the end for a
      // correction.
      if (auto out = TryComplete(key)) return out;
    }
    // The cursor stays on the last character while past_end_ records that the position behind it
    // is meant. The next character then does not overwrite the last one.
    pos_ = w - 1;
    past_end_ = true;
    return std::nullopt;
  }
  switch (key) {
    case kLeft:
      pos_ = std::max(pos_ - 1, 0);
      break;
    case kRight:
      if (pos_ == w - 1 && (flags_ & kAutoSkip)) return TryComplete(key);
      pos_ = std::min(pos_ + 1, w - 1);
      break;
    case kHome:
      pos_ = 0;
      break;
    case kEnd: {
      std::size_t last = text_.find_last_not_of(' ');
      // Just behind the last character, or on the last position if the field is full; a blank
      // field gives the start.
      pos_ = last == std::string::npos ? 0 : std::min(static_cast<int>(last) + 1, w - 1);
      break;
    }
    case kBackspace:
      if (pos_ == 0) break;
      --pos_;
      [[fallthrough]];
    case kDel:
      // The text keeps its full width: what follows moves left and a blank fills the end.
      // Backspace arrives here after stepping back by one.
      text_.erase(pos_, 1);
      text_.push_back(' ');
      Draw();
      break;
    case kIns:
      ToggleInsert();
      break;
    case CtrlKey('U'):
      // From the start of the field, clearing to the end as Ctrl-K does clears all of it.
      pos_ = 0;
      // A date or time keeps its separators: it shows empty, to be typed afresh.
      if (picture_.IsDate() || picture_.IsTime()) {
        text_ = picture_.Format(0);
        fresh_ = true;
        Draw();
        break;
      }
      [[fallthrough]];
    case CtrlKey('K'):
      std::fill(text_.begin() + pos_, text_.end(), ' ');
      Draw();
      break;
    case kEnter:
    case kTab:
    case kDown:
      return TryComplete(key);
    case kUp:
    case kShiftTab:
      // Going back keeps what was typed when it is a value; checks wait for completion.
      Store(true);
      // Goes back even if the store was refused; the variable then still has its old value.
      return Back(key);
    case kEsc:
      if (!RestoreText()) return Back(key);
      // The old value is back, so the next character typed starts a number, date or time over.
      fresh_ = true;
      break;
    default:
      screen().Beep();
      break;
  }
  return std::nullopt;
}

// Edits until a key gives an outcome, then puts the cursor back as it was found.
Outcome EntryField::Run(int, bool) {
  BeginEdit();
  fresh_ = true;
  window().MarkArea(row_, col_, width());
  const Cursor saved_cursor = screen().cursor();
  for (;;) {
    window().ShowCursor(row_, col_ + std::min(pos_, width() - 1));
    bool alerted;
    const int key = ReadKey(&alerted);
    // An alert key leaves without storing. The typed text stays in the field, and the caller can
    // call Update to take it into the variable.
    std::optional<Outcome> out = alerted ? Alerted(key) : OnKey(key);
    if (out) {
      screen().set_cursor(saved_cursor);
      return *out;
    }
  }
}

// ---- MenuField -------------------------------------------------------------------

MenuField::MenuField(Fields& owner, std::vector<MenuItem> items, data::Str<32>& chosen, Attr normal,
                     Attr highlight)
    : Field(owner, items.empty() ? 1 : items[0].row, items.empty() ? 1 : items[0].col),
      items_(std::move(items)),
      chosen_(chosen),
      normal_(normal),
      highlight_attr_(highlight) {
  Display();
}

// Puts the highlight on the item chosen last time. Both sides are compared as Str<32>, the form in
// which the choice is kept; without a match the first item is highlighted.
void MenuField::HighlightRemembered() {
  highlight_ = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (data::Str<32>(items_[i].text) == chosen_) {
      highlight_ = static_cast<int>(i);
      return;
    }
  }
}

void MenuField::Display() {
  HighlightRemembered();
  Draw();
}

void MenuField::Draw() {
  const Attr normal = normal_ ? normal_ : window().attr();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const MenuItem& it = items_[i];
    window().Show(it.row, it.col, it.text,
                  static_cast<int>(i) == highlight_ ? highlight_attr_ : normal);
  }
  if (!items_.empty()) {
    const MenuItem& it = items_[highlight_];
    window().MarkArea(it.row, it.col, static_cast<int>(it.text.size()));
  }
}

// Records the choice twice: as a number from 1 for the caller and as text in chosen_, from which
// the highlight is found again next time.
void MenuField::Take() {
  item_ = highlight_ + 1;
  chosen_ = items_[highlight_].text;
}

bool MenuField::Pass() {
  if (items_.empty()) return true;
  Take();
  return true;
}

// Finds the nearest item in the direction of an arrow key, or -1. The distance in rows counts
// first and the one in columns second: going right from row 5, an item 30 columns away in the same
// row beats one 10 columns away in row 6.
int MenuField::Neighbour(int key) const {
  const MenuItem& cur = items_[highlight_];
  const int cur_end = cur.col + static_cast<int>(cur.text.size()) - 1;
  int best = -1, best_far = 0, best_near = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (static_cast<int>(i) == highlight_) continue;
    const MenuItem& it = items_[i];
    const int end = it.col + static_cast<int>(it.text.size()) - 1;
    const int row_gap = std::abs(it.row - cur.row), col_gap = std::abs(it.col - cur.col);
    int far, near;  // compared in this order
    switch (key) {
      case kUp:
        if (it.row >= cur.row) continue;
        far = row_gap, near = col_gap;
        break;
      case kDown:
        if (it.row <= cur.row) continue;
        far = row_gap, near = col_gap;
        break;
      case kLeft:  // beside it: wholly left of the highlighted text
        // Items that overlap the highlighted text in their columns do not count as beside it, even
        // in another row.
        if (end >= cur.col) continue;
        far = row_gap, near = col_gap;
        break;
      case kRight:
        if (it.col <= cur_end) continue;
        far = row_gap, near = col_gap;
        break;
      default:
        return -1;
    }
    // Strictly nearer is required, so of two equally near items the one earlier in the list wins.
    if (best < 0 || far < best_far || (far == best_far && near < best_near)) {
      best = static_cast<int>(i), best_far = far, best_near = near;
    }
  }
  return best;
}

// Searches from the item after the highlight and wraps round, so repeating a letter goes through
// all items that start with it. With four items and the highlight on index 2, the order is 3, 0,
// 1, 2; a sole match finds itself.
int MenuField::NextByLetter(uint8_t ch) const {
  const uint8_t wanted = data::Cp437Upper(ch);
  const int n = static_cast<int>(items_.size());
  for (int step = 1; step <= n; ++step) {
    const int i = (highlight_ + step) % n;
    const std::string& text = items_[i].text;
    std::size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos &&
        data::Cp437Upper(static_cast<uint8_t>(text[first])) == wanted) {
      return i;
    }
  }
  return -1;
}

Outcome MenuField::Run(int, bool) {
  // Stays 0 unless an item is taken, so leaving by Esc or an alert key reads as no choice.
  item_ = 0;
  if (items_.empty()) return Back(kEsc);
  HighlightRemembered();
  Draw();
  for (;;) {
    bool alerted;
    const int key = ReadKey(&alerted);
    if (alerted) return Alerted(key);
    int to = -1;
    switch (key) {
      case kEnter:
        Take();
        return Complete(key);
      case kEsc:
        return Back(key);
      case kUp:
        to = Neighbour(key);
        // With nothing above, Up leaves the menu backwards and takes no item.
        if (to < 0) return Back(key);
        break;
      case kDown:
        to = Neighbour(key);
        if (to < 0) {
          // With nothing below, Down acts like Enter and takes the highlighted item.
          Take();
          return Complete(key);
        }
        break;
      case kLeft:
      case kRight:
        to = Neighbour(key);
        if (to < 0) continue;
        break;
      case kHome:
        to = 0;
        break;
      case kEnd:
        to = static_cast<int>(items_.size()) - 1;
        break;
      default:
        if (IsCharKey(key)) to = NextByLetter(static_cast<uint8_t>(key));
        if (to < 0) {
          screen().Beep();
          continue;
        }
        break;
    }
    highlight_ = to;
    Draw();
  }
}

// ---- TextBoxField ----------------------------------------------------------------

TextBoxField::TextBoxField(Fields& owner, int row, int col, int lines, int width, Var var,
                           unsigned flags, Attr attr)
    : TypingField(owner, row, col, var, flags, attr, static_cast<std::size_t>(lines * width)),
      lines_(lines),
      width_(width) {
  Display();
}

// The text is one string without line breaks; line l starts at l * width_.
void TextBoxField::Draw() {
  for (int l = 0; l < lines_; ++l) {
    window().Show(row_ + l, col_, std::string_view(text_).substr(l * width_, width_),
                  attr_ ? attr_ : window().attr());
  }
}

void TextBoxField::Display() {
  std::string_view v = var_.Text();
  // Sized to the whole box first, so a short variable leaves blanks and a long one is cut at the
  // end of the box.
  text_.assign(lines_ * width_, ' ');
  std::copy_n(v.data(), std::min(v.size(), text_.size()), text_.begin());
  Draw();
}

void TextBoxField::Update() { var_.SetText(text_); }

void TextBoxField::Erase() {
  var_.Clear();
  text_.assign(lines_ * width_, ' ');
  Draw();
}

bool TextBoxField::Pass() {
  Update();
  return true;
}

// The column after the last character of a line: 0 for a blank line and width_ for a full one,
// which callers cap to stay inside the box.
int TextBoxField::LineEnd(int line) const {
  std::string_view l = std::string_view(text_).substr(line * width_, width_);
  std::size_t last = l.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : static_cast<int>(last) + 1;
}

void TextBoxField::Type(uint8_t ch) {
  if (flags_ & kUpperCase) ch = data::Cp437Upper(ch);
  // The box's very last position has been typed: nothing more goes in.
  if (past_end_) {
    screen().Beep();
    return;
  }
  if (insert_ && pos_ < width_ - 1) {
    // Inserting works within one line. If its last column is taken, the character is refused
    // rather than pushed onto the next line.
    if (At(line_, width_ - 1) != ' ') {
      screen().Beep();
      return;
    }
    for (int c = width_ - 1; c > pos_; --c) At(line_, c) = At(line_, c - 1);
  }
  At(line_, pos_) = static_cast<char>(ch);
  // After the last column typing goes on at the start of the next line. Words are not wrapped.
  if (pos_ < width_ - 1) {
    ++pos_;
  } else if (line_ < lines_ - 1) {
    ++line_;
    pos_ = 0;
  } else {
    past_end_ = true;
  }
}

void TextBoxField::DeleteAt(int col) {
  // Closes the gap within this line alone; the lines below do not move up.
  for (int c = col; c < width_ - 1; ++c) At(line_, c) = At(line_, c + 1);
  At(line_, width_ - 1) = ' ';
  Draw();
}

std::optional<Outcome> TextBoxField::OnKey(int key) {
  if (key == kUnstorable) {
    RefuseUnstorable();
    return std::nullopt;
  }
  if (int ch = TypedChar(key, flags_); ch >= 0) {
    Type(static_cast<uint8_t>(ch));
    Draw();
    return std::nullopt;
  }
  if (key != kIns) past_end_ = false;
  const bool last_line = line_ == lines_ - 1;
  switch (key) {
    case kLeft:
      if (pos_ > 0) {
        --pos_;
      } else if (line_ > 0) {
        // Left from the first column goes to the last column of the line above, whether or not
        // there is text.
        --line_;
        pos_ = width_ - 1;
      }
      break;
    case kRight:
      if (pos_ < width_ - 1) {
        ++pos_;
      } else if (!last_line) {
        ++line_;
        pos_ = 0;
      }
      break;
    case kUp:
      // On the first line Up leaves the box backwards; on the last line Down and Enter complete
      // it. In both cases Leave stores the text first.
      if (line_ == 0) return Leave(Back(key));
      --line_;
      break;
    case kDown:
      if (last_line) return Leave(Complete(key));
      ++line_;
      break;
    case kEnter:
      if (last_line) return Leave(Complete(key));
      ++line_;
      pos_ = 0;
      break;
    case kHome:
      pos_ = 0;
      break;
    case kEnd:
      pos_ = std::min(LineEnd(line_), width_ - 1);
      break;
    case kBackspace:
      if (pos_ > 0) {
        DeleteAt(--pos_);
      } else if (line_ > 0) {
        // At the start of a line Backspace deletes nothing and does not join lines; it moves to
        // the end of the line above.
        --line_;
        pos_ = std::min(LineEnd(line_), width_ - 1);
      }
      break;
    case kDel:
      DeleteAt(pos_);
      break;
    case kTab:
      return Leave(Complete(key));
    case kShiftTab:
      return Leave(Back(key));
    case kIns:
      ToggleInsert();
      break;
    case kEsc:
      // Going back here needs no store, because the text is the one editing started with.
      if (!RestoreText()) return Back(key);
      line_ = 0;
      break;
    default:
      screen().Beep();
      break;
  }
  return std::nullopt;
}

// Stores on the way out. Unlike an entry field, the box accepts any text and so cannot refuse to
// be left.
Outcome TextBoxField::Leave(Outcome outcome) {
  Update();
  return outcome;
}

Outcome TextBoxField::Run(int, bool) {
  BeginEdit();
  line_ = 0;
  const Cursor saved_cursor = screen().cursor();
  for (;;) {
    // Repeated in every round because the marked area follows the line being edited.
    window().MarkArea(row_ + line_, col_, width_);
    window().ShowCursor(row_ + line_, col_ + pos_);
    bool alerted;
    const int key = ReadKey(&alerted);
    std::optional<Outcome> out = alerted ? Alerted(key) : OnKey(key);
    if (out) {
      screen().set_cursor(saved_cursor);
      return *out;
    }
  }
}

// ---- ListField -------------------------------------------------------------------

ListField::ListField(Fields& owner, int row, int col, int lines, int width, Attr normal, Attr bar)
    : Field(owner, row, col), lines_(lines), width_(width), normal_(normal), bar_attr_(bar) {}

void ListField::set_bar_row(int row) { bar_ = std::clamp(row, 1, std::max(lines_, 1)); }

// Emptiness is judged by what the window shows, not by any data, so the caller has to draw the
// rows before the list runs.
bool ListField::LineEmpty(int line) const {
  return AllBlank(window().Text(row_ + line - 1, col_, width_));
}

int ListField::FirstFilled() const { return FilledBelow(0); }

int ListField::LastFilled() const { return FilledAbove(lines_ + 1); }

// The nearest line with text below the given one, or 0. Starting from 0 it finds the first filled
// line.
int ListField::FilledBelow(int line) const {
  for (int l = line + 1; l <= lines_; ++l) {
    if (!LineEmpty(l)) return l;
  }
  return 0;
}

int ListField::FilledAbove(int line) const {
  for (int l = line - 1; l >= 1; --l) {
    if (!LineEmpty(l)) return l;
  }
  return 0;
}

void ListField::PaintBar() {
  for (int l = 1; l <= lines_; ++l) {
    // line_attr_ is optional and lets the owner colour lines one by one; the bar takes precedence
    // over it.
    const Attr off_bar = line_attr_ ? line_attr_(l) : normal_;
    window().Paint(row_ + l - 1, col_, width_, l == bar_ ? bar_attr_ : off_bar);
  }
  window().MarkArea(row_ + bar_ - 1, col_, width_);
}

bool ListField::Pass() {
  // Moves the bar off an empty line if there is a filled one to go to.
  if (LineEmpty(bar_) && FirstFilled() != 0) bar_ = FirstFilled();
  PaintBar();
  return true;
}

Outcome ListField::Run(int arrival, bool) {
  if (LineEmpty(bar_)) {
    const int first = FirstFilled();
    // With no rows to choose from, the list shows no bar and completes at once with the key it was
    // entered by.
    if (first == 0) {
      for (int l = 1; l <= lines_; ++l) window().Paint(row_ + l - 1, col_, width_, normal_);
      return Complete(arrival);
    }
    bar_ = first;
  }
  for (;;) {
    PaintBar();
    bool alerted;
    const int key = ReadKey(&alerted);
    if (alerted) return Alerted(key);
    switch (key) {
      case kUp:
      case kShiftTab:
      case kLeft: {
        const int above = FilledAbove(bar_);
        if (above != 0) {
          bar_ = above;
        } else {
          // At the top Up completes the field, so the caller gets the key and can act on it, while
          // Shift-Tab and Left go back to the field before.
          return key == kUp ? Complete(key) : Back(key);
        }
        break;
      }
      case kDown:
      case kTab:
      case kRight: {
        const int below = FilledBelow(bar_);
        if (below != 0) {
          bar_ = below;
        } else {
          // The bar goes to the last line even if that is blank. If it is still empty at the next
          // Run, the bar returns to the first filled line.
          bar_ = lines_;
          PaintBar();
          return Complete(key);
        }
        break;
      }
      case kHome:
        bar_ = FirstFilled();
        break;
      case kEnd:
        bar_ = LastFilled();
        break;
      case kEsc:
        return Back(key);
      case kEnter:
      case kBackspace:
      case kPgUp:
      case kPgDn:
      case kIns:
      case kDel:
      case kCtrlPgUp:
      case kCtrlPgDn:
        return Complete(key);
      default:
        // Printable characters are passed to the caller, which decides what they mean for the
        // list.
        if (key >= 32 && key <= 255) return Complete(key);
        if (std::find(also_completing_.begin(), also_completing_.end(), key) !=
            also_completing_.end()) {
          return Complete(key);
        }
        screen().Beep();
        break;
    }
  }
}

// ---- Fields ----------------------------------------------------------------------

Fields::Fields(Window& window) : window_(window) {}
Fields::~Fields() = default;

template <typename T, typename... Args>
T& Fields::Add(Args&&... args) {
  // Constructing comes before the field is in the list, so its number is set afterwards. The list
  // then owns the field, and the reference returned lasts as long as this object.
  T* field = new T(*this, std::forward<Args>(args)...);
  fields_.emplace_back(field);
  field->number_ = count();
  return *field;
}

Field& Fields::PassThrough(int row, int col) { return Add<PassField>(row, col); }

Field& Fields::Pause(int row, int col, std::string_view prompt, Attr attr) {
  return Add<PauseField>(row, col, std::string(prompt), attr);
}

EntryField& Fields::Entry(int row, int col, data::Picture picture, Var var, unsigned flags,
                          Attr attr) {
  return Add<EntryField>(row, col, picture, var, flags, attr);
}

MenuField& Fields::Menu(std::vector<MenuItem> items, data::Str<32>& chosen, Attr normal,
                        Attr highlight) {
  return Add<MenuField>(std::move(items), chosen, normal, highlight);
}

TextBoxField& Fields::TextBox(int row, int col, int lines, int width, Var var, unsigned flags,
                              Attr attr) {
  return Add<TextBoxField>(row, col, lines, width, var, flags, attr);
}

ListField& Fields::List(int row, int col, int lines, int width, Attr normal, Attr bar) {
  return Add<ListField>(row, col, lines, width, normal, bar);
}

void Fields::Alert(int key) {
  // A key already registered is not added again and takes up no room.
  if (alerts_.size() < kMaxAlerts && !IsAlerted(key)) alerts_.push_back(key);
}

bool Fields::IsAlerted(int key) const {
  return std::find(alerts_.begin(), alerts_.end(), key) != alerts_.end();
}

// Chooses the field for the next Accept and ends any automatic passing. A number out of range goes
// to the nearest field.
void Fields::Select(int n) {
  current_ = std::clamp(n, 1, std::max(count(), 1));
  arrive_backward_ = false;
  auto_pass_ = false;
}

// Handles fields until there is something for the caller, then returns that field's number, or 0
// if there are no fields. It also counts the returns in a row that read no key, which Step uses to
// stop endless rounds.
int Fields::Accept() {
  if (fields_.empty()) return field_ = 0;
  Screen& screen = window_.screen();
  // Keys may have been read elsewhere since the last call, in another window for example. That
  // breaks the series, so the count starts over.
  if (screen.keys_read() != keys_seen_) idle_returns_ = 0;
  const int n = Step();
  if (screen.keys_read() == keys_seen_) {
    ++idle_returns_;
  } else {
    idle_returns_ = 0;
    keys_seen_ = screen.keys_read();
  }
  return n;
}

int Fields::Step() {
  for (;;) {
    const int n = std::clamp(current_, 1, count());
    current_ = n;
    Field& f = *fields_[n - 1];
    Outcome out;
    // In automatic passing each field is completed without keys as long as its Pass succeeds. The
    // first to fail ends the passing and is run normally.
    if (auto_pass_ && f.Pass()) {
      out = Complete(0);
    } else {
      auto_pass_ = false;
      // A whole window passed over more than twice with no key: the caller is going
      // round without end. This field waits for a key before it passes.
      if (idle_returns_ > 2 * count() + 4 && !f.Waits()) {
        bool alerted;
        // With 5 fields this starts after more than 14 returns without a key. The key read here
        // then decides the direction in which the field is passed.
        const int key = f.ReadKey(&alerted);
        if (alerted) {
          out = Alerted(key);
        } else {
          out = f.Run(key, key == kEsc || key == kUp || key == kShiftTab);
        }
      } else {
        out = f.Run(keycode_, arrive_backward_);
      }
    }
    // Kept as the arrival key of the next field, so fields that pass at once hand it along.
    keycode_ = out.key;
    if (out.kind == Outcome::Kind::kBack && n > 1) {
      // Going back is settled inside this loop, so the caller does not hear of the field that was
      // left.
      current_ = n - 1;
      arrive_backward_ = true;
      continue;
    }
    field_ = n;
    if (out.kind == Outcome::Kind::kBack) {
      // Nothing lies before the first field: the cursor stays on it.
      arrive_backward_ = false;
    } else if (out.kind == Outcome::Kind::kComplete) {
      if (out.backward && n > 1) {
        current_ = n - 1;
        arrive_backward_ = true;
      } else if (out.backward) {
        // Completed backwards out of the first field: the next accept starts there,
        // going forwards; left backwards, a field that passes at once would pass back
        // again at every accept and never read a key.
        arrive_backward_ = false;
      } else {
        // The last field remains current after it completes; a caller that wants to start over
        // uses Select.
        current_ = std::min(n + 1, count());
        arrive_backward_ = false;
      }
      // Automatic passing ends with the last field, or it would complete that field again at each
      // Accept.
      if (n == count()) auto_pass_ = false;
    }
    return n;
  }
}

void Fields::Display() {
  for (auto& f : fields_) f->Display();
}
void Fields::Display(int n) {
  // A number out of range does nothing, as in Update and Erase below.
  if (n >= 1 && n <= count()) fields_[n - 1]->Display();
}
void Fields::Update() {
  for (auto& f : fields_) f->Update();
}
void Fields::Update(int n) {
  if (n >= 1 && n <= count()) fields_[n - 1]->Update();
}
void Fields::Erase() {
  for (auto& f : fields_) f->Erase();
}
void Fields::Erase(int n) {
  if (n >= 1 && n <= count()) fields_[n - 1]->Erase();
}

// Shows a single menu and returns the chosen item counted from 1, or 0 if it was left by Esc or by
// one of the alert keys.
int ChooseFromMenu(Window& window, std::vector<MenuItem> items, data::Str<32>& chosen, Attr normal,
                   Attr highlight, const std::vector<int>& alerts) {
  Fields fields(window);
  MenuField& menu = fields.Menu(std::move(items), chosen, normal, highlight);
  for (int key : alerts) fields.Alert(key);
  // One call is enough: the menu is the only field, so going back from it has nowhere to go and
  // returns here as well.
  fields.Accept();
  return menu.item();
}

}  // namespace ui

#pragma once
// The fields of a window and accept, the loop that edits them.
//
// A screen declares its fields in order (they are numbered from 1 in that order), then
// runs accept repeatedly: each call edits from the selected field until a field
// completes or an alerted key is pressed, and tells which field and which key:
//
//   ui::Fields f(win);
//   f.PassThrough();                                                   // 1
//   f.Entry(5, 20, data::Picture::Number(3), PRI.PRT_NUM, ui::kRequired | ui::kInsertMode);
//   f.Entry(6, 20, data::Picture::Text(20), PRI.PRT_DESCR, ui::kRequired | ui::kUpperCase);
//   for (;;) {
//     f.ClearAlerts();
//     f.Alert(ui::kCtrlEsc);
//     f.Accept();
//     if (f.keycode() == ui::kCtrlEsc) return;
//     ...act on f.field()...
//   }
//
// Moving: a field that completes moves the cursor on to the next field (or back to the
// previous one when it completed backwards), so the next accept starts there unless
// Select() says otherwise. Esc (and Up in most fields) moves back a field without
// completing the one left. A pass-through field completes at once with the key that
// brought the cursor to it (0 after the window opens), so Esc and Up reach the fields
// behind it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/fixed_string.h"
#include "data/format.h"
#include "ui/screen.h"

namespace ui {

// The variable a field shows and edits: a field of a record buffer or of the procedure.
// Text is fixed-width (data::Str<N>); numbers are the record types LONG, SHORT, BYTE.
class Var {
 public:
  Var() = default;  // no variable
  // Implicit, so that a field declaration names the variable itself (PRI.PRT_NUM).
  template <std::size_t N>
  Var(data::Str<N>& text) : kind_(Kind::kText), text_(text.c.data()), size_(N) {}
  Var(int32_t& v) : kind_(Kind::kLong), long_(&v) {}
  Var(int16_t& v) : kind_(Kind::kShort), short_(&v) {}
  Var(uint8_t& v) : kind_(Kind::kByte), byte_(&v) {}

  bool IsNone() const { return kind_ == Kind::kNone; }
  bool IsText() const { return kind_ == Kind::kText; }
  bool IsNumber() const { return !IsNone() && !IsText(); }
  // A number variable that can hold a value below 0 (LONG, SHORT).
  bool IsSigned() const { return kind_ == Kind::kLong || kind_ == Kind::kShort; }

  // Text variables: the stored characters (size() of them). Empty for others.
  std::string_view Text() const;
  std::size_t size() const { return size_; }
  // Stores `text`, cut or blank-padded to the variable's size. No effect on numbers.
  void SetText(std::string_view text);
  // Number variables: the value; 0 for text.
  int64_t Number() const;
  // Stores `value` when the variable's type can hold it; false (nothing stored) when
  // it cannot or the variable is not a number.
  bool SetNumber(int64_t value);
  // Blanks or zeroes the variable.
  void Clear();

 private:
  enum class Kind { kNone, kText, kLong, kShort, kByte };
  Kind kind_ = Kind::kNone;
  char* text_ = nullptr;
  std::size_t size_ = 0;
  int32_t* long_ = nullptr;
  int16_t* short_ = nullptr;
  uint8_t* byte_ = nullptr;
};

// Entry attributes, or-ed together.
enum EntryFlags : unsigned {
  kRequired = 1u << 0,       // a number may not be 0, a text not blank
  kUpperCase = 1u << 1,      // typed letters become capitals
  kLeftJustified = 1u << 2,  // leading blanks are removed when the field completes
  kInsertMode = 1u << 3,     // starts in insert mode rather than the current typing mode
  kAutoSkip = 1u << 4,       // completes by itself when the cursor moves past its last position
  kAnyByte = 1u << 5,        // takes any character code, given as a kLiteral key (keys.h)
  // Num Lock on while in the field: a terminal has no Num Lock to switch, so this only
  // lets a declaration say what it would want; it changes nothing.
  kNumLock = 1u << 6,
};

class Fields;

// How a field's editing ended.
struct Outcome {
  enum class Kind {
    kComplete,  // the field completed; accept returns
    kBack,      // the cursor left backwards without completing; accept goes on
    kAlert,     // an alerted key; accept returns, nothing typed is stored
  };
  Kind kind = Kind::kComplete;
  int key = 0;
  bool backward = false;  // kComplete: the cursor moves to the previous field next
};

// One field of a window. Row and column are window coordinates.
class Field {
 public:
  virtual ~Field() = default;
  int number() const { return number_; }
  int row() const { return row_; }
  int col() const { return col_; }
  // The help topic shown on F1 in this field; empty = the window's topic.
  const std::string& help() const { return help_; }
  Field& Help(std::string topic) {
    help_ = std::move(topic);
    return *this;
  }

 protected:
  friend class Fields;
  Field(Fields& owner, int row, int col) : owner_(owner), row_(row), col_(col) {}
  // Edits interactively until the field completes, leaves or meets an alerted key.
  // `arrival` is the key that brought the cursor here, `backward` the way it came.
  virtual Outcome Run(int arrival, bool backward) = 0;
  // One step of the automatic pass: completes as if Enter were pressed (true), or
  // refuses (false: the pass stops here and the field waits for keys).
  virtual bool Pass() { return true; }
  // False when Run would complete at once without reading a key (a pass-through field,
  // an empty list or menu).
  virtual bool Waits() const { return true; }
  virtual void Display() {}  // variable onto the screen
  virtual void Update() {}   // screen into the variable
  virtual void Erase() {}    // blank both

  // Shared by the field kinds.
  Window& window() const;
  Screen& screen() const;
  // Waits for a key, showing help on F1 / Shift-F1 (unless alerted). Sets *alerted
  // when the key is one of the alerted keys.
  int ReadKey(bool* alerted);

  Fields& owner_;
  int number_ = 0;
  int row_;
  int col_;
  std::string help_;
};

// What the two typing kinds (entry, text box) share: a text edited in place over one
// variable, typed in insert or overwrite mode, that Esc puts back as it was on entry.
class TypingField : public Field {
 protected:
  TypingField(Fields& owner, int row, int col, Var var, unsigned flags, Attr attr, std::size_t size)
      : Field(owner, row, col), var_(var), flags_(flags), attr_(attr), text_(size, ' ') {}
  virtual void Draw() = 0;
  // On entry: the typing mode (the field's own, else the screen's) and the text to put
  // back; the cursor at the start.
  void BeginEdit();
  // Ins: toggles the typing mode, for every field unless this one has its own.
  void ToggleInsert();
  // Esc: puts back a changed text and redraws it, the cursor at the start (true); false
  // when nothing was changed, and the field should go back.
  bool RestoreText();
  // A character the code page cannot hold: beeps and says so on the status line.
  void RefuseUnstorable();

  Var var_;
  unsigned flags_;
  Attr attr_;
  std::string text_;
  // While editing:
  std::string original_;  // the text on entry, which Esc puts back
  int pos_ = 0;           // edit column, 0-based
  bool insert_ = false;
  // The last position has just been typed: the cursor shows on it, but stands past the
  // end, where a character typed is refused rather than typed over the last one.
  bool past_end_ = false;
};

// An entry field: edits its variable through a picture, width() positions, storing it
// when the field completes. Keys: characters type at the cursor (insert or overwrite;
// Ins toggles), Left / Right / Home / End move, Backspace and Del delete, Ctrl-U clears
// the whole field (a date or time to its empty picture, typed afresh) and Ctrl-K from the
// cursor to its end; a character typed past the end of a full field, one that would make
// a time unreadable, and one the code page cannot hold (kUnstorable) beep and change
// nothing; Enter, Tab and Down complete
// (refused with a beep when the text is not a value of the picture and the variable's
// type, or a required field is empty); Up and Shift-Tab go back, keeping a valid value;
// Esc restores a changed text, else goes back. A number, date or time is typed afresh:
// the first character typed on entry clears the old text. It takes only what its
// picture can show (digits, blank, the picture's separators, a sign where the picture
// shows one and the variable can be negative): any other character beeps and changes
// nothing. In a number, leading blanks are room: a full number typed into in insert
// mode gives up a leading blank. A text variable longer than the field keeps the
// characters beyond it.
class EntryField final : public TypingField {
 public:
  const data::Picture& picture() const { return picture_; }
  unsigned flags() const { return flags_; }
  // The text the field shows (what accept edits), picture().width() characters.
  const std::string& text() const { return text_; }
  // Puts a text on the screen without touching the variable.
  void SetText(std::string_view text);

 protected:
  friend class Fields;
  EntryField(Fields& owner, int row, int col, data::Picture picture, Var var, unsigned flags,
             Attr attr);
  Outcome Run(int arrival, bool backward) override;
  bool Pass() override;
  void Display() override;
  void Update() override;
  void Erase() override;

 private:
  int width() const { return picture_.width(); }
  void Draw() override;
  // Checks the text and stores it; false (nothing stored) when it is not a value the
  // field may complete with. `going_back` skips the required test.
  bool Store(bool going_back);
  void StoreText();
  // Whether the picture can show `ch` where a character is typed.
  bool Holds(uint8_t ch) const;
  bool IsPlainNumber() const;
  // Types at the cursor; false (a beep, nothing changed) when the field has no room for
  // it or a time would no longer read.
  bool Type(uint8_t ch);
  // Whether a time's text can still become a time as more is typed (the parts typed
  // so far in range).
  bool TimeCanRead(const std::string& text) const;
  // Type without the checks: false when there is no room.
  bool TypeInto(uint8_t ch);
  // Acts on one key; an outcome when it ends the editing.
  std::optional<Outcome> OnKey(int key);
  std::optional<Outcome> TryComplete(int key);

  data::Picture picture_;
  // While editing:
  bool fresh_ = false;  // nothing typed and the cursor not moved since entry
};

struct MenuItem {
  int row;  // window coordinates
  int col;
  std::string text;
};

// A bar menu. The highlight starts on the item whose text is the remembered text (the
// first item when none matches) and the text of the item taken is remembered.
class MenuField final : public Field {
 public:
  // The number (from 1) of the item taken when the field completed; 0 when the menu
  // was left without taking one.
  int item() const { return item_; }
  // The highlighted item (from 1).
  int highlight() const { return highlight_ + 1; }
  const std::vector<MenuItem>& items() const { return items_; }

 protected:
  friend class Fields;
  MenuField(Fields& owner, std::vector<MenuItem> items, data::Str<32>& chosen, Attr normal,
            Attr highlight);
  Outcome Run(int arrival, bool backward) override;
  bool Pass() override;
  bool Waits() const override { return !items_.empty(); }
  void Display() override;

 private:
  void HighlightRemembered();
  void Draw();
  void Take();
  // Index of the item the key moves to, or -1.
  int Neighbour(int key) const;
  int NextByLetter(uint8_t ch) const;

  std::vector<MenuItem> items_;
  data::Str<32>& chosen_;
  Attr normal_;
  Attr highlight_attr_;
  int highlight_ = 0;
  int item_ = 0;
};

// A text box: a block of lines x width characters over one text variable (a memo).
// Keys: characters type (insert or overwrite, Ins toggles), arrows, Home / End of the
// line, Backspace, Del, Enter to the next line (completes on the last line), Tab
// completes, Up on the first line and Shift-Tab go back, Esc restores a changed box,
// else goes back.
class TextBoxField final : public TypingField {
 protected:
  friend class Fields;
  TextBoxField(Fields& owner, int row, int col, int lines, int width, Var var, unsigned flags,
               Attr attr);
  Outcome Run(int arrival, bool backward) override;
  bool Pass() override;
  void Display() override;
  void Update() override;
  void Erase() override;

 private:
  void Draw() override;
  char& At(int line, int col) { return text_[line * width_ + col]; }
  int LineEnd(int line) const;  // column after the last non-blank of the line
  void Type(uint8_t ch);
  void DeleteAt(int col);
  std::optional<Outcome> OnKey(int key);
  // Stores the box and passes `outcome` on: leaving the box keeps what was typed.
  Outcome Leave(Outcome outcome);

  int lines_;
  int width_;
  // While editing:
  int line_ = 0;
};

// The list stop of a browse: a column of lines drawn by the browse itself, with a bar
// over one of them. The bar moves only over filled lines (a line is empty when all its
// width is blank) and does not wrap.
// - Entering: the bar goes to bar_row(), or to the first filled line when that one is
//   empty; with every line empty the field completes at once, the last key unchanged.
// - Up / Down: a line up / down; on the first / last line the field completes with the
//   key (Down from the last filled line runs on to the last line and completes).
// - Home, End: first and last filled line. Tab, Right: as Down; Shift-Tab, Left: as Up
//   but leaving backwards on the first line. Esc leaves backwards.
// - Enter, Backspace, PgUp, PgDn, Ins, Del, Ctrl-PgUp, Ctrl-PgDn and characters 32-255
//   complete the field on the bar's line. Other keys beep.
class ListField final : public Field {
 public:
  int lines() const { return lines_; }
  int width() const { return width_; }
  // The bar's line, from 1.
  int bar_row() const { return bar_; }
  void set_bar_row(int row);
  // True when the line (from 1) holds nothing but blanks.
  bool LineEmpty(int line) const;
  // Paints the lines in the list's colour and the bar's line in the bar colour, and
  // marks the bar's line as the area drawn last.
  void PaintBar();
  // The colour of each line off the bar (from 1), where lines differ: a list that marks
  // some of its lines (overdue loans). Unset, every line has the list's colour.
  void set_line_attr(std::function<Attr(int line)> attr) { line_attr_ = std::move(attr); }
  // `key` also completes the list (a list's locator takes Ctrl-U), where it would beep.
  void CompleteOn(int key) { also_completing_.push_back(key); }

 protected:
  friend class Fields;
  ListField(Fields& owner, int row, int col, int lines, int width, Attr normal, Attr bar);
  Outcome Run(int arrival, bool backward) override;
  bool Pass() override;
  bool Waits() const override { return FirstFilled() != 0; }

 private:
  int FirstFilled() const;
  int LastFilled() const;
  int FilledBelow(int line) const;  // next filled line below, or 0
  int FilledAbove(int line) const;

  int lines_;
  int width_;
  Attr normal_;
  Attr bar_attr_;
  std::function<Attr(int line)> line_attr_;
  int bar_ = 1;
  std::vector<int> also_completing_;
  int pending_key_ = 0;  // set when the field completes on entry (all lines empty)
};

class Fields {
 public:
  // REQUIRES: window outlives the fields.
  explicit Fields(Window& window);
  ~Fields();
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  Window& window() { return window_; }

  // ---- Declaration, in field order. Each field is numbered in turn from 1. ----
  // A field that shows nothing and completes as soon as the cursor reaches it.
  Field& PassThrough(int row = 1, int col = 1);
  // A field that waits for one key and completes with it, whatever it is: backwards
  // (the cursor goes to the previous field) with Esc or Up, forwards with any other.
  // `prompt` is shown at its place.
  Field& Pause(int row, int col, std::string_view prompt = {}, Attr attr = 0);
  // An entry field; `attr` 0 = the window's colour.
  EntryField& Entry(int row, int col, data::Picture picture, Var var, unsigned flags = 0,
                    Attr attr = 0);
  // A menu over `items`, remembering the text of the item taken in `chosen`.
  MenuField& Menu(std::vector<MenuItem> items, data::Str<32>& chosen, Attr normal, Attr highlight);
  // A text box of `lines` x `width` over a text variable of that many characters.
  TextBoxField& TextBox(int row, int col, int lines, int width, Var var, unsigned flags = 0,
                        Attr attr = 0);
  // A list stop of `lines` lines of `width` columns, painted in `normal` with the bar in
  // `bar`.
  ListField& List(int row, int col, int lines, int width, Attr normal, Attr bar);

  int count() const { return static_cast<int>(fields_.size()); }

  // ---- Accept ----
  // Edits from the selected field until a field completes or an alerted key is
  // pressed; returns field(). Backing out of field 1 (Esc, Up, Shift-Tab) ends accept
  // there too, with field 1 and that key; the next accept starts at field 1 again, as
  // if the cursor had come to it forwards, so a caller that does not leave the window
  // on that key finds the cursor going on from field 1.
  // Accept never keeps a caller from the keyboard: when accepts have returned many
  // times over without a key read in between (a caller that loops on fields that pass
  // at once), a field that would pass at once waits for a key first, as a pause does.
  int Accept();
  // The number of the field that completed last (or that the alerted key ended).
  int field() const { return field_; }
  // The key that ended it: 0 after the window opens and during the automatic pass.
  int keycode() const { return keycode_; }
  // Adds a key that ends accept at once without storing what was typed into the field
  // (16 at most; more are ignored).
  void Alert(int key);
  void ClearAlerts() { alerts_.clear(); }
  bool IsAlerted(int key) const;
  // Makes field n the next to run; ends an automatic pass.
  void Select(int n);
  // The field the next accept starts at.
  int selected() const { return current_; }
  // Starts the automatic pass: the following accepts complete each field from the
  // selected one on as if Enter were pressed, key code 0, until the last field; a field
  // that cannot complete so (a required field left empty) stops the pass and waits.
  // Select the starting field first: Select() ends a pass.
  void StartAutoPass() { auto_pass_ = true; }
  bool auto_pass() const { return auto_pass_; }

  // ---- Variables and screen ----
  void Display();  // every variable into its field
  void Display(int n);
  void Update();  // every field into its variable
  void Update(int n);
  void Erase();  // blank every field and variable
  void Erase(int n);

 private:
  friend class Field;
  template <typename T, typename... Args>
  T& Add(Args&&... args);
  // Accept's loop over the fields, without the count of idle returns.
  int Step();

  Window& window_;
  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<int> alerts_;
  int current_ = 1;
  bool arrive_backward_ = false;
  int field_ = 0;
  int keycode_ = 0;
  bool auto_pass_ = false;
  // Accepts returned in a row with no key read, and the screen's key count at the last.
  int idle_returns_ = 0;
  uint64_t keys_seen_ = 0;
};

// Runs a menu on its own in `window` and returns the number of the item taken, or 0 when
// it was left (Esc, Up above the first item, or an alerted key of `alerts`).
int ChooseFromMenu(Window& window, std::vector<MenuItem> items, data::Str<32>& chosen, Attr normal,
                   Attr highlight, const std::vector<int>& alerts = {});

}  // namespace ui

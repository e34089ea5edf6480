#pragma once
// The update-form frame that every form of the program runs: a modal window over one
// record buffer that adds, changes or deletes one record, with the request protocol
// (GLO.REQUEST 1, 2 or 3 in; 0 out when the record was written), the lead, completion
// and delete-confirmation fields, the message line, Ctrl-Enter and Ctrl-Esc, the field
// checks, and the completion sequence that re-reads the stored record under a hold,
// refuses to overwrite another station's change, and writes.
//
// A form is a FormDecl: its window, its data fields with their checks, its file, and a
// few hooks for what one form does beyond the others. Field numbers: 1 is the lead
// field, the data fields follow from 2 in declaration order, then the completion field
// and the delete confirmation field.
//
//   forms::FormDecl d;
//   d.window = forms::FormWindow(9, 39, ui::MakeAttr(14, 7));
//   d.title = forms::Caption{"Update Status", 3, 15};
//   d.message_at = {4, 6};
//   d.file = forms::OnFile(st.STA, "STATUS");
//   d.fields = {forms::EntryAt(5, 20, data::Picture::Number(3), st.STA.STATUSNUM, flags)
//                   .Labelled("STATUS NUM  :", 6)
//                   .Between(1, 255)};
//   forms::RunUpdateForm(st, d);

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/format.h"
#include "data/keyed_file.h"
#include "data/records.h"
#include "station/station.h"
#include "ui/fields.h"
#include "ui/screen.h"

namespace forms {

class Form;
// Something a form does at one of its moments; it acts through the Form it is given.
using FormHook = std::function<void(Form&)>;

// A place in window coordinates.
struct Place {
  int row = 1;
  int col = 1;
};

// A text at a place in the window.
struct Caption {
  std::string text;
  int row = 0;
  int col = 0;
};

// One data field of a form: an entry field (or a memo box) over a variable of the record
// buffer or of the form, its label, and what is checked when it completes.
struct FormField {
  int row = 1;
  int col = 1;
  data::Picture picture = data::Picture::Text(1);
  ui::Var var;
  unsigned flags = 0;  // ui::EntryFlags
  ui::Attr attr = 0;   // 0: the window's colour
  int memo_lines = 0;  // above 0: a memo box of this many lines, picture().width() wide
  std::string help;    // the field's help topic; empty = the window's
  std::optional<Caption> label;
  // Checks, run when the field completes (also during an automatic pass), in this order;
  // a later one runs only when those before it passed.
  std::optional<std::pair<int64_t, int64_t>> range;  // low and high, both inclusive
  std::optional<data::Key> unique_in;                // the value may not be another's here
  // Run after the checks passed, and when an extra alerted key of the form was pressed
  // in the field (Form::key() tells which).
  FormHook on_complete;

  // The label, on the field's row at column `col`.
  FormField& Labelled(std::string text, int col);
  FormField& LabelledAt(std::string text, int row, int col);
  // Range check: beep and the cursor stays on the field when the value lies outside.
  FormField& Between(int64_t low, int64_t high);
  // Duplicate check in `key` (the keyed-file duplicate test): "CREATES DUPLICATE ENTRY",
  // beep and the cursor to the first data field when it fails.
  FormField& UniqueIn(data::Key key);
  FormField& Then(FormHook hook);
  FormField& Help(std::string topic);
};

// An entry field at row, col showing `var` through `picture`.
FormField EntryAt(int row, int col, data::Picture picture, ui::Var var, unsigned flags = 0);
// A memo box of lines x width at row, col over a text variable of lines * width characters.
FormField MemoAt(int row, int col, int lines, int width, ui::Var var, unsigned flags = 0);

// The form's file and its record buffer, and the file's name in the texts of an error
// ("Adding to STATUS").
struct FormFile {
  data::DataFile* file = nullptr;
  char* record = nullptr;  // the record buffer: file->Def().record_size bytes
  std::string name;
};

template <typename Rec>
FormFile OnFile(data::File<Rec>& file, std::string name) {
  return {&file, reinterpret_cast<char*>(&file.Buffer()), std::move(name)};
}

// A form window of rows x cols in `attr`, placed next to the area drawn last.
ui::WindowLayout FormWindow(int rows, int cols, ui::Attr attr, std::string help = {});

struct FormDecl {
  ui::WindowLayout window;
  // Two nested single-line frames: the outer from row 1, column 2 to the last row and
  // column cols - 1, the inner from row 2, column 4 to the row above the last and column
  // cols - 3 (see NestedFrameForm).
  bool nested_frames = false;
  std::optional<Caption> title;
  // Draws the window's further texts and rules once it is open.
  std::function<void(ui::Window&)> draw;
  Place message_at;           // the 30-character message line that shows GLO.MESSAGE
  ui::Attr message_attr = 0;  // its colour; 0: the window's
  FormFile file;
  std::vector<FormField> fields;
  // Where the three invisible fields sit (a window opened from one is placed next to it).
  Place lead_at;
  Place completion_at;
  Place confirm_at;
  // Keys alerted besides Ctrl-Enter and Ctrl-Esc (F2 ...). Pressed in a data field, one
  // moves the cursor on to the next field and counts as that field's completion, with
  // what was typed into it not taken.
  std::vector<int> keys;
  // Adds the record in place of the file's own add: for a file whose records get a
  // number or a rule of their own as they are added. Its failure is handled as the add's
  // (kDuplicateKey shows its text on the message line).
  std::function<data::Status(Form&)> add;
  // Fills the form's own display variables from the record: run before the opening copy
  // is taken and whenever every field is shown again.
  FormHook fill_texts;
};

// The small form of a code table, a printer or a batch tape: a window of rows x cols in
// `attr` with two nested frames, its title, its message line and its file. The caller
// adds the fields.
FormDecl NestedFrameForm(int rows, int cols, ui::Attr attr, Caption title, Place message,
                         FormFile file);

// Runs the form until the record is written or the user leaves. REQUIRES: GLO.REQUEST is
// 1 (the buffer holds the initial values, the file has no current record), 2 or 3 (the
// buffer holds the file's current record). On return GLO.REQUEST is 0 when the record
// was added, rewritten or deleted (or the user went on past an unexpected file error),
// else unchanged; after an add or change the written record is the file's current one.
// A save that failed for a while only (the server's connection lost, the disk full) is
// reported in the stop box and, on Enter, leaves the form open with the user's values,
// so that the next Ctrl-Enter tries it again.
void RunUpdateForm(station::Station& st, const FormDecl& decl);

// The form while it runs, as its hooks see it.
class Form {
 public:
  static constexpr int kLeadField = 1;
  static constexpr int kFirstDataField = 2;

  station::Station& station() { return st_; }
  ui::Window& window() { return window_; }
  ui::Fields& fields() { return fields_; }
  const FormDecl& decl() const { return decl_; }

  // The field that completed last (or in which an alerted key was pressed), and the key.
  int field() const { return fields_.field(); }
  int key() const { return fields_.keycode(); }

  // The cursor stays on the field that completed; an automatic pass ends there.
  void Stay() { fields_.Select(fields_.field()); }
  // The cursor to the first data field; an automatic pass ends there.
  void ToFirstField() { fields_.Select(kFirstDataField); }
  // Sets GLO.MESSAGE; it shows when the next field starts.
  void SetMessage(std::string_view text);
  void Beep() { st_.screen.Beep(); }
  // Shows field n (or every field, after filling the display texts) from its variable.
  void Display(int n) { fields_.Display(n); }
  void DisplayAll();

 private:
  friend void RunUpdateForm(station::Station& st, const FormDecl& decl);
  Form(station::Station& st, const FormDecl& decl, ui::Window& window);

  enum class Action { kAdd, kRewrite, kDelete };
  enum class Outcome { kEditing, kDone, kLeave };

  // The loop; returns when the form ends.
  void Run();
  void ShowMessage();
  // Shows the message line, alerts the form's keys and accepts; returns the field.
  int AcceptNext();
  Outcome OnLead();
  Outcome OnConfirm();
  void OnDataField(int n);
  // Range and duplicate checks of data field n; false when one failed.
  bool Checks(int n);
  Outcome Complete();
  std::optional<Outcome> ReRead();
  Outcome WriteFailed(const data::Status& s);

  std::vector<char> Copy() const;
  void Restore(const std::vector<char>& copy);
  bool SameAsOpening() const;

  station::Station& st_;
  const FormDecl& decl_;
  ui::Window& window_;
  ui::Fields fields_;
  int completion_field_ = 0;
  int confirm_field_ = 0;
  // Kept while the form is open.
  std::vector<char> opening_;
  std::vector<char> edited_;
  data::RecNo position_ = 0;
  Action action_ = Action::kAdd;
  int16_t saved_request_ = 0;
};

}  // namespace forms

#include "forms/update_form.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "data/schema.h"
#include "ui/keys.h"
#include "ui/stop_box.h"

namespace forms {
namespace {

constexpr int kMessageWidth = 30;
// How long a form waits for another station's hold before breaking it.
constexpr int kHoldWaitSeconds = 120;

constexpr std::string_view kDuplicateEntry = "CREATES DUPLICATE ENTRY";

// Failures of a write that leave the record as it was and that pass by themselves: a
// server that went away, a disk that was full, a file kept busy by another station past
// the wait's limit. Reporting the save done would lose the user's edit.
bool WorthTryingAgain(int code) {
  return code == data::kConnectionLost || code == data::kCannotConnect || code == data::kDiskFull ||
         code == data::kBusy;
}

constexpr std::string_view kChangedElsewhere = "CHANGED BY ANOTHER STATION";

std::string_view RequestMessage(int16_t request) {
  switch (request) {
    case data::kAdd:
      return "Record will be Added";
    case data::kChange:
      return "Record will be Changed";
    case data::kDelete:
      return "Press Enter to Delete";
    default:
      return {};
  }
}

std::string_view OperationText(int16_t request) {
  switch (request) {
    case data::kAdd:
      return "Adding to ";
    case data::kChange:
      return "Changing ";
    default:
      return "Deleting from ";
  }
}

}  // namespace

// ---- Declarations ----------------------------------------------------------------

FormField& FormField::Labelled(std::string text, int col) {
  // Uses the field's own row, so the row must be set before this is called, as EntryAt does.
  return LabelledAt(std::move(text), row, col);
}

FormField& FormField::LabelledAt(std::string text, int label_row, int label_col) {
  label = Caption{std::move(text), label_row, label_col};
  return *this;
}

FormField& FormField::Between(int64_t low, int64_t high) {
  range = {low, high};
  return *this;
}

FormField& FormField::UniqueIn(data::Key key) {
  unique_in = key;
  return *this;
}

FormField& FormField::Then(FormHook hook) {
  on_complete = std::move(hook);
  return *this;
}

FormField& FormField::Help(std::string topic) {
  help = std::move(topic);
  return *this;
}

FormField EntryAt(int row, int col, data::Picture picture, ui::Var var, unsigned flags) {
  FormField f;
  f.row = row;
  f.col = col;
  f.picture = picture;
  f.var = var;
  f.flags = flags;
  return f;
}

// The picture carries the width of one line, not of the whole text: 4 lines of 66 stand for a
// variable of 264 characters. A line count above 0 is what makes the Form constructor create a
// text box.
FormField MemoAt(int row, int col, int lines, int width, ui::Var var, unsigned flags) {
  FormField f = EntryAt(row, col, data::Picture::Text(width), var, flags);
  f.memo_lines = lines;
  return f;
}

ui::WindowLayout FormWindow(int rows, int cols, ui::Attr attr, std::string help) {
  ui::WindowLayout window;
  window.rows = rows;
  window.cols = cols;
  window.attr = attr;
  window.help = std::move(help);
  return window;
}

// ---- The form ----------------------------------------------------------------------

Form::Form(station::Station& st, const FormDecl& decl, ui::Window& window)
    : st_(st), decl_(decl), window_(window), fields_(window) {
  fields_.PassThrough(decl.lead_at.row, decl.lead_at.col);
  for (const FormField& f : decl.fields) {
    ui::Field* field;
    if (f.memo_lines > 0) {
      field =
          &fields_.TextBox(f.row, f.col, f.memo_lines, f.picture.width(), f.var, f.flags, f.attr);
    } else {
      field = &fields_.Entry(f.row, f.col, f.picture, f.var, f.flags, f.attr);
    }
    if (!f.help.empty()) field->Help(f.help);
  }
  completion_field_ = fields_.PassThrough(decl.completion_at.row, decl.completion_at.col).number();
  confirm_field_ = fields_.Pause(decl.confirm_at.row, decl.confirm_at.col).number();
}

void Form::SetMessage(std::string_view text) { st_.GLO.MESSAGE = text; }

void Form::DisplayAll() {
  if (decl_.fill_texts) decl_.fill_texts(*this);
  fields_.Display();
}

std::vector<char> Form::Copy() const {
  const char* rec = decl_.file.record;
  return std::vector<char>(rec, rec + decl_.file.file->Def().record_size);
}

// Puts back the buffer's bytes only; the file's position and hold are not touched. The copy must
// come from Copy() on this same form, since its size decides how much is written.
void Form::Restore(const std::vector<char>& copy) {
  std::memcpy(decl_.file.record, copy.data(), copy.size());
}

// Field by field, so that the padding between fields, which no read or write sets,
// counts for nothing; the memo is one of the fields.
bool Form::SameAsOpening() const {
  for (const data::FieldDef& f : decl_.file.file->Def().fields) {
    if (std::memcmp(decl_.file.record + f.offset, opening_.data() + f.offset, f.width) != 0) {
      return false;
    }
  }
  return true;
}

void Form::ShowMessage() {
  const data::Str<kMessageWidth>& m = st_.GLO.MESSAGE;
  window_.Show(decl_.message_at.row, decl_.message_at.col, m.View(),
               decl_.message_attr ? decl_.message_attr : window_.attr());
}

int Form::AcceptNext() {
  st_.GLO.MESSAGE = data::Centre(st_.GLO.MESSAGE.View(), kMessageWidth);
  // While an automatic pass moves forward the line keeps what it showed, so that a
  // message set before the pass stays readable.
  const bool passing = fields_.field() > kLeadField && fields_.keycode() == 0 &&
                       fields_.selected() > fields_.field();
  if (!passing) ShowMessage();
  fields_.ClearAlerts();
  fields_.Alert(ui::kCtrlEnter);
  fields_.Alert(ui::kCtrlEsc);
  for (int key : decl_.keys) fields_.Alert(key);
  return fields_.Accept();
}

void Form::Run() {
  data::DataFile& file = *decl_.file.file;
  // GLO.REQUEST is shared with whatever the hooks call, so the form works from this copy. It stays
  // fixed while the form is open, whereas action_ can turn from rewrite to add in ReRead.
  saved_request_ = st_.GLO.REQUEST;
  action_ = saved_request_ == data::kAdd      ? Action::kAdd
            : saved_request_ == data::kDelete ? Action::kDelete
                                              : Action::kRewrite;
  if (decl_.fill_texts) decl_.fill_texts(*this);
  // Taken before the first accept, this is the baseline that SameAsOpening later compares the
  // stored record with.
  opening_ = Copy();
  fields_.Display();
  // ReRead fetches the record again by this position. An add has no stored record and skips
  // ReRead, so 0 serves there.
  position_ = action_ == Action::kAdd ? 0 : file.Pointer();

  for (;;) {
    if (st_.ending) return;
    const int n = AcceptNext();
    const int key = fields_.keycode();
    if (key == ui::kCtrlEsc) return;
    // The standard text is set before the handlers run, so a message from a check or hook replaces
    // it for the next accept, and it returns after the one following.
    SetMessage(RequestMessage(saved_request_));
    // Update comes first, to take in what was typed; selecting n again then makes the pass start
    // with this field, so its own checks run too. On the confirmation field the key is left to
    // OnConfirm, which treats it like Enter.
    if (key == ui::kCtrlEnter && n != confirm_field_) {
      fields_.Update();
      fields_.Select(n);
      fields_.StartAutoPass();
      continue;
    }

    Outcome outcome = Outcome::kEditing;
    if (n == kLeadField) {
      outcome = OnLead();
    } else if (n == completion_field_) {
      outcome = Complete();
    } else if (n == confirm_field_) {
      outcome = OnConfirm();
    } else {
      OnDataField(n);
    }
    // kLeave keeps the request as it was, which is how the caller tells leaving from finishing.
    if (outcome == Outcome::kDone) st_.GLO.REQUEST = data::kNoRequest;
    if (outcome != Outcome::kEditing) return;
  }
}

Form::Outcome Form::OnLead() {
  if (key() == ui::kEsc) return Outcome::kLeave;
  // A delete jumps over the data fields, so their checks and hooks do not run on the way to the
  // confirmation.
  fields_.Select(saved_request_ == data::kDelete ? confirm_field_ : kFirstDataField);
  return Outcome::kEditing;
}

Form::Outcome Form::OnConfirm() {
  if (key() == ui::kEnter || key() == ui::kCtrlEnter) {
    // The completion field has the lower number, so this goes backwards; a confirmed delete thus
    // runs through the same Complete as the other requests.
    fields_.Select(completion_field_);
    return Outcome::kEditing;
  }
  // Back through the lead field, which leaves on Esc and comes back here on any other.
  if (key() != ui::kEsc && key() != ui::kUp) Beep();
  fields_.Select(kLeadField);
  return Outcome::kEditing;
}

void Form::OnDataField(int n) {
  const FormField& f = decl_.fields[n - kFirstDataField];
  // An extra alerted key moves on, as a completion that took nothing from the screen.
  if (std::find(decl_.keys.begin(), decl_.keys.end(), key()) != decl_.keys.end()) {
    // Selected before the checks and the hook, so that a Stay or ToFirstField from either
    // overrides it.
    fields_.Select(n + 1);
  }
  if (!Checks(n)) return;
  if (f.on_complete) f.on_complete(*this);
}

bool Form::Checks(int n) {
  const FormField& f = decl_.fields[n - kFirstDataField];
  if (f.range) {
    const int64_t value = f.var.Number();
    // Both bounds pass: with Between(1, 255), 1 and 255 are accepted while 0 and 256 beep and keep
    // the cursor here.
    if (value < f.range->first || value > f.range->second) {
      Beep();
      Stay();
      return false;
    }
  }
  if (f.unique_in && decl_.file.file->Duplicate(*f.unique_in)) {
    SetMessage(kDuplicateEntry);
    ToFirstField();
    Beep();
    return false;
  }
  return true;
}

Form::Outcome Form::Complete() {
  data::DataFile& file = *decl_.file.file;
  if (saved_request_ != data::kAdd) {
    if (std::optional<Outcome> ended = ReRead()) return *ended;
  }
  data::Status s;
  switch (action_) {
    case Action::kAdd:
      s = decl_.add ? decl_.add(*this) : file.Add();
      break;
    case Action::kRewrite:
      s = file.Put();
      break;
    case Action::kDelete:
      s = file.Delete();
      break;
  }
  if (!s.ok()) return WriteFailed(s);
  opening_ = Copy();
  return Outcome::kDone;
}

// Takes the edited copy and reads the stored record under a hold. Nothing when the
// edited copy is to be written; else how the completion ends: back to editing (another
// station changed the record), or done (another station deleted it already).
std::optional<Form::Outcome> Form::ReRead() {
  data::DataFile& file = *decl_.file.file;
  data::Collection& collection = st_.collection;
  // Get reads into the buffer the user has been editing, so the edits must be saved before it.
  edited_ = Copy();
  file.Hold(0);
  data::Status s = file.Get(position_);
  // The first try uses Hold(0); only when another station has the record is it read again with the
  // longer limit, which is set back to 0 straight afterwards so that it covers this one read.
  if (s.code == data::kRecordHeld) {
    collection.SetHoldLimit(kHoldWaitSeconds);
    file.Hold();
    s = file.Get(position_);
    collection.SetHoldLimit(0);
  }
  // The record is gone. A delete has nothing left to do, while a change keeps the user's work by
  // adding the edited copy as a new record.
  if (s.code == data::kRecordNotFound) {
    if (action_ == Action::kDelete) return Outcome::kDone;
    action_ = Action::kAdd;
    Restore(edited_);
    return std::nullopt;
  }
  if (!s.ok()) {
    // The stored record cannot be read: nothing can be written safely.
    Restore(edited_);
    return WriteFailed(s);
  }
  // The buffer holds the stored record here, so this compares stored with opening, not with the
  // edits; it has to come before Restore.
  if (!SameAsOpening()) {
    SetMessage(kChangedElsewhere);
    ToFirstField();
    Beep();
    // The user goes back to editing for an unknown time, so the hold is given up. The other
    // station's version becomes the new opening copy and is shown in place of the edits.
    file.Release();
    opening_ = Copy();
    DisplayAll();
    return Outcome::kEditing;
  }
  Restore(edited_);
  return std::nullopt;
}

Form::Outcome Form::WriteFailed(const data::Status& s) {
  data::DataFile& file = *decl_.file.file;
  // A failed rewrite or delete leaves the hold on the record; nobody else could reach it.
  if (saved_request_ != data::kAdd) file.Release();
  // Said on the message line, the form staying as the user left it: a duplicate can be
  // mended there; a collection that cannot be written is shown for reading alone.
  if (s.code == data::kDuplicateKey || s.code == data::kReadOnly) {
    SetMessage(s.text);
    ToFirstField();
    return Outcome::kEditing;
  }
  const std::string message =
      "Error: " + s.text + " " + std::string(OperationText(saved_request_)) + decl_.file.name;
  if (!ui::StopBox(st_.screen, message)) {
    st_.ending = true;
    return Outcome::kLeave;
  }
  if (!WorthTryingAgain(s.code)) return Outcome::kDone;
  // Nothing was written, and the same save can succeed once the server or the room is
  // back: the form stays with the user's values and the opening copy it had, so that
  // the next completion still finds another station's change.
  fields_.Select(saved_request_ == data::kDelete ? confirm_field_ : kFirstDataField);
  return Outcome::kEditing;
}

// The lead, completion and confirmation places are left at their default, row 1 and column 1, and
// the fields are for the caller to add.
FormDecl NestedFrameForm(int rows, int cols, ui::Attr attr, Caption title, Place message,
                         FormFile file) {
  FormDecl d;
  d.window = FormWindow(rows, cols, attr);
  d.nested_frames = true;
  d.title = std::move(title);
  d.message_at = message;
  d.file = std::move(file);
  return d;
}

void RunUpdateForm(station::Station& st, const FormDecl& decl) {
  ui::Window window(st.screen, decl.window);
  st.screen.HideCursor();
  if (decl.nested_frames) {
    const int rows = decl.window.rows, cols = decl.window.cols;
    window.Box(1, 2, rows, cols - 2, ui::Frame::kSingle, window.attr());
    window.Box(2, 4, rows - 2, cols - 6, ui::Frame::kSingle, window.attr());
  }
  if (decl.title) window.Show(decl.title->row, decl.title->col, decl.title->text);
  for (const FormField& f : decl.fields) {
    if (f.label) window.Show(f.label->row, f.label->col, f.label->text);
  }
  if (decl.draw) decl.draw(window);
  Form form(st, decl, window);
  form.Run();
}

}  // namespace forms

#include "browse/browse.h"

#include <algorithm>
#include <optional>
#include <string>

#include "data/records.h"
#include "data/schema.h"
#include "ui/keys.h"
#include "ui/stop_box.h"

namespace browse {

void AreaLines::BlankAll() {
  if (window_) window_->Blank(row_, col_, lines_, width_, attr_);
}

void AreaLines::Write(int line, std::string_view text) {
  if (!window_) return;
  std::string padded(text.substr(0, static_cast<std::size_t>(width_)));
  padded.resize(static_cast<std::size_t>(width_), ' ');
  window_->Show(row_ + line - 1, col_, padded, attr_);
}

void AreaLines::ScrollUp() {
  if (window_) window_->Scroll(row_, col_, lines_, width_, 1);
}

void AreaLines::ScrollDown() {
  if (window_) window_->Scroll(row_, col_, lines_, width_, -1);
}

int64_t LeadingNumber(std::string_view text) {
  // Blanks before the digits are no part of the number, as in any field read as one.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 999999999) break;  // far beyond any locator width; keeps the value in range
  }
  return n;
}

int64_t ReadTyped(const data::Picture& picture, std::string_view text) {
  for (std::size_t n = text.size(); n > 0; --n) {
    if (auto value = picture.Parse(text.substr(0, n))) return *value;
  }
  return 0;
}

namespace {

constexpr int kFirstStop = 1;
constexpr int kPreListStop = 2;
constexpr int kListStop = 3;

bool IsLocatorChar(int key) { return key >= 32 && key <= 254; }

// A locator text as its field shows it through the field's picture.
std::string Shown(const data::Picture& picture, std::string_view text) {
  if (picture.IsText()) return picture.FormatText(text);
  if (picture.IsTime() || picture.IsDate()) return picture.Format(ReadTyped(picture, text));
  return picture.Format(LeadingNumber(text));
}

class Browser {
 public:
  Browser(station::Station& st, const BrowseDecl& d) : st_(st), d_(d), pages_(*d.pages) {}

  void Run() {
    saved_request_ = st_.GLO.REQUEST;
    // The window and its fields live as long as this run; the browse's other steps
    // reach them through the members, which the run empties again before it returns.
    ui::Window& window = window_.emplace(st_.screen, d_.window);
    d_.lines->Attach(&window);
    if (d_.draw) d_.draw(window);
    if (d_.on_open) d_.on_open(window);
    st_.screen.HideCursor();
    ui::Fields& fields = fields_.emplace(window);
    fields.PassThrough();
    fields.PassThrough();
    list_ = &fields.List(d_.lines->row(), d_.lines->col(), d_.lines->Count(), d_.lines->width(),
                         d_.lines->attr(), d_.bar_attr);
    if (d_.warn_attr) {
      list_->set_line_attr(
          [this](int line) { return pages_.Warns(line) ? *d_.warn_attr : d_.lines->attr(); });
    }
    // Ctrl-U clears the locator, as it clears a field typed into.
    if (d_.locator) list_->CompleteOn(ui::CtrlKey('U'));
    Start();
    bool going = Readable();
    while (going && !st_.ending && Pass()) going = Readable();
    pages_.Empty();
    d_.lines->Attach(nullptr);
    list_ = nullptr;
    fields_.reset();
    window_.reset();
    st_.GLO.REQUEST = picked_ ? int16_t{data::kNoRequest} : saved_request_;
  }

 private:
  void Start() {
    pages_.SetBar(1);
    has_records_ = true;
    // Where passing the first stop builds the first page (it does so at once, without a
    // key), a page built here would only be thrown away.
    if (d_.first_stop_first_page) return;
    if (saved_request_ != data::kSelect) {
      pages_.FirstPage();
    } else {
      data::DataFile& file = *d_.file;
      data::RecNo target = file.Pointer();
      if (target == 0) {
        if (file.SetAt(pages_.CurrentKey()).ok() && file.Next().ok()) target = file.Pointer();
      }
      pages_.SetTarget(target);
      pages_.FindRecord();
    }
    RecordsChanged();
  }

  // A read that failed on the way (not the end of the data) stops the program as every
  // other file error does. With nothing on the page the browse then ends rather than
  // take the list for empty and offer to add to it; false then.
  bool Readable() {
    const data::Status error = pages_.TakeError();
    if (error.ok()) return true;
    const std::string name = d_.file ? d_.file->Def().label : std::string();
    if (!ui::StopBox(st_.screen, "Error: " + error.text + " Reading " + name)) st_.ending = true;
    return pages_.Rows() != 0;
  }

  void Saved() {
    if (d_.after_save) d_.after_save();
  }

  void RecordsChanged() {
    if (d_.after_add_or_delete) d_.after_add_or_delete();
  }

  // One wait and what follows it; false when the browse ends.
  bool Pass() {
    if (d_.before_wait) d_.before_wait();
    st_.GLO.REQUEST = saved_request_;
    st_.screen.WhenIdle([this] { pages_.ReadAhead(); });
    const auto [stop, key] = Wait();
    st_.screen.WhenIdle(nullptr);
    if (key == ui::kCtrlEsc) return false;
    if (key == ui::kCtrlEnter && stop != kListStop) {
      fields_->Update();
      fields_->StartAutoPass();
      return true;
    }
    if (const ListKey* k = Extra(key); k && k->when != ListKey::When::kOnList) {
      last_key_ = k->action();
      // Ctrl-Esc in the key's own edit leaves the list, as it leaves every window.
      if (last_key_ == ui::kCtrlEsc) return false;
      if (k->when == ListKey::When::kAnyStop) return true;
      return OnList(key);
    }
    switch (stop) {
      case kFirstStop:
        if (key == ui::kEsc || !has_records_) return false;
        if (d_.first_stop_first_page) {
          pages_.FirstPage();
          RecordsChanged();
        }
        return true;
      case kPreListStop:
        PreList(key);
        return true;
      default:
        return OnList(key);
    }
  }

  struct Completion {
    int stop;
    int key;
  };

  // Runs the screen from the current stop until a stop completes or an alerted key is
  // pressed. The stops that pass at once (the first two, and the list when it is empty)
  // complete with the last key, which a function key's own edit may have read rather than
  // the stops: that one is kept here.
  Completion Wait() {
    fields_->ClearAlerts();
    fields_->Alert(ui::kCtrlEsc);
    fields_->Alert(ui::kCtrlEnter);
    for (const ListKey& k : d_.keys) fields_->Alert(k.key);
    const int start = fields_->selected();
    const bool auto_pass = fields_->auto_pass();
    Completion c{kListStop, last_key_};
    if (start != kListStop || pages_.Rows() != 0 || auto_pass) {
      list_->set_bar_row(pages_.Bar());
      c.stop = fields_->Accept();
      c.key = start != kListStop && !auto_pass ? last_key_ : fields_->keycode();
      if (c.stop == kListStop) pages_.SetBar(list_->bar_row());
    } else {
      // The empty list passes without a wait, but it is still where the user is: a form
      // opened from it stands next to its first line, as from a bar.
      window_->MarkArea(d_.lines->row(), d_.lines->col(), d_.lines->width());
    }
    last_key_ = c.key;
    return c;
  }

  const ListKey* Extra(int key) const {
    for (const ListKey& k : d_.keys) {
      if (k.key == key) return &k;
    }
    return nullptr;
  }

  void PreList(int key) {
    if (key == ui::kEsc) {
      fields_->Select(kFirstStop);
      st_.screen.HideCursor();
      if (d_.locator) SetLocator("");
      return;
    }
    fields_->Select(kListStop);
    if (d_.locator) {
      // What was typed stays on screen; the next character starts a new text.
      locator_.clear();
      window_->ShowCursor(d_.locator->row, d_.locator->col);
    }
  }

  bool OnList(int key) {
    if (pages_.Rows() == 0) {
      AddToEmptyList();
      return true;
    }
    if (const ListKey* k = Extra(key); k && k->when == ListKey::When::kOnList) {
      last_key_ = k->action();
      return true;
    }
    if (d_.locator && !RunLocator(key)) return true;
    switch (key) {
      case ui::kIns:
        Insert();
        break;
      case ui::kEnter:
      case ui::kCtrlEnter:
        Change(key);
        break;
      case ui::kDel:
        Delete();
        break;
      case ui::kDown:
        pages_.LineDown();
        break;
      case ui::kPgDn:
        pages_.SetNext();
        pages_.NextPage();
        break;
      case ui::kCtrlPgDn:
        pages_.LastPage();
        pages_.SetBar(pages_.Rows());
        break;
      case ui::kUp:
        pages_.LineUp();
        break;
      case ui::kPgUp:
        pages_.SetPrevious();
        pages_.PreviousPage();
        break;
      case ui::kCtrlPgUp:
        pages_.FirstPage();
        pages_.SetBar(1);
        break;
      default:
        break;
    }
    // Enter in select mode has picked: the browse ends.
    return !picked_;
  }

  // The list is empty: the form adds a first record, or the browse ends.
  void AddToEmptyList() {
    CallFormToAdd(d_.preset_empty);
    const bool added = st_.GLO.REQUEST == data::kNoRequest;
    if (added) Saved();
    pages_.SetTarget(d_.file->Pointer());
    pages_.FirstPage();
    if (added) RecordsChanged();
    if (pages_.Rows() == 0) {
      has_records_ = false;
      fields_->Select(kFirstStop);
    }
  }

  void CallFormToAdd(const std::function<void()>& preset) {
    d_.file->Clear();
    if (preset) preset();
    st_.GLO.REQUEST = data::kAdd;
    (void)d_.file->Get(data::RecNo{0});  // reads nothing: no record current for the add
    d_.form();
  }

  void Insert() {
    CallFormToAdd(d_.preset_ins);
    if (st_.GLO.REQUEST != data::kNoRequest) return;
    Saved();
    pages_.SetTarget(d_.file->Pointer());
    pages_.FindRecord();
    RecordsChanged();
  }

  void Change(int key) {
    data::DataFile& file = *d_.file;
    const data::RecNo current = file.Pointer();
    if (pages_.GetRecord()) {
      if (saved_request_ == data::kSelect && key == ui::kEnter) {
        picked_ = true;
        return;
      }
      st_.GLO.REQUEST = data::kChange;
      d_.form();
      if (st_.GLO.REQUEST != data::kNoRequest) return;
      Saved();
      pages_.SetTarget(file.Pointer());
      pages_.FindRecord();
      return;
    }
    // The line's record has gone (another station deleted it): no form and no pick;
    // the page is built again around the file's current record.
    if (current != 0 && file.Get(current).ok()) {
      pages_.SetTarget(current);
      pages_.FindRecord();
    } else {
      pages_.SamePage();
    }
  }

  void Delete() {
    if (!pages_.GetRecord()) return;
    st_.GLO.REQUEST = data::kDelete;
    d_.form();
    if (st_.GLO.REQUEST != data::kNoRequest) return;
    const int bar = pages_.Bar();
    pages_.SamePage();
    pages_.SetBar(bar);
    RecordsChanged();
  }

  // Takes the key into the locator and searches; false when the pass ends here.
  bool RunLocator(int key) {
    const LocatorDecl& loc = *d_.locator;
    if (IsLocatorChar(key)) {
      if (static_cast<int>(locator_.size()) < loc.width) SetLocator(locator_ + char(key));
    } else if (key == ui::kBackspace) {
      if (!locator_.empty()) SetLocator(locator_.substr(0, locator_.size() - 1));
    } else {
      SetLocator("");
    }
    window_->ShowCursor(loc.row, loc.col + static_cast<int>(locator_.size()));
    // A burst of typed-ahead locator keys searches once, after its last key. Only a
    // locator key waits for the next: Enter, Del or a page key typed just before a
    // character still acts.
    const int waiting = st_.screen.PeekKey();
    const auto edits = [](int k) { return IsLocatorChar(k) || k == ui::kBackspace; };
    if (edits(key) && edits(waiting)) return false;
    if (!locator_.empty()) {
      loc.set_key(locator_);
      pages_.Search();
    }
    return true;
  }

  void SetLocator(std::string text) {
    locator_ = std::move(text);
    const LocatorDecl& loc = *d_.locator;
    window_->Show(loc.row, loc.col, Shown(loc.picture, locator_));
  }

  station::Station& st_;
  const BrowseDecl& d_;
  Pages& pages_;
  std::optional<ui::Window> window_;
  std::optional<ui::Fields> fields_;  // on window_
  ui::ListField* list_ = nullptr;     // in fields_
  int16_t saved_request_ = 0;
  bool has_records_ = true;
  bool picked_ = false;
  int last_key_ = 0;
  std::string locator_;
};

}  // namespace

void RunBrowse(station::Station& st, const BrowseDecl& decl) { Browser(st, decl).Run(); }

}  // namespace browse

#include "browse/video_list.h"

#include <algorithm>
#include <utility>

#include "browse/word_find.h"
#include "ui/keys.h"

namespace browse {

VideoList::VideoList(station::Station& st, const VideoListShape& shape)
    : st_(st),
      shape_(shape),
      lines_(VideoLines(shape.attr)),
      pages_(st.VID, shape.key, kVideoPageSize,
             VideoRows(st, shape.line, shape.star_slots ? &star_slot_ : nullptr), lines_,
             shape.letter_group ? group_.Decl() : GroupDecl<data::VideoRecord>{}) {
  decl_ = VideoListDecl(st, shape.attr, lines_, pages_);
  decl_.draw = [this](ui::Window& w) {
    window_ = &w;
    if (shape_.headings) shape_.headings(w);
    for (const auto& draw : draws_) draw(w);
  };
  WordSearch();
  if (!shape.letter_group) return;
  draws_.push_back([this](ui::Window& w) { group_.Draw(w); });
  decl_.on_open = [this](ui::Window&) { group_.StartIn(st_.VID, shape_.key); };
  decl_.after_save = [this] { group_.Follow(st_.VID.ALPHA); };
  decl_.preset_ins = decl_.preset_empty = [this] { st_.VID.ALPHA = group_.letter(); };
  decl_.keys.push_back({.key = ui::kF2, .when = ListKey::When::kAnyStop, .action = [this] {
                          const int key = group_.Edit();
                          pages_.FirstPage();
                          return key;
                        }});
  decl_.before_wait = [this] { group_.ShowCount(st_); };
}

void VideoList::Title(int col, std::string_view text, int field) {
  std::string boxed(text);
  if (field > 0) boxed.append(static_cast<std::size_t>(field) + 1, ' ');
  draws_.push_back([col, boxed](ui::Window& w) { DrawTitle(w, col, boxed); });
}

void VideoList::Locator(int col, int width, data::Picture picture,
                        std::function<void(std::string_view text)> set_key) {
  draws_.push_back([col, width](ui::Window& w) { DrawLocatorBox(w, col, width); });
  decl_.locator = LocatorDecl{
      .row = 2, .col = col + 10, .width = width, .picture = picture, .set_key = std::move(set_key)};
}

void VideoList::TapeLocator(int col, int width) {
  Locator(col, width, data::Picture::Number(width), [this](std::string_view text) {
    data::VideoRecord& v = st_.VID;
    v.ALPHA = group_.letter();
    v.TAPENUM = static_cast<int32_t>(LeadingNumber(text));
    v.DUP = " ";
    v.TIME = 0;
    v.LOCATION = 0;
  });
}

void VideoList::Orders(int name_col, VideoOrder first, VideoOrder second) {
  const std::size_t width = std::max(first.name.size(), second.name.size());
  auto name = [width](VideoOrder order) {
    std::string text(order.name);
    text.resize(width, ' ');
    return text;
  };
  draws_.push_back(
      [this, name_col, first, name](ui::Window&) { ShowRaised(name_col, name(first)); });
  decl_.keys.push_back({.key = ui::kF3,
                        .when = ListKey::When::kThenList,
                        .action = [this, name_col, first, second, name, choice = 1]() mutable {
                          choice = 3 - choice;
                          const VideoOrder& now = choice == 1 ? first : second;
                          ShowRaised(name_col, name(now));
                          pages_.SetKey(now.key);
                          pages_.SamePage();
                          return 0;
                        }});
}

void VideoList::StarSlots(int title_col) {
  decl_.keys.push_back(
      {.key = ui::kF3, .when = ListKey::When::kThenList, .action = [this, title_col] {
         star_slot_ = star_slot_ % 4 + 1;
         ShowRaised(title_col, "Show Video By Star" + std::to_string(star_slot_));
         // The first row's star goes into the new slot's field as the
         // rows restore themselves for the slot now current.
         pages_.SetKey(StarKey(star_slot_));
         pages_.SamePage();
         return 0;
       }});
}

void VideoList::PickSearch(station::Procedure station::Catalogue::*pick,
                           std::function<int(station::Station&)> picked,
                           std::function<void(data::VideoRecord&, int code)> set_key) {
  decl_.keys.push_back(
      {.key = ui::kF2,
       .when = ListKey::When::kOnList,
       .action = [this, pick, picked = std::move(picked), set_key = std::move(set_key)] {
         st_.GLO.REQUEST = data::kSelect;
         (st_.call.*pick)(st_);
         const int code = st_.GLO.REQUEST == data::kNoRequest ? picked(st_) : 0;
         if (code != 0) {
           set_key(st_.VID, code);
           pages_.Search();
         }
         return 0;
       }});
}

void VideoList::WordSearch() {
  auto find = [this] {
    const data::RecNo recno = FindWords(st_);
    if (recno != 0 && st_.VID.Get(recno).ok()) {
      // The video found may lie in another letter group: the list follows it there.
      if (decl_.after_save) decl_.after_save();
      pages_.SetTarget(recno);
      pages_.FindRecord();
    }
    return 0;
  };
  for (int key : {ui::CtrlKey('F'), int{ui::kF7}}) {
    decl_.keys.push_back({.key = key, .when = ListKey::When::kOnList, .action = find});
  }
}

void VideoList::Run() {
  RunBrowse(st_, decl_);
  window_ = nullptr;
}

void VideoList::ShowRaised(int col, std::string_view text) {
  if (window_) window_->Show(1, col, text, RaisedAttr(window_->attr()));
}

}  // namespace browse

#pragma once
// A station with the code tables and the actors open, functions that add records and
// put a request to a form, and readers of the form window while it is open.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "data/records.h"
#include "station/catalogue.h"
#include "tests/app/app_fixture.h"
#include "ui/keys.h"

namespace forms::testing {

using app::testing::AppTest;
using station::Catalogue;
using station::Procedure;
using station::Station;

class FormTest : public AppTest {
 protected:
  // The area a form is opened next to: its window then starts at screen row 2, column 2,
  // so window row r, column c is screen row r + 1, column c + 1.
  static constexpr ui::Area kCaller{1, 1, 1};

  void SetUp() override {
    for (data::DataFile* f : std::initializer_list<data::DataFile*>{
             &st().STA, &st().SPE, &st().RAT, &st().COL, &st().TYP, &st().ACT}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
  }

  // Adds a record filled by `fill` and returns its record number.
  template <typename Rec, typename F>
  data::RecNo Add(data::File<Rec>& file, F fill) {
    file.Clear();
    fill(file.Buffer());
    EXPECT_TRUE(file.Add().ok());
    return file.Pointer();
  }

  // What a browse does before it calls its form.
  void AskAdd(data::DataFile& file) {
    file.Clear();
    (void)file.Get(data::RecNo{0});  // reads nothing
    Ask(data::kAdd);
  }
  void AskChange(data::DataFile& file, data::RecNo recno) {
    ASSERT_TRUE(file.Get(recno).ok());
    Ask(data::kChange);
  }
  void AskDelete(data::DataFile& file, data::RecNo recno) {
    ASSERT_TRUE(file.Get(recno).ok());
    Ask(data::kDelete);
  }
  void Ask(data::Request request) {
    st().GLO.REQUEST = request;
    st().screen.set_last_area(kCaller);
  }

  // Window text while the form is open (from a Look).
  std::string WindowText(int row, int col, int length) const {
    return backend_->Text(row + 1, col + 1, length);
  }
  // Whether the screen shows `text` anywhere.
  bool Shows(const std::string& text) const {
    return backend_->Dump().find(text) != std::string::npos;
  }
  // The cursor's window row and column.
  std::pair<int, int> CursorAt() const {
    return {backend_->cursor().row - 1, backend_->cursor().col - 1};
  }

  // Runs `look` at this point of the script.
  void Look(std::function<void()> look) { keys().PushAction(std::move(look)); }
  void Type(const std::string& text) { keys().PushText(text); }
  void Press(std::initializer_list<int> keys_pressed) { keys().PushKeys(keys_pressed); }
};

}  // namespace forms::testing

#pragma once
// A station with the collection's files open, a few codes, functions that add videos, and
// readers of the tape-and-time screen.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "data/records.h"
#include "station/catalogue.h"
#include "tests/app/app_fixture.h"
#include "tests/app/videos.h"
#include "ui/keys.h"

namespace browse::testing {

using app::testing::AppTest;
using app::testing::Video;
using station::Catalogue;
using station::Procedure;
using station::Station;

class BrowseTest : public AppTest {
 protected:
  void SetUp() override {
    for (data::DataFile* f : std::initializer_list<data::DataFile*>{
             &st().VID, &st().ACT, &st().STA, &st().SPE, &st().RAT, &st().COL, &st().TYP}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
    st().RAT.Clear();
    st().RAT.RATENUM = 3;
    st().RAT.RATEDESC = "PG";
    ASSERT_TRUE(st().RAT.Add().ok());
    st().TYP.Clear();
    st().TYP.TYPENUM = 7;
    st().TYP.TYPEDESC = "WESTERN";
    ASSERT_TRUE(st().TYP.Add().ok());
  }

  // Adds a video and returns its record number.
  data::RecNo AddVideo(const Video& v) { return app::testing::AddVideo(st().VID, v); }
  // Tapes first..last of one letter, one video each, at time 1.
  void AddTapes(int first, int last, char alpha = ' ') {
    for (int t = first; t <= last; ++t) AddVideo({.alpha = alpha, .tape = t, .time = 1});
  }

  // The tape number on list line 1..20 of the presented screen; -1 for an empty line.
  int TapeOn(int line) const {
    std::string text = backend_->Text(4 + line, 3, 6);
    if (text.find_first_not_of(' ') == std::string::npos) return -1;
    return std::stoi(text);
  }
  // The tape numbers of the filled lines, top down.
  std::vector<int> Tapes() const {
    std::vector<int> tapes;
    for (int line = 1; line <= 20; ++line) {
      if (TapeOn(line) >= 0) tapes.push_back(TapeOn(line));
    }
    return tapes;
  }
  // The line that carries the bar: painted unlike the list's own colour.
  int BarLine() const {
    for (int line = 1; line <= 20; ++line) {
      if (backend_->AttrAt(4 + line, 2) != ui::MakeAttr(0, 7)) return line;
    }
    return 0;
  }
  static std::vector<int> Range(int first, int last) {
    std::vector<int> v;
    for (int t = first; t <= last; ++t) v.push_back(t);
    return v;
  }

  // Queues a look at the screen at this point of the script.
  void Snap(std::vector<int>* tapes, int* bar) {
    keys().PushAction([this, tapes, bar] {
      *tapes = Tapes();
      *bar = BarLine();
    });
  }

  void RunByTapeTime() { st().call.BY_TAPE_TIME(st()); }
};

}  // namespace browse::testing

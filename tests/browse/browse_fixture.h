#pragma once
// A station with the collection's files open, a few codes, functions that add videos, and
// readers of the tape-and-time screen.

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/records.h"
#include "station/catalogue.h"
#include "tests/app/app_fixture.h"
#include "ui/keys.h"

namespace app::testing {

struct Video {
  char alpha = ' ';
  int32_t tape = 0;
  int32_t time = 0;
  std::string title = {};
  std::string memo = {};
  uint8_t rate = 0;
  int16_t type = 0;
  char dup = ' ';
  int16_t location = 0;
  int32_t length = 0;
  int16_t year = 0;
  std::array<int16_t, 4> stars = {};
};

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
  data::RecNo AddVideo(const Video& v) {
    auto& vid = st().VID;
    vid.Clear();
    vid.ALPHA[0] = v.alpha;
    vid.TAPENUM = v.tape;
    vid.DUP[0] = v.dup;
    vid.TIME = v.time;
    vid.TITLE = v.title;
    vid.DESCRIPTION = v.memo;
    vid.RATENUM = v.rate;
    vid.TYPENUM = v.type;
    vid.LOCATION = v.location;
    vid.LENGTH = v.length;
    vid.YEAR = v.year;
    vid.STAR1 = v.stars[0];
    vid.STAR2 = v.stars[1];
    vid.STAR3 = v.stars[2];
    vid.STAR4 = v.stars[3];
    EXPECT_TRUE(vid.Add().ok());
    data::RecNo recno = vid.Pointer();
    vid.Clear();
    return recno;
  }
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

}  // namespace app::testing

#pragma once
// The one builder of test videos: a Video names the fields a test cares about (the rest
// stay blank or zero), and AddVideo writes it through a station's video file.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "data/files.h"
#include "data/records.h"

namespace app::testing {

// The fields in the order of the record, so that designated initialisers read like it.
struct Video {
  char alpha = ' ';
  int32_t tape = 0;
  char dup = ' ';
  int32_t time = 0;
  int16_t location = 0;
  std::string title = {};
  int32_t length = 0;
  int16_t year = 0;
  uint8_t status = 0, speed = 0, rate = 0, color = 0;
  int16_t type = 0;
  std::array<int16_t, 4> stars = {};
  std::string memo = {};
};

// Adds `v` to `vid` (open) and returns its record number; the buffer is left clear.
inline data::RecNo AddVideo(data::File<data::VideoRecord>& vid, const Video& v) {
  vid.Clear();
  vid.ALPHA[0] = v.alpha;
  vid.TAPENUM = v.tape;
  vid.DUP[0] = v.dup;
  vid.TIME = v.time;
  vid.LOCATION = v.location;
  vid.TITLE = v.title;
  vid.LENGTH = v.length;
  vid.YEAR = v.year;
  vid.STATUSNUM = v.status;
  vid.SPEEDNUM = v.speed;
  vid.RATENUM = v.rate;
  vid.COLORNUM = v.color;
  vid.TYPENUM = v.type;
  vid.STAR1 = v.stars[0];
  vid.STAR2 = v.stars[1];
  vid.STAR3 = v.stars[2];
  vid.STAR4 = v.stars[3];
  vid.DESCRIPTION = v.memo;
  EXPECT_TRUE(vid.Add().ok());
  const data::RecNo recno = vid.Pointer();
  vid.Clear();
  return recno;
}

}  // namespace app::testing

#pragma once
// Tape letters and title initials compared as the keys compare them: without regard to
// letter case.

#include <cstdint>

#include "data/cp437.h"

namespace reports {

// <0, 0 or >0 as `a` sorts before, with or after `b` in a key.
inline int CompareAsKey(char a, char b) {
  return static_cast<int>(data::Cp437Upper(static_cast<uint8_t>(a))) -
         static_cast<int>(data::Cp437Upper(static_cast<uint8_t>(b)));
}

}  // namespace reports

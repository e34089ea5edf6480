#pragma once
// The printout of the tapes out, for the screen (F9 in the list of tapes out) and the
// command line (tapedex loans --print).

#include <optional>
#include <string>

#include "data/keyed_file.h"

namespace station {
struct Station;
}

namespace reports {

struct TapesOutResult {
  // A read of the loans, borrowers or videos that failed (nothing printed when the
  // loans could not be read at all).
  data::Status read;
  // The print run's error code: 0, or the errno of an output that could not be opened
  // or a write that failed.
  int print_error = 0;
};

// Prints every loan still out, borrower by borrower in the order of their names, each
// borrower's tapes by date lent with every title on the tape, the dates and the days
// overdue as of today, through the print-run frame to GLO.DEVICE (blank: the standard
// printer device). A file of the three that is not open counts as empty.
// A `device` given names the output instead of GLO.DEVICE.
TapesOutResult PrintTapesOut(station::Station& st,
                             const std::optional<std::string>& device = std::nullopt);

}  // namespace reports

#pragma once
// One running program: its view of the collection's files with their record buffers,
// the global variables, the screen and keyboard, and the procedure catalogue. No state
// of the program lives anywhere else, so two stations can run in one process. A station
// is made with an empty catalogue, which its maker fills.

#include <cstdint>
#include <memory>
#include <string>

#include "data/files.h"
#include "station/catalogue.h"
#include "ui/screen.h"

namespace station {

class CodeTexts;

struct Station : data::Files {
  // REQUIRES: collection and screen outlive the station.
  Station(data::Collection& collection, ui::Screen& screen)
      : data::Files(collection), collection(collection), screen(screen), call() {
    screen.on_wait_end = [&collection] { collection.BeginAction(); };
  }
  ~Station() { screen.on_wait_end = nullptr; }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  data::Collection& collection;
  ui::Screen& screen;
  Catalogue call;
  // Set when the user chose to end the program in the stop box but the back end did not
  // end the process (a test back end): every procedure then unwinds to its caller.
  bool ending = false;
  // The end time last entered in the length calculator, offered again at its next use.
  int32_t calc_end_time = 0;
  // The directory the program was started in, where a device name without a directory
  // is written; empty: the current directory.
  std::string start_dir;
  // The borrowers' names and first titles the list of tapes out looked up, kept from one
  // opening of the list to the next (each line of it names another borrower and tape).
  std::shared_ptr<CodeTexts> loan_texts;
};

}  // namespace station

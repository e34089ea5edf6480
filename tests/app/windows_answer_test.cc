// Every window of the program, driven back out of its first field: Up, Shift-Tab and Esc
// there either keep the cursor in the window or leave it, and the program then takes
// the next key. A window that loops instead would never return, so each case runs in a
// child process under an alarm and fails when the child does not end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "reports/range_prompts.h"
#include "station/catalogue.h"
#include "station/station.h"
#include "tests/reports/catalogue_fixture.h"
#include "ui/keys.h"

namespace app {
namespace {

using station::Catalogue;
using station::Procedure;
using station::Station;

struct WindowCase {
  const char* name;
  std::function<void(Station&)> open;
  std::vector<int> before = {};  // keys that lead from the window's start to the field
};

class WindowsAnswerTest : public reports::testing::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    for (data::DataFile* f :
         std::initializer_list<data::DataFile*>{&st().KST, &st().PRI, &st().PRT}) {
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Share().ok());
    }
    AddCode(st().PRI, [](auto& r) { r.PRT_NUM = 1, r.PRT_DESCR = "DESKJET"; });
    AddCode(st().PRT, [](auto& r) { r.PRT_NUM = 1, r.PRT_CODE = "REPORT", r.PRT_SEQ = "X"; });
    AddCode(st().KST, [](auto& r) { r.PRINTER = 1, r.PRTR_DESCR = "DESKJET"; });
    AddVideo({.alpha = 'A', .tape = 1, .title = "DUNE", .rate = 3, .type = 7, .stars = {1}});
    AddBatch('A', 1);
  }

  // Runs the window in a child with `key` and then Ctrl-Esc scripted; the child ends
  // when the window has returned, and is killed when it has not within the alarm.
  void ExpectAnswers(const WindowCase& c, int key) {
    SCOPED_TRACE(std::string(c.name) + " with key " + std::to_string(key));
    EXPECT_EXIT(
        {
          alarm(10);
          for (int k : c.before) keys().PushKey(k);
          keys().PushKeys({key, ui::kCtrlEsc});
          c.open(st());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
};

// The request a list or form is opened with, as its caller sets it.
std::function<void(Station&)> With(int16_t request, Procedure Catalogue::*slot) {
  return [request, slot](Station& st) {
    st.GLO.REQUEST = request;
    (st.call.*slot)(st);
  };
}

TEST_F(WindowsAnswerTest, BackKeysOnTheFirstFieldOfEveryWindow) {
  using C = Catalogue;
  const auto list = [](Procedure C::*slot) { return With(data::kNoRequest, slot); };
  const auto pick = [](Procedure C::*slot) { return With(data::kSelect, slot); };
  const auto add = [](data::DataFile& (*file)(Station&), Procedure C::*slot) {
    return [file, slot](Station& st) {
      file(st).Clear();
      (void)file(st).Get(data::RecNo{0});  // reads nothing
      With(data::kAdd, slot)(st);
    };
  };
  const std::vector<WindowCase> windows = {
      {"MAIN", list(&C::MAIN)},
      {"SHOWVIDEO", list(&C::SHOWVIDEO)},
      {"MAINTENANCE", list(&C::MAINTENANCE)},
      {"REPORTS", list(&C::REPORTS)},
      {"BATCH_MENU", [](Station& st) { st.call.BATCH_MENU(st); }},
      {"BY_TAPE_TIME", list(&C::BY_TAPE_TIME)},
      {"BY_TAPE_TIME group letter", list(&C::BY_TAPE_TIME), {ui::kF2}},
      {"BY_TAPE_LOCA", list(&C::BY_TAPE_LOCA)},
      {"BY_TITLE", list(&C::BY_TITLE)},
      {"BY_LENGTITL", list(&C::BY_LENGTITL)},
      {"BY_YEARRATE", list(&C::BY_YEARRATE)},
      {"BY_RATEYEAR", list(&C::BY_RATEYEAR)},
      {"BY_TYP_LEN", list(&C::BY_TYP_LEN)},
      {"BY_STAR1", list(&C::BY_STAR1)},
      {"ENT_STATUS", list(&C::ENT_STATUS)},
      {"ENT_SPEED", list(&C::ENT_SPEED)},
      {"GET_RATE", list(&C::GET_RATE)},
      {"GET_COLOR", list(&C::GET_COLOR)},
      {"GET_TYPE", list(&C::GET_TYPE)},
      {"GET_ACTORS", list(&C::GET_ACTORS)},
      {"ENT_STATUS pick list", pick(&C::ENT_STATUS)},
      {"ENT_SPEED pick list", pick(&C::ENT_SPEED)},
      {"GET_RATE pick list", pick(&C::GET_RATE)},
      {"GET_COLOR pick list", pick(&C::GET_COLOR)},
      {"GET_TYPE pick list", pick(&C::GET_TYPE)},
      {"GET_ACTORS pick list", pick(&C::GET_ACTORS)},
      {"GET_PRINTER", list(&C::GET_PRINTER)},
      {"GET_PRINTER pick list", pick(&C::GET_PRINTER)},
      {"BATCH_ENTRY", list(&C::BATCH_ENTRY)},
      {"PRT_SETUP", list(&C::PRT_SETUP)},
      {"UPD_VIDEO", add([](Station& st) -> data::DataFile& { return st.VID; }, &C::UPD_VIDEO)},
      {"UPD_VIDEO delete",
       [](Station& st) {
         st.VID.Clear();
         st.VID.TITLE = "DUNE";
         EXPECT_TRUE(st.VID.Get(data::VideoRecord::TITLE_KEY).ok());
         With(data::kDelete, &C::UPD_VIDEO)(st);
       }},
      {"UPD_STATUS", add([](Station& st) -> data::DataFile& { return st.STA; }, &C::UPD_STATUS)},
      {"UPD_SPEED", add([](Station& st) -> data::DataFile& { return st.SPE; }, &C::UPD_SPEED)},
      {"UPD_RATING", add([](Station& st) -> data::DataFile& { return st.RAT; }, &C::UPD_RATING)},
      {"UPD_COLOR", add([](Station& st) -> data::DataFile& { return st.COL; }, &C::UPD_COLOR)},
      {"UPD_TYPE", add([](Station& st) -> data::DataFile& { return st.TYP; }, &C::UPD_TYPE)},
      {"UPD_ACTORS", add([](Station& st) -> data::DataFile& { return st.ACT; }, &C::UPD_ACTORS)},
      {"UPD_BTN", add([](Station& st) -> data::DataFile& { return st.BTN; }, &C::UPD_BTN)},
      {"UPD_PRINTER", add([](Station& st) -> data::DataFile& { return st.PRI; }, &C::UPD_PRINTER)},
      {"UPD_PRT_CODE",
       add([](Station& st) -> data::DataFile& { return st.PRT; }, &C::UPD_PRT_CODE)},
      {"FROM_TO",
       [](Station& st) {
         data::Str<1> alpha;
         int32_t start = 0, end = 0;
         reports::FROM_TO(st, "Tapes", alpha, start, end);
       }},
      {"FROM_TO_AZ",
       [](Station& st) {
         data::Str<1> first, last;
         reports::FROM_TO_AZ(st, "Titles", first, last);
       }},
      {"CALCLENGTH", [](Station& st) { forms::CALCLENGTH(st, 1); }},
  };
  for (const WindowCase& w : windows) {
    for (int key : {ui::kUp, ui::kShiftTab, ui::kEsc}) ExpectAnswers(w, key);
  }
}

}  // namespace
}  // namespace app

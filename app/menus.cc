// The four menus of the program, each a declaration on the one menu loop.

#include "menus/menu_engine.h"
#include "station/catalogue.h"
#include "station/station.h"

namespace app {

using station::Catalogue;
using station::Station;

namespace {

using menus::MenuDef;
using menus::MenuEntry;
using menus::RunMenu;
using ui::Frame;
using ui::MakeAttr;

// MakeAttr takes the foreground first, then the background. The menus below use the colours from 8
// up as foregrounds only.
constexpr int kBlack = 0, kBlue = 1, kCyan = 3, kRed = 4, kLightGrey = 7, kDarkGrey = 8,
              kLightBlue = 9, kLightGreen = 10, kLightCyan = 11, kYellow = 14, kWhite = 15;

// A shadow of full blocks along the right and lower edges of a rectangle.
void BlockShadow(ui::Window& win, int row, int col, int rows, int cols, ui::Attr attr) {
  // Both strips start one cell in from the rectangle's corner and meet at its lower right. For the
  // main menu's box (row 2, column 3, 15 by 35) the right strip is column 38, rows 3 to 17, and
  // the lower one row 17, columns 4 to 38.
  win.Fill(row + 1, col + cols, rows, 1, ui::box::kFullBlock, attr);
  win.Fill(row + rows, col + 1, 1, cols, ui::box::kFullBlock, attr);
}

// Built at the first call and kept for the rest of the run, so the reference handed to RunMenu
// stays valid. Items point to members of Catalogue, not to functions: what an item runs is
// whatever the station's table holds. Quit names no procedure.
const MenuDef& MainMenu() {
  static const MenuDef def{
      .window = {.rows = 18,
                 .cols = 40,
                 .row = 5,
                 .col = 20,
                 .attr = MakeAttr(kWhite, kLightGrey),
                 .help = "MAIN"},
      .art =
          [](ui::Window& win) {
            const ui::Attr attr = MakeAttr(kWhite, kLightGrey);
            win.Box(1, 1, 18, 40, Frame::kSingle, attr);
            // The title shares row 2 with this box's top edge and the key line shares row 16 with
            // its bottom edge, so both show only when the texts are drawn over the art.
            win.Box(2, 3, 15, 35, Frame::kSingle, attr);
            BlockShadow(win, 2, 3, 15, 35, MakeAttr(kDarkGrey, kLightGrey));
          },
      .texts = {{2, 7, " TAPEDEX'S VIDEO COLLECTION ", MakeAttr(kYellow, kBlue)},
                {4, 14, " VERSION " TAPEDEX_VERSION " ", MakeAttr(kWhite, kBlue)},
                {16, 12, "F1 HELP  ESC QUIT", MakeAttr(kYellow, kBlue)}},
      .date = true,
      .date_row = 6,
      .date_col = 17,
      .date_attr = MakeAttr(kYellow, kLightGrey),
      .items = {{8, 14, " SHOW VIDEOS ", &Catalogue::SHOWVIDEO},
                {10, 14, " Maintenance ", &Catalogue::MAINTENANCE},
                {12, 16, " Reports ", &Catalogue::REPORTS},
                {14, 17, " Quit "}},
      .highlight = MakeAttr(kYellow, kBlue),
  };
  return def;
}

// Items are listed down the left column and then down the right, with Quit last. The window gives
// no row or column and so takes the defaults of its type.
const MenuDef& ShowVideoMenu() {
  static const MenuDef def{
      .window = {.rows = 18, .cols = 59, .attr = MakeAttr(kWhite, kCyan), .help = ""},
      .art =
          [](ui::Window& win) {
            const ui::Attr attr = MakeAttr(kWhite, kCyan);
            win.Box(1, 1, 18, 59, Frame::kSingle, attr);
            // The two columns of browse orders, boxed with a rule between them; the
            // right column's longest item ends on column 51, so the box closes at 52.
            win.Box(7, 6, 6, 47, Frame::kSingle, attr);
            // Runs from the box's top edge to its bottom edge, rows 7 to 12. The longest item on
            // the left, " BY TAPE, LOCATION ", is 19 characters from column 8 and ends on 26,
            // which leaves a blank column before the rule at 28.
            win.VLine(7, 28, 6, Frame::kSingle, attr);
            // The shadow reaches row 13 and column 53, which keeps it clear of Quit on row 15 and
            // of the window's own frame.
            BlockShadow(win, 7, 6, 6, 47, MakeAttr(kDarkGrey, kCyan));
          },
      .texts = {{1, 18, " TAPEDEX VIDEO COLLECTION ", MakeAttr(kYellow, kRed),
                 MakeAttr(kBlack, kCyan)},
                {3, 23, " SHOW VIDEOS ", MakeAttr(kYellow, kRed), MakeAttr(kBlack, kCyan)},
                {17, 21, "ENTER=GO ESC=BACK", MakeAttr(kYellow, kRed)}},
      .date = true,
      .date_row = 5,
      .date_col = 26,
      .date_attr = MakeAttr(kYellow, kCyan),
      .items = {{8, 8, " BY TAPE, TIME ", &Catalogue::BY_TAPE_TIME},
                {9, 8, " BY TAPE, LOCATION ", &Catalogue::BY_TAPE_LOCA},
                {10, 8, " BY TITLE ", &Catalogue::BY_TITLE},
                {11, 8, " BY LENGTH, TITLE ", &Catalogue::BY_LENGTITL},
                {8, 30, " BY YEAR RATING/TITLE ", &Catalogue::BY_YEARRATE},
                {9, 30, " BY RATING YEAR/TITLE ", &Catalogue::BY_RATEYEAR},
                {10, 30, " BY TYPE LENGTH/TITLE ", &Catalogue::BY_TYP_LEN},
                {11, 30, " BY STARS 1/2/3/4", &Catalogue::BY_STAR1},
                {15, 26, " Quit "}},
      .normal = MakeAttr(kBlue, kCyan),
      .highlight = MakeAttr(kWhite, kRed),
  };
  return def;
}

// Like the show-videos menu it has an empty help name, and its key line does not offer F1; the two
// menus that name a help topic do. Change the name and the key line together.
const MenuDef& MaintenanceMenu() {
  static const MenuDef def{
      .window = {.rows = 20,
                 .cols = 40,
                 .row = 3,
                 .col = 20,
                 .attr = MakeAttr(kLightCyan, kCyan),
                 .help = ""},
      .art =
          [](ui::Window& win) {
            win.Box(1, 1, 20, 40, Frame::kSingle, MakeAttr(kLightCyan, kCyan));
          },
      .texts = {{2, 8, " TAPEDEX VIDEO COLLECTION ", MakeAttr(kYellow, kBlue),
                 MakeAttr(kBlack, kCyan)},
                {4, 12, " Maintenance Menu ", MakeAttr(kYellow, kBlue), MakeAttr(kBlack, kCyan)},
                {18, 13, "ENTER=GO ESC=BACK", MakeAttr(kYellow, kBlue)}},
      .items = {{7, 15, " Status Form ", &Catalogue::ENT_STATUS},
                {8, 16, " Speed Form ", &Catalogue::ENT_SPEED},
                {9, 15, " Rating Form ", &Catalogue::GET_RATE},
                {10, 16, " Color Form ", &Catalogue::GET_COLOR},
                {11, 17, " Type Form ", &Catalogue::GET_TYPE},
                {12, 15, " Actors Form ", &Catalogue::GET_ACTORS},
                {13, 15, "Printer Setup", &Catalogue::PRT_SETUP},
                {15, 19, " Quit "}},
      .highlight = MakeAttr(kYellow, kBlue),
  };
  return def;
}

// Stands outside ReportsMenu because the definition there keeps its address, so it must live as
// long as that definition does. It is tied to the DEVICE member of the globals, not to a value of
// its own.
const MenuEntry kDeviceEntry{6, 7, &data::Globals::DEVICE, MakeAttr(kLightBlue, kLightGrey)};

// The one menu without a Quit item; its key line gives Esc as the way back. The device field on
// row 6 stands above the reports, which start on row 8.
const MenuDef& ReportsMenu() {
  static const MenuDef def{
      .window = {.rows = 16,
                 .cols = 43,
                 .row = 5,
                 .col = 20,
                 .attr = MakeAttr(kYellow, kCyan),
                 .help = "REP_FORM"},
      .art =
          [](ui::Window& win) {
            const ui::Attr attr = MakeAttr(kYellow, kCyan);
            win.Box(1, 1, 16, 43, Frame::kSingle, attr);
            // Spans columns 4 to 38. The longest item, " On Label by Tape, Location ", is 28
            // characters from column 8 and ends on 35, so a longer one has two columns left before
            // the edge.
            win.Box(2, 4, 14, 35, Frame::kSingle, attr);
          },
      .texts = {{2, 9, " TAPEDEX VIDEO COLLECTION ", MakeAttr(kYellow, kRed),
                 MakeAttr(kBlack, kCyan)},
                {4, 17, " Reports ", MakeAttr(kYellow, kRed), MakeAttr(kBlack, kCyan)},
                {14, 14, "F1 HELP  ESC BACK", MakeAttr(kYellow, kRed)}},
      .entry = &kDeviceEntry,
      .items = {{8, 8, " By Tape, Time ", &Catalogue::REP_TAPETIME},
                {9, 8, " By Tape, Location ", &Catalogue::REP_TAPELOC},
                {10, 8, " By Description ", &Catalogue::REP_DESCRIP},
                {11, 8, " On Label by Tape, Time ", &Catalogue::LAB_TAPETIME},
                {12, 8, " On Label by Tape, Location ", &Catalogue::LAB_TAPELOC}},
      .normal = MakeAttr(kLightGreen, kCyan),
      .highlight = MakeAttr(kLightGreen, kRed),
  };
  return def;
}

}  // namespace

// KASSETT calls this through st.call once the files are open, and the program ends when it
// returns. The other three menus are reached from its items by way of the same table.
void MAIN(Station& st) { RunMenu(st, MainMenu()); }
void SHOWVIDEO(Station& st) { RunMenu(st, ShowVideoMenu()); }
void MAINTENANCE(Station& st) { RunMenu(st, MaintenanceMenu()); }
void REPORTS(Station& st) { RunMenu(st, ReportsMenu()); }

}  // namespace app

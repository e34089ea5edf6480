#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/fixed_string.h"
#include "data/format.h"
#include "ui/fields.h"
#include "ui/memory_backend.h"
#include "ui/screen.h"

namespace ui {
namespace {

using data::Picture;

class AcceptTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_FALSE(backend_.ran_dry()) << backend_.Dump(); }
  std::string At(int row, int col, int n) { return screen_.Text(row, col, n); }

  MemoryBackend backend_;
  Screen screen_{backend_};
  Window win_{screen_, {.rows = 25, .cols = 80, .row = 1, .col = 1, .help = "WINDOW"}};
  Fields f_{win_};
};

TEST_F(AcceptTest, TextEntryTakesCapitalsAndDropsLeadingBlanks) {
  data::Str<8> code("x");
  data::Str<12> longer("first second");
  f_.Entry(2, 3, Picture::Text(8), code, kUpperCase | kLeftJustified);
  f_.Entry(3, 3, Picture::Text(5), longer);
  backend_.PushKeys({kDel});
  backend_.PushText("  la\x82l");  // with a small e acute
  backend_.PushKey(kEnter);
  backend_.PushText("FIRST");
  backend_.PushKey(kEnter);
  EXPECT_EQ(f_.Accept(), 1);
  EXPECT_EQ(f_.keycode(), kEnter);
  EXPECT_EQ(code, "LA\x90L");
  EXPECT_EQ(At(2, 3, 8), "LA\x90L    ");
  EXPECT_EQ(f_.Accept(), 2);
  EXPECT_EQ(longer, "FIRST second") << "what lies beyond the field is kept";
}

TEST_F(AcceptTest, NumbersAndTimesAreTypedAfreshAndShownThroughTheirPicture) {
  int32_t tape = 123;
  int32_t time = 0;
  f_.Entry(1, 1, Picture::Number(6), tape);
  f_.Entry(2, 1, Picture::Time(), time);
  EXPECT_EQ(At(1, 1, 6), "   123");
  backend_.PushText("45");
  backend_.PushKey(kEnter);
  backend_.PushText("1:30");
  backend_.PushKey(kTab);
  f_.Accept();
  f_.Accept();
  EXPECT_EQ(tape, 45);
  EXPECT_EQ(At(1, 1, 6), "    45");
  EXPECT_EQ(time, 540001);
  EXPECT_EQ(At(2, 1, 8), " 1:30:00");
}

// 4 shows as " 1/01/01", which typed in would be 1901.
TEST_F(AcceptTest, AnUntouchedFieldKeepsTheValueItShows) {
  int32_t day = 4;
  f_.Entry(1, 1, Picture::ShortDate(), day);
  backend_.PushKeys({kEnter, kEnd, kLeft, kEnter});
  f_.Accept();
  f_.Select(1);
  f_.Accept();
  EXPECT_EQ(day, 4);
}

TEST_F(AcceptTest, InsertAndOverwriteModes) {
  data::Str<6> over("abcdef"), ins("abcd");
  data::Str<1> letter("A");
  f_.Entry(1, 1, Picture::Text(6), over);
  f_.Entry(2, 1, Picture::Text(6), ins, kInsertMode);
  f_.Entry(3, 1, Picture::Text(1), letter, kInsertMode | kUpperCase);
  backend_.PushKeys({kRight, 'X', kEnter});
  backend_.PushKeys({kRight, 'X', 'Y', 'Z', kEnter});  // Z finds the field full
  backend_.PushKeys({'b', kEnter});                    // the last position is typed over
  f_.Accept();
  f_.Accept();
  f_.Accept();
  EXPECT_EQ(over, "aXcdef");
  EXPECT_EQ(ins, "aXYbcd");
  EXPECT_EQ(letter, "B");
  EXPECT_EQ(backend_.beeps(), 1);
  EXPECT_FALSE(screen_.insert_mode()) << "an insert-mode field leaves the typing mode alone";
}

TEST_F(AcceptTest, RequiredAndOutOfRangeValuesDoNotComplete) {
  int32_t tape = 0;
  uint8_t speed = 7;
  data::Str<5> title;
  f_.Entry(1, 1, Picture::Number(6), tape, kRequired);
  f_.Entry(2, 1, Picture::Number(3), speed);
  f_.Entry(3, 1, Picture::Text(5), title, kRequired);
  backend_.PushKeys({kEnter, '0', kEnter, '5', kEnter});  // 0 twice, then 5
  backend_.PushText("300");
  backend_.PushKeys({kEnter, kEsc});  // no byte is 300; Esc puts back the old text
  backend_.PushText("25");
  backend_.PushKeys({kEnter, kEnter, 'T', kEnter});
  EXPECT_EQ(f_.Accept(), 1);
  EXPECT_EQ(tape, 5);
  EXPECT_EQ(f_.Accept(), 2);
  EXPECT_EQ(speed, 25);
  EXPECT_EQ(f_.Accept(), 3);
  EXPECT_EQ(title, "T");
  EXPECT_EQ(backend_.beeps(), 4);
}

TEST_F(AcceptTest, AutoSkipFieldTakesAnyByteAndCompletesPastItsEnd) {
  data::Str<3> seq, plain;
  f_.Entry(1, 1, Picture::Text(3), seq, kAutoSkip | kAnyByte);
  f_.Entry(2, 1, Picture::Text(3), plain);
  backend_.PushKeys({kLiteral + 27, 'A', 'B'});
  backend_.PushKeys({kLiteral + 27, 'x', kEnter});
  EXPECT_EQ(f_.Accept(), 1);
  EXPECT_EQ(f_.keycode(), 'B');
  EXPECT_EQ(seq,
            "\x1b"
            "AB");
  EXPECT_EQ(f_.Accept(), 2);
  EXPECT_EQ(plain, "x") << "a field without kAnyByte ignores a character code";
  EXPECT_EQ(backend_.beeps(), 1);
}

TEST_F(AcceptTest, AlertedKeyEndsAcceptWithoutStoringWhatWasTyped) {
  data::Str<4> text("old");
  f_.Entry(1, 1, Picture::Text(4), text);
  f_.Alert(kF2);
  backend_.PushKeys({kDel, kDel, kDel, 'n', 'e', 'w', kF2});
  EXPECT_EQ(f_.Accept(), 1);
  EXPECT_EQ(f_.keycode(), kF2);
  EXPECT_EQ(text, "old");
  EXPECT_EQ(At(1, 1, 4), "new ");
  EXPECT_EQ(f_.selected(), 1);
  f_.Update();
  EXPECT_EQ(text, "new");

  f_.ClearAlerts();
  for (int k = 0; k < 20; ++k) f_.Alert(3000 + k);
  EXPECT_TRUE(f_.IsAlerted(3015));
  EXPECT_FALSE(f_.IsAlerted(3016)) << "16 alerted keys at most";
}

// The frame of every form: an invisible lead field, data fields, Esc backing out.
TEST_F(AcceptTest, PassThroughFieldsCompleteWithTheKeyThatBroughtTheCursor) {
  data::Str<4> a("a"), b("b");
  f_.PassThrough();
  f_.Entry(1, 1, Picture::Text(4), a);
  f_.Entry(2, 1, Picture::Text(4), b);
  EXPECT_EQ(f_.Accept(), 1);
  EXPECT_EQ(f_.keycode(), 0) << "key code 0 after the window opens";
  backend_.PushKey(kEnter);
  EXPECT_EQ(f_.Accept(), 2);
  // In field 3: a change, Esc restores it; Esc moves back; Up in field 2 moves back too.
  backend_.PushKeys({'z', kEsc, kEsc, kUp});
  EXPECT_EQ(f_.Accept(), 1);
  EXPECT_EQ(f_.keycode(), kUp);
  EXPECT_EQ(b, "b");
  EXPECT_EQ(At(2, 1, 4), "b   ");
}

TEST_F(AcceptTest, AutomaticPassCompletesEachFieldWithKeyZeroAndStopsAtAnEmptyRequiredOne) {
  data::Str<4> name("old"), last;
  int16_t year = 0;
  f_.PassThrough();
  EntryField& name_field = f_.Entry(1, 1, Picture::Text(4), name);
  f_.Entry(2, 1, Picture::Number(4), year, kRequired);
  f_.Entry(3, 1, Picture::Text(4), last);
  name_field.SetText("new");
  f_.StartAutoPass();
  EXPECT_EQ(f_.Accept(), 1);
  EXPECT_EQ(f_.keycode(), 0);
  EXPECT_EQ(f_.Accept(), 2);
  EXPECT_EQ(f_.keycode(), 0);
  EXPECT_EQ(name, "new");
  EXPECT_EQ(screen_.last_area(), (Area{1, 1, 4})) << "a pick list opened here goes next to it";
  backend_.PushText("1999");
  backend_.PushKey(kEnter);
  EXPECT_EQ(f_.Accept(), 3) << "the empty required field waits for keys";
  EXPECT_EQ(f_.keycode(), kEnter);
  EXPECT_FALSE(f_.auto_pass());
  backend_.PushKey(kTab);
  EXPECT_EQ(f_.Accept(), 4);
  EXPECT_EQ(f_.keycode(), kTab);

  f_.StartAutoPass();
  f_.Select(2);
  EXPECT_FALSE(f_.auto_pass()) << "selecting a field ends the pass";
}

TEST_F(AcceptTest, PauseCompletesWithAnyKeyBackwardsOnEscAndUp) {
  f_.PassThrough();
  f_.Pause(2, 15);
  f_.PassThrough();
  struct Case {
    int key;
    int next;
  };
  for (Case c : {Case{'x', 3}, Case{kEnter, 3}, Case{kEsc, 1}, Case{kUp, 1}}) {
    f_.Select(2);
    backend_.PushKey(c.key);
    EXPECT_EQ(f_.Accept(), 2);
    EXPECT_EQ(f_.keycode(), c.key);
    EXPECT_EQ(f_.selected(), c.next) << c.key;
  }
}

// A caller that goes on after every completion, as a menu does with its first stop,
// must come back to a field that waits: accept never returns for ever without a key.
TEST_F(AcceptTest, BackingOutOfTheFirstFieldEndsInAFieldThatWaits) {
  for (int back : {kUp, kShiftTab, kEsc}) {
    SCOPED_TRACE(back);
    MemoryBackend backend;
    Screen screen(backend);
    Window win(screen, {.rows = 25, .cols = 80, .row = 1, .col = 1});
    Fields f(win);
    data::Str<30> device("LPT1");
    data::Str<32> chosen;
    f.PassThrough();
    f.Entry(6, 7, Picture::Text(30), device);
    f.PassThrough(8, 8);
    f.Menu({{8, 8, " One "}, {9, 8, " Two "}}, chosen, 0, 0);
    f.Select(2);
    backend.PushKeys({back, 'P', kEnter});
    int calls = 0;
    while (backend.KeysLeft() > 0 && calls < 20) {
      ++calls;
      f.Accept();
      if (f.field() == 1 && f.keycode() == kEsc) break;  // the window's own way out
    }
    if (back == kEsc) {
      EXPECT_EQ(backend.KeysLeft(), 2) << "Esc arrives at the first field and leaves there";
      continue;
    }
    EXPECT_EQ(backend.KeysLeft(), 0) << "the keys after " << back << " were never read";
    EXPECT_EQ(device.View().substr(0, 4), "PPT1");
  }
}

// However a caller loops, fields that pass at once cannot keep accept from the keyboard.
TEST_F(AcceptTest, AWindowOfPassingFieldsStillReadsTheKeyboard) {
  f_.PassThrough();
  f_.PassThrough();
  f_.Alert(kCtrlEsc);
  backend_.PushKey(kCtrlEsc);
  int calls = 0;
  while (f_.keycode() != kCtrlEsc && calls < 100) {
    ++calls;
    f_.Accept();
  }
  EXPECT_EQ(f_.keycode(), kCtrlEsc);
  EXPECT_LT(calls, 100);
}

// A character the picture cannot show beeps at once and leaves the old text there.
TEST_F(AcceptTest, NumberDateAndTimeFieldsTakeOnlyWhatTheirPictureShows) {
  int32_t long_value = 0;
  int16_t short_value = 0;
  uint8_t byte_value = 0;
  struct Case {
    Picture picture;
    Var var;
    int ch;
    bool taken;
  };
  const Case cases[] = {
      {Picture::Number(6), long_value, 'A', false},
      {Picture::Number(6), long_value, 0x82, false},  // small e acute
      {Picture::Number(6), long_value, '/', false},
      {Picture::Number(6), long_value, '-', true},
      {Picture::Number(6), long_value, '7', true},
      {Picture::Number(3), byte_value, '-', false},
      {Picture::ZeroFilled(6), long_value, '-', false},
      {Picture::Time(), long_value, 'x', false},
      {Picture::Time(), long_value, '/', false},
      {Picture::Time(), long_value, ':', true},
      {Picture::ShortDate(), long_value, ':', false},
      {Picture::ShortDate(), long_value, '/', true},
      {Picture::LongDate(), long_value, ' ', true},
      {Picture::Separated(), short_value, ',', true},
      {Picture::Separated(), short_value, '-', false},
      {Picture::SignedSeparated(), short_value, '-', true},
      {Picture::SignedSeparated(), byte_value, '-', false},
      {Picture::Text(4), Var(), 'A', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.picture.kind())) + " " + std::to_string(c.ch));
    MemoryBackend backend;
    Screen screen(backend);
    Window win(screen, {.rows = 25, .cols = 80, .row = 1, .col = 1});
    Fields f(win);
    EntryField& field = f.Entry(1, 1, c.picture, c.var);
    field.SetText(c.picture.Format(1234));
    const std::string before = field.text();
    backend.PushKeys({c.ch, kCtrlEsc});
    f.Alert(kCtrlEsc);
    f.Accept();
    EXPECT_EQ(backend.beeps(), c.taken ? 0 : 1);
    if (!c.taken) {
      EXPECT_EQ(field.text(), before);
    }
  }
}

TEST_F(AcceptTest, LeadingBlanksOfANumberAreRoomInInsertMode) {
  int32_t n = 1;
  f_.Entry(1, 1, Picture::Number(3), n, kInsertMode);
  backend_.PushKeys({kBackspace, '2', '3', kEnter});
  f_.Accept();
  EXPECT_EQ(n, 231);
  EXPECT_EQ(backend_.beeps(), 0);
  EXPECT_EQ(At(1, 1, 3), "231");
}

TEST_F(AcceptTest, CtrlUClearsTheFieldAndCtrlKTheRestOfIt) {
  data::Str<26> title("The Hidden Affair in Paris");
  data::Str<26> other("The Hidden Affair in Paris");
  int32_t tape = 45;
  f_.Entry(1, 1, Picture::Text(26), title);
  f_.Entry(2, 1, Picture::Text(26), other);
  f_.Entry(3, 1, Picture::Number(6), tape);
  backend_.PushKey(CtrlKey('U'));
  backend_.PushText("Dune");
  backend_.PushKey(kEnter);
  backend_.PushKeys({kRight, kRight, kRight, kRight, CtrlKey('K'), kEnter});
  backend_.PushKeys({kEnd, CtrlKey('U'), kEnter});
  f_.Accept();
  f_.Accept();
  f_.Accept();
  EXPECT_EQ(title, "Dune");
  EXPECT_EQ(other, "The");
  EXPECT_EQ(tape, 0);
  EXPECT_EQ(backend_.beeps(), 0);
}

// Nothing typed is lost without a sign: a full field refuses what is typed past its end,
// a time what would no longer read as one, each with a beep.
TEST_F(AcceptTest, AFullFieldRefusesWhatIsTypedPastItsEnd) {
  struct Case {
    Picture picture;
    unsigned flags;
    std::string typed;  // then Enter
    std::string shown;
    int beeps;
  };
  const Case cases[] = {
      {Picture::Text(5), 0, "OWNEDX", "OWNED", 1},
      {Picture::Text(5), kInsertMode, "OWNEDXY", "OWNED", 2},
      {Picture::Text(1), kInsertMode, "AB", "A", 1},
      {Picture::Number(4), kInsertMode, "12345", "1234", 1},
      {Picture::Time(), kInsertMode, "15800", "15:08:00", 2},  // 15:80 is no time
      {Picture::Time(), kInsertMode, "1:58:00", " 1:58:00", 0},
      {Picture::Time(), kInsertMode, "2500", "20:00:00", 1},  // nor is 25 o'clock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    MemoryBackend backend;
    Screen screen(backend);
    Window win(screen, {.rows = 25, .cols = 80, .row = 1, .col = 1});
    Fields f(win);
    data::Str<5> text;
    int32_t number = 0;
    Var var = c.picture.IsText() ? Var(text) : Var(number);
    f.Entry(1, 1, c.picture, var, c.flags);
    backend.PushText(c.typed);
    backend.PushKey(kEnter);
    f.Accept();
    EXPECT_EQ(screen.Text(1, 1, c.picture.width()), c.shown);
    EXPECT_EQ(backend.beeps(), c.beeps);
  }
}

TEST_F(AcceptTest, AFullFieldTakesACharacterAgainOnceTheCursorMoves) {
  data::Str<5> word;
  f_.Entry(1, 1, Picture::Text(5), word);
  backend_.PushText("OWNEDX");
  backend_.PushKeys({kLeft, 'S', kEnter});
  f_.Accept();
  EXPECT_EQ(word, "OWNSD");
  EXPECT_EQ(backend_.beeps(), 1);
}

TEST_F(AcceptTest, AFullTextBoxRefusesWhatIsTypedPastItsEnd) {
  data::Str<6> memo;
  f_.TextBox(1, 1, 2, 3, memo);
  backend_.PushText("abcdefg");
  backend_.PushKey(kTab);
  f_.Accept();
  EXPECT_EQ(memo, "abcdef");
  EXPECT_EQ(backend_.beeps(), 1);
}

// A character the code page has no place for is refused, and the status line says why
// until the next key.
TEST_F(AcceptTest, ACharacterTheCodePageCannotHoldIsRefusedWithANote) {
  data::Str<6> title("ab");
  data::Str<6> memo;
  f_.Entry(1, 1, Picture::Text(6), title);
  f_.TextBox(2, 1, 1, 6, memo);
  screen_.Show(25, 1, "BOTTOM LINE", MakeAttr(7, 0));
  std::string noted, after;
  backend_.PushKeys({kEnd, kUnstorable});
  backend_.PushAction([&] { noted = At(25, 1, 80); });
  backend_.PushKeys({'c', kEnter, kUnstorable, 'x', kTab});
  backend_.PushAction([&] { after = At(25, 1, 11); });
  f_.Accept();
  f_.Accept();
  EXPECT_EQ(noted, std::string(25, ' ') + "THAT CHARACTER CANNOT BE STORED" + std::string(24, ' '));
  EXPECT_EQ(title, "abc");
  EXPECT_EQ(memo, "x");
  EXPECT_EQ(backend_.beeps(), 2);
  EXPECT_EQ(At(25, 1, 11), "BOTTOM LINE");
}

// Ctrl-U empties a time or a date but keeps its separators; what is typed next starts
// afresh.
TEST_F(AcceptTest, CtrlUInATimeOrDateKeepsItsPicture) {
  int32_t time = 540001;  // 1:30:00
  int32_t day = 4;
  f_.Entry(1, 1, Picture::Time(), time, kInsertMode);
  f_.Entry(2, 1, Picture::ShortDate(), day);
  std::string cleared_time, cleared_date;
  backend_.PushKeys({kEnd, CtrlKey('U')});
  backend_.PushAction([&] { cleared_time = At(1, 1, 8); });
  backend_.PushText("2");
  backend_.PushKey(kEnter);
  backend_.PushKey(CtrlKey('U'));
  backend_.PushAction([&] { cleared_date = At(2, 1, 8); });
  backend_.PushKey(kEnter);
  f_.Accept();
  f_.Accept();
  EXPECT_EQ(cleared_time, "  :  :  ");
  EXPECT_EQ(cleared_date, "  /  /  ");
  EXPECT_EQ(time, 720001);  // 2:00:00
  EXPECT_EQ(day, 0);
  EXPECT_EQ(backend_.beeps(), 0);
}

TEST_F(AcceptTest, DisplayUpdateAndEraseMoveValuesBetweenVariablesAndScreen) {
  int32_t n = 5;
  data::Str<3> t("ab");
  f_.Entry(1, 1, Picture::Number(3), n);
  f_.Entry(2, 1, Picture::Text(3), t);
  n = 42;
  t = "xyz";
  EXPECT_EQ(At(1, 1, 3), "  5");
  f_.Display();
  EXPECT_EQ(At(1, 1, 3), " 42");
  EXPECT_EQ(At(2, 1, 3), "xyz");
  f_.Erase(1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(At(1, 1, 3), "   ");
  EXPECT_EQ(t, "xyz");
  f_.Erase();
  EXPECT_EQ(t, "");
}

TEST_F(AcceptTest, HelpKeysShowTheFieldsElseTheWindowsTopic) {
  std::vector<std::string> topics;
  screen_.help_handler = [&](Screen&, std::string_view t) { topics.emplace_back(t); };
  data::Str<2> a, b;
  f_.Entry(1, 1, Picture::Text(2), a).Help("FIELD");
  f_.Entry(2, 1, Picture::Text(2), b);
  backend_.PushKeys({kF1, kEnter, kShiftF1, kEnter});
  f_.Accept();
  f_.Accept();
  win_.set_help("");
  f_.Select(2);
  backend_.PushKeys({kF1, kEnter});
  f_.Accept();
  EXPECT_EQ(topics, (std::vector<std::string>{"FIELD", "WINDOW"}));
  EXPECT_EQ(backend_.beeps(), 0);
}

TEST_F(AcceptTest, TextBoxEditsLinesAndStoresTheWholeMemo) {
  data::Str<10> memo;
  f_.TextBox(3, 2, 2, 5, memo, kInsertMode);
  backend_.PushKeys({'a', 'b', kEnter, 'c', 'd', kHome, kBackspace, 'X', kDown, kEnd, 'e'});
  backend_.PushKeys({kHome, kDel, kEnter});
  EXPECT_EQ(f_.Accept(), 1);
  EXPECT_EQ(f_.keycode(), kEnter);
  EXPECT_EQ(memo.View(), "abX  de   ");
  EXPECT_EQ(At(3, 2, 5), "abX  ");
  EXPECT_EQ(At(4, 2, 5), "de   ");

  // Esc first restores a changed box, then leaves it.
  backend_.PushText("123456");
  backend_.PushKeys({kEsc, kEsc});
  EXPECT_EQ(f_.Accept(), 1);
  EXPECT_EQ(f_.keycode(), kEsc);
  EXPECT_EQ(memo.View(), "abX  de   ");
  EXPECT_EQ(At(3, 2, 5), "abX  ");
}

}  // namespace
}  // namespace ui

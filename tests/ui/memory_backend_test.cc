#include "ui/memory_backend.h"

#include "gtest/gtest.h"

namespace ui {
namespace {

TEST(MemoryBackendTest, ScriptedKeysTextAndPeek) {
  MemoryBackend b;
  b.PushKey(kF2);
  b.PushText("ab\x82");
  EXPECT_EQ(b.KeysLeft(), 4);
  EXPECT_EQ(b.PeekKey(), kF2);
  EXPECT_EQ(b.ReadKey(), kF2);
  EXPECT_EQ(b.ReadKey(), 'a');
  EXPECT_EQ(b.ReadKey(0), 'b');
  EXPECT_EQ(b.ReadKey(), 0x82) << "text is code page 437, one key per byte";
  EXPECT_FALSE(b.ran_dry());
}

TEST(MemoryBackendTest, ActionsRunWhenTheProgramWaitsNotWhenItPeeks) {
  MemoryBackend b;
  Grid g;
  g.at(3, 5) = {'Q', MakeAttr(14, 1)};
  std::string seen;
  b.PushKey('x');
  b.PushAction([&] { seen = b.Text(3, 4, 3); });
  b.PushKey('y');
  EXPECT_EQ(b.ReadKey(), 'x');
  b.Present(g, {3, 5, true});
  EXPECT_EQ(b.PeekKey(), 'y');
  EXPECT_EQ(seen, "") << "a peek does not reach the action";
  EXPECT_EQ(b.ReadKey(), 'y');
  EXPECT_EQ(seen, " Q ");
  EXPECT_EQ(b.AttrAt(3, 5), MakeAttr(14, 1));
  EXPECT_EQ(b.CharAt(3, 5), 'Q');
  EXPECT_EQ(b.cursor().col, 5);
  EXPECT_EQ(b.RowText(3).size(), 80u);
}

TEST(MemoryBackendTest, DryScriptAnswersLeavingKeys) {
  MemoryBackend b;
  EXPECT_EQ(b.PeekKey(), kNoKey);
  EXPECT_FALSE(b.ran_dry()) << "peeking at an empty script is no wait";
  EXPECT_EQ(b.ReadKey(10), kNoKey) << "a read with a timeout just times out";
  EXPECT_TRUE(b.ran_dry());
  // Ctrl-Esc leaves a window at once; Esc as well where Ctrl-Esc is not a key.
  EXPECT_EQ(b.ReadKey(), kCtrlEsc);
  EXPECT_EQ(b.ReadKey(), kEsc);
  EXPECT_EQ(b.ReadKey(), kCtrlEsc);
}

TEST(MemoryBackendDeathTest, ProgramThatIgnoresADryScriptIsStopped) {
  MemoryBackend b;
  b.set_dry_limit(5);
  EXPECT_DEATH(
      {
        for (;;) b.ReadKey();
      },
      "scripted keys ran out");
}

TEST(MemoryBackendTest, EndProgramIsRecordedAndDropsTheScript) {
  MemoryBackend b;
  b.PushText("abc");
  b.EndProgram();
  EXPECT_TRUE(b.ended());
  EXPECT_EQ(b.KeysLeft(), 0);
  EXPECT_EQ(b.ReadKey(), kCtrlEsc);
}

}  // namespace
}  // namespace ui

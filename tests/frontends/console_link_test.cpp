/*
 * Tests the link between the text console and the graphics window: the window's input callbacks
 * feed the console's key queue and pointer state, and a console read that waits for a key first
 * repaints the window and saves a snapshot while graphics are in front.
 */
#include "frontends/GraphConsole.h"

#include <gtest/gtest.h>

#include "Crt/KeyScript.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

TEST(GraphConsole, WindowInputReachesTheConsole) {
  NullFrontend null;
  Console console(null);
  const GraphInput input = ConsoleGraphInput(console);
  input.Character('x');
  input.Key(72, 1);
  input.Pointer(5, 6, 8);
  // Two calls make three entries, because Key queues a 0 ahead of its code 72.
  EXPECT_EQ(console.KeyCount(), 3);
  EXPECT_EQ(console.ReadKey(), 'x');
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), 72);
  EXPECT_EQ(console.Pointer().X, 5);
  EXPECT_EQ(console.Pointer().Y, 6);
  EXPECT_EQ(console.GetPointerButtons(), 1);
}

TEST(GraphConsole, EveryWaitForAKeyPresentsAndSnapsTheShownPicture) {
  test::TempDir dir;
  NullFrontend null;
  ScriptFrontend script(ParseKeyScript("abc"), null, false);
  Console console(script);
  OffscreenFrontEnd front(32, 24);
  GraphUnit graph(front);
  SnapshotWriter shots(dir.Path());
  AttachGraphToConsole(console, graph, &shots);

  EXPECT_EQ(console.ReadKey(), 'a');  // no graphics window yet: nothing to snap
  EXPECT_EQ(shots.Count(), 0);
  int driver = 0, mode = 0;
  graph.InitGraph(driver, mode, "");
  graph.SetColor(14);
  graph.Line(0, 0, 10, 0);
  // Counted after the drawing, so a higher number later can only come from the wait in ReadKey.
  const int repaints = front.Repaints();
  EXPECT_EQ(console.ReadKey(), 'b');
  EXPECT_GT(front.Repaints(), repaints);  // what was drawn is on the window before the wait
  EXPECT_EQ(shots.Count(), 1);
  const auto png = Surface::ReadPng(dir.Path() / "0001.png");
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->Pixel(5, 0), 0xFFFF00u);
  graph.RestoreCrtMode();
  EXPECT_EQ(console.ReadKey(), 'c');  // the console is in front: no snapshot
  EXPECT_EQ(shots.Count(), 1);
}

}  // namespace
}  // namespace kevo

/*
 * Drives a graphics unit on an offscreen front end and checks the PNG files that captures leave in
 * a temporary folder. A capture succeeds only between InitGraph and RestoreCrtMode here, and a
 * refused or failed one does not raise the count.
 */
#include "Graph/Snapshots.h"

#include <gtest/gtest.h>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

TEST(Snapshots, OneNumberedPngPerWaitWhileThePictureIsShown) {
  test::TempDir dir;
  OffscreenFrontEnd front(64, 48);
  GraphUnit g(front);
  SnapshotWriter shots(dir.Path() / "shots");
  EXPECT_FALSE(shots.Capture(g));  // no window yet
  int driver = 0, mode = 0;
  g.InitGraph(driver, mode, "");
  g.SetColor(12);
  g.Line(0, 0, 63, 47);
  ASSERT_TRUE(shots.Capture(g));
  g.SetColor(10);
  g.Line(0, 47, 63, 0);
  ASSERT_TRUE(shots.Capture(g));
  g.RestoreCrtMode();
  EXPECT_FALSE(shots.Capture(g));  // hidden: the console is in front
  EXPECT_EQ(shots.Count(), 2);

  const auto first = Surface::ReadPng(dir.Path() / "shots" / "0001.png");
  const auto second = Surface::ReadPng(dir.Path() / "shots" / "0002.png");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, g.BackingImage());
  // At x = 10 the first line is at y = 470 / 63 = 7 and the second at 47 - 7 = 40.
  EXPECT_EQ(first->Pixel(10, 10 * 47 / 63), 0xFF0000u);
  EXPECT_EQ(first->Pixel(10, 47 - 10 * 47 / 63), 0u);  // the second line came later
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "shots" / "0003.png"));
}

TEST(Snapshots, AFolderThatCannotBeMadeIsReportedAndTheNumberKept) {
  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "file", "x");
  OffscreenFrontEnd front(8, 8);
  GraphUnit g(front);
  int driver = 0, mode = 0;
  g.InitGraph(driver, mode, "");
  // A regular file stands where the parent folder should be, so making the folder must fail.
  SnapshotWriter shots(dir.Path() / "file" / "sub");
  EXPECT_FALSE(shots.Capture(g));
  EXPECT_NE(shots.Error().find("0001.png"), std::string::npos);
  EXPECT_EQ(shots.Count(), 0);
}

}  // namespace
}  // namespace kevo

// The Session's graphics and printer: the off-screen picture of --graphics-size, snapshots
// only while the picture is shown, a console that outlives the session, and the printer job
// delivered at program end with a console line saying where it went.
#include <gtest/gtest.h>

#include <filesystem>

#include "Hardcopy/Printer.h"
#include "app/Session.h"
#include "display/FitDisplay.h"
#include "tests/Crt/crt_test_util.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

TEST(LoadingSession, OffscreenPictureHasTheGraphicsSize) {
  test::ScriptedConsole s("");
  CommandLine cl;
  cl.GraphicsWidth = 800;
  cl.GraphicsHeight = 600;
  Session session(cl, s.TextConsole);
  SetupDisplay(*session.Graph, session.TextConsole, session.Display);
  EXPECT_EQ(session.Graph->GetMaxX(), 799);
  EXPECT_EQ(session.Graph->GetMaxY(), 599);
  EXPECT_EQ(session.Display.Layout.MaxX, 799);
}

TEST(LoadingSession, SnapshotsWhileShownAndNothingAfterTheSessionEnds) {
  test::TempDir dir;
  test::ScriptedConsole s("abc");
  CommandLine cl;
  cl.Snapshots = dir.Path().string();
  {
    Session session(cl, s.TextConsole);
    s.TextConsole.ReadKey();  // no picture yet
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    SetupDisplay(*session.Graph, session.TextConsole, session.Display);
    s.TextConsole.ReadKey();  // the picture is shown: one snapshot
    EXPECT_TRUE(fs::exists(dir.Path() / "0001.png"));
  }
  // The console's wait hook must not reach the graphics of a session that is gone.
  s.TextConsole.ReadKey();
  EXPECT_FALSE(fs::exists(dir.Path() / "0002.png"));
}

TEST(LoadingSession, PrinterJobIsDeliveredAtTheEnd) {
  test::TempDir dir;
  test::ScriptedConsole s("");
  CommandLine cl;
  cl.Printer = (dir.Path() / "job.pdf").string();
  Session session(cl, s.TextConsole);
  session.FinishPrinter();  // no job: nothing said, nothing written
  EXPECT_EQ(s.Transcript, "");
  EXPECT_FALSE(fs::exists(dir.Path() / "job.pdf"));
  PrinterText text(session.SharedPrinter);
  text.Open();
  text.Write("report line\r\n");
  session.FinishPrinter();
  EXPECT_EQ(s.Transcript, "printer output saved as " + cl.Printer + "\r\n");
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "job.pdf").substr(0, 5), "%PDF-");
  EXPECT_FALSE(session.SharedPrinter.Printing());
}

}  // namespace
}  // namespace kevo

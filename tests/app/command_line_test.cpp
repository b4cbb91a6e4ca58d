/*
 * Feeds argument lists to ParseCommandLine and checks the resulting fields, the defaults and the
 * refusals. The lists hold the arguments alone, without a program name. Each call parses its own
 * list into a new result, so the cases do not depend on each other or on their order. Bad input is
 * reported by a UsageError whose text must name the argument at fault.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace kevo {
namespace {

TEST(ParseCommandLine, EveryOption) {
  // Values are given both as the next argument and after an equals sign, so both spellings are
  // covered.
  CommandLine cl = ParseCommandLine({"--keys", "a.keys", "--transcript=t.txt", "--screen", "s.txt",
                                     "--snapshots", "snap", "--graphics-size", "800x600",
                                     "--printer", "p.pdf", "--then-interactive", "--threads", "3",
                                     "--terminal", "--cells", "braille"});
  EXPECT_EQ(cl.Keys, "a.keys");
  EXPECT_EQ(cl.Transcript, "t.txt");
  EXPECT_EQ(cl.Screen, "s.txt");
  EXPECT_EQ(cl.Snapshots, "snap");
  EXPECT_EQ(cl.GraphicsWidth, 800);
  EXPECT_EQ(cl.GraphicsHeight, 600);
  EXPECT_TRUE(cl.GraphicsSizeGiven);
  EXPECT_EQ(cl.Printer, "p.pdf");
  EXPECT_TRUE(cl.ThenInteractive);
  EXPECT_EQ(cl.Threads, 3);
  EXPECT_EQ(cl.DisplayChoice, CommandLine::Display::kTerminal);
  EXPECT_TRUE(cl.Braille);
  EXPECT_FALSE(ParseCommandLine({"--cells=blocks"}).Braille);
}

TEST(ParseCommandLine, Defaults) {
  CommandLine cl = ParseCommandLine({});
  EXPECT_EQ(cl.DisplayChoice, CommandLine::Display::kAuto);
  EXPECT_EQ(cl.GraphicsWidth, 1024);
  EXPECT_EQ(cl.GraphicsHeight, 768);
  // 0 means that no number was given; it cannot be confused with a request, since --threads 0 is
  // refused.
  EXPECT_EQ(cl.Threads, 0);
  EXPECT_FALSE(cl.Braille);
  EXPECT_TRUE(cl.Keys.empty());
  EXPECT_EQ(ParseCommandLine({"--window"}).DisplayChoice, CommandLine::Display::kWindow);
  EXPECT_TRUE(ParseCommandLine({"--help"}).Help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).Version);
}

TEST(ParseCommandLine, UsageErrorsNameTheBadArgument) {
  struct Case {
    std::vector<std::string> Args;
    // The text the message must contain: the option when its value is absent or out of range, the
    // value itself when it cannot be read. Of two displays that exclude each other, the second is
    // named.
    const char* Named;
  } cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"stray"}, "stray"},
      {{"--keys"}, "--keys"},
      {{"--keys="}, "--keys"},
      {{"--graphics-size", "10x"}, "10x"},
      {{"--graphics-size", "0x5"}, "0x5"},
      {{"--threads", "0"}, "--threads"},
      {{"--threads", "two"}, "two"},
      {{"--cells", "dots"}, "dots"},
      {{"--terminal", "--window"}, "--window"},
      {{"--then-interactive"}, "--then-interactive"},
      {{"--help=yes"}, "--help"},
  };
  for (const auto& c : cases) {
    try {
      ParseCommandLine(c.Args);
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "accepted " << c.Args[0];
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Named), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kevo

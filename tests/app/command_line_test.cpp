#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace kevo {
namespace {

TEST(ParseCommandLine, EveryOption) {
  CommandLine cl = ParseCommandLine({"--keys", "a.keys", "--transcript=t.txt", "--screen", "s.txt",
                                     "--snapshots", "snap", "--graphics-size", "800x600",
                                     "--printer", "p.pdf", "--then-interactive", "--threads", "3",
                                     "--terminal", "--cells", "braille"});
  EXPECT_EQ(cl.keys, "a.keys");
  EXPECT_EQ(cl.transcript, "t.txt");
  EXPECT_EQ(cl.screen, "s.txt");
  EXPECT_EQ(cl.snapshots, "snap");
  EXPECT_EQ(cl.graphics_width, 800);
  EXPECT_EQ(cl.graphics_height, 600);
  EXPECT_TRUE(cl.graphics_size_given);
  EXPECT_EQ(cl.printer, "p.pdf");
  EXPECT_TRUE(cl.then_interactive);
  EXPECT_EQ(cl.threads, 3);
  EXPECT_EQ(cl.display, CommandLine::Display::kTerminal);
  EXPECT_TRUE(cl.braille);
  EXPECT_FALSE(ParseCommandLine({"--cells=blocks"}).braille);
}

TEST(ParseCommandLine, Defaults) {
  CommandLine cl = ParseCommandLine({});
  EXPECT_EQ(cl.display, CommandLine::Display::kAuto);
  EXPECT_EQ(cl.graphics_width, 1024);
  EXPECT_EQ(cl.graphics_height, 768);
  EXPECT_EQ(cl.threads, 0);
  EXPECT_FALSE(cl.braille);
  EXPECT_TRUE(cl.keys.empty());
  EXPECT_EQ(ParseCommandLine({"--window"}).display, CommandLine::Display::kWindow);
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).version);
}

TEST(ParseCommandLine, UsageErrorsNameTheBadArgument) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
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
      ParseCommandLine(c.args);
      ADD_FAILURE() << "accepted " << c.args[0];
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kevo

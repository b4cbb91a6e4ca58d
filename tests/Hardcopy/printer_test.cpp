// Where an ended printer job goes, and the printer text channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Hardcopy/Printer.h"
#include "tests/Hardcopy/pdf_probe.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// Delivery is checked by comparing bytes, so the PDF need not be a real one. Each call returns an
// equal job, which lets the tests call it again for the expected contents. The text holds ESC,
// form feed and CR LF to show that it is stored unchanged.
FinishedJob SomeJob() {
  FinishedJob job;
  job.Pdf = "%PDF-1.5 stand-in\n";
  job.Text = "Report\r\n\x1b\x0c\r\n";
  job.Pages = 2;
  return job;
}

// A set, because a directory is listed in no fixed order. Comparing the complete set also catches
// temporary files left behind.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A command runner that answers lpstat and lp as told and records what it was asked.
struct FakeCups {
  // The default answer succeeds but names no printer, so a test that wants lp to run must replace
  // it.
  CommandOutput Lpstat{0, "no system default destination\n"};
  int LpExit = 0;
  std::vector<std::vector<std::string>> Calls;
  std::string Printed;  // the file lp was given, read while lp ran

  // The returned function holds a pointer to this object, so the FakeCups must outlive every
  // destination built with it. Copies of the function record into the same Calls.
  CommandRunner Runner() {
    return [this](const std::vector<std::string>& argv) {
      Calls.push_back(argv);
      if (argv.at(0) == "lpstat") return Lpstat;
      if (argv.at(0) == "lp") {
        // The file is the last argument. It has to be read during the call, because the delivery
        // removes it once lp has returned.
        Printed = ReadFileBytes(argv.back());
        return CommandOutput{LpExit, "request id is office-1 (1 file(s))\n"};
      }
      // Any other command gets an empty answer, but it is already in Calls, so the tests that
      // check the number of calls notice it.
      return CommandOutput{};
    };
  }
};

TEST(PrinterDestination, PrinterPathGetsThePdfAndTheTextBesideIt) {
  TempDir dir;
  FakeCups cups;
  // The first field is the named file, the second the folder for numbered files and the third the
  // command runner. With a file named, the other two should not come into play, which the checks
  // on the folder and on Calls confirm.
  PrinterDestination dest{dir.Path() / "out.pdf", dir.Path(), cups.Runner()};
  const JobDelivery d = DeliverJob(SomeJob(), dest);
  EXPECT_TRUE(d.Ok);
  EXPECT_EQ(d.File, dir.Path() / "out.pdf");
  EXPECT_NE(d.Message.find((dir.Path() / "out.pdf").string()), std::string::npos) << d.Message;
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out.pdf"), SomeJob().Pdf);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out.txt"), SomeJob().Text);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"out.pdf", "out.txt"}));
  EXPECT_TRUE(cups.Calls.empty());  // a named file never asks for a printer

  // A second job replaces the file.
  FinishedJob again = SomeJob();
  again.Pdf = "%PDF-1.5 second\n";
  EXPECT_TRUE(DeliverJob(again, dest).Ok);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out.pdf"), again.Pdf);
}

TEST(PrinterDestination, UnwritablePathSaysSoAndLeavesNothing) {
  TempDir dir;
  FakeCups cups;
  // The folder "missing" is not created, so the file cannot be written. The empty listing at the
  // end shows that delivery neither makes that folder nor falls back to a numbered file in the
  // other one.
  PrinterDestination dest{dir.Path() / "missing" / "out.pdf", dir.Path(), cups.Runner()};
  const JobDelivery d = DeliverJob(SomeJob(), dest);
  EXPECT_FALSE(d.Ok);
  EXPECT_NE(d.Message.find("not saved"), std::string::npos) << d.Message;
  EXPECT_NE(d.Message.find("missing"), std::string::npos) << d.Message;
  EXPECT_TRUE(Names(dir.Path()).empty());
}

// One starting situation for a job without a named file: the files already in the folder, what
// lpstat and lp answer, the PDF name that must result, and whether lp should have been called at
// all.
struct NumberedCase {
  const char* Name;
  std::vector<std::string> Existing;
  CommandOutput Lpstat;
  int LpExit;
  std::string ExpectedFile;
  bool LpTried;
};

class NumberedFallback : public ::testing::TestWithParam<NumberedCase> {};

// Without a named file, delivery asks lpstat for a default printer, tries lp if there is one, and
// otherwise or after a failure saves under a number. Every case here must end in a saved file, so
// Ok is expected even where lp failed.
TEST_P(NumberedFallback, SavesUnderTheFirstFreeNumber) {
  const NumberedCase& c = GetParam();
  TempDir dir;
  // The content "old" differs from that of the job, so an overwritten file would show in the
  // comparison below.
  for (const std::string& name : c.Existing) test::WriteFileBytes(dir.Path() / name, "old");
  FakeCups cups;
  cups.Lpstat = c.Lpstat;
  cups.LpExit = c.LpExit;
  const JobDelivery d = DeliverJob(SomeJob(), {std::nullopt, dir.Path(), cups.Runner()});
  ASSERT_TRUE(d.Ok) << d.Message;
  EXPECT_EQ(d.File, dir.Path() / c.ExpectedFile);
  EXPECT_NE(d.Message.find(c.ExpectedFile), std::string::npos) << d.Message;
  EXPECT_EQ(ReadFileBytes(dir.Path() / c.ExpectedFile), SomeJob().Pdf);
  fs::path text = dir.Path() / c.ExpectedFile;
  text.replace_extension(".txt");
  EXPECT_EQ(ReadFileBytes(text), SomeJob().Text);
  for (const std::string& name : c.Existing) {
    EXPECT_EQ(ReadFileBytes(dir.Path() / name), "old");  // nothing overwritten
  }
  // Exactly two files are added, the PDF and its text.
  EXPECT_EQ(Names(dir.Path()).size(), c.Existing.size() + 2);
  // lpstat is asked once in every case; a second call is lp.
  EXPECT_EQ(cups.Calls.size(), c.LpTried ? 2u : 1u);
  if (c.LpTried) {
    // The job was saved, yet the message must still tell the operator that printing failed.
    EXPECT_NE(d.Message.find("failed"), std::string::npos) << d.Message;
  }
}

// A number is free only if neither its .pdf nor its .txt exists: in NumbersTaken 002 is held by a
// text file alone, and the job goes to 003. The lowest gap is taken and not the number after the
// highest: in LpstatMissing 002 exists and the job gets 001. The exit code -1 stands for a program
// that could not be started.
INSTANTIATE_TEST_SUITE_P(
    Printer, NumberedFallback,
    ::testing::Values(
        NumberedCase{"EmptyFolder",
                     {},
                     {0, "no system default destination\n"},
                     0,
                     "kevo-print-001.pdf",
                     false},
        NumberedCase{"NumbersTaken",
                     {"kevo-print-001.pdf", "kevo-print-001.txt", "kevo-print-002.txt"},
                     {0, "no system default destination\n"},
                     0,
                     "kevo-print-003.pdf",
                     false},
        NumberedCase{
            "LpstatMissing", {"kevo-print-002.pdf"}, {-1, ""}, 0, "kevo-print-001.pdf", false},
        NumberedCase{"LpstatFails",
                     {},
                     {1, "lpstat: No destinations added.\n"},
                     0,
                     "kevo-print-001.pdf",
                     false},
        NumberedCase{"LpFails",
                     {},
                     {0, "system default destination: office\n"},
                     1,
                     "kevo-print-001.pdf",
                     true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PrinterDestination, DefaultPrinterGetsThePdfThroughLp) {
  TempDir dir;
  FakeCups cups;
  cups.Lpstat = {0, "system default destination: office\n"};
  const JobDelivery d = DeliverJob(SomeJob(), {std::nullopt, dir.Path(), cups.Runner()});
  EXPECT_TRUE(d.Ok);
  EXPECT_NE(d.Message.find("office"), std::string::npos) << d.Message;
  // No file name is reported, because the job went to the printer and was not saved.
  EXPECT_TRUE(d.File.empty());
  ASSERT_EQ(cups.Calls.size(), 2u);
  EXPECT_EQ(cups.Calls[0], (std::vector<std::string>{"lpstat", "-d"}));
  const std::vector<std::string>& lp = cups.Calls[1];
  // The whole command is lp, -d, the printer's name and the file; the fake reads the file from
  // this last place.
  ASSERT_EQ(lp.size(), 4u);
  EXPECT_EQ(lp[0], "lp");
  EXPECT_EQ(lp[1], "-d");
  EXPECT_EQ(lp[2], "office");
  EXPECT_EQ(cups.Printed, SomeJob().Pdf);
  EXPECT_FALSE(fs::exists(lp[3]));         // the handed-over file is removed afterwards
  EXPECT_TRUE(Names(dir.Path()).empty());  // and nothing is saved
}

TEST(PrinterDestination, DefaultPrinterFromLpstat) {
  struct Case {
    CommandOutput Out;
    std::optional<std::string> Expected;
  };
  // A name counts only if lpstat exited with 0 and something follows the colon. The CR before the
  // line end must not become part of the name, and a failed lpstat is ignored even when its output
  // names a printer.
  const Case cases[] = {
      {{0, "system default destination: office\n"}, "office"},
      {{0, "system default destination: HP_LaserJet_4\r\n"}, "HP_LaserJet_4"},
      {{0, "no system default destination\n"}, std::nullopt},
      {{0, "system default destination: \n"}, std::nullopt},
      {{1, "system default destination: office\n"}, std::nullopt},
      {{-1, ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Out.Out);
    EXPECT_EQ(DefaultPrinter([&](const std::vector<std::string>&) { return c.Out; }), c.Expected);
  }
}

TEST(PrinterDestination, RunCommandExecsWithoutAShell) {
  // The argument reaches the program as it stands; a shell would expand the $ and the *.
  const CommandOutput echoed = RunCommand({"printf", "%s|", "$HOME *"});
  EXPECT_EQ(echoed.ExitCode, 0);
  EXPECT_EQ(echoed.Out, "$HOME *|");
  // The program's own exit status is passed on, while -1 is kept for a command that could not be
  // started, an empty one included. PopplerAvailable relies on that difference.
  EXPECT_EQ(RunCommand({"false"}).ExitCode, 1);
  EXPECT_EQ(RunCommand({"kevo-no-such-program"}).ExitCode, -1);
  EXPECT_EQ(RunCommand({}).ExitCode, -1);
}

// WriteFileWhole returns an empty string on success and a message otherwise; its last argument
// allows replacing an existing file. The refused second write must leave "one" in place.
TEST(PrinterDestination, WriteFileWholeKeepsAnExistingFileWhenAsked) {
  TempDir dir;
  const fs::path file = dir.Path() / "a.pdf";
  EXPECT_EQ(WriteFileWhole(file, "one", false), "");
  EXPECT_NE(WriteFileWhole(file, "two", false), "");
  EXPECT_EQ(ReadFileBytes(file), "one");
  EXPECT_EQ(WriteFileWhole(file, "three", true), "");
  EXPECT_EQ(ReadFileBytes(file), "three");
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"a.pdf"}));  // no temporary left
}

TEST(PrinterText, ClosingTheChannelDeliversTheJob) {
  KEVO_REQUIRE_POPPLER();
  TempDir dir;
  FakeCups cups;
  Printer printer(PrinterDestination{dir.Path() / "report.pdf", dir.Path(), cups.Runner()});
  PrinterText text(printer);
  // Before Open the channel refuses text, while Close is harmless and reports that there was
  // nothing to deliver.
  EXPECT_THROW(text.Write("x"), std::logic_error);
  EXPECT_FALSE(text.Close().has_value());
  text.Open();
  EXPECT_TRUE(printer.Printing());
  text.WriteLn("     s = 4.41 S");
  const std::optional<JobDelivery> d = text.Close();
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->Ok) << d->Message;
  EXPECT_FALSE(printer.Printing());
  EXPECT_FALSE(text.IsOpen());
  // WriteLn ended the line with CR LF, and the blanks at its start are kept in the text file.
  EXPECT_EQ(ReadFileBytes(dir.Path() / "report.txt"), "     s = 4.41 S\r\n");
  const std::string pdf = ReadFileBytes(dir.Path() / "report.pdf");
  // The layout text comes back without the common left margin, so the five blanks can only be
  // checked through the word's position below.
  EXPECT_EQ(test::PdfLayoutLines(pdf, 1), std::vector<std::string>{"s = 4.41 S"});
  // The five blanks of the margin stand before it.
  const auto words = test::PdfWords(pdf);
  ASSERT_FALSE(words.empty());
  EXPECT_NEAR(words[0].XMin, 18.0 + 5 * printer.Job().ColumnWidth() * 72.0 / 600.0, 0.5);
  // Close has already delivered the job, so Finish must not deliver it a second time.
  EXPECT_FALSE(printer.Finish().has_value());  // nothing left at program end
}

// Looks at the pages the job holds in memory instead of its PDF, so it runs without the poppler
// tools.
TEST(PrinterText, OpenJoinsAJobThatIsPrinting) {
  TempDir dir;
  FakeCups cups;
  Printer printer(PrinterDestination{dir.Path() / "p.pdf", dir.Path(), cups.Runner()});
  printer.BeginDoc();
  printer.Job().MoveTo(0, 1234);  // where a picture ended
  PrinterText text(printer);
  text.Open();
  text.Write("Z");
  ASSERT_EQ(printer.Job().Pages().size(), 1u);
  ASSERT_EQ(printer.Job().Pages()[0].Text.size(), 1u);
  // Open left the pen where it stood, so the text begins at the height set by MoveTo and not at
  // the top of the page.
  EXPECT_EQ(printer.Job().Pages()[0].Text[0].Top, 1234);
  EXPECT_EQ(printer.Job().Pages()[0].Text[0].Column, 0);
  // At program end a job still printing is ended and delivered.
  const std::optional<JobDelivery> d = printer.Finish();
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->Ok);
  // The channel was not closed and the line not ended; Finish still delivers the text as it
  // stands, adding no line end.
  EXPECT_EQ(ReadFileBytes(dir.Path() / "p.txt"), "Z");
}

}  // namespace
}  // namespace kevo

/*
 * Asks for folder, divisor and radii, collects them in a SedfitChoice and hands that to the file
 * writer, whose result is returned.
 */
#include "app/SedfitDialogue.h"

#include <cctype>
#include <cstdlib>

#include "Crt/Input.h"
#include "app/PlotDialogue.h"
#include "files/WholeFile.h"
#include "text/Format.h"

namespace kevo {

bool writeSedfitExport(Console& c, std::string& directory, const SedfitInputs& in,
                       ParameterVector& p) {
  SedfitChoice choice;
  for (;;) {
    askPlotDirectory(c, directory);
    if (CanCreateFileBeside(directory + "list")) break;
    c.WriteLn("No files can be created in " + directory);
  }
  choice.Directory = directory;
  for (;;) {
    c.Write("Divisor for conversion of data values to concentration for equilibria : ");
    const std::string a = c.ReadAnswerLine();
    if (a.empty()) {
      choice.Divisor = in.ConcentrationDivisor;
      // The question is 72 characters long, so the answer starts in column 73.
      WriteDefaultInPlace(c, 73, FormatFixed(choice.Divisor, 6, 4));
      break;
    }
    if (std::isdigit(static_cast<unsigned char>(a[0])) != 0) {
      // strtod stops at the first character it cannot use, so 2.5x gives 2.5; 0 is asked again.
      const double v = std::strtod(a.c_str(), nullptr);
      if (v > 0) {
        choice.Divisor = v;
        break;
      }
    }
    RemoveAnsweredRow(c);
  }
  if (in.Run->DataKind == 'R')
    c.Write("(O)riginal(.ra0) or (E)stimated(.ra9) radia Rm and Rb shall be used (O/E) : ");
  else
    c.Write("(O)riginal(.ip0) or (E)stimated(.ip9) radia Rm and Rb shall be used (O/E) : ");
  std::uint8_t key = c.ReadKey();
  // A key code of 0 announces a second byte, which is read here so that it is not taken as the
  // next answer. Such a key counts as O, like every key but E and Enter.
  if (key == 0) c.ReadKeyInLine();
  const char k = static_cast<char>(std::toupper(key));
  choice.Estimated = k == 'E' || k == '\r';
  c.WriteLn(choice.Estimated ? "E" : "O");
  const bool ok = WriteSedfitFiles(in, p, choice, &c);
  c.Delay(200);
  return ok;
}

}  // namespace kevo

/*
 * Turns console answers into changes of the run and preparation state and calls the computation
 * that depends on an answer right after it is given. FinishLoading is the chain: prepare the
 * window, list its corrections, settle the maximal value, choose the last and then the first scan,
 * cut the values. Each step works on the run as the one before left it, so their order matters. A
 * refused scan number is removed from the screen and asked again, while an unusable maximal value
 * keeps the old one.
 */
#include "app/PreparationQuestions.h"

#include <string>

#include "Crt/Input.h"
#include "data/DataText.h"
#include "text/Format.h"
#include "text/KeyCodes.h"

namespace kevo {

void Process3000RpmAbsorbance(const RunData& run, PreparationState& prep, Console& con) {
  con.WriteLn(run.TitleLines[1]);
  const PlateauLine line = SetReferencePlateau(run, prep);
  con.WriteLn("Absorbance                               : " + FormatFixed(line.Absorbance, 7, 4));
  con.WriteLn("Slop                                     : " + FormatFixed(line.Slope, 7, 4));

  double concentration = 0.0;
  if (const auto found = FindTitleConcentration(run.TitleLines[1])) {
    concentration = *found;
    con.Write("Concentration found in title-row" + FormatFixed(concentration, 8, 4) + " :  ");
    const std::string answer = con.ReadLine(72);
    // Anything that does not read as a nonzero number keeps the title's value: with 0.5 in the
    // title, a typed 0 still leaves 0.5.
    if (const auto typed = datatext::ToNumber(datatext::Trim(answer)); typed && *typed != 0.0)
      concentration = *typed;
  } else {
    con.WriteLn("No concentration data found in title row, important only for");
    // On N the concentration stays 0.0 and is passed on as such below.
    if (AskYesNo(con, "estimation of ass.constants by sedfit, input wanted   (Y/N)  :  ")) {
      for (;;) {
        con.Write("Concentration of solute  mg/ml           :  ");
        const std::string answer(datatext::Trim(con.ReadLine(72)));
        const auto typed = datatext::ToNumber(answer);
        // The first character must be a digit, which shuts out signs: 0.5 is taken, while .5, -1
        // and 0 are asked again.
        if (!answer.empty() && answer[0] >= '0' && answer[0] <= '9' && typed && *typed != 0.0) {
          concentration = *typed;
          break;
        }
        RemoveAnsweredRow(con);
      }
    }
  }
  SetLoadingConcentration(prep, concentration);
  con.WriteLn("Divisor for conversion to concentration  : " +
              FormatFixed(prep.ConcentrationDivisor, 7, 4));
  while (con.ReadKey() != kKeyEnter) {
  }
}

void WriteOutlierCorrections(Console& con, const OutlierCorrections& c, int file_step) {
  // This index runs through the points once over all passes, so they must be sorted by pass and
  // then by scan. A point out of that order would hold it up, and neither that point nor those
  // after it would be listed.
  std::size_t next = 0;
  int colour_turn = 0;
  for (int pass = 1; pass <= c.Passes; ++pass) {
    for (int s = 1; s <= c.Scans; ++s) {
      con.TextColor(colour_turn++ % 2 == 0 ? color::kLightMagenta : color::kYellow);
      con.Write("wait\r");
      for (; next < c.Points.size() && c.Points[next].Pass == pass && c.Points[next].Scan == s;
           ++next) {
        const OutlierCorrection& p = c.Points[next];
        if (next == 0) {
          con.TextColor(color::kWhite);
          con.WriteLn("Data points corrected");
          con.WriteLn("File       radius      absorbtion   data point   corrected");
        }
        // File numbers count from 1: with a file_step of 3, scan 4 is file (4 - 1) * 3 + 1 = 10.
        con.WriteLn(FormatInt((s - 1) * file_step + 1, 3) + "      " + FormatFixed(p.Radius, 8, 5) +
                    "      " + FormatFixed(p.Before, 8, 5) + "       " + FormatInt(p.Point, 4) +
                    "       " + FormatFixed(p.After, 8, 5));
      }
    }
  }
  if (!c.Points.empty()) {
    std::string line = " ";
    line += std::to_string(c.Points.size());
    line += "  data point(s) corrected";
    con.WriteLn(line);
  }
}

namespace {

// Reads a window position: empty gives empty_value (written in place at column), otherwise
// the answer must begin with 1..9 and lie in lo..hi; anything else asks again.
int AskPosition(Console& con, const std::string& question, int empty_value, int lo, int hi) {
  for (;;) {
    con.Write(question);
    const std::string answer(datatext::Trim(con.ReadLine(72)));
    // Kept as long so that the range is checked before the value is narrowed to int; the default
    // passes the same check as a typed number.
    long value = empty_value;
    bool ok = true;
    if (answer.empty()) {
      WriteDefaultInPlace(con, static_cast<int>(question.size()) + 1, std::to_string(empty_value));
    } else if (answer[0] >= '1' && answer[0] <= '9') {
      const auto typed = datatext::ToInteger(answer);
      ok = typed.has_value();
      if (ok) value = *typed;
    } else {
      ok = false;
    }
    if (ok && value >= lo && value <= hi) return static_cast<int>(value);
    RemoveAnsweredRow(con);
  }
}

}  // namespace

void AskWindowEnd(RunData& run, Console& con) {
  const std::string question = "The last data file to fit(between" + FormatInt(run.WindowStart, 3) +
                               " and " + FormatInt(run.AvailableScanCount(), 3) + "),now  " +
                               FormatInt(run.WindowEnd, 3) + " : ";
  // Enter takes every scan left in the order: all loaded ones less those omitted.
  run.WindowEnd = AskPosition(con, question, run.AvailableScanCount(), run.WindowStart,
                              run.AvailableScanCount());
  RecountWindow(run);
}

void AskWindowStart(RunData& run, Console& con) {
  const std::string question = "number of starting file  (between  " + std::to_string(1) + " and " +
                               FormatInt(run.WindowEnd, 3) + "),Now  " +
                               FormatInt(run.WindowStart, 3) + " : ";
  // The upper bound is the present WindowEnd, so the last scan has to be settled before this
  // question for the two to bound the final window.
  run.WindowStart = AskPosition(con, question, 1, 1, run.WindowEnd);
  RecountWindow(run);
}

MaxValueOutcome MaxValueDialogue(RunData& run, Console& con, const MaxValueContext& ctx) {
  const MaxValueQuestion q = PrepareMaxValue(run, ctx);
  if (q.Proposal) {
    con.WriteLn("Calculated proposal for maximal absorbance(fringes) orig :" +
                FormatFixed(ctx.RunLargestValue, 7, 3) + "  :" + FormatFixed(*q.Proposal, 6, 3));
  }
  con.Write(
      "Common max. absorbance (max.abs. of the last set =" + FormatFixed(q.LastSetValue, 6, 3) +
      ")  " + FormatFixed(run.MaxValueNearBottom, 6, 3) + "  : ");
  // With both numbers in their six places the question fills 50 + 6 + 3 + 6 + 4 = 69 columns, so
  // the answer starts in column 70, where a kept value is written.
  const std::string answer = con.ReadLine(72);
  const auto typed = datatext::ToNumber(datatext::Trim(answer));
  if (!datatext::Trim(answer).empty() && typed) {
    run.MaxValueNearBottom = *typed;
  } else {
    // Empty (or not a number): the value stays and is written where the answer stood.
    WriteDefaultInPlace(con, 70, FormatFixed(run.MaxValueNearBottom, 5, 3));
  }
  // The cut takes its limit from MaxValueNearBottom, so the answer must be stored in the run
  // before this call.
  MaxValueOutcome out = CutAtMaxValue(run, ctx);
  out.Proposal = q.Proposal;
  return out;
}

LoadingSummary FinishLoading(RunData& run, Console& con, int file_step) {
  LoadingSummary summary;
  const PreparedWindow prepared = PrepareWindow(run);
  WriteOutlierCorrections(con, prepared.Corrections, file_step);
  summary.LargestValue = prepared.LargestValue;
  summary.MaxValue = MaxValueDialogue(run, con, MaxValueContext());
  AskWindowEnd(run, con);
  AskWindowStart(run, con);
  CutValuesAboveMax(run);
  return summary;
}

}  // namespace kevo

/*
 * Turns the argument list into a CommandLine, or throws UsageError at the first argument it cannot
 * use. One pass splits off an optional inline value, then a chain of name tests picks the option
 * and fetches its value through small lambdas that share the loop index. Rules that involve two
 * options are checked after the pass, so the order in which they are typed does not matter. The
 * usage and version texts need no parsing state.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <string_view>

namespace kevo {
namespace {

constexpr int kMaxThreads = 1024;

// Accepts the text only when the whole of it is a decimal number above zero that fits an int.
// "12x" fails because the parse stops before the end, "+12" and " 12" because from_chars takes
// neither a plus sign nor blanks, and a number too large through ec. A rejected "-5" still leaves
// -5 in value, so value must not be used after false.
bool ParsePositive(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && value > 0;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  bool terminal = false;
  bool window = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg;
    std::string value;
    bool has_inline = false;
    if (arg.rfind("--", 0) == 0) {
      // The split is at the first '=', so a value may contain one itself: "--keys=a=b" gives the
      // name "--keys" and the value "a=b". Single-dash arguments are not split, which makes "-h=1"
      // an unknown option.
      std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_inline = true;
      }
    }
    auto flag = [&]() {
      if (has_inline) throw UsageError(name + " takes no value: " + arg);
    };
    // An empty inline value ("--keys=") is an error and does not fall through to the next
    // argument. Without an inline value the next argument is consumed by advancing i, so the loop
    // does not see it again; it is taken as it stands, even with a leading dash. Call this once
    // per option, as a second call would consume another argument.
    auto take = [&]() -> std::string {
      if (has_inline) {
        if (value.empty()) throw UsageError(name + " needs a value: " + arg);
        return value;
      }
      if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    if (name == "--terminal") {
      flag();
      terminal = true;
    } else if (name == "--window") {
      flag();
      window = true;
    } else if (name == "--keys") {
      cl.Keys = take();
    } else if (name == "--transcript") {
      cl.Transcript = take();
    } else if (name == "--screen") {
      cl.Screen = take();
    } else if (name == "--snapshots") {
      cl.Snapshots = take();
    } else if (name == "--graphics-size") {
      std::string v = take();
      // For "1024x768" x is 4, so the parts are "1024" and "768". The npos test must come first,
      // because the substr calls rely on a real position. "1024x" and "x768" fail on an empty
      // part, and "1024x768x2" fails because "768x2" is not a number throughout.
      std::size_t x = v.find_first_of("xX");
      int w = 0;
      int h = 0;
      if (x == std::string::npos || !ParsePositive(std::string_view(v).substr(0, x), w) ||
          !ParsePositive(std::string_view(v).substr(x + 1), h) || w > 16384 || h > 16384)
        throw UsageError("--graphics-size needs WIDTHxHEIGHT (for example 1024x768): " + v);
      cl.GraphicsWidth = w;
      cl.GraphicsHeight = h;
      cl.GraphicsSizeGiven = true;
    } else if (name == "--printer") {
      cl.Printer = take();
    } else if (name == "--then-interactive") {
      flag();
      cl.ThenInteractive = true;
    } else if (name == "--threads") {
      std::string v = take();
      int n = 0;
      // Each thread is started up front; more workers than scans never help, and a count in
      // the millions would only exhaust the system before the first question.
      if (!ParsePositive(v, n) || n > kMaxThreads)
        throw UsageError("--threads needs a number from 1 to " + std::to_string(kMaxThreads) +
                         ": " + v);
      cl.Threads = n;
    } else if (name == "--cells") {
      const std::string v = take();
      if (v != "blocks" && v != "braille")
        throw UsageError("--cells needs blocks or braille: " + v);
      cl.Braille = v == "braille";
    } else if (name == "--help" || name == "-h") {
      flag();
      // Parsing goes on, so a bad argument further along still throws in spite of --help.
      cl.Help = true;
    } else if (name == "--version") {
      flag();
      cl.Version = true;
    } else if (arg.rfind("-", 0) == 0) {
      throw UsageError("unknown option: " + arg);
    } else {
      throw UsageError("unexpected argument: " + arg);
    }
  }
  if (terminal && window) throw UsageError("--terminal and --window exclude each other");
  // With neither flag DisplayChoice keeps its default, kAuto.
  if (terminal) cl.DisplayChoice = CommandLine::Display::kTerminal;
  if (window) cl.DisplayChoice = CommandLine::Display::kWindow;
  if (cl.ThenInteractive && cl.Keys.empty()) throw UsageError("--then-interactive needs --keys");
  return cl;
}

std::string UsageText() {
  return "usage: kevo [options]\n"
         "\n"
         "  (no options)          the windows when a display is available, else the terminal\n"
         "  --terminal            the console in this terminal\n"
         "  --window              the program's windows (an error when no display opens)\n"
         "  --keys FILE           keys from a key script; headless unless --window or\n"
         "                        --terminal is given\n"
         "  --transcript FILE     every byte written to the console, in order\n"
         "  --screen FILE         the final 80 x 25 console screen as text\n"
         "  --snapshots DIR       a PNG of the graphics picture at every wait for a key\n"
         "  --graphics-size WxH   graphics size (default 1024x768 off screen, the desktop in "
         "windows)\n"
         "  --printer PATH        where the printer job's PDF goes\n"
         "  --then-interactive    when the key script ends, go on with keys from the\n"
         "                        front-end\n"
         "  --threads N           worker threads of loading, the fit and its display\n"
         "                        (default: all cores)\n"
         "  --cells KIND          pictures in a terminal without sixel graphics: blocks\n"
         "                        (coloured half blocks, the default) or braille (finer)\n"
         "  --version             the program's version\n"
         "  --help                this text\n"
         "\n"
         "Exit codes: 0 finished, 1 cancelled (also by SIGTERM, SIGINT, SIGHUP), 2 usage\n"
         "error, 3 the key script ended while the program waited for input, 4 an output\n"
         "named on the command line (--transcript, --screen, --snapshots, --printer) could\n"
         "not be written.\n";
}

std::string VersionText() { return std::string("kevo ") + KEVO_VERSION + "\n"; }

}  // namespace kevo

// The include check: every #include of the sources against the folder table in folders.txt.
// Link lines alone miss an include of a header that needs no library, so the sources are read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/util/test_util.h"

namespace {

namespace fs = std::filesystem;

// The table: which unit (a folder, or a part of one) may include which.
struct FolderTable {
  // A row without units still gets an entry with an empty set, so "models:" means that models may
  // include nothing but itself. A unit's own files need no entry, since CheckIncludes passes
  // includes within one unit first.
  std::map<std::string, std::set<std::string>> Allowed;  // folder or part -> allowed units
  // Units whose row holds "*". They keep their entry in Allowed as well, so they still count as
  // having a row.
  std::set<std::string> IncludesEverything;
  std::map<std::string, std::string> PartOfFile;              // "fit/NormalEquations.h" -> "linalg"
  // The header is the resolved path from the source root, not the text of the include, because it
  // is compared with Include::Target.
  std::set<std::pair<std::string, std::string>> StillToMove;  // (file, header)
};

// Splits at any run of whitespace, so a trailing carriage return vanishes too. A blank line gives
// an empty vector, which the caller must test before it reads words[0].
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Rows may stand in any order, since no line is checked against another row's units or against the
// disk. The first malformed line throws std::runtime_error, so a half-read table is never
// returned.
FolderTable ReadFolderTable(const std::string& text) {
  FolderTable table;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before blank lines and notes are skipped, so the number in a message matches the
    // line in the text.
    ++number;
    const auto bad = [&](const std::string& why) {
      return std::runtime_error("folder table line " + std::to_string(number) + ": " + why);
    };
    std::vector<std::string> words = Words(line);
    // The empty test must come first. A word read by >> has at least one character, so words[0][0]
    // here and words[0].back() below are valid. A '#' starts a note only at the beginning of a
    // line.
    if (words.empty() || words[0][0] == '#') continue;
    if (words[0] == "part") {
      if (words.size() < 3) throw bad("a part needs a name and its files");
      // "part linalg fit/NormalEquations.h" stores fit/NormalEquations.h -> linalg. The whole path
      // is the key, so a part is made of single files, not of subfolders.
      for (std::size_t i = 2; i < words.size(); ++i) table.PartOfFile[words[i]] = words[1];
    } else if (words[0] == "still-to-move") {
      if (words.size() != 3) throw bad("still-to-move needs a file and the header it includes");
      if (!table.StillToMove.insert({words[1], words[2]}).second) throw bad("listed twice");
    } else if (words[0].back() == ':') {
      // The colon must touch the name: "data:" gives "data", while "data : models" has "data" as
      // its first word and ends in the error below.
      const std::string unit = words[0].substr(0, words[0].size() - 1);
      // A lone ":" leaves an empty name. The duplicate test has to run before operator[] below
      // creates the row.
      if (unit.empty() || table.Allowed.count(unit)) throw bad("no folder, or one named twice");
      auto& allowed = table.Allowed[unit];
      for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "*")
          table.IncludesEverything.insert(unit);
        else
          allowed.insert(words[i]);
      }
    } else {
      throw bad("neither a folder line, a part nor a still-to-move line");
    }
  }
  return table;
}

// File and Target share one form, relative to the root with '/', so UnitOf and the still-to-move
// pairs can compare them as plain strings.
struct Include {
  std::string File;    // relative to the source root, '/' separated
  std::string Header;  // as written between the quotes or brackets
  std::string Target;  // the header's path relative to the source root
};

// The path between the quotes (or angle brackets) of an #include line; empty for other lines.
std::string IncludedPath(const std::string& line, bool& quoted) {
  // Works on one line alone. A commented include drops out here because its first character that
  // is not a blank is '/', not '#'.
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  // Blanks may stand between '#' and the word. A longer word such as include_next passes this
  // comparison but fails the delimiter test below, as does an include through a macro.
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return {};
  // Set only once a delimiter is found, so the caller may rely on it only when the returned path
  // is not empty.
  quoted = line[i] == '"';
  const std::size_t end = line.find(quoted ? '"' : '>', i + 1);
  if (end == std::string::npos) return {};
  // For #include "a/B.h" the opening quote is at 9 and the closing one at 15, so 5 characters from
  // 10 are taken: a/B.h. Anything after the closing quote, such as a comment, is ignored.
  return line.substr(i + 1, end - i - 1);
}

bool IsSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc";
}

// The folders of the source tree: the top-level folders with a CMakeLists.txt (a build folder
// has a CMakeCache.txt and is left out).
std::vector<std::string> SourceFolders(const fs::path& root) {
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory() && fs::exists(entry.path() / "CMakeLists.txt") &&
        !fs::exists(entry.path() / "CMakeCache.txt"))
      folders.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order; sorting here and in ReadIncludes keeps the findings
  // in the order that the planted cases compare against.
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Every include of a project header: quoted ones resolved beside the including file first, then
// at the root; bracketed ones at the root. Includes of anything outside the folders are left out.
std::vector<Include> ReadIncludes(const fs::path& root, const std::vector<std::string>& folders) {
  const std::set<std::string> folderSet(folders.begin(), folders.end());
  std::vector<Include> includes;
  for (const std::string& folder : folders) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder))
      if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // Binary mode may leave a carriage return at the end of a line, which does no harm because
      // IncludedPath stops at the closing delimiter.
      std::ifstream in(file, std::ios::binary);
      const std::string relative = fs::relative(file, root).generic_string();
      for (std::string line; std::getline(in, line);) {
        bool quoted = false;
        const std::string header = IncludedPath(line, quoted);
        if (header.empty()) continue;
        // Normalising removes the ".." steps: "../../Crt/Console.h" in data/sub/Deep.cpp becomes
        // Crt/Console.h below the root, so its first component names the real folder.
        fs::path target = (file.parent_path() / header).lexically_normal();
        // The file beside the includer wins only if it exists: "Console.h" in data/Run.cpp means
        // data/Console.h when that is there, otherwise Console.h at the root, which the folder
        // test then drops.
        if (!quoted || !fs::exists(target)) target = (root / header).lexically_normal();
        const std::string targetRelative = target.lexically_relative(root).generic_string();
        const std::string first = targetRelative.substr(0, targetRelative.find('/'));
        // Without a '/' the target lies directly in the root, as <vector> seems to. A path that
        // leaves the root starts with "..", which is no source folder.
        if (targetRelative.find('/') == std::string::npos || !folderSet.count(first)) continue;
        // A quoted include that names a source folder is kept even if the header does not exist,
        // so it is still checked against the table.
        if (!quoted && !fs::exists(target)) continue;  // a library's header of the same name
        includes.push_back({relative, header, targetRelative});
      }
    }
  }
  return includes;
}

// The part is looked up before the folder: with the planted table fit/NormalEquations.h gives
// linalg, while fit/Evaluation.h falls back to fit.
std::string UnitOf(const FolderTable& table, const std::string& path) {
  const auto part = table.PartOfFile.find(path);
  if (part != table.PartOfFile.end()) return part->second;
  return path.substr(0, path.find('/'));
}

struct Findings {
  std::vector<std::string> Forbidden;     // "data/A.cpp includes Crt/Console.h (data -> Crt)"
  std::vector<std::string> MovedAlready;  // still-to-move lines whose include is gone
  std::vector<std::string> FoldersWithoutRow;
};

// Each include ends in one of three ways: allowed by the table, excused by a still-to-move line,
// or forbidden. Three empty lists mean that the tree keeps the table.
Findings CheckIncludes(const fs::path& root, const FolderTable& table) {
  Findings findings;
  const std::vector<std::string> folders = SourceFolders(root);
  // Only folders on disk are asked for a row. A row without a folder is no finding, which lets
  // small planted trees share one full table.
  for (const std::string& folder : folders)
    if (!table.Allowed.count(folder)) findings.FoldersWithoutRow.push_back(folder);
  std::set<std::pair<std::string, std::string>> seen;
  for (const Include& include : ReadIncludes(root, folders)) {
    const std::string from = UnitOf(table, include.File);
    const std::string to = UnitOf(table, include.Target);
    // This and the row test come before the still-to-move lookup, so a listed include that the
    // table allows anyway is not marked as seen, and its line is reported as one to remove.
    if (from == to || table.IncludesEverything.count(from)) continue;
    const auto row = table.Allowed.find(from);
    // A unit without a row may include only itself, apart from listed includes; this holds for a
    // part as well as for a folder.
    if (row != table.Allowed.end() && row->second.count(to)) continue;
    const std::pair<std::string, std::string> pair{include.File, include.Target};
    // The match is on the exact file and header, so listing data/Run.cpp does not excuse the same
    // include in data/Other.cpp.
    if (table.StillToMove.count(pair)) {
      seen.insert(pair);
      continue;
    }
    findings.Forbidden.push_back(include.File + " includes " + include.Target + " (" + from +
                                 " -> " + to + ")");
  }
  for (const auto& pair : table.StillToMove)
    if (!seen.count(pair))
      findings.MovedAlready.push_back("still-to-move " + pair.first + " " + pair.second);
  return findings;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

TEST(IncludeCheck, TheSourcesKeepTheFolderTable) {
  const fs::path root = kevo::test::SourceDir();
  const FolderTable table =
      ReadFolderTable(kevo::test::ReadFileBytes(root / "tests/architecture/folders.txt"));
  const Findings findings = CheckIncludes(root, table);
  EXPECT_TRUE(findings.Forbidden.empty())
      << "includes the folder table (tests/architecture/folders.txt) does not allow:\n"
      << Lines(findings.Forbidden);
  EXPECT_TRUE(findings.MovedAlready.empty())
      << "these includes are gone: remove their lines from tests/architecture/folders.txt\n"
      << Lines(findings.MovedAlready);
  EXPECT_TRUE(findings.FoldersWithoutRow.empty())
      << "folders without a line in tests/architecture/folders.txt:\n"
      << Lines(findings.FoldersWithoutRow);
  // The check sees the program's includes at all: the sources hold hundreds of them.
  EXPECT_GT(ReadIncludes(root, SourceFolders(root)).size(), 300u);
}

// A planted tree: files (path, content) below a temporary root, checked against a table.
struct PlantedCase {
  const char* Name;
  // The CMakeLists.txt files are not listed here; the test adds one to each top-level folder named
  // in these paths.
  std::vector<std::pair<std::string, std::string>> Files;
  std::string Table;
  std::vector<std::string> Forbidden;
  std::vector<std::string> MovedAlready;
  std::vector<std::string> FoldersWithoutRow;
};

// Ends with a newline so that cases can append further lines. The part linalg has no row of its
// own; the case that needs one adds "linalg:".
const std::string kTable =
    "part linalg fit/NormalEquations.h\n"
    "data: linalg models\n"
    "models:\n"
    "fit: data models linalg\n"
    "Crt:\n"
    "app: *\n";

std::vector<PlantedCase> PlantedCases() {
  const std::pair<std::string, std::string> crt{"Crt/Console.h", "#pragma once\n"};
  const std::pair<std::string, std::string> models{"models/Catalogue.h", "#pragma once\n"};
  const std::pair<std::string, std::string> linalg{"fit/NormalEquations.h", "#pragma once\n"};
  const std::pair<std::string, std::string> fit{"fit/Evaluation.h", "#pragma once\n"};
  return {
      {"AllowedFolderPasses",
       {models, crt, {"data/Run.cpp", "#include \"models/Catalogue.h\"\n#include <vector>\n"}},
       kTable,
       {},
       {},
       {}},
      {"ForbiddenIncludeInASourceFails",
       {models, crt, {"data/Run.cpp", "#include \"Crt/Console.h\"\n"}},
       kTable,
       {"data/Run.cpp includes Crt/Console.h (data -> Crt)"},
       {},
       {}},
      {"ForbiddenIncludeInAHeaderFails",
       {crt, {"data/Run.h", "#pragma once\n  #  include   \"Crt/Console.h\"  // keys\n"}},
       kTable,
       {"data/Run.h includes Crt/Console.h (data -> Crt)"},
       {},
       {}},
      {"BracketedProjectIncludeFails",
       {crt, {"models/Kernel.cpp", "#include <Crt/Console.h>\n"}},
       kTable,
       {"models/Kernel.cpp includes Crt/Console.h (models -> Crt)"},
       {},
       {}},
      {"IncludeBesideTheFileResolvesToItsFolder",
       {crt,
        {"data/Console.h", "#pragma once\n"},
        {"data/Run.cpp", "#include \"Console.h\"\n"},
        {"data/sub/Deep.cpp", "#include \"../../Crt/Console.h\"\n"}},
       kTable,
       {"data/sub/Deep.cpp includes Crt/Console.h (data -> Crt)"},
       {},
       {}},
      {"CommentedIncludeIsNoInclude",
       {crt, {"data/Run.cpp", "// #include \"Crt/Console.h\"\n/* #include \"Crt/Console.h\" */\n"}},
       kTable,
       {},
       {},
       {}},
      {"PartIsAllowedAloneNotItsFolder",
       {linalg,
        fit,
        {"data/Prep.cpp", "#include \"fit/NormalEquations.h\"\n#include \"fit/Evaluation.h\"\n"}},
       kTable,
       {"data/Prep.cpp includes fit/Evaluation.h (data -> fit)"},
       {},
       {}},
      {"PartIsItsOwnUnitInsideItsFolder",
       {{"fit/NormalEquations.h", "#pragma once\n#include \"Evaluation.h\"\n"}, fit},
       kTable + "linalg:\n",
       {"fit/NormalEquations.h includes fit/Evaluation.h (linalg -> fit)"},
       {},
       {}},
      {"EverythingAllowedForAStarRow",
       {crt,
        {"app/Main.cpp", "#include \"Crt/Console.h\"\n#include \"data/Run.h\"\n"},
        {"data/Run.h", "#pragma once\n"}},
       kTable,
       {},
       {},
       {}},
      {"ListedIncludeStillThereIsAllowed",
       {crt, {"data/Run.cpp", "#include \"Crt/Console.h\"\n"}},
       kTable + "still-to-move data/Run.cpp Crt/Console.h\n",
       {},
       {},
       {}},
      {"ListedIncludeGoneFails",
       {crt, {"data/Run.cpp", "#include <vector>\n"}},
       kTable + "still-to-move data/Run.cpp Crt/Console.h\n",
       {},
       {"still-to-move data/Run.cpp Crt/Console.h"},
       {}},
      {"ListingCoversOneFileNotTheFolderPair",
       {crt,
        {"data/Run.cpp", "#include \"Crt/Console.h\"\n"},
        {"data/Other.cpp", "#include \"Crt/Console.h\"\n"}},
       kTable + "still-to-move data/Run.cpp Crt/Console.h\n",
       {"data/Other.cpp includes Crt/Console.h (data -> Crt)"},
       {},
       {}},
      {"FolderWithoutRowFails",
       {crt, {"output/Plot.cpp", "#include <vector>\n"}},
       kTable,
       {},
       {},
       {"output"}},
  };
}

TEST(IncludeCheck, PlantedTreesGiveTheirFindings) {
  for (const PlantedCase& test : PlantedCases()) {
    SCOPED_TRACE(test.Name);
    kevo::test::TempDir dir;
    std::set<std::string> folders;
    for (const auto& [path, content] : test.Files) {
      fs::create_directories((dir.Path() / path).parent_path());
      kevo::test::WriteFileBytes(dir.Path() / path, content);
      folders.insert(path.substr(0, path.find('/')));
    }
    for (const std::string& folder : folders)
      kevo::test::WriteFileBytes(dir.Path() / folder / "CMakeLists.txt", "");
    fs::create_directories(dir.Path() / "build/data");  // a build folder is not a source folder
    // With this file alone, build would count as a source folder and turn up in FoldersWithoutRow
    // in every case; the CMakeCache.txt below is what excludes it.
    kevo::test::WriteFileBytes(dir.Path() / "build/CMakeLists.txt", "");
    kevo::test::WriteFileBytes(dir.Path() / "build/CMakeCache.txt", "");
    kevo::test::WriteFileBytes(dir.Path() / "build/data/Gen.cpp", "#include \"Crt/Console.h\"\n");

    const Findings findings = CheckIncludes(dir.Path(), ReadFolderTable(test.Table));
    EXPECT_EQ(findings.Forbidden, test.Forbidden);
    EXPECT_EQ(findings.MovedAlready, test.MovedAlready);
    EXPECT_EQ(findings.FoldersWithoutRow, test.FoldersWithoutRow);
  }
}

TEST(IncludeCheck, MalformedTableLinesAreRefusedWithTheirLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"data: models\nmodels\n", "folder table line 2"},
      {"data:\ndata: models\n", "folder table line 2"},
      {"# note\npart linalg\n", "folder table line 2"},
      {"still-to-move data/Run.cpp\n", "folder table line 1"},
      {"still-to-move data/Run.cpp Crt/Console.h\nstill-to-move data/Run.cpp Crt/Console.h\n",
       "folder table line 2"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      ReadFolderTable(text);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

}  // namespace

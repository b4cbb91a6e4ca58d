// Files written whole or not at all. The bytes go to a temporary file with a unique name in
// the target's folder (never a fixed NAME.tmp that could be a user's file or another run's),
// which then replaces the target by a rename. A set of files is put in place together: the
// folder then holds either the whole new set or the old files as they were.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kevo {

// Writes `bytes` as the whole file `path`. With `replace` false an existing file is kept and
// the call fails. Returns an empty text on success, else the reason
// ("cannot write PATH: why"); `path` is then as it was. `error`, when given, gets the errno
// of the step that failed (EEXIST: the file exists and was kept), 0 on success.
std::string WriteFileWhole(const std::filesystem::path& path, std::string_view bytes,
                           bool replace = true, int* error = nullptr);

// Appends `bytes` to `path` (created when missing) the same way: the old bytes and the new
// ones go to a temporary file that replaces `path`. An existing file that cannot be read is
// never replaced. Returns an empty text on success, else the reason.
std::string AppendFileWhole(const std::filesystem::path& path, std::string_view bytes);

// True when a file can be created in the folder of `path` (a temporary file is created
// there and removed again; `path` itself is not touched).
bool CanCreateFileBeside(const std::filesystem::path& path);

// Writes every file of `files` (path, bytes) so that afterwards either all of them hold the
// new bytes or, when any step failed, every one of them is as it was before (old files kept,
// files that did not exist still missing). Returns an empty text on success, else the reason
// of the first failure.
std::string WriteFileSetWhole(
    const std::vector<std::pair<std::filesystem::path, std::string>>& files);

}  // namespace kevo

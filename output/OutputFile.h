// Output files that are written whole or not at all: the bytes go to a temporary file in
// the target's folder, which then replaces the target by a rename. Names are used as file
// paths as typed; nothing is passed to a shell.
#pragma once

#include <string>
#include <string_view>

namespace kevo {

// True when a file can be created in the folder of `path` (a temporary file is created
// there and removed again; `path` itself is not touched).
bool CanCreateFile(const std::string& path);

// Writes `content` as the whole file `path` (an old file is replaced). False, and `path`
// unchanged, when any step fails.
bool WriteWholeFile(const std::string& path, std::string_view content);

// Appends `content` to `path` (created when missing) the same way: the old bytes and the
// new ones are written to a temporary file that replaces `path`.
bool AppendWholeFile(const std::string& path, std::string_view content);

}  // namespace kevo

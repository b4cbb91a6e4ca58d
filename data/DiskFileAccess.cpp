/*
 * Opens and probes files on disk by name, counting regular files only, so an empty name, a folder
 * or a missing path is refused without the lookup throwing.
 */
#include <filesystem>
#include <fstream>
#include <system_error>

#include "data/FileAccess.h"

namespace kevo {

std::unique_ptr<std::istream> DiskFileAccess::Open(const std::string& name) const {
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) return nullptr;
  // Binary mode hands over line ends as stored.
  auto in = std::make_unique<std::ifstream>(name, std::ios::binary);
  if (!*in) return nullptr;
  return in;
}

bool DiskFileAccess::Exists(const std::string& name) const {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

}  // namespace kevo

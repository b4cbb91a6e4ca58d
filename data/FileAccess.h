// How the scan reader reaches files: open a named file as a stream, ask whether a name
// exists. The program passes DiskFileAccess; tests may pass files of their own. Both may be
// called from several threads at once.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace kevo {

class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // The named file opened for reading (binary), or null when it cannot be opened.
  virtual std::unique_ptr<std::istream> Open(const std::string& name) const = 0;
  // True when a file of that name exists.
  virtual bool Exists(const std::string& name) const = 0;
};

// Files of the file system (names as the chooser gives them, relative to the current folder
// or absolute).
class DiskFileAccess : public FileAccess {
 public:
  std::unique_ptr<std::istream> Open(const std::string& name) const override;
  bool Exists(const std::string& name) const override;
};

// Files held in memory by name (`Files`: name -> bytes), for tests and tools that feed the
// reader without a disk; readable from several threads while nobody changes `Files`.
class MemoryFileAccess : public FileAccess {
 public:
  std::unique_ptr<std::istream> Open(const std::string& name) const override {
    const auto it = Files.find(name);
    if (it == Files.end()) return nullptr;
    return std::make_unique<std::istringstream>(it->second);
  }
  bool Exists(const std::string& name) const override { return Files.count(name) != 0; }
  std::map<std::string, std::string> Files;
};

}  // namespace kevo

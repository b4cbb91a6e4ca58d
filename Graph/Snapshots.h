// Pictures of the graphics window for --snapshots: each time the program waits for a key
// while the picture is shown, the backing image is written as DIR/0001.png, 0002.png, ...
#pragma once

#include <filesystem>
#include <string>

#include "Graph/GraphUnit.h"

namespace kevo {

class SnapshotWriter {
 public:
  explicit SnapshotWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Writes the next numbered PNG when the graphics window exists and is shown; returns
  // false when nothing was written (no picture shown, or the file could not be written:
  // then Error() says why and the number is used again next time).
  bool Capture(const GraphUnit& graph);
  // Files written so far.
  int Count() const { return count_; }
  const std::string& Error() const { return error_; }
  // Pictures that could not be written, and the reason of the first.
  int FailureCount() const { return failures_; }
  const std::string& FirstFailure() const { return first_failure_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  int count_ = 0;
  std::string error_;
  int failures_ = 0;
  std::string first_failure_;
};

}  // namespace kevo

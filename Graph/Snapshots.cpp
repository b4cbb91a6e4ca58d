/*
 * Saves the backing image of a shown graphics window as the next numbered PNG, counting successes
 * and failures apart.
 */
#include "Graph/Snapshots.h"

#include <cstdio>
#include <system_error>

namespace kevo {

bool SnapshotWriter::Capture(const GraphUnit& graph) {
  if (!graph.WindowShown()) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  char name[32];
  std::snprintf(name, sizeof name, "%04d.png", count_ + 1);
  const std::filesystem::path path = folder_ / name;
  if (!graph.BackingImage().WritePng(path)) {
    error_ = "cannot write the snapshot " + path.string();
    // Only the first failure finds 0 here, so its reason is kept.
    if (failures_++ == 0) first_failure_ = error_;
    return false;
  }
  error_.clear();
  ++count_;
  return true;
}

}  // namespace kevo

#include "files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kevo {
namespace {

namespace fs = std::filesystem;

std::string Reason(const std::string& what, int error) {
  if (error == 0) error = EIO;
  return what + ": " + std::strerror(error);
}

fs::path FolderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// A new, empty file with a unique name beside `path` (a hidden name, so that a folder listing
// does not show it while it is written). Returns the open descriptor, or -1 with errno set.
int CreateTemporary(const fs::path& path, std::string& name) {
  name = (FolderOf(path) / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) name.clear();
  return fd;
}

// The bytes as a new temporary file beside `path`, synced and with the usual permissions of
// a new file. Returns an empty text and the name on success.
std::string WriteTemporary(const fs::path& path, std::string_view bytes, std::string& name,
                           int& code) {
  const int fd = CreateTemporary(path, name);
  if (fd < 0) {
    code = errno;
    return Reason("cannot write " + path.string(), code);
  }
  const std::string failure = "cannot write " + path.string();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno;
      ::close(fd);
      ::unlink(name.c_str());
      return Reason(failure, code);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 && errno != EINVAL) {
    code = errno;
    ::close(fd);
    ::unlink(name.c_str());
    return Reason(failure, code);
  }
  if (::close(fd) != 0) {
    code = errno;
    ::unlink(name.c_str());
    return Reason(failure, code);
  }
  // mkstemp makes the file private; give it the usual permissions of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(name.c_str(), 0666 & ~mask);
  return {};
}

bool Exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string WriteFileWhole(const fs::path& path, std::string_view bytes, bool replace, int* error) {
  int dummy = 0;
  int& code = error != nullptr ? *error : dummy;
  code = 0;
  if (path.empty() || !path.has_filename()) {
    code = EISDIR;
    return Reason("cannot write " + path.string(), code);
  }
  std::string temp;
  if (std::string failure = WriteTemporary(path, bytes, temp, code); !failure.empty())
    return failure;
  if (replace) {
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      code = errno;
      ::unlink(temp.c_str());
      return Reason("cannot write " + path.string(), code);
    }
    return {};
  }
  // link() fails when the name exists: an existing file is kept.
  const int linked = ::link(temp.c_str(), path.c_str());
  const int e = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    code = e;
    return Reason("cannot write " + path.string(), e);
  }
  return {};
}

std::string AppendFileWhole(const fs::path& path, std::string_view bytes) {
  std::string whole;
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Reason("cannot write " + path.string(), S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) return Reason("cannot read " + path.string(), EIO);
    } else if (Exists(path)) {
      // Never replace a file that cannot be read by the new part alone.
      return Reason("cannot read " + path.string(), errno != 0 ? errno : EACCES);
    }
  }
  whole.append(bytes);
  return WriteFileWhole(path, whole);
}

bool CanCreateFileBeside(const fs::path& path) {
  if (path.empty() || !path.has_filename()) return false;
  std::string name;
  const int fd = CreateTemporary(path, name);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

std::string WriteFileSetWhole(const std::vector<std::pair<fs::path, std::string>>& files) {
  struct Entry {
    fs::path Target;
    std::string Temp;    // the new bytes, until renamed onto the target
    std::string Backup;  // the old file while the set is put in place; empty: none
    bool Placed = false;
  };
  std::vector<Entry> entries;
  entries.reserve(files.size());
  auto remove_temporaries = [&] {
    for (const Entry& e : entries)
      if (!e.Temp.empty() && !e.Placed) ::unlink(e.Temp.c_str());
  };
  // 1. Every new file beside its target; nothing of the old set is touched yet.
  for (const auto& [path, bytes] : files) {
    Entry e;
    e.Target = path;
    if (path.empty() || !path.has_filename()) {
      remove_temporaries();
      return Reason("cannot write " + path.string(), EISDIR);
    }
    int code = 0;
    if (std::string failure = WriteTemporary(path, bytes, e.Temp, code); !failure.empty()) {
      remove_temporaries();
      return failure;
    }
    entries.push_back(std::move(e));
  }
  // 2. Each old file aside under a unique name, the new one in its place. A failure puts
  //    back what was moved so far.
  std::string failure;
  std::size_t done = 0;
  for (; done < entries.size(); ++done) {
    Entry& e = entries[done];
    if (Exists(e.Target)) {
      const int fd = CreateTemporary(e.Target, e.Backup);
      if (fd < 0) {
        failure = Reason("cannot create a file in " + FolderOf(e.Target).string(), errno);
        break;
      }
      ::close(fd);
      if (std::rename(e.Target.c_str(), e.Backup.c_str()) != 0) {
        failure = Reason("cannot replace " + e.Target.string(), errno);
        ::unlink(e.Backup.c_str());
        e.Backup.clear();
        break;
      }
    }
    if (std::rename(e.Temp.c_str(), e.Target.c_str()) != 0) {
      failure = Reason("cannot write " + e.Target.string(), errno);
      if (!e.Backup.empty()) std::rename(e.Backup.c_str(), e.Target.c_str());
      e.Backup.clear();
      break;
    }
    e.Placed = true;
  }
  if (failure.empty()) {
    for (const Entry& e : entries)
      if (!e.Backup.empty()) ::unlink(e.Backup.c_str());
    return {};
  }
  for (std::size_t k = done; k-- > 0;) {
    const Entry& e = entries[k];
    if (!e.Backup.empty())
      std::rename(e.Backup.c_str(), e.Target.c_str());
    else
      ::unlink(e.Target.c_str());
  }
  remove_temporaries();
  return failure;
}

}  // namespace kevo

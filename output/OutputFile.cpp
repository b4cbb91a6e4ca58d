#include "output/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace kevo {
namespace {

// A temporary name beside `path`: the same folder, so that the rename stays on one file
// system. Returns the open descriptor (or -1) and the name.
int CreateTemporary(const std::string& path, std::string& name) {
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  name.assign(buffer.data());
  return fd;
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool CanCreateFile(const std::string& path) {
  if (path.empty() || path.back() == '/') return false;
  std::string name;
  const int fd = CreateTemporary(path, name);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

bool WriteWholeFile(const std::string& path, std::string_view content) {
  if (path.empty() || path.back() == '/') return false;
  std::string name;
  const int fd = CreateTemporary(path, name);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  ok = (::fsync(fd) == 0) && ok;
  ok = (::close(fd) == 0) && ok;
  // mkstemp creates the file for the owner only; a plot file gets the usual permissions.
  if (ok) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ::chmod(name.c_str(), 0666 & ~mask) == 0;
  }
  if (ok) ok = std::rename(name.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(name.c_str());
  return ok;
}

bool AppendWholeFile(const std::string& path, std::string_view content) {
  std::string whole;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) return false;
    } else if (::access(path.c_str(), F_OK) == 0) {
      return false;  // exists but cannot be read: never replace it by the new part alone
    }
  }
  whole.append(content);
  return WriteWholeFile(path, whole);
}

}  // namespace kevo

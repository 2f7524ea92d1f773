#include "core/util/descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/util/text.hpp"

namespace core::util {

ssize_t read_some(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    if (n >= 0 || errno != EINTR) return n;
  }
}

int read_all(int fd, std::string& out) {
  for (;;) {
    ssize_t n = read_some(fd, out);
    if (n == 0) return 0;
    if (n < 0) return errno;
  }
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  int err = read_all(fd, out);
  ::close(fd);
  if (err) return std::nullopt;
  return out;
}

std::optional<std::string> read_trimmed(const std::filesystem::path& path) {
  auto raw = read_file(path);
  if (!raw || !is_valid_utf8(*raw)) return std::nullopt;
  std::string t = trim(*raw);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace core::util

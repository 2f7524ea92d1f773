#include "core/util/unique_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/core.h>

namespace core::util {

namespace {
constexpr size_t kNameMax = 255;
constexpr unsigned kMaxTries = 10000;

// Cuts at a byte that does not continue a UTF-8 sequence.
std::string_view cut_utf8(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}
}  // namespace

std::string safe_file_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of('/'); slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string out;
  for (unsigned char c : suggested)
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  if (out.empty() || out == "." || out == "..") return "download";
  return std::string(cut_utf8(out, kNameMax));
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  size_t dot = name.find_last_of('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string suffix = fmt::format(" ({}){}", n, name.substr(dot));
  // Room for the number: the stem gives way, the extension stays.
  std::string_view stem = cut_utf8(name.substr(0, dot), suffix.size() < kNameMax ? kNameMax - suffix.size() : 0);
  return std::string(stem) + suffix;
}

AppResult<std::filesystem::path> create_unique_file(const std::filesystem::path& dir, std::string_view name) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return AppError::from_errno(errno);
  for (unsigned n = 0; n < kMaxTries; ++n) {
    std::string candidate = numbered_name(name, n);
    int fd = ::openat(dfd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::close(dfd);
      return dir / candidate;
    }
    if (errno != EEXIST) {
      int err = errno;
      ::close(dfd);
      return AppError::from_errno(err);
    }
  }
  ::close(dfd);
  return AppError::make(ErrorCode::CommandFailed, fmt::format("No free name for {} in {}", name, dir.string()));
}

}  // namespace core::util

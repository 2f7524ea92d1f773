#include "core/util/folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace core::util {
namespace fs = std::filesystem;

std::string current_user() {
  struct passwd pw {};
  struct passwd* res = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_name)
    return res->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  return "";
}

fs::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  struct passwd pw {};
  struct passwd* res = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir)
    return res->pw_dir;
  return "/";
}

namespace {
fs::path ensure(fs::path p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  return p;
}
fs::path from_env_or(const char* var, const char* rel) {
  if (const char* v = std::getenv(var); v && *v) return v;
  return home_dir() / rel;
}
}  // namespace

fs::path config_dir() { return ensure(from_env_or("ZORQ_CONFIG_DIR", ".config/zerlap-orvan")); }
fs::path data_dir() { return ensure(from_env_or("ZORQ_DATA_DIR", ".local/share/zerlap-orvan")); }
fs::path data_subdir(const std::string& name) { return ensure(data_dir() / name); }

int read_all(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0)
      out.append(buf, static_cast<size_t>(n));
    else if (n == 0)
      return 0;
    else if (errno != EINTR)
      return errno;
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

std::optional<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  int err = read_all(fd, out);
  ::close(fd);
  if (err) return std::nullopt;
  return out;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

namespace {
// Length of a Unicode white-space character at s[i], or 0.
size_t space_len(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;
  if (c == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 ||
                                      at(2) == 0xA9 || at(2) == 0xAF))
    return 3;
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;
  return 0;
}
}  // namespace

std::string trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t l = space_len(s, b);
    if (!l) break;
    b += l;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    size_t l = space_len(s, k);
    if (!l || k + l != e) break;
    e = k;
  }
  return std::string(s.substr(b, e - b));
}

std::optional<std::string> read_trimmed(const fs::path& path) {
  auto raw = read_file(path);
  if (!raw || !is_valid_utf8(*raw)) return std::nullopt;
  std::string t = trim(*raw);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace core::util

namespace core::compat {
std::filesystem::perms permissions_from_mode(unsigned mode) {
  return static_cast<std::filesystem::perms>(mode & 07777);
}
}  // namespace core::compat

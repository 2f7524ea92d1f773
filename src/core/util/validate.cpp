#include "core/util/validate.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"

namespace core::util {
namespace fs = std::filesystem;

namespace {

// Anchored patterns: "$" is the very end, so a trailing line break fails.
bool full_match(const Regex& re, std::string_view value) { return re.search(value); }

Regex anchored(std::string_view pattern) { return Regex(pattern, Regex::kDollarEndOnly); }

// The first n characters (not bytes); a stray byte counts as one character.
std::string_view first_chars(std::string_view s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (is_utf8_continuation(s[i])) continue;
    if (count == n) return s.substr(0, i);
    ++count;
  }
  return s;
}

}  // namespace

AppResult<void> ensure_valid(bool ok, std::string_view what, std::string_view value) {
  if (ok) return {};
  // The value is shown back to the user: a credential in it is not.
  return AppError::invalid(fmt::format("Invalid {}: {}", what, first_chars(redact(value), 80)));
}

AppResult<void> validate_hostname(std::string_view value) {
  static const Regex re = anchored(R"(^[A-Za-z0-9]([A-Za-z0-9\-]{0,61}[A-Za-z0-9])?$)");
  return ensure_valid(value.size() <= 63 && full_match(re, value), "hostname", value);
}

AppResult<void> validate_timezone(std::string_view value) {
  static const Regex re = anchored(R"(^[A-Za-z0-9_+\-]+(/[A-Za-z0-9_+\-]+){0,2}$)");
  bool ok = full_match(re, value);
  if (ok) {
    std::error_code ec;
    ok = fs::is_regular_file(fs::path("/usr/share/zoneinfo") / std::string(value), ec);
  }
  return ensure_valid(ok, "timezone", value);
}

bool block_device_path(std::string_view value) {
  static const Regex re = anchored(
      R"(^/dev/(sd[a-z]{1,2}[0-9]*|nvme[0-9]+n[0-9]+(p[0-9]+)?|mmcblk[0-9]+(p[0-9]+)?|vd[a-z][0-9]*)"
      R"(|dm-[0-9]+|mapper/[A-Za-z0-9_\-]+|loop[0-9]+|sr[0-9]+)$)");
  return full_match(re, value);
}

AppResult<void> validate_block_device(std::string_view value) {
  bool ok = block_device_path(value);
  if (ok) {
    std::error_code ec;
    ok = fs::exists(fs::path(std::string(value)), ec);
  }
  return ensure_valid(ok, "block device", value);
}

AppResult<void> validate_container_id(std::string_view value) {
  static const Regex re = anchored(R"(^[A-Za-z0-9][A-Za-z0-9_.\-]{0,127}$)");
  return ensure_valid(full_match(re, value), "container/image ID", value);
}

namespace {
bool is_ip(std::string_view value) {
  // inet_pton reads a C string: a NUL inside would cut the value short.
  if (value.empty() || value.size() > 45 || value.find('\0') != std::string_view::npos)
    return false;
  std::string s(value);
  unsigned char buf[16];
  // glibc refuses leading zeros in IPv4 and accepts the RFC 4291 text forms.
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}
}  // namespace

AppResult<void> validate_host(std::string_view value) {
  static const Regex re = anchored(
      R"(^[A-Za-z0-9]([A-Za-z0-9\-]{0,62})(\.[A-Za-z0-9]([A-Za-z0-9\-]{0,62}))*\.?$)");
  bool ok = is_ip(value) || (value.size() <= 253 && full_match(re, value));
  return ensure_valid(ok, "host name or IP", value);
}

AppResult<void> validate_fs_label(std::string_view value) {
  // A label is an operand of mkfs/e2label: never an option.
  static const Regex re = anchored(R"(^(?!-)[A-Za-z0-9_\-]*$)");
  return ensure_valid(value.size() <= 16 && full_match(re, value), "filesystem label", value);
}

AppResult<void> validate_snap_channel(std::string_view value) {
  static const Regex re =
      anchored(R"(^([a-z0-9.\-]+/)?(stable|candidate|beta|edge)(/[a-z0-9.\-]+)?$)");
  return ensure_valid(full_match(re, value), "snap channel", value);
}

AppResult<void> validate_ip(std::string_view value) {
  return ensure_valid(is_ip(value), "IP address", value);
}

AppResult<void> validate_package(std::string_view value) {
  static const Regex re =
      anchored(R"(^[a-z0-9][a-z0-9+.\-]{0,99}(:[a-z0-9]+)?(=[A-Za-z0-9.+~:\-]+)?$)");
  return ensure_valid(full_match(re, value), "package name", value);
}

AppResult<fs::path> validate_path(std::string_view value) {
  bool ok = !value.empty() && value.front() == '/' && value.find('\0') == std::string_view::npos;
  for (size_t start = 0; ok && start <= value.size();) {
    size_t slash = value.find('/', start);
    if (slash == std::string_view::npos) slash = value.size();
    if (value.substr(start, slash - start) == "..") ok = false;
    start = slash + 1;
  }
  if (auto r = ensure_valid(ok, "path", value); !r) return std::move(r).error();
  return fs::path(std::string(value));
}

AppResult<fs::path> validate_save_folder(std::string_view value) {
  auto valid = validate_path(value);
  if (!valid) return std::move(valid).error();
  std::error_code ec;
  fs::path real = fs::canonical(*valid, ec);
  if (ec || !fs::is_directory(real, ec) || is_protected_path(*valid) || canonical_protected(*valid, false))
    return AppError::invalid("Choose a folder in your home or on removable media");
  return real;
}

AppResult<void> validate_snap_name(std::string_view value) {
  static const Regex re = anchored(R"(^[a-z0-9][a-z0-9\-]{0,39}$)");
  return ensure_valid(full_match(re, value), "snap name", value);
}

AppResult<void> validate_ssid(std::string_view value) {
  bool ok = !value.empty() && value.size() <= 32;
  for (size_t i = 0; ok && i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c == 0x7F) ok = false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < value.size()) {
      unsigned char n = static_cast<unsigned char>(value[i + 1]);
      if (n >= 0x80 && n <= 0x9F) ok = false;
    }
  }
  return ensure_valid(ok, "SSID", value);
}

AppResult<void> validate_unit(std::string_view value) {
  // A leading "-" is real here ("-.mount" is the root mount); callers put
  // "--" before unit operands.
  static const Regex re = anchored(
      R"(^[A-Za-z0-9:_.@\\\-]{1,200}\.(service|socket|timer|target|mount|path|swap|automount|slice|scope)$)");
  return ensure_valid(full_match(re, value), "systemd unit", value);
}

namespace {
const Regex& account_name() {
  static const Regex re = anchored(R"(^[a-z_][a-z0-9_\-]{0,31}$)");
  return re;
}
}  // namespace

AppResult<void> validate_user_name(std::string_view value) {
  return ensure_valid(full_match(account_name(), value), "user name", value);
}

AppResult<void> validate_group_name(std::string_view value) {
  return ensure_valid(full_match(account_name(), value), "group name", value);
}

AppResult<void> validate_connection_uuid(std::string_view value) {
  static const Regex re = anchored(R"(^(?!-)[0-9a-fA-F\-]{36}$)");
  return ensure_valid(full_match(re, value), "connection UUID", value);
}

AppResult<void> validate_interface(std::string_view value) {
  // Interface names end up in /sys/class/net/<name>: "." and ".." would leave
  // that folder (the kernel refuses both as names).
  static const Regex re = anchored(R"(^(?!-)(?!\.\.?$)[A-Za-z0-9_.\-]{1,15}$)");
  return ensure_valid(full_match(re, value), "interface name", value);
}

AppResult<void> validate_kernel_module(std::string_view value) {
  static const Regex re = anchored(R"(^(?!-)[A-Za-z0-9_\-]{1,64}$)");
  return ensure_valid(full_match(re, value), "kernel module", value);
}

AppResult<void> validate_bluetooth_address(std::string_view value) {
  static const Regex re = anchored(R"(^([0-9A-F]{2}:){5}[0-9A-F]{2}$)");
  return ensure_valid(full_match(re, value), "Bluetooth address", value);
}

AppResult<void> validate_flatpak_id(std::string_view value) {
  static const Regex re = anchored(
      R"(^(?!-)[A-Za-z0-9_\-]+(\.[A-Za-z0-9_\-]+){2,}(/[A-Za-z0-9_\-]*/[A-Za-z0-9_.\-]*)?$)");
  return ensure_valid(full_match(re, value), "Flatpak application ID", value);
}

// ---- protected paths ----

namespace {

// Path pieces without empty and "." pieces, as views into the text; ".." is
// kept so that the caller can refuse it. Views, not copies: the file list
// asks this once per entry.
std::vector<std::string_view> components(std::string_view text) {
  auto out = split_fields(text, '/');
  std::erase_if(out, [](std::string_view piece) { return piece.empty() || piece == "."; });
  return out;
}

bool is_absolute_text(std::string_view text) { return !text.empty() && text.front() == '/'; }

using Pieces = std::vector<std::string_view>;

bool same(const Pieces& a, const Pieces& b) { return a == b; }

bool within(const Pieces& p, const Pieces& root) {
  if (p.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (p[i] != root[i]) return false;
  return true;
}

constexpr std::array<std::string_view, 20> kSystemRoots = {
    "/",     "/bin",  "/boot", "/dev",  "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc",
    "/root", "/run",  "/sbin", "/snap", "/sys", "/usr", "/var",   "/opt",   "/srv",    "/efi"};

constexpr std::array<std::string_view, 4> kUserRoots = {"/media", "/mnt", "/tmp", "/run/media"};

bool protected_by_rule(std::string_view text, std::span<const std::string> homes, bool for_removal) {
  if (!is_absolute_text(text)) return true;
  auto parts = components(text);
  // The rule does not resolve "..": a path that climbs could leave any root.
  for (const auto& piece : parts)
    if (piece == "..") return true;
  for (const std::string& h : homes) {
    if (!is_absolute_text(h)) continue;
    auto hp = components(h);
    // A home folder of "/" (no user entry, HOME=/) would open everything, and
    // one set to a system folder other than root's own opens none of it.
    if (hp.empty()) continue;
    if (h != "/root" && std::find(kSystemRoots.begin(), kSystemRoots.end(), h) != kSystemRoots.end()) continue;
    // The home is the user's to fill; only the folder itself stays put.
    if (same(parts, hp)) return for_removal;
    if (within(parts, hp)) return false;
  }
  for (std::string_view root : kSystemRoots)
    if (text == root) return true;
  for (std::string_view root : kUserRoots) {
    auto rp = components(root);
    if (within(parts, rp)) return for_removal && same(parts, rp);
  }
  return true;
}

}  // namespace

bool is_protected_path(const fs::path& path) { return is_protected_path_text(path.native()); }

bool is_protected_path_text(std::string_view path) {
  const std::string home = home_dir().native();
  return protected_by_rule(path, {&home, 1}, false);
}

bool is_protected_for_removal(const fs::path& path) {
  const std::string home = home_dir().native();
  return protected_by_rule(path.native(), {&home, 1}, true);
}

bool canonical_protected(const fs::path& path, bool for_removal) {
  std::string text = path.string();
  if (!is_absolute_text(text)) return true;
  // The raw text must already pass: the resolved path is checked on top.
  const std::string home_text = home_dir().native();
  if (protected_by_rule(text, {&home_text, 1}, for_removal)) return true;
  std::error_code ec;
  fs::path resolved;
  fs::path name = path.filename();
  bool keep_last = for_removal && !name.empty() && name != "." && name != "..";
  if (keep_last) {
    fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) return true;
    resolved = parent / name;
  } else {
    resolved = fs::weakly_canonical(path, ec);
    if (ec) return true;
  }
  fs::path home = home_dir();
  std::vector<std::string> homes = {home.native()};
  if (fs::path real = fs::weakly_canonical(home, ec); !ec && real != home) homes.push_back(real.native());
  return protected_by_rule(resolved.native(), homes, for_removal);
}

bool is_secret_name(std::string_view name) {
  std::string up(name);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string_view n = up;
  static constexpr std::array<std::string_view, 6> kExceptions = {
      "AUTHOR", "KEYBOARD", "KEYWORDS", "KEYMAP", "PASSIVE", "BYPASS"};
  for (std::string_view w : kExceptions) {
    if (n == w) return false;
    if (n.size() > w.size() && n.ends_with(w) && n[n.size() - w.size() - 1] == '_') return false;
    if (n.size() > w.size() && n.starts_with(w) && n[w.size()] == '_') return false;
  }
  static constexpr std::array<std::string_view, 12> kWords = {
      "PASS",    "SECRET",  "TOKEN",   "KEY", "AUTH",         "CREDENTIAL",
      "COOKIE",  "SESSION", "PRIVATE", "DSN", "DATABASE_URL", "WEBHOOK"};
  for (std::string_view w : kWords)
    if (n.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace core::util

/*
 * Checks file modes that matter for a desktop user and reports each finding as a row with path,
 * octal mode, status and detail. permission_audit() passes the home folder to
 * permission_audit_data(), which looks at the home folder, ~/.ssh and four account files, then
 * adds the list from world_writable(). The home and ~/.ssh checks add a row only for a problem,
 * while each account file that can be examined gets a row, "ok" included. A path that cannot be
 * examined adds none.
 */
#include "modules/security/permissions.hpp"

#include <sys/stat.h>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "core/util/walk.hpp"
#include "modules/security/dir.hpp"

namespace security {

namespace fs = std::filesystem;
using core::json;

namespace {

// Follows links, so a linked ~/.ssh or key is judged by the mode of its target.
std::optional<struct stat> stat_follow(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The mask drops the file type bits and keeps set-ID and sticky: 0100644 prints as "644".
std::string octal(mode_t mode) { return fmt::format("{:o}", mode & 07777); }

json row(const std::string& path, mode_t mode, const char* status, std::string detail) {
  return {{"detail", std::move(detail)}, {"mode", octal(mode)}, {"path", name_text(path)}, {"status", status}};
}

struct SystemFile {
  const char* path;
  mode_t expected;
};
constexpr SystemFile kSystemFiles[] = {
    {"/etc/shadow", 0640}, {"/etc/gshadow", 0640}, {"/etc/passwd", 0644}, {"/etc/sudoers", 0440}};

}  // namespace

std::vector<std::string> world_writable(const fs::path& home, uint64_t max_entries) {
  std::vector<std::string> out;
  core::util::WalkOptions opt;
  opt.same_filesystem = true;
  opt.max_entries = max_entries;
  core::util::walk(home.string(), opt, [&out](const core::util::WalkEntry& e) {
    using core::util::WalkControl;
    // The start folder is exempt from the name test; otherwise a home whose own name begins with
    // ".cache" would be skipped whole.
    if (e.depth > 0) {
      auto slash = e.path.rfind('/');
      std::string_view name = slash == std::string_view::npos ? e.path : e.path.substr(slash + 1);
      if (name.starts_with(".cache")) return WalkControl::SkipChildren;
    }
    if (e.is_error() || !e.st) return WalkControl::Continue;
    // A link's own mode always carries every bit; it grants nothing.
    if (e.type != core::util::WalkType::Symlink && (e.st->mode & S_IWOTH)) out.push_back(name_text(std::string(e.path)));
    // Stands after the mode test, so a folder at depth 4 is itself still reported and only its
    // contents are left out.
    if (e.type == core::util::WalkType::Directory && e.depth >= 4) return WalkControl::SkipChildren;
    return WalkControl::Continue;
  });
  return out;
}

json permission_audit_data(const core::Host& host, const fs::path& home) {
  json checks = json::array();
  if (auto st = stat_follow(home); st && (st->st_mode & S_IROTH))
    checks.push_back(row(home.string(), st->st_mode, "warn", "Home directory is readable by all users (Ubuntu 21.04+ default is 750)"));
  const fs::path ssh = home / ".ssh";
  // 077 covers every group and other bit: 0700 passes, 0750 leaves 050 and fails.
  if (auto st = stat_follow(ssh); st && (st->st_mode & 077))
    checks.push_back(row(ssh.string(), st->st_mode, "fail", "~/.ssh should be 700"));
  if (auto entries = list_folder(ssh))
    for (const auto& e : *entries) {
      // `name` serves the comparisons; the path on disk is built from the raw e.name.
      const std::string name = name_text(e.name);
      if (name.size() >= 4 && name.ends_with(".pub")) continue;
      // Beyond these names and "*.pub", any regular file here is taken for a private key, whatever
      // it is called.
      if (name == "known_hosts" || name == "known_hosts.old" || name == "config" || name == "authorized_keys") continue;
      auto st = stat_follow(ssh / e.name);
      if (!st || !S_ISREG(st->st_mode)) continue;
      if (st->st_mode & 077)
        checks.push_back(row((ssh / e.name).string(), st->st_mode, "fail", "Private key readable by others; should be 600"));
    }
  for (const auto& f : kSystemFiles) {
    auto st = stat_follow(host.path(f.path));
    if (!st) continue;
    // Keeps the permission bits that go beyond the expected ones. For an expected 0640, a mode of
    // 0600 leaves 0 and is "ok", while 0644 leaves 04 and is "fail".
    const bool extra = (st->st_mode & 0777 & ~f.expected) != 0;
    checks.push_back(row(f.path, st->st_mode, extra ? "fail" : "ok", fmt::format("expected {:o} or stricter", f.expected)));
  }
  return {{"checks", std::move(checks)}, {"world_writable", world_writable(home)}};
}

core::Envelope permission_audit(const core::Host& host) {
  return core::envelope::ok(permission_audit_data(host, host.home_dir()));
}

}  // namespace security

// The local account database, read fresh on every call.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/core.h>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/users/accounts.hpp"

namespace users {
namespace fs = std::filesystem;

namespace {
// Missing, unreadable or non-UTF-8 files read as empty text.
std::string read_text(const core::Host& host, std::string_view rel) {
  // Callers cannot tell these cases from an empty file; account_file_problem is there to explain a
  // failed read.
  auto t = core::util::read_file(host.path(rel));
  if (!t || !core::util::is_valid_utf8(*t)) return {};
  return std::move(*t);
}

// Keeps empty pieces so that field positions hold: "a::b" gives "a", "" and "b", and empty input
// gives one empty piece. The pieces point into the input, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    size_t p = s.find(sep);
    out.push_back(s.substr(0, p));
    if (p == std::string_view::npos) break;
    s.remove_prefix(p + 1);
  }
  return out;
}

std::optional<uint32_t> read_u32(std::string_view s) {
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number that fits: "12x", "-1" and "4294967296" all give nothing.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}
}  // namespace

std::optional<PasswdEntry> parse_passwd_line(std::string_view line) {
  auto f = split(line, ':');
  // Fields past the seventh are ignored, and the second one is never copied into the entry.
  if (f.size() < 7) return std::nullopt;
  PasswdEntry e;
  e.name = f[0];
  e.uid = read_u32(f[2]).value_or(0);
  e.gid = read_u32(f[3]).value_or(0);
  // Only the part before the first comma is the name: "Guest,Room 1" gives "Guest".
  e.full_name = f[4].substr(0, f[4].find(','));
  e.home = f[5];
  e.shell = f[6];
  return e;
}

std::optional<GroupEntry> parse_group_line(std::string_view line) {
  auto f = split(line, ':');
  if (f.size() < 4) return std::nullopt;
  GroupEntry g;
  g.name = f[0];
  g.gid = read_u32(f[2]).value_or(0);
  // An empty member list splits into one empty piece, which must not become a member.
  for (auto m : split(f[3], ','))
    if (!m.empty()) g.members.emplace_back(m);
  return g;
}

uint32_t login_defs_number(std::string_view text, std::string_view key, uint32_t fallback) {
  std::optional<uint32_t> result;
  for (std::string_view line : core::util::split_lines(text)) {
    // The key has to start the line, so a commented or indented setting is passed over.
    if (line.substr(0, key.size()) != key) continue;
    result = read_u32(core::util::trim_view(line.substr(key.size())));
    // The first matching line settles it: if its value is not a plain number, the fallback is used
    // and later lines are not tried.
    break;
  }
  return result.value_or(fallback);
}

std::optional<std::string> account_file_problem(std::string_view rel, const core::Host& host) {
  const fs::path path = host.path(rel);
  // O_NONBLOCK keeps the open from hanging should the path be a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // errno is saved at once, before another call can change it.
  int err = fd < 0 ? errno : 0;
  if (fd >= 0) {
    std::string text;
    // Opening is not proof enough: a directory opens for reading but fails when read.
    err = core::util::read_all(fd, text);
    ::close(fd);
  }
  // An absent file is no problem here; the readers then simply give no entries.
  if (err == 0 || err == ENOENT) return std::nullopt;
  return fmt::format("/{} cannot be read: {}", rel, std::generic_category().message(err));
}

std::vector<PasswdEntry> passwd_entries(const core::Host& host) {
  std::vector<PasswdEntry> out;
  // Held in a local because the lines are views into it; the parsed entries own their strings.
  std::string text = read_text(host, "etc/passwd");
  for (std::string_view l : core::util::split_lines(text))
    if (auto e = parse_passwd_line(l)) out.push_back(std::move(*e));
  return out;
}

std::vector<GroupEntry> group_entries(const core::Host& host) {
  std::vector<GroupEntry> out;
  std::string text = read_text(host, "etc/group");
  for (std::string_view l : core::util::split_lines(text))
    if (auto g = parse_group_line(l)) out.push_back(std::move(*g));
  return out;
}

std::pair<uint32_t, uint32_t> uid_range(const core::Host& host) {
  std::string text = read_text(host, "etc/login.defs");
  // The defaults also apply when the file is missing, giving 1000 to 60000.
  return {login_defs_number(text, "UID_MIN", 1000), login_defs_number(text, "UID_MAX", 60000)};
}

std::optional<PasswdEntry> find_user(std::string_view name, const core::Host& host) {
  // The first entry wins if a name occurs twice. Moving out of it is fine because the list is a
  // temporary.
  for (auto& e : passwd_entries(host))
    if (e.name == name) return std::move(e);
  return std::nullopt;
}

bool user_exists(std::string_view name, const core::Host& host) { return find_user(name, host).has_value(); }

bool group_exists(std::string_view name, const core::Host& host) {
  for (const auto& g : group_entries(host))
    if (g.name == name) return true;
  return false;
}

// An unknown group and one without listed members both give an empty list. Accounts that have it
// only as their primary group are not included.
std::vector<std::string> group_members(std::string_view name, const core::Host& host) {
  for (auto& g : group_entries(host))
    if (g.name == name) return std::move(g.members);
  return {};
}

std::vector<std::string> user_groups(std::string_view name, const core::Host& host) {
  auto user = find_user(name, host);
  std::vector<std::string> out;
  for (auto& g : group_entries(host)) {
    bool member = false;
    for (const auto& m : g.members)
      if (m == name) member = true;
    // The primary group seldom lists its own user, hence the gid test. One condition covers both
    // cases, so a group matching both ways is added once. A name without an account still gets the
    // groups that list it.
    if (member || (user && g.gid == user->gid)) out.push_back(std::move(g.name));
  }
  return out;
}

}  // namespace users

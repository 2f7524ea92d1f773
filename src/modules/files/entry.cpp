#include "modules/files/entry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/collections.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/mod.hpp"
#include "modules/processes/table.hpp"
#include "modules/storage/usage.hpp"

namespace files {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);

int64_t secs(const struct timespec& t) { return t.tv_sec < 0 ? 0 : static_cast<int64_t>(t.tv_sec); }

std::string perm_text(mode_t mode) {
  std::string p = S_ISDIR(mode) ? "d" : "-";
  static constexpr char kLetters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) p += (mode & (1u << (8 - i))) ? kLetters[i] : '-';
  return p;
}

std::string last_component(const fs::path& path) {
  const std::string& s = path.native();
  size_t end = s.size();
  while (end > 0 && s[end - 1] == '/') --end;
  if (end == 0) return "/";
  size_t start = s.rfind('/', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return core::util::repair_utf8(std::string_view(s).substr(start, end - start));
}

std::optional<std::string> read_link(const fs::path& path) {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return core::util::repair_utf8(std::move(buf));
}

// `name` is the last component of `path`, already repaired.
json entry_from_stat(const fs::path& path, std::string name, const struct stat& st, const NameMap& names) {
  const bool symlink = S_ISLNK(st.st_mode);
  bool target_dir = false;
  if (symlink) {
    struct stat t;
    target_dir = ::stat(path.c_str(), &t) == 0 && S_ISDIR(t.st_mode);
  }
  // Members go in in ascending key order, each placed at the end: a listing
  // of a big folder builds hundreds of thousands of these.
  json::object_t e;
  auto put = [&e](std::string_view key, json value) { e.emplace_hint(e.end(), key, std::move(value)); };
  auto ext = extension(name);
  auto owner = names.find(st.st_uid);
  const bool hidden = !name.empty() && name[0] == '.';
  put("accessed", secs(st.st_atim));
  put("dir", S_ISDIR(st.st_mode) || (symlink && target_dir));
  put("ext", ext ? json(std::move(*ext)) : json(nullptr));
  put("group", static_cast<uint32_t>(st.st_gid));
  put("hidden", hidden);
  if (symlink) {
    auto target = read_link(path);
    put("link_target", target ? json(std::move(*target)) : json(nullptr));
  } else {
    put("link_target", nullptr);
  }
  put("mode", fmt::format("{:o}", st.st_mode & 0777));
  put("modified", secs(st.st_mtim));
  put("name", std::move(name));
  put("owner", owner != names.end() ? owner->second : std::to_string(st.st_uid));
  put("path", core::util::repair_utf8(std::string_view(path.native())));
  put("perm", perm_text(st.st_mode));
  put("size", static_cast<uint64_t>(st.st_size));
  put("symlink", symlink);
  put("writable_here", !core::util::is_protected_path(path));
  return json(std::move(e));
}

bool in_home(const fs::path& path) {
  fs::path home = core::util::home_dir();
  if (home.empty()) return false;
  auto h = home.begin();
  auto p = path.begin();
  for (; h != home.end(); ++h, ++p) {
    if (h->empty()) continue;  // a trailing "/" of the home folder
    if (p == path.end() || *p != *h) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return core::util::lower_utf8(core::util::repair_utf8(name.substr(dot + 1)));
}

std::optional<json> file_entry(const fs::path& path, const NameMap& names) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return entry_from_stat(path, last_component(path), st, names);
}

core::Envelope list(std::string_view path, bool hidden) {
  auto valid = core::util::validate_path(path);
  if (!valid) return modules::avail("unsupported", valid.error().message, nullptr);
  const NameMap names = processes::uid_names();
  const std::string folder(path);
  core::util::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
  if (!dir) {
    const int err = errno;
    if (err == EACCES || err == EPERM)
      return modules::avail("permission_required",
                            fmt::format("You do not have permission to read {}. Protected system folders are not "
                                        "opened with elevated rights from the file browser.",
                                        folder),
                            nullptr);
    return modules::avail("unsupported", std::strerror(err), nullptr);
  }
  fd.release();  // the stream owns it now
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  struct Row {
    bool dir;
    std::string key;
    json entry;
  };
  std::vector<Row> rows;
  while (dirent* d = ::readdir(dir)) {
    std::string_view n(d->d_name);
    if (n == "." || n == "..") continue;
    if (!hidden && n.front() == '.') continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string name = core::util::repair_utf8(n);
    std::string key = core::util::lower_utf8(name);
    json e = entry_from_stat(fs::path(base + std::string(n)), std::move(name), st, names);
    const bool is_dir = e["dir"].get<bool>();
    rows.push_back({is_dir, std::move(key), std::move(e)});
  }
  ::closedir(dir);
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.dir != b.dir) return a.dir;
    return a.key < b.key;
  });
  json::array_t entries;
  entries.reserve(rows.size());
  for (auto& r : rows) entries.push_back(std::move(r.entry));
  json parent = nullptr;
  const fs::path p(folder);
  if (last_component(p) != "/") {
    std::string s = folder;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t cut = s.rfind('/');
    parent = cut == 0 ? std::string("/") : s.substr(0, cut);
  }
  auto space = storage::canonicalize(path);
  return modules::ok(json{{"path", folder},
                          {"parent", parent},
                          {"entries", std::move(entries)},
                          {"protected", core::util::is_protected_path(p)},
                          {"free", space ? json(space->available) : json(nullptr)},
                          {"total", space ? json(space->total) : json(nullptr)}});
}

std::optional<std::string> usr_alias(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
      {"/usr/bin/", "/bin/"}, {"/usr/sbin/", "/sbin/"}, {"/usr/lib/", "/lib/"}};
  for (auto [usr, top] : kPairs) {
    if (path.starts_with(usr)) return std::string(top) + std::string(path.substr(usr.size()));
    if (path.starts_with(top)) return std::string(usr) + std::string(path.substr(top.size()));
  }
  return std::nullopt;
}

std::optional<std::string> package_from_search(std::string_view output) {
  for (auto line : core::util::split_lines(output)) {
    if (line.starts_with("diversion by ")) continue;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    return std::string(colon == std::string_view::npos ? line : line.substr(0, colon));
  }
  return std::nullopt;
}

std::optional<std::string> owned_by_package(const std::string& path) {
  auto ask = [](const std::string& p) -> std::optional<std::string> {
    auto r = core::exec::run("dpkg", {"-S", "--", p}, kToolTimeout);
    if (!r || r->code != 0) return std::nullopt;
    return package_from_search(r->stdout);
  };
  if (auto found = ask(path)) return found;
  if (auto alias = usr_alias(path)) return ask(*alias);
  return std::nullopt;
}

core::Envelope props(std::string_view path) {
  auto valid = core::util::validate_path(path);
  if (!valid) return modules::avail("unsupported", valid.error().message, nullptr);
  const fs::path p(path);
  const std::string ps(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return modules::avail("unsupported", "Not found", nullptr);
  json e = entry_from_stat(p, last_component(p), st, processes::uid_names());

  auto tool_text = [&](std::string_view program, std::vector<std::string> args) -> json {
    auto r = core::exec::run(program, args, kToolTimeout);
    if (!r || r->code != 0) return nullptr;
    return core::util::trim(r->stdout);
  };
  e["mime"] = tool_text("file", {"--mime-type", "-b", "--", ps});
  e["description"] = tool_text("file", {"-b", "--", ps});
  const auto groups = core::util::id_name_map(core::util::read_file("/etc/group").value_or(""));
  auto g = groups.find(st.st_gid);
  e["group_name"] = g != groups.end() ? json(g->second) : json(nullptr);
  e["total_size"] = S_ISDIR(st.st_mode) ? modules::dir_size_fast(p) : static_cast<uint64_t>(st.st_size);
  e["inode"] = static_cast<uint64_t>(st.st_ino);
  e["links"] = static_cast<uint64_t>(st.st_nlink);
  struct statx sx;
  json created = nullptr;
  if (::statx(AT_FDCWD, ps.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
      sx.stx_btime.tv_sec >= 0)
    created = static_cast<uint64_t>(sx.stx_btime.tv_sec);
  e["created"] = created;
  e["changed"] = secs(st.st_ctim);
  {
    auto r = core::exec::run("lsattr", {"-d", "--", ps}, kToolTimeout);
    if (r && r->code == 0) {
      auto words = core::util::split_words(r->stdout);
      e["attributes"] = words.empty() ? std::string() : std::string(words.front());
    } else {
      e["attributes"] = nullptr;
    }
  }
  if (in_home(p)) {
    e["owned_by_package"] = nullptr;
  } else {
    auto pkg = owned_by_package(ps);
    e["owned_by_package"] = pkg ? json(*pkg) : json(nullptr);
  }
  e["protected"] = core::util::is_protected_path(p);
  const mode_t m = st.st_mode;
  auto bits = [m](mode_t r, mode_t w, mode_t x) {
    return json::array({(m & r) != 0, (m & w) != 0, (m & x) != 0});
  };
  e["permissions"] = json{{"owner", bits(S_IRUSR, S_IWUSR, S_IXUSR)},
                          {"group", bits(S_IRGRP, S_IWGRP, S_IXGRP)},
                          {"other", bits(S_IROTH, S_IWOTH, S_IXOTH)},
                          {"setuid", (m & S_ISUID) != 0},
                          {"setgid", (m & S_ISGID) != 0},
                          {"sticky", (m & S_ISVTX) != 0}};
  {
    auto r = core::exec::run("getfacl", {"-p", "--", ps}, kToolTimeout);
    e["acl"] = r && r->code == 0 ? json(r->stdout) : json(nullptr);
  }
  return modules::ok(std::move(e));
}

}  // namespace files

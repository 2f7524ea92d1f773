/*
 * Finds the running processes whose program is one of a package's files. A package name or a ready
 * listing is turned into a set of paths, which is then matched as whole strings against the "exe"
 * of process rows. Rows are requested only once that set is known to be non-empty. runs_any
 * answers the plain yes-or-no question from /proc itself, without any rows.
 */
#include "modules/processes/package.hpp"

#include <dirent.h>
#include <unistd.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/host.hpp"
#include "core/util/text.hpp"
#include "modules/processes/table.hpp"

namespace processes {

std::set<std::string> package_paths(std::string_view listing, bool usr_merged) {
  static constexpr std::string_view kMerged[] = {"/bin/", "/sbin/", "/lib/", "/lib64/"};
  std::set<std::string> out;
  for (auto line : core::util::split_lines(listing)) {
    // The folder may stand anywhere in the path: "/opt/x/bin/y" passes, while the bare folder line
    // "/usr/bin" has no closing slash and is dropped.
    if (line.find("/bin/") == std::string_view::npos && line.find("/libexec/") == std::string_view::npos &&
        line.find("/lib/") == std::string_view::npos)
      continue;
    std::string path(line);
    out.insert(path);
    if (!usr_merged) continue;
    for (auto top : kMerged) {
      // "/bin/ls" also adds "/usr/bin/ls", and "/usr/bin/ls" adds "/bin/ls". "/usr/local/bin/x"
      // gains no twin, because "/local/" is not among the merged folders.
      if (path.starts_with(top)) out.insert("/usr" + path);
      if (path.starts_with("/usr") && std::string_view(path).substr(4).starts_with(top)) out.insert(path.substr(4));
    }
  }
  return out;
}

bool is_usr_merged(const core::Host& host) {
  std::error_code ec;
  // With the error code passed in, a missing /bin gives false instead of throwing.
  return std::filesystem::is_symlink(host.path("/bin"), ec);
}

core::json package_process_rows(const std::set<std::string>& paths, const std::vector<core::json>& rows) {
  core::json out = core::json::array();
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    auto exe = row.find("exe");
    // The string test must come before get, which throws on a null "exe".
    if (exe == row.end() || !exe->is_string() || !paths.contains(exe->get<std::string>())) continue;
    core::json entry = core::json::object();
    for (const char* k : {"pid", "name", "cpu", "mem", "read_total", "write_total"}) {
      auto it = row.find(k);
      // An absent key becomes null, so each entry has the same keys.
      entry[k] = it == row.end() ? core::json(nullptr) : *it;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

bool runs_any(const core::Host& host, const std::set<std::string>& paths) {
  if (paths.empty()) return false;
  const std::string proc = host.path("/proc").string() + "/";
  DIR* d = ::opendir(proc.c_str());
  if (!d) return false;
  bool found = false;
  char target[4096];
  while (dirent* e = ::readdir(d)) {
    const std::string_view pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const ssize_t n = ::readlink((proc + e->d_name + "/exe").c_str(), target, sizeof target);
    // readlink cuts a long target without telling, so a completely filled buffer counts as
    // unreadable.
    if (n < 0 || size_t(n) == sizeof target) continue;
    if (paths.contains(core::util::repair_utf8(std::string_view(target, size_t(n))))) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

core::json of_package(const core::Host& host, std::string_view package,
                      const std::function<std::vector<core::json>()>& snapshot_rows) {
  // "--" keeps a name that starts with "-" from reading as an option.
  auto out = host.run("dpkg-query", {"-L", "--", std::string(package)}, std::chrono::seconds(30));
  // A failed query looks the same to the caller as a package with nothing running.
  if (!out || out->code != 0) return core::json::array();
  return of_listing(host, out->out, snapshot_rows);
}

core::json of_listing(const core::Host& host, std::string_view listing,
                      const std::function<std::vector<core::json>()>& snapshot_rows) {
  auto paths = package_paths(listing, is_usr_merged(host));
  if (paths.empty()) return core::json::array();
  return package_process_rows(paths, snapshot_rows());
}

core::json of_package(const core::Host& host, std::string_view package) {
  return of_package(host, package, [&host] { return snapshot(host); });
}

}  // namespace processes

#include "modules/processes/origin.hpp"

#include <sys/stat.h>

#include <chrono>
#include <map>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/software/packages.hpp"
#include "modules/software/snapd_list.hpp"

namespace processes {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr auto kToolTimeout = std::chrono::seconds(30);

json no_package(std::string_view source) { return {{"source", source}, {"package", nullptr}, {"publisher", nullptr}}; }

json snap_origin(std::string_view path, const OriginContext& ctx) {
  std::string_view rest = path.substr(6);  // after "/snap/"
  std::string name(rest.substr(0, rest.find('/')));
  json publisher = nullptr;
  if (ctx.snaps)
    if (auto snaps = ctx.snaps(); snaps && snaps->is_array())
      for (const auto& s : *snaps) {
        if (core::util::member_or_null(s, "name") != name) continue;
        const json& d = core::util::member_or_null(core::util::member_or_null(s, "publisher"), "display-name");
        if (d.is_string()) publisher = d;
        break;
      }
  return {{"source", "snap"}, {"package", std::move(name)}, {"publisher", std::move(publisher)}};
}

// dpkg reads these characters in a search pattern as wildcards.
bool has_wildcard(std::string_view path) { return path.find_first_of("*?[]\\") != std::string_view::npos; }

// The package dpkg -S names for the path: the first line's part before ": ",
// cut at the first ',' and the first ':' (two packages, an architecture).
std::optional<std::string> dpkg_owner(const core::Host& host, const std::string& path) {
  // A path that is not absolute would be read as an option or a pattern.
  if (!path.starts_with('/')) return std::nullopt;
  auto out = host.run("dpkg", {"-S", path}, kToolTimeout);
  if (!out) return std::nullopt;
  auto lines = core::util::split_lines(out->out);
  if (lines.empty()) return std::nullopt;
  std::string_view line = lines.front();
  size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  // A pattern may match some other file: only that exact path counts then.
  if (has_wildcard(path) && line.substr(colon + 2) != path) return std::nullopt;
  std::string_view pkg = line.substr(0, colon);
  pkg = pkg.substr(0, pkg.find(','));
  pkg = pkg.substr(0, pkg.find(':'));
  pkg = core::util::trim_view(pkg);
  if (pkg.empty()) return std::nullopt;
  return std::string(pkg);
}

json apt_origin(const core::Host& host, const std::string& package) {
  std::string text;
  if (auto out = host.run("dpkg-query", {"-W", "-f=${Maintainer}\t${Version}", "--", package}, kToolTimeout))
    text = out->out;
  size_t tab = text.find('\t');
  std::string maintainer = tab == std::string::npos ? text : text.substr(0, tab);
  std::string version = tab == std::string::npos ? std::string() : text.substr(tab + 1);
  return {{"source", "apt"},
          {"package", package},
          {"version", core::util::repair_utf8(version)},
          {"publisher", core::util::repair_utf8(software::maintainer_name(maintainer))}};
}

std::optional<int64_t> mtime_ns(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}
}  // namespace

std::optional<std::string> usr_merge_twin(std::string_view path, const core::Host& host) {
  static constexpr std::string_view kMerged[] = {"/bin/", "/sbin/", "/lib/", "/lib64/"};
  for (std::string_view top : kMerged) {
    std::string_view folder = top.substr(1, top.size() - 2);  // "bin"
    std::optional<std::string> twin;
    if (path.starts_with(top)) twin = "/usr" + std::string(path);
    else if (path.starts_with("/usr") && path.substr(4).starts_with(top)) twin = std::string(path.substr(4));
    if (!twin) continue;
    std::error_code ec;
    fs::path link = host.path("/" + std::string(folder));
    if (!fs::is_symlink(link, ec)) return std::nullopt;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return std::nullopt;
    std::string t = target.lexically_normal().string();
    if (t == "usr/" + std::string(folder) || t == "/usr/" + std::string(folder)) return twin;
    return std::nullopt;
  }
  return std::nullopt;
}

json exe_origin(std::string_view path, const OriginContext& ctx) {
  if (path.starts_with("/snap/")) return snap_origin(path, ctx);
  if (path.starts_with("/app/") || path.find("/flatpak/") != std::string_view::npos)
    return {{"source", "flatpak"}, {"package", nullptr}, {"publisher", nullptr}};
  // dpkg records /bin/bash where the kernel names /usr/bin/bash: with /usr
  // merged, ask again for the other form before giving up.
  auto owner = dpkg_owner(ctx.host, std::string(path));
  if (!owner)
    if (auto twin = usr_merge_twin(path, ctx.host)) owner = dpkg_owner(ctx.host, *twin);
  if (owner) return apt_origin(ctx.host, *owner);
  if (!ctx.home.empty() && path.starts_with(ctx.home)) return no_package("user-installed (home folder)");
  if (path.starts_with("/opt/")) return no_package("manually installed (/opt)");
  if (path.starts_with("/usr/local/")) return no_package("locally built (/usr/local)");
  return no_package("not from a package");
}

struct OriginCache::Answers : std::map<std::string, json, std::less<>> {};

OriginCache::OriginCache() : answers_(std::make_unique<Answers>()) {}
OriginCache::~OriginCache() = default;

json OriginCache::lookup(std::string_view path, const OriginContext& ctx) {
  // A path in the asking account's home is that account's own: the answers
  // kept are those every account gets.
  if (path.starts_with("/snap/") || (!ctx.home.empty() && path.starts_with(ctx.home))) return exe_origin(path, ctx);
  constexpr size_t kKept = 1024;
  auto stamp = mtime_ns(ctx.host.path("/var/lib/dpkg/status"));
  {
    std::lock_guard lock(mu_);
    if (stamp != status_mtime_) {
      answers_->clear();
      status_mtime_ = stamp;
    }
    if (auto it = answers_->find(path); it != answers_->end()) return it->second;
  }
  json answer = exe_origin(path, ctx);  // not under the lock: dpkg may take a while
  std::lock_guard lock(mu_);
  if (stamp == status_mtime_) {
    if (answers_->size() >= kKept) answers_->clear();
    answers_->emplace(std::string(path), answer);
  }
  return answer;
}

json exe_origin(const core::Host& host, std::string_view path) {
  static OriginCache cache;
  OriginContext ctx;
  ctx.host = host;
  ctx.home = core::util::repair_utf8(host.home_dir().native());
  ctx.snaps = [&host] { return software::snapd_snaps(host); };
  // The cache holds the answers of this machine's own tools only.
  return host.local() ? cache.lookup(path, ctx) : exe_origin(path, ctx);
}

}  // namespace processes

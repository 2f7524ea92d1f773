#pragma once
// Where a running program comes from: a snap, a Flatpak, a Debian package
// (with version and maintainer), or no package at all.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace processes {

struct OriginContext {
  core::Host host;                   // its /bin and friends, its dpkg
  std::string home;                  // the user's home folder, as text
  std::function<core::AppResult<core::json>()> snaps;  // the installed snaps as snapd lists them
};

// The same path under the other half of a merged /usr: /usr/bin/x for /bin/x
// and the reverse, for /bin, /sbin, /lib and /lib64 when the host's folder
// of that name is a link to its /usr twin; nothing otherwise.
std::optional<std::string> usr_merge_twin(std::string_view path, const core::Host& host);

// {"source", "package", "publisher"[, "version"]}; runs dpkg -S and
// dpkg-query for a path that is neither a snap nor a Flatpak. Never fails.
core::json exe_origin(std::string_view path, const OriginContext& context);

// Answers of exe_origin kept per executable path while the package database
// (the host's /var/lib/dpkg/status) keeps its modification time: the details
// query is polled, and dpkg -S can take most of a second. Snaps are asked
// afresh.
class OriginCache {
 public:
  OriginCache();
  ~OriginCache();
  OriginCache(const OriginCache&) = delete;
  OriginCache& operator=(const OriginCache&) = delete;
  core::json lookup(std::string_view path, const OriginContext& context);

 private:
  struct Answers;
  std::mutex mu_;
  std::optional<int64_t> status_mtime_;
  std::unique_ptr<Answers> answers_;
};

// On `host`; the machine the program runs on answers through its cache.
core::json exe_origin(const core::Host& host, std::string_view path);

}  // namespace processes

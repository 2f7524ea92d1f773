#include "support/host.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace zorq_test {
namespace fs = std::filesystem;

core::Host tools_host(std::vector<fs::path> folders, fs::path root) {
  core::Host h;
  h.root = std::move(root);
  // What it learns is its own, not the process's: a test's machine never
  // answers with what another test's machine left.
  h.kept = core::Host::new_store();
  h.tool_lookup = [folders = std::move(folders)](std::string_view name) -> std::optional<std::string> {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    struct stat st;
    if (name.find('/') != std::string_view::npos) {
      if (::stat(std::string(name).c_str(), &st) == 0) return std::string(name);
      return std::nullopt;
    }
    for (const auto& d : folders) {
      const std::string p = (d / name).string();
      if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p;
    }
    return std::nullopt;
  };
  h.runner = [lookup = h.tool_lookup](
                 std::string_view program, const std::vector<std::string>& args, std::chrono::nanoseconds timeout,
                 const core::exec::RunOptions& options) -> core::AppResult<core::exec::CommandOutput> {
    auto path = lookup(program);
    if (!path) return core::AppError::missing_tool(program, core::exec::pkg_for(program));
    auto r = core::exec::run(*path, args, timeout, options);
    // A failure names the tool as it was asked for, as the real runner's does.
    if (!r && *path != program) {
      core::AppError e = std::move(r).error();
      for (size_t at; (at = e.message.find(*path)) != std::string::npos;) e.message.replace(at, path->size(), program);
      return e;
    }
    return r;
  };
  return h;
}

}  // namespace zorq_test

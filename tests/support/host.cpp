#include "support/host.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace zorq_test {
namespace fs = std::filesystem;

core::Host tools_host(std::vector<fs::path> folders, fs::path root) {
  core::Host h;
  h.root = std::move(root);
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
  h.runner = [lookup = h.tool_lookup](std::string_view program, const std::vector<std::string>& args,
                                      std::chrono::nanoseconds timeout) -> core::AppResult<core::exec::CommandOutput> {
    auto path = lookup(program);
    if (!path) return core::AppError::missing_tool(program, core::exec::pkg_for(program));
    return core::exec::run(*path, args, timeout);
  };
  return h;
}

}  // namespace zorq_test

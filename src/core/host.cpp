#include "core/host.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace core {
namespace fs = std::filesystem;

fs::path Host::path(std::string_view system_path) const {
  // Normalising an absolute path drops every ".." that would pass "/".
  fs::path p = (fs::path("/") / fs::path(system_path)).lexically_normal();
  if (root.empty() || root == "/") return p;
  return root / p.relative_path();
}

std::string Host::system_path(const fs::path& under_root) const {
  if (root.empty() || root == "/") return under_root.string();
  const fs::path rel = under_root.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return under_root.string();
  return (fs::path("/") / rel).lexically_normal().string();
}

AppResult<exec::CommandOutput> Host::run(std::string_view program, const std::vector<std::string>& args,
                                         std::chrono::nanoseconds timeout, const exec::RunOptions& options) const {
  return runner(program, args, timeout, options);
}

AppResult<exec::CommandOutput> Host::run_input(std::string_view program, const std::vector<std::string>& args,
                                               std::string_view input, std::chrono::nanoseconds timeout) const {
  exec::RunOptions options;
  options.input = input;
  return runner(program, args, timeout, options);
}

AppResult<exec::CommandOutput> Host::run_capped(std::string_view program, const std::vector<std::string>& args,
                                                std::chrono::nanoseconds timeout, size_t max_stdout) const {
  exec::RunOptions options;
  options.max_stdout = max_stdout;
  return runner(program, args, timeout, options);
}

AppResult<exec::CommandOutput> Host::run_chunked(std::string_view program, const std::vector<std::string>& args,
                                                 std::chrono::nanoseconds timeout,
                                                 const exec::ChunkCallback& on_stdout) const {
  exec::RunOptions options;
  options.on_chunk = on_stdout;
  return runner(program, args, timeout, options);
}

AppResult<exec::CommandOutput> Host::run_streaming(std::string_view program, const std::vector<std::string>& args,
                                                   const exec::EnvPairs& env, const exec::LineCallback& on_line,
                                                   const exec::CancelTest& cancelled, bool cancellable,
                                                   const std::optional<std::string>& workdir) const {
  exec::RunOptions options;
  options.streamed = true;
  options.on_line = on_line;
  options.env = env;
  options.workdir = workdir;
  if (cancellable) options.cancelled = cancelled;
  return runner(program, args, std::chrono::nanoseconds::max(), options);
}

AppResult<std::string> Host::run_checked(std::string_view program, const std::vector<std::string>& args) const {
  auto r = run(program, args, std::chrono::seconds(30));
  if (!r) return std::move(r).error();
  if (r->code == 0) return std::move(r->out);
  return exec::classify_failure(program, *r);
}

AppResult<json> Host::run_json(std::string_view program, const std::vector<std::string>& args) const {
  return exec::json_output(program, run_checked(program, args));
}

bool Host::has_tool(std::string_view name) const { return tool_lookup(name).has_value(); }

net::Reply Host::fetch(const net::Request& request) const { return fetcher(request); }

bool Host::can_fetch() const { return fetch_available(); }

const Host& host() {
  static const Host real;
  return real;
}

}  // namespace core

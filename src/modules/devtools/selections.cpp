#include "modules/devtools/selections.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace devtools {

bool is_dev_port(const core::json& row) {
  auto p = row.is_object() ? row.value("local_port", core::json()) : core::json();
  uint64_t port = p.is_number_unsigned()                              ? p.get<uint64_t>()
                  : p.is_number_integer() && p.get<int64_t>() >= 0 ? static_cast<uint64_t>(p.get<int64_t>())
                                                                   : 0;
  if (port >= 1024 && port <= 65535) return true;
  for (uint64_t known : {80, 443, 5432, 3306, 6379, 27017})
    if (port == known) return true;
  return false;
}

bool is_dev_process(const core::json& row) {
  constexpr std::string_view kNames[] = {
      "node",   "python",  "python3", "java",     "cargo",      "rustc",         "go",      "php",
      "ruby",   "deno",    "bun",     "npm",      "yarn",       "pnpm",          "vite",    "webpack",
      "tsc",    "esbuild", "gradle",  "mvn",      "code",       "postgres",      "mysqld",  "mariadbd",
      "mongod", "redis-server", "nginx", "apache2", "dockerd",  "containerd",    "rust-analyzer",
      "gopls",  "pyright", "jest",    "uvicorn",  "gunicorn",   "flask",         "next-server"};
  auto n = row.is_object() ? row.value("name", core::json()) : core::json();
  std::string name = n.is_string() ? n.get<std::string>() : std::string();
  for (auto known : kNames)
    if (std::string_view(name).starts_with(known)) return true;
  return false;
}

}  // namespace devtools

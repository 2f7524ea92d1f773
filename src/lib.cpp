#include "lib.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "modules/mod.hpp"

namespace zorq {
namespace {
void write_all(std::FILE* f, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}
}  // namespace

int run_query_cli(std::string_view name, const std::optional<std::string>& json_text) {
  core::json args = json_text ? core::json_io::parse_or_null(*json_text) : core::json();
  auto r = modules::query(name, args);
  if (r) {
    write_all(stdout, core::json_io::dump_pretty(r.value()) + "\n");
    return 0;
  }
  write_all(stderr, r.error().to_json_text() + "\n");
  return 1;
}

}  // namespace zorq

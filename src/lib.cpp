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

int main_entry(int argc, char** argv) {
  // Before anything can log: spdlog's built-in logger writes to stdout.
  core::log::silence_default_logger();
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help") {
    write_all(stdout, std::string(kUsage) + "\n");
    return 0;
  }
  if (first == "--version") {
    write_all(stdout, std::string(kVersionLine) + "\n");
    return 0;
  }
  if (first == "--query") {
    std::string_view name = argc > 2 ? argv[2] : "";
    std::optional<std::string> text;
    if (argc > 3) text = argv[3];
    return run_query_cli(name, text);
  }
  // The window application and the agent are not part of this build yet.
  write_all(stderr, std::string(kUsage) + "\n");
  return 2;
}

}  // namespace zorq

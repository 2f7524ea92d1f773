// Dispatch on the first argument. Kept apart from the command-line modes so
// that linking those never pulls in the window toolkit.
#include <cstdio>
#include <string>

#include "core/log.hpp"
#include "lib.hpp"

namespace zorq {
namespace {
void write_all(std::FILE* f, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}
}  // namespace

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
  if (first == "--agent") {
    run_agent();
    // Background threads are not joined; end without running static
    // destructors under their feet.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  run();
  // As for the agent: background threads are still running.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace zorq

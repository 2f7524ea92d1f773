// Dispatch on the first argument. Kept apart from the command-line modes so
// that linking those never pulls in the window toolkit.
#include <cstdlib>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "core/util/folders.hpp"
#include "app/ports.hpp"
#include "core/host.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "entry/entry.hpp"
#include "window/allocator_choice.hpp"
#include "modules/notifications/centre.hpp"

namespace entry {
namespace {
// The window shell lives in a module beside the program (or in the installed
// library folder), never looked up through the loader's search path.
int run_window_module() {
  // WebKit's allocator starts while the module loads (in a constructor of
  // the library): the choice of the C library's is made before. The module
  // hears which settings are the program's own, so that programs started
  // from the window get the user's environment back.
  const char* set_here[] = {nullptr, nullptr};
  if (!std::getenv(window::kAllocatorVariable) && ::setenv(window::kAllocatorVariable, window::kSystemAllocator, 1) == 0)
    set_here[0] = window::kAllocatorVariable;
  std::error_code ec;
  const auto candidates = core::util::shipped_file_candidates("zorq-window.so");
  std::string errors;
  for (const auto& p : candidates) {
    if (!std::filesystem::exists(p, ec)) continue;
    void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      errors += dlerror();
      continue;
    }
    auto entry = reinterpret_cast<int (*)(const char* const*)>(dlsym(h, "zorq_window_main"));
    if (!entry) {
      errors += "no entry point in " + p.string();
      continue;
    }
    return entry(set_here);
  }
  write_all(stderr, "zerlap-orvan: the window module could not be loaded" +
                        (errors.empty() ? std::string(" (zorq-window.so not found)") : ": " + errors) + "\n");
  return 1;
}

// A damaged store file is kept aside once; the user hears of it in the way
// of the mode: a query (which logs nothing) on standard error, the others in
// a notification beside their log line.
void report_damaged_stores(bool query_mode) {
  core::store::set_damage_listener([query_mode](const std::filesystem::path& path, const std::filesystem::path& kept) {
    const std::string text =
        fmt::format("{} was damaged and could not be read; it is kept as {} and the defaults are used.",
                    path.filename().string(), kept.string());
    if (query_mode) {
      write_all(stderr, "zerlap-orvan: " + text + "\n");
      return;
    }
    // The notifications' own file may be the damaged one: it was set aside
    // already, so this starts a fresh one.
    notifications::notify(core::host(), "app", "warning", "A damaged file was set aside", text, "app");
  });
}
}  // namespace

int main_entry(int argc, char** argv) {
  // A secret or "CANCEL" written to a program that has just ended must not
  // end us; a failed write reports EPIPE instead.
  ::signal(SIGPIPE, SIG_IGN);
  app::install_ports();
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help") {
    write_all(stdout, std::string(kUsage) + "\n");
    return 0;
  }
  if (first == "--version") {
    bool ok = write_all(stdout, std::string(kVersionLine) + "\n");
    std::_Exit(ok ? 0 : 1);
  }
  // The window takes no argument: anything else is a mistake to point out,
  // not a reason to open it.
  if (argc > 1 && first != "--query" && first != "--agent") {
    write_all(stderr, fmt::format("zerlap-orvan: {} '{}'\nusage: {}\n",
                                  first.starts_with('-') ? "unknown option" : "unexpected argument", first, kUsage));
    return 2;
  }
  report_damaged_stores(first == "--query");
  if (first == "--query") {
    std::string_view name = argc > 2 ? argv[2] : "";
    std::optional<std::string> text;
    if (argc > 3) text = argv[3];
    int status = run_query_cli(name, text);
    // The reply is out and the query's own work awaited: the static
    // destructors of every module would only touch cold pages on the way out.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  // The modes above never reach spdlog; the two below log, and until their
  // logging is set up spdlog's built-in logger would write to stdout.
  // Making that logger costs a start about 25 us, so only these pay it.
  core::log::silence_default_logger();
  if (first == "--agent") {
    run_agent();
    // Background threads are not joined; end without running static
    // destructors under their feet.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // Over SSH or in a plain console there is no display to open: say so
  // plainly rather than fail inside the toolkit and leave a crash record.
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    write_all(stderr, "No display found: the window needs a desktop session; use --query or --agent without one.\n");
    return 1;
  }
  int status = run_window_module();
  // As for the agent: background threads are still running.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace entry

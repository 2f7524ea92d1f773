#pragma once
// The GTK 3 / WebKitGTK shell of the window application: the two windows, the
// app scheme serving the embedded front end, the IPC bridge and events.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/context.hpp"
#include "window/ipc/ui_bridge.hpp"

namespace window {

struct Hooks {
  // Runs once on the main thread after both windows exist.
  std::function<void(const ipc::AppHandlePtr&)> setup;
  // The close request of "main". Return false to keep the process running
  // with the window hidden; `quit` then ends the event loop later.
  std::function<bool(std::function<void()> quit)> on_main_close;
};

struct Options {
  // How long after set-up the main window shows without the front end's "app_ready".
  uint64_t fallback_ms = ipc::kSplashFallbackMs;
  // Extra URI prefixes the windows may navigate to (test probes only).
  std::vector<std::string> extra_navigable;
  // Extra schemes served by the probe: name and handler (path -> html).
  std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> extra_schemes;
  // Test probes: once the front end has called "app_ready" and no command is
  // outstanding, `body` runs in the main page as the body of an async
  // function; `done` receives, on the main thread, the JSON text of its
  // result (ok) or the error's message.
  struct PageScript {
    std::string body;
    std::function<void(bool ok, const std::string& text)> done;
  };
  std::optional<PageScript> after_ready;
  // Test probes: the web view's own fake camera stands in for a real one.
  bool mock_capture_devices = false;
  // Test probes: when set, the main page may save a PNG of what the main view
  // shows with `await webkit.messageHandlers.zorqShot.postMessage(name)`
  // (the folder's "<name>.png"); the promise gives "" or why it failed.
  std::string shot_dir;
};

// SIGTERM, SIGINT and SIGHUP become close requests of the main window,
// handled in the event loop; a second one ends the wait for running work.
// Installed before anything else so a stop during start-up is not fatal.
void install_stop_signals();

// Starts the toolkit on the display the environment names; false when it
// cannot be opened. Before run_shell, and before anything is recorded.
bool open_display();

// Builds the windows from the context and runs the event loop until it
// ends. Returns 0, or -1 with `error` set when the toolkit cannot start.
int run_shell(const AppContext& ctx, const Hooks& hooks, const Options& opts, std::string* error);

// The window application with a given context builder (run on an 8 MiB
// stack) and shell options; `run` uses the embedded front end. Both return
// the process status when the event loop ends: 0, or 1 when the display
// cannot be opened (said on standard error, nothing recorded).
int run_window(const std::function<AppContext()>& build, const window::Options& opts);
int run();

}  // namespace window

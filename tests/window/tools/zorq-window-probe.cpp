// Runs the window application with the pages of a folder instead of the
// embedded front end (the embedded splash stays), for window tests.
//
//   zorq-window-probe PAGES_DIR [--foreign FILE] [--fallback-ms N] [--task-until FILE]
//                              [--eval SCRIPT --out FILE] [--shots DIR] [--size WxH]
//
// --foreign serves FILE at "zorqtest://other/", a second origin the main
// window may navigate to, so a test can check that it cannot call commands;
// --task-until starts a task that runs until FILE exists; --eval runs SCRIPT
// as the body of an async function in the main page once the front end has
// called "app_ready" and no command is outstanding, writes the JSON of its
// result to the --out FILE and closes the window (exit 1 when the script
// fails or the file cannot be written); --shots lets that script save PNGs of
// the main view into DIR (`await webkit.messageHandlers.zorqShot.postMessage(name)`);
// --size gives the main window that size instead of its default.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <memory>
#include <string>

#include <chrono>
#include <thread>

#include "window/window.hpp"
#include <nlohmann/json.hpp>  // finish() takes optional JSON values

#include "core/tasks.hpp"
#include "core/util/descriptors.hpp"

namespace {
int g_exit = 0;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zorq-window-probe PAGES_DIR [--foreign FILE] [--fallback-ms N]\n");
    return 2;
  }
  static std::unique_ptr<window::assets::OwnedTable> pages = window::assets::table_from_folder(argv[1]);
  // The program's own splash page and page bridge unless the folder has its own.
  for (const char* path : {"/splash.html", "/bridge.js"})
    if (!pages->table.find(path)) pages->table.entries.push_back(*window::assets::embedded().find(path));
  std::sort(pages->table.entries.begin(), pages->table.entries.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  window::Options opts;
  // Pages that open the camera get the web view's fake one.
  opts.mock_capture_devices = true;
  std::string eval_script;
  std::string eval_out;
  int width = 0, height = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--foreign") == 0) {
      std::string html = core::util::read_file(argv[i + 1]).value_or("");
      opts.extra_navigable.push_back("zorqtest://");
      opts.extra_schemes.emplace_back("zorqtest", [html](const std::string&) { return html; });
    } else if (std::strcmp(argv[i], "--fallback-ms") == 0) {
      opts.fallback_ms = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--eval") == 0) {
      eval_script = argv[i + 1];
    } else if (std::strcmp(argv[i], "--out") == 0) {
      eval_out = argv[i + 1];
    } else if (std::strcmp(argv[i], "--shots") == 0) {
      opts.shot_dir = argv[i + 1];
    } else if (std::strcmp(argv[i], "--size") == 0) {
      if (std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "zorq-window-probe: --size wants WxH\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--task-until") == 0) {
      // A task that runs until the test creates the file.
      std::string file = argv[i + 1];
      core::tasks::spawn("probe task", "probe", false, [file](core::tasks::TaskHandle h) {
        while (!std::filesystem::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        core::tasks::finish(h.id(), core::tasks::Status::Success, std::nullopt, std::nullopt);
      });
    }
  }
  if (eval_script.empty() != eval_out.empty()) {
    std::fprintf(stderr, "zorq-window-probe: --eval and --out go together\n");
    return 2;
  }
  if (!eval_script.empty()) {
    opts.after_ready = window::Options::PageScript{
        eval_script, [eval_out](bool ok, const std::string& text) {
          if (!ok) {
            std::fprintf(stderr, "zorq-window-probe: the script failed: %s\n", text.c_str());
            g_exit = 1;
          } else if (std::ofstream f(eval_out, std::ios::binary | std::ios::trunc); !(f << text << "\n" && f.flush())) {
            std::fprintf(stderr, "zorq-window-probe: cannot write %s\n", eval_out.c_str());
            g_exit = 1;
          }
          // Closes like a stop signal: through the main loop, the clean-shutdown mark written.
          std::raise(SIGTERM);
        }};
  }
  const int status = window::run_window(
      [width, height] {
        window::AppContext ctx = window::build_context(pages->table);
        for (auto& w : ctx.windows)
          if (w.label == "main" && width > 0) {
            w.width = width;
            w.height = height;
          }
        return ctx;
      },
      opts);
  // Background threads still run, as in the program itself.
  std::fflush(nullptr);
  std::_Exit(status != 0 ? status : g_exit);
}

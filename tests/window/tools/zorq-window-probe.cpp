// Runs the window application with the pages of a folder instead of the
// embedded front end (the embedded splash stays), for window tests.
//
//   zorq-window-probe PAGES_DIR [--foreign FILE] [--fallback-ms N] [--task-until FILE]
//
// --foreign serves FILE at "zorqtest://other/", a second origin the main
// window may navigate to, so a test can check that it cannot call commands;
// --task-until starts a task that runs until FILE exists.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <chrono>
#include <thread>

#include "app/window.hpp"
#include <nlohmann/json.hpp>  // finish() takes optional JSON values

#include "core/tasks.hpp"
#include "core/util/descriptors.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zorq-window-probe PAGES_DIR [--foreign FILE] [--fallback-ms N]\n");
    return 2;
  }
  static std::unique_ptr<app::assets::OwnedTable> pages = app::assets::table_from_folder(argv[1]);
  // The program's own splash page and page bridge unless the folder has its own.
  for (const char* path : {"/splash.html", "/bridge.js"})
    if (!pages->table.find(path)) pages->table.entries.push_back(*app::assets::embedded().find(path));
  std::sort(pages->table.entries.begin(), pages->table.entries.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  app::window::Options opts;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--foreign") == 0) {
      std::string html = core::util::read_file(argv[i + 1]).value_or("");
      opts.extra_navigable.push_back("zorqtest://");
      opts.extra_schemes.emplace_back("zorqtest", [html](const std::string&) { return html; });
    } else if (std::strcmp(argv[i], "--fallback-ms") == 0) {
      opts.fallback_ms = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--task-until") == 0) {
      // A task that runs until the test creates the file.
      std::string file = argv[i + 1];
      core::tasks::spawn("probe task", "probe", false, [file](core::tasks::TaskHandle h) {
        while (!std::filesystem::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        core::tasks::finish(h.id(), core::tasks::Status::Success, std::nullopt, std::nullopt);
      });
    }
  }
  app::window::run_window([] { return app::build_context(pages->table); }, opts);
  // Background threads still run, as in the program itself.
  std::fflush(nullptr);
  std::_Exit(0);
}

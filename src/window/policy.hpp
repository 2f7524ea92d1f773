#pragma once
// Memory settings of the web view, shared by the shell and the bare-window
// benchmark so that the floor it measures is the same configuration.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/util/folders.hpp"
#include "window/process_policy.hpp"

namespace window {

// How often a web process measures its own memory: the measurement reads all
// of /proc/self/smaps (tens of milliseconds in a process of a thousand
// mappings), every 30 s by default, in a window that otherwise idles.
constexpr double kMemoryCheckSeconds = 120;

// The web context, with the memory check above; `data` may be null (the
// default storage).
inline WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryCheckSeconds);
  auto* web = WEBKIT_WEB_CONTEXT(data ? g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", pressure, nullptr)
                                      : g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return web;
}

// The folder of the web extension (src/window/webext): where shipped files
// lie, and also one folder up from the program in a build tree (the tests'
// and benchmarks' tools). WebKit loads every module in it.
inline std::string web_extensions_dir() {
  std::vector<std::filesystem::path> candidates = core::util::shipped_file_candidates("web-extensions");
  if (candidates.size() > 1)
    candidates.insert(candidates.begin() + 1, candidates.front().parent_path().parent_path() / "web-extensions");
  std::error_code ec;
  for (const auto& dir : candidates)
    if (std::filesystem::is_regular_file(dir / "zorq-webext.so", ec)) return dir.string();
  return candidates.back().string();
}

inline void apply_context_memory_policy(WebKitWebContext* web) {
  // One local page: no page cache, small memory caches.
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

inline void apply_view_memory_policy(WebKitSettings* settings) {
  // Without a GPU, accelerated compositing runs on a software GL driver: more
  // memory (the driver's code in two processes) and no speed over WebKit's own
  // painting. With a GPU the default stays.
  if (!has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace window

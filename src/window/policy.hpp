#pragma once
// Memory settings of the web view, shared by the shell and the bare-window
// benchmark so that the floor it measures is the same configuration.
#include <glib.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <string>

#include "window/environment.hpp"

namespace window {

inline bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "renderD")) found = true;
  g_dir_close(dir);
  return found;
}

// glibc keeps freed memory at the top of the heap up to its trim threshold,
// and raises that threshold to twice the largest block it has handed back
// to the system: after the web process's start-up about 5 MiB of freed heap
// stayed resident for good. A fixed threshold turns the raising off.
constexpr int kTrimThreshold = 1 << 20;

constexpr int kScriptHeapFloor = 8 << 20;

// Before WebKit starts a web process: what is set here reaches the web and
// network processes through the environment.
inline void apply_process_memory_policy() {
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  std::string tunables = "glibc.malloc.trim_threshold=" + std::to_string(kTrimThreshold);
  const char* had = g_getenv("GLIBC_TUNABLES");
  if (!had || !*had) {
    set_env_for_web("GLIBC_TUNABLES", tunables);
  } else if (std::string(had).find("glibc.malloc.trim_threshold") == std::string::npos) {
    set_env_for_web("GLIBC_TUNABLES", std::string(had) + ":" + tunables);
  }
  if (!has_render_node()) {
    // Without a GPU the DMABUF renderer only costs memory (about 85 MiB under Xvfb).
    if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) set_env_for_web("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // The script engine's compilers hold about 16 MiB of compiled code,
    // profiles and compiler code for pages that spend their time waiting on
    // replies; its interpreter runs them. Only without a GPU, where memory
    // is counted hardest; a desktop with a GPU keeps them.
    if (!g_getenv("JSC_useJIT")) set_env_for_web("JSC_useJIT", "false");
    // The script heap is collected once it reaches this size at the least
    // (32 MiB by default): the pages' live objects are about 11 MiB, and
    // the default let the heap reach 32 MiB before the first collection.
    if (!g_getenv("JSC_largeHeapSize")) set_env_for_web("JSC_largeHeapSize", std::to_string(kScriptHeapFloor));
    // The collector marks a heap of about 10 MiB: one marking thread does
    // it in a few milliseconds, and the helpers it otherwise wakes on every
    // core cost more processor time waking and waiting than they save.
    if (!g_getenv("JSC_numberOfGCMarkers")) set_env_for_web("JSC_numberOfGCMarkers", "1");
  }
}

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

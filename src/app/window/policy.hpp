#pragma once
// Memory settings of the web view, shared by the shell and the bare-window
// benchmark so that the floor it measures is the same configuration.
#include <glib.h>
#include <webkit2/webkit2.h>

namespace app::window {

inline bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "renderD")) found = true;
  g_dir_close(dir);
  return found;
}

// Before WebKit starts a web process.
inline void apply_process_memory_policy() {
  // Without a GPU the DMABUF renderer only costs memory (about 85 MiB under Xvfb).
  if (!has_render_node()) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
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

}  // namespace app::window

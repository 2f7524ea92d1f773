// Loaded by WebKit into each web process of the window. A page left behind
// frees its elements only once the script heap is collected, and their
// memory returns to the system only once the heap is trimmed; an idle page
// allocates too little to start either soon. Every tick trims what is free
// and, every other tick, asks for a collection of each page's scripts.
#include <JavaScriptCore/JSBase.h>
#include <webkit2/webkit-web-extension.h>

#include <vector>

#include "window/heap_trim.hpp"

namespace {

std::vector<GWeakRef*> g_pages;
unsigned g_ticks = 0;

void collect_scripts() {
  for (auto it = g_pages.begin(); it != g_pages.end();) {
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(*it));
    if (!page) {
      g_weak_ref_clear(*it);
      delete *it;
      it = g_pages.erase(it);
      continue;
    }
    // The script engine's C interface is the one that can ask for a
    // collection; it needs the frame's global context.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Asks for a full collection soon; never collects in this call.
    if (context) JSGarbageCollect(context);
    g_object_unref(page);
    ++it;
  }
}

gboolean on_tick(gpointer) {
  window::release_free_heap();
  if (++g_ticks % 2 == 0) collect_scripts();
  return G_SOURCE_CONTINUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, page);
  g_pages.push_back(ref);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_timeout_add_seconds(window::kHeapTrimSeconds, on_tick, nullptr);
}

// Loaded by WebKit into each web process of the window. A page left behind
// frees its elements only once the script heap is collected, and their
// memory returns to the system only once the heap is trimmed; a page that
// only waits on replies allocates too little to start either soon. The
// front end calls __zorqSettle() whenever another page is shown: once that
// page has settled, the scripts are collected and the heap trimmed. A slow
// tick trims what other work leaves free; nothing else runs while a page
// stays.
#include <JavaScriptCore/JSBase.h>
#include <webkit2/webkit-web-extension.h>

#include <vector>

#include "window/heap_trim.hpp"

namespace {

// From the call to the collection: the new page's first replies and its
// drawing are done, so what it keeps is live. The trim follows the
// collection, which the engine runs soon after it is asked.
constexpr unsigned kSettleSeconds = 6;
constexpr unsigned kTrimAfterCollectSeconds = 3;

std::vector<GWeakRef*> g_pages;
guint g_settle = 0;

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

gboolean trim_once(gpointer) {
  window::release_free_heap();
  return G_SOURCE_REMOVE;
}

gboolean on_settled(gpointer) {
  g_settle = 0;
  collect_scripts();
  g_timeout_add_seconds(kTrimAfterCollectSeconds, trim_once, nullptr);
  return G_SOURCE_REMOVE;
}

// Pages shown in quick succession settle once, after the last.
void settle() {
  if (g_settle) g_source_remove(g_settle);
  g_settle = g_timeout_add_seconds(kSettleSeconds, on_settled, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* fn = jsc_value_new_function(context, "__zorqSettle", G_CALLBACK(settle), nullptr, nullptr, G_TYPE_NONE, 0);
  jsc_context_set_value(context, "__zorqSettle", fn);
  g_object_unref(fn);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, page);
  g_pages.push_back(ref);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  window::keep_releasing_free_heap();
}

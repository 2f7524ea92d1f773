// The floor of the window memory benchmark: a bare WebKitGTK window of the
// main window's size showing a blank page, with the same web view settings
// as the application.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "window/policy.hpp"

namespace {
gint64 g_start = 0;

// Its first frame, for the start-time comparison: "painted MS" on standard output.
gboolean on_first_draw(GtkWidget* win, cairo_t*, gpointer) {
  g_signal_handlers_disconnect_by_func(win, reinterpret_cast<gpointer>(&on_first_draw), nullptr);
  std::printf("painted %lld\n", static_cast<long long>((g_get_monotonic_time() - g_start) / 1000));
  std::fflush(stdout);
  return FALSE;
}
}  // namespace

int main(int argc, char** argv) {
  g_start = g_get_monotonic_time();
  window::apply_process_memory_policy();
  gtk_init(&argc, &argv);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), "bare web view");
  gtk_window_set_default_size(GTK_WINDOW(w), 1360, 860);
  WebKitWebContext* web = window::new_web_context(nullptr);
  window::apply_context_memory_policy(web);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, nullptr));
  window::apply_view_memory_policy(webkit_web_view_get_settings(view));
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view));
  g_signal_connect(w, "draw", G_CALLBACK(on_first_draw), nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "about:blank");
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}

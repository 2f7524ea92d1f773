/*
 * Describes the application and its two windows as plain data, and makes and recognises URIs of
 * the app's own origin. The context holds its data by value except the asset table, which it only
 * points to, so the table must outlive it. A builder can also run on its own thread, whose result
 * is moved out after the join.
 */
#include "window/context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace window {

const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

bool is_app_uri(std::string_view uri) {
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

std::string app_uri(std::string_view page) {
  std::string p(page);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  return std::string(kAppOrigin) + p;
}

AppContext build_context(const assets::AssetTable& table) {
  AppContext c;
  c.identity = {"Zerlap Orvan", ZORQ_VERSION, "org.zerlap.orvan", "Zerlap Orvan for Ubuntu", "zerlap-orvan", {}};
  c.dev_url = "http://localhost:1420/";
  c.frontend_dist = "../dist";

  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = c.identity.product_name;
  main.width = 1360;
  main.height = 860;
  main.min_width = 960;
  main.min_height = 600;
  main.visible = false;  // revealed when the front end reports ready
  c.windows.push_back(main);

  WindowConfig splash;
  splash.label = "splash";
  splash.page = "splash.html";
  splash.title = c.identity.product_name;
  splash.width = 460;
  splash.height = 300;
  splash.resizable = false;
  splash.maximizable = false;
  splash.minimizable = false;
  splash.decorations = false;
  splash.skip_taskbar = true;
  c.windows.push_back(splash);

  c.csp = {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "data:", "asset:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'"}},
      {"connect-src", {"ipc:", std::string(kAppOrigin)}},
      {"media-src", {"'self'", "mediastream:", "blob:"}},
  };
  c.assets = &table;
  return c;
}

namespace {
struct BuildJob {
  const std::function<AppContext()>* build;
  std::optional<AppContext> result;
};

void* build_thread(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  // An exception leaving a thread's start routine would terminate the process there. Caught here,
  // it leaves `result` empty, which tells the waiting thread of the failure.
  try {
    job->result = (*job->build)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
  }
  return nullptr;
}
}  // namespace

AppContext build_context_on_own_thread(const std::function<AppContext()>& build) {
  // The thread reaches this stack object through a raw pointer, so the join must come before this
  // function returns.
  BuildJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t t;
  int rc = pthread_create(&t, &attr, build_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_join(t, nullptr);
  if (!job.result) {
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*job.result);
}

}  // namespace window

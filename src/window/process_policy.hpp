#pragma once
// The memory settings of this process and of the web processes it starts,
// which reach them through the environment; apart from the web view's own
// settings so that they can be checked without WebKit.
#include <glib.h>
#include <malloc.h>

#include <string>

#include "window/allocator_choice.hpp"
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
// network processes through the environment. `gpu`: a render node is there.
inline void apply_process_memory_policy(bool gpu) {
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  std::string tunables = "glibc.malloc.trim_threshold=" + std::to_string(kTrimThreshold);
  const char* had = g_getenv("GLIBC_TUNABLES");
  if (!had || !*had) {
    set_env_for_web("GLIBC_TUNABLES", tunables);
  } else if (std::string(had).find("glibc.malloc.trim_threshold") == std::string::npos) {
    set_env_for_web("GLIBC_TUNABLES", std::string(had) + ":" + tunables);
  }
  // WebKit's own allocator keeps what its processes free in caches it
  // returns on a timer; the C library's, with the threshold above, gives it
  // back at once. In runs paired on the Dashboard: 1.4 to 2.6 MiB less in
  // the web process and about a fifth less processor time while idle. The
  // program sets it before it loads WebKit, for its own process too; this
  // covers a window started without it.
  default_for_web(kAllocatorVariable, kSystemAllocator);
  if (!gpu) {
    // Without a GPU the DMABUF renderer only costs memory (about 85 MiB under Xvfb).
    default_for_web("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // The script engine's compilers hold about 16 MiB of compiled code,
    // profiles and compiler code for pages that spend their time waiting on
    // replies; its interpreter runs them. Only without a GPU, where memory
    // is counted hardest; a desktop with a GPU keeps them.
    default_for_web("JSC_useJIT", "false");
    // The script heap is collected once it reaches this size at the least
    // (32 MiB by default): the pages' live objects are about 11 MiB, and
    // the default let the heap reach 32 MiB before the first collection.
    default_for_web("JSC_largeHeapSize", std::to_string(kScriptHeapFloor));
    // The collector marks a heap of about 10 MiB: one marking thread does
    // it in a few milliseconds, and the helpers it otherwise wakes on every
    // core cost more processor time waking and waiting than they save.
    default_for_web("JSC_numberOfGCMarkers", "1");
    // Nothing in this process draws with GL without a GPU (WebKit paints
    // without compositing, GTK 3 with cairo), yet two look-ups load the
    // software GL driver here, about 9 MiB of this process's own memory (its
    // compiler's relocated data): GDK's search for a GL visual, and WebKit's
    // EGL display, opened only to find the render node it hands the web
    // process. Naming a device that is none skips that search; the web
    // process still opens the display it draws with.
    default_for_web("GDK_GL", "disable");
    default_for_web("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
  }
}

inline void apply_process_memory_policy() { apply_process_memory_policy(has_render_node()); }

}  // namespace window

#pragma once
// Giving freed heap back to the system. The C library returns only the top
// of its heap on free(); what pages and their replies leave in the middle
// stays resident until malloc_trim walks the arenas. Shared by the window's
// process and its web processes (the web extension).
#include <glib.h>
#include <malloc.h>

#include <cstddef>

namespace window {

// How often both processes look, and how much free heap makes a trim worth
// its walk over the arenas (a few milliseconds at most) and the page faults
// of using those pages again.
constexpr unsigned kHeapTrimSeconds = 30;
constexpr std::size_t kHeapTrimMinFree = 4u << 20;

// Trims when at least `min_free` bytes lie free in the heap; true if it did.
inline bool release_free_heap(std::size_t min_free = kHeapTrimMinFree) {
  struct mallinfo2 info = mallinfo2();
  if (info.fordblks < min_free) return false;
  malloc_trim(0);
  return true;
}

// The slow look, on the calling thread's main loop, for as long as it runs.
inline void keep_releasing_free_heap() {
  g_timeout_add_seconds(kHeapTrimSeconds, [](gpointer) -> gboolean {
    release_free_heap();
    return G_SOURCE_CONTINUE;
  }, nullptr);
}

}  // namespace window

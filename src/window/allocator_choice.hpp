#pragma once
// The allocator of the window's process and its web processes, chosen
// through the environment before WebKit's allocator starts (for the window's
// own process that is while the window module loads: src/entry/entry.cpp).
// The C library's returns freed memory at once; WebKit's keeps it in caches
// and runs a thread returning it on a timer.
namespace window {
inline constexpr const char* kAllocatorVariable = "Malloc";
inline constexpr const char* kSystemAllocator = "1";
}  // namespace window

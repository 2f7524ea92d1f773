#include "alloc_fault.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local long t_countdown = -1;
thread_local bool t_failed = false;
thread_local long t_count = 0;
}  // namespace

namespace zorq_test {
void fail_allocation_after(long n) {
  t_failed = false;
  t_countdown = n;
}
bool stop_failing_allocations() {
  t_countdown = -1;
  return t_failed;
}
void start_counting_allocations() { t_count = 0; }
long counted_allocations() { return t_count; }
}  // namespace zorq_test

void* operator new(std::size_t size) {
  ++t_count;
  if (t_countdown >= 0 && t_countdown-- == 0) {
    t_failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// GCC pairs these frees with the operator new they replace, not with the
// malloc inside it, and warns where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
// The no-throw forms too: a sanitizer's allocator would otherwise take them,
// and the plain delete above would free its blocks.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nt) noexcept { return ::operator new(size, nt); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

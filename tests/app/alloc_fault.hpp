#pragma once
// Allocation failures on demand, on the calling thread only: the global
// operator new of this test program throws std::bad_alloc at the chosen
// allocation. Unarmed, it is plain malloc.
#include <cstddef>

namespace zorq_test {

// The allocation after `n` more succeed (0: the very next one) throws, once.
void fail_allocation_after(long n);
// Disarms; true when the armed failure happened.
bool stop_failing_allocations();
// Starts counting this thread's allocations; the count since the last call.
void start_counting_allocations();
long counted_allocations();

}  // namespace zorq_test

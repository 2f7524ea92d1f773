#pragma once
// One thread per item of a fixed table, joined in table order, so a reply's
// order never depends on timing.
#include <cstddef>
#include <exception>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

namespace devtools {

// Starts work(i) for every i below n on a thread of its own and returns the
// handles in order; each thread holds its own copy of `work`. When a thread
// cannot be started its work runs on the thread that reads the handle, so
// its row is still there.
template <class Work>
auto spawn_each(size_t n, const Work& work) {
  using Row = decltype(work(size_t{}));
  std::vector<std::future<Row>> handles;
  handles.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    auto one = [work, i] { return work(i); };
    try {
      handles.push_back(std::async(std::launch::async, one));
    } catch (const std::system_error&) {
      handles.push_back(std::async(std::launch::deferred, one));
    }
  }
  return handles;
}

// Each handle's row appended in order; one that ended abnormally leaves its
// row out.
template <class Rows, class Row>
void join_rows(std::vector<std::future<Row>>& handles, Rows& rows) {
  for (auto& h : handles) {
    try {
      rows.push_back(h.get());
    } catch (const std::exception&) {
    }
  }
}

}  // namespace devtools

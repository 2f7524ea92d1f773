#pragma once
// One thread per item of a fixed table, joined in table order, so a reply's
// order never depends on timing.
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"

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

// The rows of a table's work items, in table order, and what kept any of
// them from being worked out.
struct Joined {
  std::vector<core::json> rows;
  std::vector<std::string> failures;  // "name: reason", in table order
};

// Each handle's row appended in order. An item whose work ended abnormally
// keeps its row, failed(i) with "error" set to the reason, so the reply
// never loses a row of its table.
Joined join_rows(std::vector<std::future<core::json>>& handles, const std::function<core::json(size_t)>& failed);

// The reply over joined rows: "available", or "partial" naming each item
// that failed when any did.
core::Envelope joined_reply(const Joined& joined, std::string_view what, core::json data);

}  // namespace devtools

#pragma once
// One thread per item of a fixed table, joined in table order, so a reply's
// order never depends on timing.
#include <cstddef>
#include <exception>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/envelope.hpp"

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
  core::json rows = core::json::array();
  std::vector<std::string> failures;  // "name: reason", in table order
};

// Each handle's row appended in order. An item whose work ended abnormally
// keeps its row, failed(i) with "error" set to the reason, so the reply
// never loses a row of its table.
template <class Failed>
Joined join_rows(std::vector<std::future<core::json>>& handles, const Failed& failed) {
  Joined out;
  for (size_t i = 0; i < handles.size(); ++i) {
    std::string reason;
    try {
      out.rows.push_back(handles[i].get());
      continue;
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (...) {
      reason = "unknown error";
    }
    core::json row = failed(i);
    row["error"] = reason;
    out.failures.push_back(fmt::format("{}: {}", row.value("name", std::string()), reason));
    out.rows.push_back(std::move(row));
  }
  return out;
}

// The reply over joined rows: "available", or "partial" naming each item
// that failed when any did.
inline core::Envelope joined_reply(const Joined& joined, std::string_view what, core::json data) {
  if (joined.failures.empty()) return core::envelope::ok(std::move(data));
  return core::envelope::avail(core::envelope::Status::Partial,
                               fmt::format("Could not {} {}", what, fmt::join(joined.failures, "; ")),
                               std::move(data));
}

}  // namespace devtools

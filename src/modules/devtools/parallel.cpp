/*
 * Collects the results of parallel work in table order and turns them into a reply. join_rows
 * replaces work that threw with a fallback row and records the reason, which joined_reply then
 * uses to choose between a full and a partial answer.
 */
#include "modules/devtools/parallel.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace devtools {

Joined join_rows(std::vector<std::future<core::json>>& handles, const std::function<core::json(size_t)>& failed) {
  Joined out;
  out.rows.reserve(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    std::string reason;
    try {
      // get waits for the thread, rethrows what it threw and empties the handle, so handles can be
      // joined only once.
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

core::Envelope joined_reply(const Joined& joined, std::string_view what, core::json data) {
  if (joined.failures.empty()) return core::envelope::ok(std::move(data));
  // Reads, for example, "Could not measure pip: reason; npm: reason".
  return core::envelope::avail(core::envelope::Status::Partial,
                               fmt::format("Could not {} {}", what, fmt::join(joined.failures, "; ")),
                               std::move(data));
}

}  // namespace devtools

/*
 * Reports the most recent boots with error counts and a clean-shutdown verdict. boots() first asks
 * journalctl for the list, which newest_boots() reverses and caps, then runs two more queries per
 * boot: a streamed count of error lines and the last 30 lines for clean_shutdown(). boot_entry()
 * turns the results into a row. A failed listing ends the reply early, while a failed query for
 * one boot only puts a default in its row.
 */
#include "modules/logs/boots.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/tool_failure.hpp"
#include "modules/logs/journal.hpp"

namespace logs {
namespace {
using core::json;

constexpr std::string_view kNote =
    "A boot without a clean shutdown marker usually means a crash, power loss or forced power-off.";
constexpr std::string_view kStopMarks[] = {"System Power Off", "System Reboot", "Shutting down", "Journal stopped"};

// Microseconds to milliseconds, truncated; null unless a signed 64-bit integer.
json millis(const json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  if (it == record.end()) return nullptr;
  // Tested first because is_number_integer() is also true for unsigned values, and one above the
  // signed maximum would not survive being read as int64_t. As an example, 1700000000123456
  // becomes 1700000000123.
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return nullptr;
    return static_cast<int64_t>(v) / 1000;
  }
  if (it->is_number_integer()) return it->get<int64_t>() / 1000;
  return nullptr;
}

std::string boot_id_of(const json& record) {
  if (!record.is_object()) return {};
  auto it = record.find("boot_id");
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<json> newest_boots(std::string_view list_output) {
  std::vector<json> out;
  json all = core::json_io::parse_or_null(list_output);
  if (!all.is_array()) return out;
  // Relies on journalctl listing the oldest boot first: reading from the back gives the newest,
  // and the cap then drops the oldest.
  for (auto it = all.rbegin(); it != all.rend() && out.size() < kMaxBoots; ++it) out.push_back(std::move(*it));
  return out;
}

// Both kinds of evidence are needed, since "Reached target" is also logged while a system starts.
// The search is case-sensitive.
bool clean_shutdown(std::string_view tail) {
  if (tail.find("Reached target") == std::string_view::npos) return false;
  for (auto mark : kStopMarks)
    if (tail.find(mark) != std::string_view::npos) return true;
  return false;
}

json boot_entry(const json& record, uint64_t errors, bool clean) {
  json index;
  if (record.is_object())
    if (auto it = record.find("index"); it != record.end()) index = *it;
  return json{{"index", std::move(index)},
              {"boot_id", boot_id_of(record)},
              {"first", millis(record, "first_entry")},
              {"last", millis(record, "last_entry")},
              {"errors", errors},
              {"clean_shutdown", clean}};
}

core::Envelope boots(const core::Host& host) {
  auto list = host.run("journalctl", {"--list-boots", "-o", "json", "--no-pager"}, std::chrono::seconds(30));
  // Failure replies carry this payload so that they keep the same fields as a successful one.
  const json none{{"boots", json::array()}, {"current", nullptr}, {"note", kNote}};
  // A failed listing is not "no boots recorded".
  if (!list) return core::envelope::tool_failure(list.error(), none);
  if (list->code != 0) return core::envelope::tool_failure(core::exec::classify_failure("journalctl", *list), none);
  const auto listed = newest_boots(list->out);
  // journalctl lists nothing, exit 0, where there is no journal at all.
  if (listed.empty() && no_journal(host)) return no_journal_reply(none);
  json rows = json::array();
  for (const json& record : listed) {
    const std::string id = boot_id_of(record);
    // Counted as they stream: a bad boot can log millions of error lines.
    auto errors = count_journal_lines(host, {"-b", id, "-p", "3", "-q", "--no-pager", "-o", "cat"});
    auto tail =
        host.run("journalctl", {"-b", id, "-n", "30", "-q", "--no-pager", "-o", "cat"}, std::chrono::seconds(30));
    // A failed count shows as 0 and a failed tail query as not clean, so the boot still gets its
    // row.
    rows.push_back(boot_entry(record, errors ? *errors : 0, tail && tail->code == 0 && clean_shutdown(tail->out)));
  }
  // Rows run newest first, so the front one is the latest boot. Its id is copied before rows is
  // moved below.
  json current = rows.empty() ? json(nullptr) : rows.front()["boot_id"];
  return core::envelope::ok(json{{"boots", std::move(rows)}, {"current", std::move(current)}, {"note", kNote}});
}

}  // namespace logs

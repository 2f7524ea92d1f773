/*
 * Turns three existing service replies into one list of advice. recommendations runs the failed,
 * boot and heavy queries one after another and passes their whole envelopes to
 * recommendations_from, which takes the rows out through array_at and shapes each one with item.
 * Only failed units are warnings; slow and heavy ones are informational.
 */
#include "modules/services/advice.hpp"

#include <nlohmann/json.hpp>

#include "core/util/json_members.hpp"
#include "modules/mod.hpp"
#include "modules/services/boot.hpp"
#include "modules/services/health.hpp"

namespace services {
using core::json;

namespace {

using core::util::member_or_null;
using core::util::text_member;

// The array at "data" (or at its member `key`) of a reply.
const json* array_at(const json& reply, const char* key) {
  // The result points into `reply`, so the reply must outlive it. Null means there is no array to
  // walk, which lets the caller skip a source that failed and keep the others.
  const json& data = member_or_null(reply, "data");
  const json& rows = key ? member_or_null(data, key) : data;
  return rows.is_array() ? &rows : nullptr;
}

json item(const char* severity, const json& row, std::string text) {
  return json{{"severity", severity}, {"unit", member_or_null(row, "unit")}, {"text", std::move(text)}};
}

}  // namespace

json recommendations_from(const json& failed, const json& boot, const json& heavy) {
  json out = json::array();
  if (const json* rows = array_at(failed, nullptr))
    for (const auto& r : *rows)
      out.push_back(item("warning", r,
                         "Failed unit: inspect logs; restart it, or reset the failed state if it is no longer needed."));
  if (const json* rows = array_at(boot, "slow_units"))
    for (const auto& r : *rows)
      out.push_back(item("info", r, "Slow at boot (" + text_member(r, "time") + "): " + text_member(r, "recommendation")));
  if (const json* rows = array_at(heavy, "excessive"))
    for (const auto& r : *rows) {
      // A missing or unusable memory figure counts as 0, so the row is still listed.
      const uint64_t memory = core::util::whole_number(member_or_null(r, "memory")).value_or(0);
      out.push_back(item("info", r,
                         "High resource use: " + modules::fmt_bytes(memory) + " memory, " +
                             member_or_null(r, "avg_cpu_pct_since_boot").dump() + "% avg CPU since boot"));
    }
  return json{{"recommendations", std::move(out)},
              {"policy",
               "Critical OS services cannot be stopped or disabled from here. Recommendations never change anything "
               "automatically."}};
}

core::Envelope recommendations(const core::Host& host) {
  // The replies are held in locals because recommendations_from walks pointers into them.
  const json failed_reply = failed(host).value;
  const json boot_reply = boot(host).value;
  const json heavy_reply = heavy(host).value;
  return modules::ok(recommendations_from(failed_reply, boot_reply, heavy_reply));
}

}  // namespace services

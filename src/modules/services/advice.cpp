#include "modules/services/advice.hpp"

#include <nlohmann/json.hpp>

#include "modules/mod.hpp"
#include "modules/services/boot.hpp"
#include "modules/services/health.hpp"

namespace services {
using core::json;

namespace {

const json* find(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() ? &*it : nullptr;
}

const json* array_at(const json& reply, const char* key) {
  const json* data = find(reply, "data");
  if (data && key) data = find(*data, key);
  return data && data->is_array() ? data : nullptr;
}

json unit_of(const json& row) {
  const json* u = find(row, "unit");
  return u ? *u : json(nullptr);
}

std::string text_of(const json& row, const char* key) {
  const json* t = find(row, key);
  return t && t->is_string() ? t->get<std::string>() : std::string();
}

json item(const char* severity, const json& row, std::string text) {
  return json{{"severity", severity}, {"unit", unit_of(row)}, {"text", std::move(text)}};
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
      out.push_back(item("info", r, "Slow at boot (" + text_of(r, "time") + "): " + text_of(r, "recommendation")));
  if (const json* rows = array_at(heavy, "excessive"))
    for (const auto& r : *rows) {
      const json* m = find(r, "memory");
      uint64_t memory = 0;
      if (m && m->is_number_unsigned()) memory = m->get<uint64_t>();
      else if (m && m->is_number_integer() && m->get<int64_t>() >= 0) memory = static_cast<uint64_t>(m->get<int64_t>());
      const json* cpu = find(r, "avg_cpu_pct_since_boot");
      const std::string cpu_text = cpu ? cpu->dump() : "null";
      out.push_back(item("info", r,
                         "High resource use: " + modules::fmt_bytes(memory) + " memory, " + cpu_text +
                             "% avg CPU since boot"));
    }
  return json{{"recommendations", std::move(out)},
              {"policy",
               "Critical OS services cannot be stopped or disabled from here. Recommendations never change anything "
               "automatically."}};
}


core::Envelope recommendations() {
  const json failed_reply = failed().value;
  const json boot_reply = boot().value;
  const json heavy_reply = heavy().value;
  return modules::ok(recommendations_from(failed_reply, boot_reply, heavy_reply));
}

}  // namespace services

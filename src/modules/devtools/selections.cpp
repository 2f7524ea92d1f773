#include "modules/devtools/selections.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "modules/devtools/tables.hpp"

namespace devtools {

bool is_dev_port(const core::json& row) {
  auto p = row.is_object() ? row.value("local_port", core::json()) : core::json();
  uint64_t port = p.is_number_unsigned()                              ? p.get<uint64_t>()
                  : p.is_number_integer() && p.get<int64_t>() >= 0 ? static_cast<uint64_t>(p.get<int64_t>())
                                                                   : 0;
  if (port >= 1024 && port <= 65535) return true;
  return std::find(DEV_PORTS.begin(), DEV_PORTS.end(), port) != DEV_PORTS.end();
}

bool is_dev_process(const core::json& row) {
  const core::json* n = row.is_object() && row.contains("name") ? &row["name"] : nullptr;
  std::string_view name = n && n->is_string() ? std::string_view(n->get_ref<const std::string&>()) : "";
  return std::any_of(DEV_PROCESS_NAMES.begin(), DEV_PROCESS_NAMES.end(),
                     [&](std::string_view known) { return name.starts_with(known); });
}

}  // namespace devtools

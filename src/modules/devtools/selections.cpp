/*
 * Two row filters, one by port number and one by process name, that check JSON rows against the
 * DEV_PORTS and DEV_PROCESS_NAMES tables.
 */
#include "modules/devtools/selections.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/json_members.hpp"
#include "modules/devtools/tables.hpp"

namespace devtools {

bool is_dev_port(const core::json& row) {
  // A row without a usable port counts as 0, which is below 1024 and not in DEV_PORTS, so it is
  // refused.
  const uint64_t port = core::util::whole_number(core::util::member_or_null(row, "local_port")).value_or(0);
  if (port >= 1024 && port <= 65535) return true;
  return std::find(DEV_PORTS.begin(), DEV_PORTS.end(), port) != DEV_PORTS.end();
}

bool is_dev_process(const core::json& row) {
  const std::string name = core::util::text_member(row, "name");
  // Prefixes let versioned names through: "python3.12" matches "python".
  return std::any_of(DEV_PROCESS_NAMES.begin(), DEV_PROCESS_NAMES.end(),
                     [&](std::string_view known) { return name.starts_with(known); });
}

}  // namespace devtools

#pragma once
// The firewall state as ufw prints it to root.
#include <optional>
#include <string_view>

#include "core/json_fwd.hpp"

namespace security {

// One rule line of "ufw status numbered": {"number", "to", "action", "from",
// "raw"}; nothing for a line that is not a rule.
std::optional<core::json> parse_ufw_rule(std::string_view line);
// {"status", "defaults", "logging", "rules"} from the outputs of "ufw status
// verbose" and "ufw status numbered"; any text gives a record.
core::json parse_ufw_status(std::string_view verbose, std::string_view numbered);

}  // namespace security

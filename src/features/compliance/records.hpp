#pragma once
// The uniform check record of the compliance reports and how a report
// counts its records.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"

namespace compliance {

// {id, check, status, detail, fix}, every member a text copied unchanged.
core::json check_record(std::string_view id, std::string_view check, std::string_view status, std::string detail,
                        std::string_view fix);

// Records of `records` (an array) whose "status" is exactly `status`; a
// record that is not an object or has no text status matches nothing.
size_t count_status(const core::json& records, std::string_view status);

}  // namespace compliance

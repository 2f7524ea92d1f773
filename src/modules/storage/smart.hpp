#pragma once
// Plain-language findings from a drive's SMART report (smartctl's JSON).
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace storage {

// {"findings": [{"severity", "text"}...], "note"}; never fails: a report
// without the expected members gives fewer findings.
core::json smart_findings(const core::json& report);

// What can be read without administrator rights about one drive: its
// temperature and, for NVMe, the controller's identity; always
// "permission_required". The path must name an existing block device of the
// accepted pattern, else "Invalid device".
core::Envelope smart(const core::Host& host, std::string_view device);

}  // namespace storage

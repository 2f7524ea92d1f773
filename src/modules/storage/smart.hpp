#pragma once
// Plain-language findings from a drive's SMART report (smartctl's JSON).
#include "core/json_fwd.hpp"

namespace storage {

// {"findings": [{"severity", "text"}...], "note"}; never fails: a report
// without the expected members gives fewer findings.
core::json smart_findings(const core::json& report);

}  // namespace storage

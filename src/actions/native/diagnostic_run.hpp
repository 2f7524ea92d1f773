#pragma once
// A diagnostic run: one area of the machine, or all six, tested and kept.
#include <string_view>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"
#include "features/diagnostics/diagnostics.hpp"

namespace actions::native {

// The executor of the action "diagnostic": {"report": the stored run,
// "verification": {"status": "verified", "detail"}}. A run that fails or is
// cancelled stores nothing.
core::AppResult<core::json> run_diagnostic(const core::Host& host, std::string_view kind,
                                           core::tasks::ProgressSink& sink);
core::AppResult<core::json> run_diagnostic_with(std::string_view kind, core::tasks::ProgressSink& sink,
                                                const diagnostics::DiagnosticSetup& setup);

}  // namespace actions::native

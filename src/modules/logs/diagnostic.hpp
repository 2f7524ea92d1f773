#pragma once
// Diagnostic runs: the kinds a run may test.
#include <string_view>

#include "core/error.hpp"

namespace logs {

// Success for "cpu", "memory", "storage", "network", "hardware", "packages"
// and "full" (exact, lower case); otherwise invalid_input "Unknown diagnostic".
core::AppResult<void> check_diagnostic_kind(std::string_view kind);

}  // namespace logs

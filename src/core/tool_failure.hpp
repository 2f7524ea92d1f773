#pragma once
// The reply of a query whose answer rests on a tool that could not run or
// failed.
#include "core/envelope.hpp"
#include "core/error.hpp"

namespace core::envelope {

// missing_dependency with the install hint when the tool is not there,
// otherwise "unsupported" with the failure and the first line of its detail
// (the tool's own words). A failed tool's output is no answer: `data` is what
// the reply holds instead (null, or an empty list where the reply is a list).
Envelope tool_failure(const AppError& error, json data);
// An error's message, then "Details: " and the tool's own text (its lines
// joined) on a second line; the message alone without a detail.
std::string reason_with_details(const AppError& error);
// What `missing(tool)` says: "<tool> is not installed. Install with: sudo apt
// install <package>".
std::string missing_reason(std::string_view tool);

}  // namespace core::envelope

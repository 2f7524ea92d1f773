/*
 * Turns failures from several sources (errno values, library error codes, JSON errors, absent
 * tools) into one AppError record, and writes that record as text or JSON. The factories leave
 * detail empty, and only missing_tool fills recovery; callers add the rest. Both JSON forms go
 * through record, which masks credentials in its output while the fields keep what they were
 * given.
 */
#include "core/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/enum_names.hpp"
#include "core/util/redact.hpp"

namespace core::error {
namespace {
// Names are matched to enumerators by position, so both lists must change together. The assertion
// below catches a missing or extra name, but not two that are swapped.
constexpr auto kNames = util::enum_names<ErrorCode>(
    "invalid_input", "not_available", "missing_dependency", "permission_required", "permission_denied",
    "command_failed", "timeout", "cancelled", "protected", "not_found", "internal");
static_assert(kNames.size() == static_cast<size_t>(ErrorCode::Internal) + 1);
}  // namespace

std::string_view code_name(ErrorCode code) { return kNames.name(code); }
std::optional<ErrorCode> code_from_name(std::string_view name) { return kNames.from_name(name); }

// The size is tested before begin() is read, since an empty object has no first member.
// {"timeout": null} gives Timeout; a non-null value or a second key gives nothing.
std::optional<ErrorCode> read_code(const json& value) {
  if (value.is_string()) return code_from_name(value.get_ref<const std::string&>());
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
    return code_from_name(value.begin().key());
  return std::nullopt;
}

AppError AppError::make(ErrorCode code, std::string_view message) {
  return AppError{code, std::string(message), std::nullopt, std::nullopt};
}

AppError AppError::invalid(std::string message) {
  return AppError{ErrorCode::InvalidInput, std::move(message), std::nullopt, std::nullopt};
}

AppError AppError::missing_tool(std::string_view tool, std::string_view package) {
  // An empty package: the release has none, and the advice says so.
  return AppError{ErrorCode::MissingDependency, fmt::format("'{}' is not installed", tool), std::nullopt,
                  package.empty() ? fmt::format("{}.", exec::no_package_text(tool))
                                  : fmt::format("Install it with: sudo apt install {}", package)};
}

// Compares with portable conditions, so ENOENT becomes NotFound, and EACCES and EPERM both become
// PermissionDenied. Other codes stay Internal, with the system's message.
AppError AppError::from_io(const std::error_code& ec) {
  ErrorCode code = ErrorCode::Internal;
  if (ec == std::errc::no_such_file_or_directory)
    code = ErrorCode::NotFound;
  else if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    code = ErrorCode::PermissionDenied;
  return AppError{code, ec.message(), std::nullopt, std::nullopt};
}

// Takes the number as an argument, so save errno before another call can overwrite it.
AppError AppError::from_errno(int err) { return from_io(std::error_code(err, std::generic_category())); }

AppError AppError::from_json(std::string_view description) {
  return AppError{ErrorCode::Internal, fmt::format("JSON: {}", description), std::nullopt,
                  std::nullopt};
}

std::string AppError::text() const { return fmt::format("{}: {}", code_name(code), message); }

namespace {
// One body serves both JSON types. json sorts its keys while ordered_json keeps insertion order,
// so the order of the assignments here is the key order of to_json_text.
template <class J>
J record(const AppError& e) {
  J j = J::object();
  j["code"] = std::string(code_name(e.code));
  // Where every refusal leaves the process: a message or detail quoting what
  // it was given (a URL with its password, a command line) is masked here.
  j["message"] = util::redact_credentials(e.message);
  if (e.detail) j["detail"] = util::redact_credentials(*e.detail);
  if (e.recovery) j["recovery"] = *e.recovery;
  return j;
}
}  // namespace

json AppError::to_json() const { return record<json>(*this); }
ordered_json AppError::to_ordered_json() const { return record<ordered_json>(*this); }

std::string AppError::to_json_text() const { return core::json_io::dump_compact(to_ordered_json()); }

}  // namespace core::error

/*
 * Carries failures as values instead of exceptions. A function returns an AppResult, which
 * converts implicitly from a value or an AppError, and its caller tests ok() before reading either
 * side. AppError comes from a named factory and can be extended in the same expression. Both
 * result forms are nodiscard, so a compiler can warn when a failure is dropped.
 */
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "core/json_fwd.hpp"

namespace core::error {

// Order and spellings are part of the wire format.
enum class ErrorCode {
  InvalidInput,
  NotAvailable,
  MissingDependency,
  PermissionRequired,
  PermissionDenied,
  CommandFailed,
  Timeout,
  Cancelled,
  Protected,
  NotFound,
  // The name table's length is checked against this enumerator, so it has to stay last.
  Internal,
};

std::string_view code_name(ErrorCode code);
// Accepts the bare spelling or the tagged form {"<spelling>": null}.
std::optional<ErrorCode> read_code(const json& value);
std::optional<ErrorCode> code_from_name(std::string_view name);

struct AppError {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
  // Further text, such as a tool's own output; it may span several lines.
  std::optional<std::string> detail;
  std::optional<std::string> recovery;

  // `new` in the record's vocabulary; a keyword here.
  static AppError make(ErrorCode code, std::string_view message);
  static AppError invalid(std::string message);
  static AppError missing_tool(std::string_view tool, std::string_view package);
  static AppError from_io(const std::error_code& ec);
  static AppError from_errno(int err);
  static AppError from_json(std::string_view description);

  // Callable only on a temporary or a moved record, and returns a reference into it. Use the
  // result within the same expression: a reference kept from
  // AppError::invalid("x").with_detail("y") would dangle.
  AppError&& with_detail(std::string d) && {
    detail = std::move(d);
    return std::move(*this);
  }
  AppError&& with_recovery(std::string r) && {
    recovery = std::move(r);
    return std::move(*this);
  }

  // "code: message", for log lines.
  std::string text() const;
  // {code, message[, detail][, recovery]}; absent members are left out.
  json to_json() const;
  ordered_json to_ordered_json() const;
  // Compact one-line JSON, keys in declared order.
  std::string to_json_text() const;
};

// A value or exactly one AppError.
template <class T>
class [[nodiscard]] AppResult {
 public:
  AppResult(const T& v) : v_(std::in_place_index<0>, v) {}
  AppResult(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  AppResult(AppError e) : v_(std::in_place_index<1>, std::move(e)) {}
  // Takes anything T can be built from, such as a literal for AppResult<std::string>. The excluded
  // types have constructors of their own; without the last exclusion, copying a non-const
  // AppResult could pick this template when T accepts one.
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, AppError> &&
             !std::is_same_v<std::decay_t<U>, T> && !std::is_same_v<std::decay_t<U>, AppResult>)
  AppResult(U&& u) : v_(std::in_place_index<0>, std::forward<U>(u)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Requires ok(); on a failed result std::get throws std::bad_variant_access. error() throws
  // likewise on a success.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // Moves the value out. The result still reports ok() afterwards, but holds a moved-from value.
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  AppError& error() & { return std::get<1>(v_); }
  const AppError& error() const& { return std::get<1>(v_); }
  AppError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, AppError> v_;
};

// A variant cannot hold void, so success is the absence of an error, and a default-constructed
// result is a success.
template <>
class [[nodiscard]] AppResult<void> {
 public:
  AppResult() = default;
  AppResult(AppError e) : e_(std::move(e)) {}
  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Requires a failed result: the optional is read unchecked, whereas the general form throws.
  AppError& error() & { return *e_; }
  const AppError& error() const& { return *e_; }
  AppError&& error() && { return std::move(*e_); }

 private:
  std::optional<AppError> e_;
};

}  // namespace core::error

namespace core {
using error::AppError;
using error::AppResult;
using error::ErrorCode;
}  // namespace core

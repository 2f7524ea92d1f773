#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "modules/mod.hpp"

namespace modules {

const json* member(const json& args, std::string_view k) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(k);
  return it == args.end() ? nullptr : &*it;
}

AppResult<std::string> text(const json& args, std::string_view k) {
  auto v = member(args, k);
  if (v && v->is_string()) return v->get<std::string>();
  // Telling a caller who sent a number that the member is missing sends
  // them looking for a spelling mistake.
  if (v && !v->is_null())
    return AppError::invalid(fmt::format("argument '{}' must be a string (got {})", k, core::json_io::type_name(*v)));
  return AppError::invalid(fmt::format("missing argument '{}'", k));
}

std::optional<std::string> optional_text(const json& args, std::string_view k) {
  if (auto v = member(args, k); v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

AppResult<std::optional<uint64_t>> optional_unsigned(const json& args, std::string_view k) {
  auto v = member(args, k);
  if (!v || v->is_null()) return std::optional<uint64_t>();
  // Parsed text holds non-negative integers as unsigned; values built in code
  // may hold them signed.
  if (v->is_number_unsigned()) return std::optional<uint64_t>(v->get<uint64_t>());
  if (v->is_number_integer() && v->get<int64_t>() >= 0)
    return std::optional<uint64_t>(static_cast<uint64_t>(v->get<int64_t>()));
  // Answering as if it were absent would answer a question nobody asked
  // ("pid":"1" read as no pid at all).
  return AppError::invalid(
      fmt::format("argument '{}' must be a whole number, 0 or more (got {})", k, core::json_read::describe(*v)));
}

AppResult<uint64_t> unsigned_or(const json& args, std::string_view k, uint64_t d) {
  auto v = optional_unsigned(args, k);
  if (!v) return std::move(v).error();
  return v->value_or(d);
}

AppResult<uint32_t> unsigned32_or(const json& args, std::string_view k, uint32_t d) {
  auto v = unsigned_or(args, k, d);
  if (!v) return std::move(v).error();
  // Keeping the low 32 bits would turn pid 4294967297 into pid 1.
  if (*v > std::numeric_limits<uint32_t>::max())
    return AppError::invalid(fmt::format("argument '{}' is out of range: {} is more than 4294967295", k, *v));
  return static_cast<uint32_t>(*v);
}

bool flag(const json& args, std::string_view k) {
  auto v = member(args, k);
  return v && v->is_boolean() && v->get<bool>();
}

}  // namespace modules

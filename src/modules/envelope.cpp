/*
 * Builds the reply envelope that modules return and reads the arguments they are given. Replies
 * share one shape: availability, time of collection and data. The argument readers all go through
 * member, so arguments that are no object count as missing; s reports that as an error, while so,
 * u and b fall back to nothing, the default or false.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"

namespace modules {

json ok(json data) {
  return json{{"_availability", {{"status", "available"}}},
              {"collected_at", core::util::now_iso()},
              {"data", std::move(data)}};
}

json avail(std::string_view status, std::string_view reason, json data) {
  return json{{"_availability", {{"status", status}, {"reason", reason}}},
              {"collected_at", core::util::now_iso()},
              {"data", std::move(data)}};
}

json missing(std::string_view tool) {
  return avail("missing_dependency",
               fmt::format("{} is not installed. Install with: sudo apt install {}", tool,
                           core::exec::pkg_for(tool)),
               nullptr);
}

// The pointer leads into args, so it must not outlive it or be used after args changes.
const json* member(const json& args, std::string_view k) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(k);
  return it == args.end() ? nullptr : &*it;
}

AppResult<std::string> s(const json& args, std::string_view k) {
  if (auto v = member(args, k); v && v->is_string()) return v->get<std::string>();
  return AppError::invalid(fmt::format("missing argument '{}'", k));
}

std::optional<std::string> so(const json& args, std::string_view k) {
  if (auto v = member(args, k); v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

uint64_t u(const json& args, std::string_view k, uint64_t d) {
  // Parsed text holds non-negative integers as unsigned; values built in code
  // may hold them signed. Fractions, exponents and negatives take the default.
  if (auto v = member(args, k)) {
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  }
  return d;
}

bool b(const json& args, std::string_view k) {
  auto v = member(args, k);
  return v && v->is_boolean() && v->get<bool>();
}

// Units are steps of 1024: 1536 gives "1.5 KB". Rounding comes after the unit is chosen, so
// 1048575 shows as "1024.0 KB".
std::string fmt_bytes(uint64_t b) {
  if (b < 1024) return fmt::format("{} B", b);
  static constexpr std::string_view units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double v = static_cast<double>(b);
  size_t i = 0;
  // At least one division is due, since v is 1024 or more here. The bound on i keeps the index
  // inside units, so larger values stay in PB.
  do {
    v /= 1024.0;
    ++i;
  } while (v >= 1024.0 && i < 5);
  return fmt::format("{:.1f} {}", v, units[i]);
}

}  // namespace modules

/*
 * Lookups that answer with null, empty text or nullopt where the JSON does not fit.
 */
#include "core/util/json_members.hpp"

#include <nlohmann/json.hpp>

namespace core::util {

const json& member_or_null(const json& v, std::string_view key) {
  // Static, so the reference returned stays valid after the call.
  static const json none;
  if (!v.is_object()) return none;
  auto it = v.find(key);
  return it == v.end() ? none : *it;
}

std::string text_member(const json& v, std::string_view key) {
  const json& m = member_or_null(v, key);
  return m.is_string() ? m.get<std::string>() : std::string();
}

std::optional<uint64_t> whole_number(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // A 5 stored as signed counts too; 5.0 does not.
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

}  // namespace core::util

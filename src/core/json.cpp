#include "core/json.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace core::json_io {
namespace {

struct DuplicateKey {
  std::string key;
};
struct TooDeep {};

// nlohmann keeps the last of two equal keys silently; refusing them needs a
// callback that tracks the keys of every open object.
template <class J>
AppResult<J> parse_strict(std::string_view text) {
  std::vector<std::unordered_set<std::string>> open;
  auto cb = [&open](int depth, typename J::parse_event_t ev, J& parsed) {
    using E = typename J::parse_event_t;
    switch (ev) {
      case E::array_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        break;
      case E::object_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        open.emplace_back();
        break;
      case E::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key: {
        const auto& k = parsed.template get_ref<const std::string&>();
        if (!open.empty() && !open.back().insert(k).second) throw DuplicateKey{k};
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return J::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true,
                    /*ignore_comments=*/false);
  } catch (const TooDeep&) {
    return AppError::from_json(fmt::format("nesting deeper than {} levels", kMaxDepth));
  } catch (const DuplicateKey& d) {
    return AppError::from_json(fmt::format("duplicate field `{}`", d.key));
  } catch (const nlohmann::json::exception& e) {
    return AppError::from_json(e.what());
  }
}

}  // namespace

AppResult<json> parse(std::string_view text) { return parse_strict<json>(text); }
AppResult<ordered_json> parse_ordered(std::string_view text) {
  return parse_strict<ordered_json>(text);
}

json parse_or_null(std::string_view text) {
  auto r = parse(text);
  return r ? std::move(r).value() : json();
}

std::string dump_pretty(const json& v) {
  return v.dump(2, ' ', false, json::error_handler_t::replace);
}
std::string dump_pretty(const ordered_json& v) {
  return v.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}
std::string dump_compact(const json& v) {
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string dump_compact(const ordered_json& v) {
  return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string_view type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    case json::value_t::number_float:
      return "floating point";
    default:
      return "value";
  }
}

}  // namespace core::json_io

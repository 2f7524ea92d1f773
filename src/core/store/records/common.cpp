#include <fmt/format.h>

#include "core/json.hpp"
#include "core/store/codec.hpp"
#include "core/store/records.hpp"

namespace core::store {

AppResult<json> parse_list_text(std::string_view text) {
  auto v = json_io::parse(text);
  if (!v) return std::move(v).error();
  if (!v->is_array())
    return AppError::from_json(fmt::format("invalid type: {}, expected an array", json_io::type_name(*v)));
  return v;
}

AppError element_error(size_t index, AppError inner) {
  std::string_view m = inner.message;
  if (m.starts_with("JSON: ")) m.remove_prefix(6);
  return AppError::from_json(fmt::format("element {}: {}", index + 1, m));
}

std::string pretty(const ordered_json& v) { return json_io::dump_pretty(v); }

}  // namespace core::store

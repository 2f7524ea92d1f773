#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "modules/mod.hpp"

namespace modules {

const QueryRow* find_row(std::string_view name) {
  for (const auto& row : table())
    if (row.name == name) return &row;
  return nullptr;
}

AppResult<json> query(std::string_view name, const json& a) {
  const QueryRow* row = find_row(name);
  if (!row) return AppError::invalid(fmt::format("Unknown query '{}'", name));
  return call_row(*row, a);
}

AppResult<json> call_row(const QueryRow& row, const json& a) {
  std::vector<Args::Value> values;
  values.reserve(row.args.size());
  for (const auto& spec : row.args) {
    Args::Value v;
    switch (spec.kind) {
      case ArgKind::Text: {
        auto r = s(a, spec.key);
        if (!r) return std::move(r).error();
        v.text = std::move(r).value();
        break;
      }
      case ArgKind::TextDefault:
        v.text = so(a, spec.key);
        if (!v.text) v.text = std::string(spec.text_default);
        break;
      case ArgKind::TextOptional:
        v.text = so(a, spec.key);
        break;
      case ArgKind::Unsigned:
        v.num = u(a, spec.key, spec.uint_default);
        break;
      case ArgKind::Unsigned32:
        v.num = static_cast<uint32_t>(u(a, spec.key, spec.uint_default));
        break;
      case ArgKind::Bool:
        v.flag = b(a, spec.key);
        break;
    }
    values.push_back(std::move(v));
  }

  // A handler is not meant to throw; if one does (a library error on odd
  // input), every front door still gets an error record, not a dead process.
  AppResult<json> r = AppError::make(core::ErrorCode::Internal, "internal error");
  try {
    r = row.handler(Args(std::move(values), a));
  } catch (const std::exception& e) {
    return AppError::make(core::ErrorCode::Internal, fmt::format("internal error: {}", e.what()));
  }
  if (!r) return r;
  if (row.flags & kWrapped) return ok(std::move(r).value());
  return r;
}

}  // namespace modules

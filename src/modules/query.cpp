#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_stream.hpp"
#include "modules/mod.hpp"
#include "modules/table.hpp"
#include "modules/windows/gate.hpp"
#ifdef _WIN32
#include "modules/windows/win32.hpp"
#endif

namespace modules {

AppResult<json> query(std::string_view name, const json& a) { return query_on(kThisPlatform, name, a); }

AppResult<json> query_on(Platform platform, std::string_view name, const json& a) {
  if (platform == Platform::windows_build) {
    if (!windows::supported(name)) return avail("unsupported", windows::kRefusal, nullptr).value;
#ifdef _WIN32
    if (name == "system.overview") return windows::overview().value;
    if (name == "system.summary") return windows::summary().value;
    if (name == "hardware.cpu") return windows::cpu().value;
#endif
  }
  const QueryRow* row = find_row(name);
  if (!row) return AppError::invalid(fmt::format("Unknown query '{}'", name));
  return call_row(*row, a);
}

namespace {

// Reads the row's arguments in order; the first refused one ends the call.
AppResult<void> read_args(std::span<const ArgSpec> specs, const json& a, ArgValues& out) {
  for (size_t i = 0; i < specs.size(); ++i) {
    const ArgSpec& spec = specs[i];
    ArgValue& v = out.slot[i];
    switch (spec.kind) {
      case ArgKind::Text: {
        auto r = text(a, spec.key);
        if (!r) return std::move(r).error();
        v.text = std::move(r).value();
        break;
      }
      case ArgKind::TextOr:
        v.text = optional_text(a, spec.key);
        if (!v.text) v.text = std::string(spec.text_default);
        break;
      case ArgKind::OptionalText:
        v.text = optional_text(a, spec.key);
        break;
      case ArgKind::Unsigned:
        v.number = unsigned_or(a, spec.key, spec.unsigned_default);
        break;
      case ArgKind::Unsigned32: {
        auto r = unsigned32_or(a, spec.key, static_cast<uint32_t>(spec.unsigned_default));
        if (!r) return std::move(r).error();
        v.number = *r;
        break;
      }
      case ArgKind::Flag:
        v.flag = flag(a, spec.key);
        break;
      case ArgKind::Whole:
        out.whole = &a;
        break;
    }
  }
  return {};
}

}  // namespace

AppResult<json> call_row(const QueryRow& row, const json& a) {
  ArgValues values;
  if (auto r = read_args(row.args(), a, values); !r) return std::move(r).error();
  // A handler is not meant to throw; if one does (a library error on odd
  // input), every front door still gets an error record, not a dead process.
  try {
    return row.handler.call(values);
  } catch (const std::exception& e) {
    return AppError::make(core::ErrorCode::Internal, fmt::format("internal error: {}", e.what()));
  }
}

AppResult<void> write_query(std::string_view name, const json& a, core::json_stream::Writer& out) {
  const QueryRow* row = kThisPlatform == Platform::linux_build ? find_row(name) : nullptr;
  if (!row || !row->handler.stream) {
    auto r = query(name, a);
    if (!r) return std::move(r).error();
    out.value(*r);
    return {};
  }
  ArgValues values;
  if (auto r = read_args(row->args(), a, values); !r) return std::move(r).error();
  // As call_row: a throwing handler is an error record, even after rows went out.
  try {
    core::json_stream::write(out, row->handler.stream(values));
  } catch (const std::exception& e) {
    return AppError::make(core::ErrorCode::Internal, fmt::format("internal error: {}", e.what()));
  }
  return {};
}

AppResult<json> reply_streamed(core::json_stream::Streamed&& reply) { return core::json_stream::to_value(reply); }

AppResult<json> reply_bare(json&& value) { return ok(std::move(value)).value; }

AppResult<json> reply_bare_result(AppResult<json>&& value) {
  if (!value) return std::move(value).error();
  return ok(std::move(value).value()).value;
}

AppResult<json> reply_envelope(Envelope&& envelope) { return std::move(envelope.value); }

AppResult<json> reply_envelope_result(AppResult<Envelope>&& envelope) {
  if (!envelope) return std::move(envelope).error();
  return std::move(envelope.value().value);
}

}  // namespace modules

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json_stream.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"
#include "modules/table.hpp"

namespace modules {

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
      case ArgKind::Unsigned: {
        auto r = unsigned_or(a, spec.key, spec.unsigned_default);
        if (!r) return std::move(r).error();
        v.number = *r;
        break;
      }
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

// The reply's time is the host's: on a fixture machine its clock stands still.
void stamp(const core::Host& host, json& reply) {
  if (!reply.is_object()) return;
  auto it = reply.find("collected_at");
  if (it != reply.end() && it->is_string()) *it = core::util::iso_from_epoch(host.wall_ms() / 1000);
}

}  // namespace

AppResult<json> call_row(const core::Host& host, const QueryRow& row, const json& a) {
  ArgValues values;
  if (auto r = read_args(row.args(), a, values); !r) return std::move(r).error();
  // A handler is not meant to throw; if one does (a library error on odd
  // input), every front door still gets an error record, not a dead process.
  try {
    auto reply = row.handler.call(host, values);
    if (reply) stamp(host, *reply);
    return reply;
  } catch (const std::exception& e) {
    return AppError::make(core::ErrorCode::Internal, fmt::format("internal error: {}", e.what()));
  }
}

AppResult<void> stream_row(const core::Host& host, const QueryRow& row, const json& a,
                           core::json_stream::Writer& out) {
  ArgValues values;
  if (auto r = read_args(row.args(), a, values); !r) return std::move(r).error();
  // As call_row: a throwing handler is an error record, even after rows went out.
  try {
    core::json_stream::Streamed reply = row.handler.stream(host, values);
    stamp(host, *reply.head);
    core::json_stream::write(out, reply);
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

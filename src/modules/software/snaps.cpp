/*
 * Asks snapd over its socket about one snap and reads two facts from the reply: whether it is
 * installed and which channel it tracks. Both queries are a fetch through snap_reply followed by a
 * reader that works on JSON alone. A failed fetch becomes a null body, which the readers turn into
 * false or no value.
 */
#include "modules/software/snaps.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/tool_failure.hpp"
#include "core/util/http.hpp"

namespace software {
namespace {
core::json snap_reply(const core::Host& host, std::string_view name) {
  auto r = core::util::unix_get_json(host, kSnapdSocket, fmt::format("/v2/snaps/{}", name));
  return r ? std::move(r).value() : core::json();
}
}  // namespace

bool snap_installed_in(const core::json& body) {
  if (!body.is_object()) return false;
  auto it = body.find("status-code");
  if (it == body.end() || !it->is_number_integer()) return false;
  // A floating-point 200.0 was already turned away above; signed and unsigned integers are each
  // read through their own type.
  return it->is_number_unsigned() ? it->get<uint64_t>() == 200 : it->get<int64_t>() == 200;
}

std::optional<std::string> tracking_channel_in(const core::json& body) {
  if (!body.is_object()) return std::nullopt;
  auto r = body.find("result");
  if (r == body.end() || !r->is_object()) return std::nullopt;
  auto t = r->find("tracking-channel");
  if (t == r->end() || !t->is_string()) return std::nullopt;
  return t->get<std::string>();
}

bool snap_installed(const core::Host& host, std::string_view name) {
  return snap_installed_in(snap_reply(host, name));
}
std::optional<std::string> snap_tracking_channel(const core::Host& host, std::string_view name) {
  return tracking_channel_in(snap_reply(host, name));
}

std::string snapd_unreachable(const core::Host& host, const core::AppError& error) {
  if (!host.has_tool("snap")) return core::envelope::missing_reason("snap");
  return fmt::format("snapd not reachable: {}", error.message);
}

core::Envelope snapd_failure(const core::Host& host, const core::AppError& error, core::json data) {
  // The same has_tool test picks the message in snapd_unreachable, so the status and the text
  // agree.
  const auto status = host.has_tool("snap") ? core::envelope::Status::Unsupported : core::envelope::Status::MissingDependency;
  return core::envelope::avail(status, snapd_unreachable(host, error), std::move(data));
}

}  // namespace software

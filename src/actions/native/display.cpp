/*
 * Sends a monitor configuration to Mutter over D-Bus with busctl, then reads the state back to see
 * whether the mode took hold. The request is first matched against the modes and scales on offer,
 * so one without a match ends before anything is sent.
 */
#include "actions/native/display.hpp"

#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "modules/peripherals/displays.hpp"

namespace actions::native {
namespace {

using core::json;
using peripherals::apply_monitors_words;
using peripherals::current_mode_id;
using peripherals::display_state;
using peripherals::match_display_mode;

// Limits the busctl call only; the wait before the read-back is separate.
constexpr auto kToolTimeout = std::chrono::seconds(30);

}  // namespace

core::AppResult<json> apply_display(const core::Host& host, const std::string& connector, const std::string& mode_id,
                                    double scale, uint32_t transform, std::chrono::milliseconds settle) {
  auto matched = match_display_mode(display_state(host), connector, mode_id, scale);
  if (!matched) return std::move(matched).error();
  auto state = display_state(host);
  if (!state) return core::AppError::make(core::ErrorCode::NotAvailable, "Mutter unavailable");
  // The scale sent is the supported value itself: Mutter refuses any other.
  auto out = host.run("busctl", apply_monitors_words(*state, connector, mode_id, *matched, transform), kToolTimeout);
  if (!out) return std::move(out).error();
  if (out->code != 0)
    return core::AppError::make(core::ErrorCode::CommandFailed,
                                fmt::format("Mutter rejected the configuration: {}", core::util::trim(out->err)));
  std::this_thread::sleep_for(settle);
  // A zero exit code is not taken as proof: the mode id read back decides. Scale and transform are
  // not compared, and an unreadable state counts as failed, shown as "?".
  auto after = display_state(host);
  std::optional<std::string> now = after ? current_mode_id(*after, connector) : std::nullopt;
  return json{{"verification",
               {{"status", now == mode_id ? "verified" : "failed"},
                {"detail", fmt::format("{} now uses {}", connector, now.value_or("?"))}}}};
}

}  // namespace actions::native

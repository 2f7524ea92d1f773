#pragma once
// "hardware.board" and "drivers.bios": maker and model, main board, firmware,
// boot mode and Secure Boot, from the kernel's DMI attributes. Serial numbers
// and UUIDs are never read.
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

inline constexpr std::string_view kSerialsHidden =
    "Hidden (serial numbers require administrator access and are not collected)";

// <root>/sys/class/dmi/id/<attribute>, trimmed; null when missing or blank.
core::json dmi_field(const core::Host& host, std::string_view attribute);
core::json board_report(const core::Host& host);
core::Envelope board(const core::Host& host);

}  // namespace hardware

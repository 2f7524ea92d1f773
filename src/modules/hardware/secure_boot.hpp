#pragma once
// Whether UEFI Secure Boot is on: {"state", "detail"}, never an error. The
// state is one of "enabled", "disabled", "unknown", "unsupported"; callers
// test it by these texts.
#include <filesystem>
#include <string_view>

#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace hardware {

// From mokutil's "--sb-state" output; "enabled" is tested first.
core::json secure_boot_from_output(std::string_view stdout_text);

// No firmware/efi folder under `root` means a legacy boot and runs nothing.
core::json secure_boot_state(const core::Host& host);

}  // namespace hardware

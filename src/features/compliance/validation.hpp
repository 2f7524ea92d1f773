#pragma once
// Read-only sanity checks over configuration files and package state
// ("settings.validation").
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace compliance {

// The "fstab" record from findmnt --verify's output text and whether it ran
// and exited 0.
core::json fstab_record(std::string_view output, bool success);
// The "environment" record from /etc/environment's text (nullptr: unreadable).
core::json environment_record(const std::string* text);

// The reply's data: the host's files, its tools through its runner.
core::json config_validation_data(const core::Host& host);
core::Envelope config_validation(const core::Host& host);

}  // namespace compliance

#pragma once
// Video device nodes: their kernel name, one V4L2 capability query each, the
// process holding them open, and the desktop's camera privacy switch.
#include <filesystem>
#include <optional>
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace peripherals {

// The command name of the first process under `proc` (in listing order) with
// a descriptor linking to `target`; "" when its comm cannot be read; nothing
// when none holds it.
std::optional<std::string> node_holder(const std::filesystem::path& proc, const std::string& target);

// "capture", "driver", "card", "bus", "openable" of one node: opened
// read-only without blocking, a character device only, one VIDIOC_QUERYCAP.
core::json camera_capabilities(const std::filesystem::path& node);

// One record per entry of /dev named "video…", ordered by device path.
core::json camera_records(const core::Host& host);

// The query "peripherals.cameras".
core::Envelope cameras(const core::Host& host);

}  // namespace peripherals

#pragma once
// The user's own (rootless) Podman containers, read from podman's JSON
// output.
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace containers {

// The rows of what "podman ps -a --format json" printed: output that is not
// JSON counts as an empty list; a value that is not a list gives no rows.
core::json podman_rows(std::string_view ps_output);
// The number of entries of what "podman images --format json" printed;
// null when it is not a JSON list.
core::json podman_image_count(std::string_view images_output);

// "containers.podman": {containers, images, rootless: true}.
core::Envelope podman(const core::Host& host);

}  // namespace containers

#pragma once
// The installed kernels and what surrounds them ("updates.kernels"): image
// packages with sizes, what autoremove would take, pending kernel updates,
// the meta-packages' policy and the images in /boot.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/updates/upgradable.hpp"

namespace updates {

// The kernel rows {"package", "running", "size", "version"} of a dpkg-query
// listing "STATUS\tPACKAGE\tVERSION\tINSTALLED-SIZE" per line: installed
// packages whose name holds at least three digits (meta-packages carry none).
// "running" needs a known running release (non-empty) at the end of the name.
core::json kernel_rows(std::string_view listing, std::string_view running);
// {"name", "to"} for each record whose name begins with "linux-", in order.
core::json kernel_updates(const std::vector<UpgradablePackage>& records);
// Entry names of /boot beginning with "vmlinuz-", in listing order.
core::json kernel_image_names(const core::Host& host);
// The data object over files under `root`, dpkg-query and apt-cache, with
// the names an autoremove simulation removes and the pending upgrades given.
core::json kernels_data(const core::Host& host, const std::vector<std::string>& autoremove_removed,
                        const std::vector<UpgradablePackage>& upgradable);
// Always "available".
core::Envelope kernels(const core::Host& host);

}  // namespace updates

#pragma once
// Whether a restart is due ("updates.reboot": the distribution's flag, or a
// newer kernel image in /boot than the running one, and a scheduled
// shutdown) and whether a new release is offered ("updates.release").
#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace updates {

// The version of a /boot entry "vmlinuz-VERSION" (possibly empty); nothing
// for any other name ("vmlinuz", "vmlinuz.old").
std::optional<std::string> kernel_version_of_image(std::string_view file_name);
// By the runs of ASCII digits read as numbers (a run beyond 64 bits counts
// 0), element by element; a prefix orders first. 6.8.0-100 after 6.8.0-99.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);
// The greatest image version in <root>/boot; among equals the later entry.
std::optional<std::string> newest_boot_kernel(const core::Host& host);

// The data of "updates.reboot" over <root>/var/run, /proc/sys/kernel, /boot
// and /run/systemd.
core::json reboot_data(const core::Host& host);
core::Envelope reboot_required(const core::Host& host);

// The data of "updates.release": PRETTY_NAME of /etc/os-release and a
// check run of do-release-upgrade when it is installed.
core::json release_data(const core::Host& host);
core::Envelope release_upgrade(const core::Host& host);

}  // namespace updates

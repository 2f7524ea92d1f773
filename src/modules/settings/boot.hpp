#pragma once
// How the machine boots, read-only: GRUB defaults and drop-ins, the menu of
// the generated grub.cfg, EFI entries, systemd-boot, firmware mode, default
// target, Secure Boot and the installed kernels.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace settings {

// The assignment lines of /etc/default/grub as [{"key", "value"}]: split at
// the first "=", both sides trimmed, double quotes stripped from the value's
// ends.
core::json grub_settings(std::string_view text);
// The single-quoted titles of "menuentry '" lines, indented ones included.
std::vector<std::string> grub_menu_entries(std::string_view text);
// The first `count` lines joined with "\n".
std::string first_lines(std::string_view text, size_t count);

// "settings.boot"; the files below `root`.
core::Envelope boot(const core::Host& host);

}  // namespace settings

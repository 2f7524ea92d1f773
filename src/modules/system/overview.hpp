#pragma once
// System module: what this computer is and what it runs. Every reader takes
// a root folder, so a fixture tree can stand in for the machine. What cannot
// change before the next boot (virtualisation) or the next login (the
// session's properties) is asked once and kept in the data folder; the rest
// is read again on every call.
//
// The namespace sits inside `modules`: a top-level `system` would collide
// with the C library's system() function.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace modules::system {

// /etc/os-release as key to value: lines without "=" skipped, the key as it
// stands, every leading and trailing double quote taken off the value, the
// last of a repeated key kept.
using OsRelease = std::map<std::string, std::string>;
OsRelease parse_os_release(std::string_view text);
// An unreadable file gives the empty map.
OsRelease os_release(const core::Host& host);

// The first number of /proc/uptime; 0.0 when missing or unreadable.
double parse_uptime(std::string_view text);
double uptime_secs(const core::Host& host);

// The text after the first "model name" line's ":" (up to a further ":"),
// trimmed; nothing without such a line.
std::optional<std::string> parse_cpu_model(std::string_view cpuinfo);

// "name=value" lines of `loginctl show-session` as an object of strings,
// values untrimmed, the last of a repeated name kept.
core::json parse_session(std::string_view text);

// The boot instant, `uptime` whole seconds before `now`, as local RFC 3339
// text with the clock's own sub-second digits. Not-a-number counts as 0.
std::string boot_time(double uptime, std::chrono::system_clock::time_point now);

// What the host's `systemd-detect-virt` names ("kvm", "docker", "none");
// empty when it could not run or failed. Asked once per boot: kept in the
// data folder under facts_key.
std::string virtualization(const core::Host& host);

// The key of facts of one kind that hold until the next boot, read with
// `tool`: the kind, the host's root, where the tool is found and the boot
// id; empty when the boot id cannot be read (nothing is kept then).
std::string facts_key(const core::Host& host, std::string_view kind, std::string_view tool);

// The overview of the machine under `root`; tools come from the host's
// runner, the session's variables from the environment.
core::Envelope overview(const core::Host& host);
// The query "system.overview": always available.

}  // namespace modules::system

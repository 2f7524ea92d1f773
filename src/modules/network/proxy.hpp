#pragma once
// Where a proxy can be set on the desktop, side by side and unmerged: the
// program's environment, APT's configuration fragments and GNOME's proxy
// settings. Every value passes through redaction, so credentials in a proxy
// or PAC address never reach the reply, a report or a bundle.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace network {

// A setting of org.gnome.system.proxy as gsettings prints it, trimmed;
// nothing when gsettings cannot be run.
std::optional<std::string> gnome_proxy_get(const core::Host& host, std::string_view key);
// The same for org.gnome.system.proxy.<kind> ("http", "https", "socks").
std::optional<std::string> gnome_proxy_server_get(const core::Host& host, std::string_view kind, std::string_view key);

// {"var","value"} per proxy variable set in this process's environment.
core::json proxy_environment(const core::Host& host);
// The lines naming "Proxy" in the files of an apt.conf.d folder, trimmed,
// in listing order.
core::json apt_proxy_lines(const std::filesystem::path& apt_conf_d);

// "network.proxy": always available; APT's fragments are the host's
// /etc/apt/apt.conf.d.
core::Envelope proxy(const core::Host& host);

}  // namespace network

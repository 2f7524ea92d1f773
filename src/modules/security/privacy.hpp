#pragma once
// The desktop's privacy settings and what reports data ("security.privacy"):
// twelve GNOME settings as gsettings prints them, crash and usage
// reporting, sensitive snap connections, camera use and geolocation.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

struct PrivacySetting {
  std::string_view label, schema, gkey, key;  // key: the row's identifier
};
// "show-in-lock-screen" true means notifications are shown there: the label
// says so, so the page's toggle does what it reads.
inline constexpr std::array<PrivacySetting, 12> kPrivacySettings = {{
    {"Location services", "org.gnome.system.location", "enabled", "location"},
    {"Remember recent files", "org.gnome.desktop.privacy", "remember-recent-files", "recent-files"},
    {"Recent files max age (days)", "org.gnome.desktop.privacy", "recent-files-max-age", "recent-max-age"},
    {"Auto-empty Trash", "org.gnome.desktop.privacy", "remove-old-trash-files", "trash-auto"},
    {"Auto-delete temp files", "org.gnome.desktop.privacy", "remove-old-temp-files", "temp-auto"},
    {"Old files age (days)", "org.gnome.desktop.privacy", "old-files-age", "old-files-age"},
    {"Send technical problem reports", "org.gnome.desktop.privacy", "report-technical-problems", "report-problems"},
    {"Send software usage statistics", "org.gnome.desktop.privacy", "send-software-usage-stats", "usage-stats"},
    {"Show notifications on lock screen", "org.gnome.desktop.notifications", "show-in-lock-screen",
     "lock-notifications"},
    {"Screen lock enabled", "org.gnome.desktop.screensaver", "lock-enabled", "lock-enabled"},
    {"Disable camera (GNOME)", "org.gnome.desktop.privacy", "disable-camera", "disable-camera"},
    {"Disable microphone (GNOME)", "org.gnome.desktop.privacy", "disable-microphone", "disable-microphone"},
}};

using SettingReader = std::function<std::optional<std::string>(std::string_view schema, std::string_view key)>;
// [{"setting", "key", "value"}] for the twelve settings, in table order.
core::json privacy_setting_rows(const SettingReader& get);

// The host's /etc/default/apport: a line that is "enabled=1" once
// trimmed; none when the file cannot be read as text.
std::optional<bool> apport_enabled(const core::Host& host);
// The comm of each process with a /dev/video* descriptor open, once per
// process, in listing order of `proc` (the host's /proc).
core::json camera_in_use(const std::filesystem::path& proc);
// systemctl is-active printed exactly "active".
bool unit_active(const core::Host& host, std::string_view unit);

core::Envelope privacy(const core::Host& host);

}  // namespace security

/*
 * Describes the graphical session as one JSON object. desktop joins four kinds of source: the
 * display manager's unit link, GDM's custom.conf, this process's environment and GNOME's settings
 * read through gsetting. The two GDM functions judge the text of custom.conf line by line, without
 * regard to its sections. A value that cannot be had becomes null and does not stop the rest.
 */
#include "modules/settings/desktop.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "core/util/gvariant.hpp"
#include "core/util/text.hpp"
#include "modules/settings/machine.hpp"
#include "modules/settings/readers.hpp"

namespace settings {
namespace fs = std::filesystem;
using core::json;

namespace {
// A setting as a plain value ('Cantarell 11' as Cantarell 11, true as true), not as gsettings prints it.
json gsetting(const core::Host& host, std::string_view schema, std::string_view key) {
  // A key that gives no value becomes null, so callers can store the result without a test.
  auto v = gsettings_get(host, schema, key);
  return v ? core::util::gvariant_value(*v) : json(nullptr);
}
}  // namespace

// One active line with the text decides; without any, and so for an empty text too, the answer is
// true.
bool gdm_wayland(std::string_view custom_conf) {
  for (std::string_view line : core::util::split_lines(custom_conf))
    if (!core::util::trim_view(line).starts_with('#') && line.find("WaylandEnable=false") != std::string_view::npos)
      return false;
  return true;
}

// A commented line begins with "#" once trimmed and so cannot match. An empty text gives false.
bool gdm_autologin(std::string_view custom_conf) {
  for (std::string_view line : core::util::split_lines(custom_conf))
    if (core::util::trim_view(line).starts_with("AutomaticLoginEnable") && line.find("true") != std::string_view::npos)
      return true;
  return false;
}

core::Envelope desktop(const core::Host& host) {
  json data;
  std::error_code ec;
  // Reads the link's own text without following it, so the target need not exist. A missing file,
  // or one that is no link, sets ec and gives null for both members.
  const fs::path link = fs::read_symlink(host.path("/etc/systemd/system/display-manager.service"), ec);
  if (ec) {
    data["display_manager"] = nullptr;
    data["display_manager_unit"] = nullptr;
  } else {
    // Link targets are raw bytes, while nlohmann's dump throws by default on text that is not
    // UTF-8, hence the repair of both strings. A target /lib/systemd/system/gdm.service gives the
    // name gdm.
    const std::string target = core::util::repair_utf8(link.native());
    std::string name = core::util::repair_utf8(link.filename().native());
    // The extension follows the last "."; a name whose only "." leads keeps it.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    data["display_manager"] = name;
    data["display_manager_unit"] = target;
  }
  // A missing file reads as "", for which gdm_wayland says true and gdm_autologin false.
  const std::string conf = text_or_empty(host.path("/etc/gdm3/custom.conf"));
  data["desktop"] = env_value(host, "XDG_CURRENT_DESKTOP");
  data["session"] = env_value(host, "DESKTOP_SESSION");
  data["type"] = env_value(host, "XDG_SESSION_TYPE");
  data["wayland_display"] = env_value(host, "WAYLAND_DISPLAY");
  data["x_display"] = env_value(host, "DISPLAY");
  data["gnome_shell"] = trimmed_output(host, "gnome-shell", {"--version"});

  constexpr std::string_view kInterface = "org.gnome.desktop.interface";
  json theme;
  theme["accent"] = gsetting(host, kInterface, "accent-color");
  theme["color_scheme"] = gsetting(host, kInterface, "color-scheme");
  theme["font"] = gsetting(host, kInterface, "font-name");
  theme["gtk"] = gsetting(host, kInterface, "gtk-theme");
  theme["icons"] = gsetting(host, kInterface, "icon-theme");
  theme["text_scaling"] = gsetting(host, kInterface, "text-scaling-factor");
  data["theme"] = std::move(theme);
  data["extensions"] = gsetting(host, "org.gnome.shell", "enabled-extensions");
  data["favorites"] = gsetting(host, "org.gnome.shell", "favorite-apps");
  data["animations"] = gsetting(host, kInterface, "enable-animations");

  // Without GDM there is no GDM setting to report, on or off.
  std::error_code gdm_ec;
  // Either the folder or the program is enough. The answer of gdm_wayland needs this test, because
  // an empty text alone would report Wayland as on.
  const bool gdm = fs::is_directory(host.path("/etc/gdm3"), gdm_ec) || host.has_tool("gdm3");
  data["gdm_wayland"] = gdm ? json(gdm_wayland(conf)) : json(nullptr);
  data["autologin"] = gdm_autologin(conf);
  data["accessibility"] = {
      {"high_contrast", gsetting(host, "org.gnome.desktop.a11y.interface", "high-contrast")},
      {"large_text", gsetting(host, kInterface, "text-scaling-factor")},
      {"screen_reader", gsetting(host, "org.gnome.desktop.a11y.applications", "screen-reader-enabled")}};
  return core::envelope::ok(std::move(data));
}

}  // namespace settings

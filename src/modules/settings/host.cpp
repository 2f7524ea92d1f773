#include "modules/settings/host.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/text.hpp"
#include "modules/settings/machine.hpp"
#include "modules/settings/readers.hpp"

namespace settings {
using core::json;

namespace {
// Every line of the output, unchanged; empty when the program cannot be run.
json output_lines(const core::Host& host, std::string_view program, const std::vector<std::string>& args) {
  json out = json::array();
  if (auto text = tool_output(host, program, args))
    for (std::string_view line : core::util::split_lines(*text)) out.push_back(line);
  return out;
}
}  // namespace

core::Envelope system(const core::Host& host) {
  json data;
  auto names = tool_output(host, "hostnamectl", {"--json=short"});
  data["hostname"] = names ? core::json_io::parse_or_null(*names) : json(nullptr);
  data["time"] = command_kv(host, "timedatectl", "show");
  data["timesync"] = command_kv(host, "timedatectl", "show-timesync");
  auto sync = tool_output(host, "timedatectl", {"timesync-status"});
  data["timesync_status"] = sync ? json(std::move(*sync)) : json(nullptr);
  data["locale"] = tool_output(host, "localectl", {"status"}).value_or("");
  // Run directly, not through gsettings_get: a failing call still gives its
  // (empty) output rather than null.
  data["keyboard_gnome"] = trimmed_output(host, "gsettings", {"get", "org.gnome.desktop.input-sources", "sources"});
  data["region"] = trimmed_output(host, "gsettings", {"get", "org.gnome.system.locale", "region"});
  data["lang_env"] = env_value("LANG");
  data["first_weekday"] = trimmed_output(host, "locale", {"first_weekday"});
  json formats = json::array();
  if (auto text = tool_output(host, "locale", {"-k", "LC_TIME", "LC_NUMERIC", "LC_MONETARY"}))
    formats = lines_where(*text, &is_locale_format_line);
  data["formats"] = std::move(formats);
  return core::envelope::ok(std::move(data));
}

core::Envelope timezones(const core::Host& host) {
  return core::envelope::ok(output_lines(host, "timedatectl", {"list-timezones"}));
}

core::Envelope locales(const core::Host& host) {
  json generated = output_lines(host, "localectl", {"list-locales"});
  auto layouts = tool_output(host, "localectl", {"list-x11-keymap-layouts"});
  const size_t count = layouts ? core::util::split_lines(*layouts).size() : 0;
  return core::envelope::ok({{"generated", std::move(generated)}, {"keymaps_count", count}});
}

}  // namespace settings

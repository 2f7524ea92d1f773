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
json output_lines(std::string_view program, const std::vector<std::string>& args) {
  json out = json::array();
  if (auto text = tool_output(program, args))
    for (std::string_view line : core::util::split_lines(*text)) out.push_back(line);
  return out;
}
}  // namespace

core::Envelope system() {
  json data;
  auto host = tool_output("hostnamectl", {"--json=short"});
  data["hostname"] = host ? core::json_io::parse_or_null(*host) : json(nullptr);
  data["time"] = command_kv("timedatectl", "show");
  data["timesync"] = command_kv("timedatectl", "show-timesync");
  auto sync = tool_output("timedatectl", {"timesync-status"});
  data["timesync_status"] = sync ? json(std::move(*sync)) : json(nullptr);
  data["locale"] = tool_output("localectl", {"status"}).value_or("");
  // Run directly, not through gsettings_get: a failing call still gives its
  // (empty) output rather than null.
  data["keyboard_gnome"] = trimmed_output("gsettings", {"get", "org.gnome.desktop.input-sources", "sources"});
  data["region"] = trimmed_output("gsettings", {"get", "org.gnome.system.locale", "region"});
  data["lang_env"] = env_value("LANG");
  data["first_weekday"] = trimmed_output("locale", {"first_weekday"});
  json formats = json::array();
  if (auto text = tool_output("locale", {"-k", "LC_TIME", "LC_NUMERIC", "LC_MONETARY"}))
    formats = lines_where(*text, &is_locale_format_line);
  data["formats"] = std::move(formats);
  return core::envelope::ok(std::move(data));
}

core::Envelope timezones() { return core::envelope::ok(output_lines("timedatectl", {"list-timezones"})); }

core::Envelope locales() {
  json generated = output_lines("localectl", {"list-locales"});
  auto layouts = tool_output("localectl", {"list-x11-keymap-layouts"});
  const size_t count = layouts ? core::util::split_lines(*layouts).size() : 0;
  return core::envelope::ok({{"generated", std::move(generated)}, {"keymaps_count", count}});
}

}  // namespace settings

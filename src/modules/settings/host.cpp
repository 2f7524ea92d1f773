/*
 * Reports host name, clock, language and regional formats, mostly by running systemd's and GNOME's
 * tools. system asks hostnamectl and timedatectl first and turns to the two file-based helpers
 * only when those give nothing usable; the *_source members then name where the facts came from.
 * The helpers use the tools' own member names, so a reader of the answer needs no second form.
 * timezones and locales pass on tool output line by line.
 */
#include "modules/settings/host.hpp"

#include <sys/utsname.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/settings/machine.hpp"
#include "modules/settings/readers.hpp"
#include "modules/system/overview.hpp"

namespace settings {
using core::json;

namespace {
// Every line of the output, unchanged; empty when the program cannot be run.
json output_lines(const core::Host& host, std::string_view program, const std::vector<std::string>& args) {
  // Failure and empty output look the same to the caller: an empty array.
  json out = json::array();
  if (auto text = tool_output(host, program, args))
    for (std::string_view line : core::util::split_lines(*text)) out.push_back(line);
  return out;
}

// One-line files (/etc/hostname, /etc/timezone, /proc/sys/kernel/*).
std::string file_text(const core::Host& host, std::string_view file) {
  // A file that cannot be read gives "", which the callers test as "no value".
  return core::util::read_trimmed(host.path(file)).value_or("");
}

// hostnamectl's own members, read where it reads them when it cannot answer
// (no systemd-hostnamed): what no file gives is left out.
json host_facts_from_files(const core::Host& host) {
  json out = json::object();
  std::string name = file_text(host, "/etc/hostname");
  // The kernel's current host name stands in when /etc/hostname is missing or blank.
  if (name.empty()) name = file_text(host, "/proc/sys/kernel/hostname");
  if (!name.empty()) out["StaticHostname"] = name;
  auto os = modules::system::os_release(host);
  if (auto it = os.find("PRETTY_NAME"); it != os.end() && !it->second.empty())
    out["OperatingSystemPrettyName"] = it->second;
  std::string kernel = file_text(host, "/proc/sys/kernel/ostype");
  std::string release = file_text(host, "/proc/sys/kernel/osrelease");
  struct utsname u {};
  // uname answers for the machine this process runs on, so it is asked only when host.local()
  // holds. It fills just the member that is still empty and never replaces what a file gave.
  if ((kernel.empty() || release.empty()) && host.local() && ::uname(&u) == 0) {
    if (kernel.empty()) kernel = u.sysname;
    if (release.empty()) release = u.release;
  }
  if (!kernel.empty()) out["KernelName"] = kernel;
  if (!release.empty()) out["KernelRelease"] = release;
  return out;
}

// timedatectl's Timezone and TimeUSec from /etc/timezone (or the zone file
// /etc/localtime names) and the host's clock.
json time_facts_from_files(const core::Host& host) {
  json out = json::object();
  std::string zone = file_text(host, "/etc/timezone");
  if (zone.empty()) {
    std::error_code ec;
    // The zone is what follows "zoneinfo/", a text of 9 characters: in
    // /usr/share/zoneinfo/Europe/Berlin it is found at 11, and the text from 20 on is
    // Europe/Berlin. A plain file instead of a link sets ec and gives no zone.
    const std::string target = std::filesystem::read_symlink(host.path("/etc/localtime"), ec).string();
    if (auto at = target.find("zoneinfo/"); !ec && at != std::string::npos) zone = target.substr(at + 9);
  }
  if (!zone.empty()) out["Timezone"] = zone;
  // The clock gives milliseconds, time_t takes seconds.
  const std::time_t now = static_cast<std::time_t>(host.wall_ms() / 1000);
  std::tm local {};
  char text[64];
  // localtime_r uses the time zone of this process, not the one found above. strftime returns 0
  // when the text does not fit, and the buffer must not be read then.
  if (::localtime_r(&now, &local) && std::strftime(text, sizeof text, "%a %Y-%m-%d %H:%M:%S %Z", &local) > 0)
    out["TimeUSec"] = text;
  return out;
}

}  // namespace

core::Envelope system(const core::Host& host) {
  json data;
  auto names = tool_output(host, "hostnamectl", {"--json=short"});
  data["hostname"] = names ? core::json_io::parse_or_null(*names) : json(nullptr);
  data["hostname_source"] = "hostnamectl";
  // Covers a tool that failed, output that is no JSON object and an empty object alike.
  if (!data["hostname"].is_object() || data["hostname"].empty()) {
    json facts = host_facts_from_files(host);
    // The source is settled before the next line moves facts away; in the other order facts could
    // test as empty here.
    data["hostname_source"] = facts.empty() ? json(nullptr) : json("/etc/hostname, /etc/os-release and uname");
    data["hostname"] = facts.empty() ? json(nullptr) : std::move(facts);
  }
  data["time"] = command_kv(host, "timedatectl", "show");
  data["time_source"] = "timedatectl";
  // An empty result means timedatectl gave no pairs. The fallback has Timezone only when a zone
  // was found, and the source text follows that.
  if (data["time"].empty()) {
    data["time"] = time_facts_from_files(host);
    data["time_source"] = data["time"].contains("Timezone") ? "/etc/timezone and the system clock" : "the system clock";
  }
  data["timesync"] = command_kv(host, "timedatectl", "show-timesync");
  auto sync = tool_output(host, "timedatectl", {"timesync-status"});
  data["timesync_status"] = sync ? json(std::move(*sync)) : json(nullptr);
  // Unlike timesync_status, a failure here gives "" and not null.
  data["locale"] = tool_output(host, "localectl", {"status"}).value_or("");
  // Run directly, not through gsettings_get: a failing call still gives its
  // (empty) output rather than null.
  data["keyboard_gnome"] = trimmed_output(host, "gsettings", {"get", "org.gnome.desktop.input-sources", "sources"});
  data["region"] = trimmed_output(host, "gsettings", {"get", "org.gnome.system.locale", "region"});
  data["lang_env"] = env_value(host, "LANG");
  data["first_weekday"] = trimmed_output(host, "locale", {"first_weekday"});
  json formats = json::array();
  if (auto text = tool_output(host, "locale", {"-k", "LC_TIME", "LC_NUMERIC", "LC_MONETARY"}))
    for (const json& line : lines_where(*text, &is_locale_format_line))
      formats.push_back(locale_format_words(line.get<std::string>()));
  data["formats"] = std::move(formats);
  return core::envelope::ok(std::move(data));
}

core::Envelope timezones(const core::Host& host) {
  return core::envelope::ok(output_lines(host, "timedatectl", {"list-timezones"}));
}

core::Envelope locales(const core::Host& host) {
  json generated = output_lines(host, "localectl", {"list-locales"});
  auto layouts = tool_output(host, "localectl", {"list-x11-keymap-layouts"});
  // Only the number of layouts is reported; a failed call counts as 0.
  const size_t count = layouts ? core::util::split_lines(*layouts).size() : 0;
  return core::envelope::ok({{"generated", std::move(generated)}, {"keymaps_count", count}});
}

}  // namespace settings

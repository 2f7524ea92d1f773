// Account recommendations.
#include "modules/users/advice.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/users/accounts.hpp"
#include "modules/users/lists.hpp"
#include "modules/users/sessions.hpp"

namespace users {
using core::json;

bool automatic_login_enabled(std::string_view custom_conf) {
  for (std::string_view line : core::util::split_lines(custom_conf)) {
    std::string_view t = core::util::trim_view(line);
    // The whole trimmed line is compared, so "#AutomaticLoginEnable=true" does not count. Section
    // headings are not looked at, and a later line with another value does not undo a match.
    if (t == "AutomaticLoginEnable=true" || t == "AutomaticLoginEnable = true") return true;
  }
  return false;
}

core::Envelope recommendations(const Host& host) {
  json out = json::array();
  auto add = [&](std::string_view severity, std::string text) {
    out.push_back({{"severity", severity}, {"text", std::move(text)}});
  };

  // Counts the members listed in /etc/group for "sudo" only; two of them give no advice, three do.
  auto admins = group_members("sudo", host);
  if (admins.size() >= 3)
    add("info", fmt::format("{} administrator accounts ({}). Keep administrator access to people who need it.",
                            admins.size(), fmt::join(admins, ", ")));

  // One entry per group, so an account in both "docker" and "lxd" is named twice.
  for (std::string_view group : {"docker", "lxd", "libvirt", "disk"}) {
    auto members = group_members(group, host);
    if (!members.empty())
      add("info", fmt::format("Members of '{}' ({}) have root-equivalent access.", group, fmt::join(members, ", ")));
  }

  // A missing or non-UTF-8 file adds no advice.
  auto conf = core::util::read_file(host.path("/etc/gdm3/custom.conf"));
  if (conf && core::util::is_valid_utf8(*conf) && automatic_login_enabled(*conf))
    add("warning", "Automatic login is enabled: anyone with physical access can use the computer.");

  // Without the session list nobody can be said to be absent.
  if (auto sessions = read_sessions(host)) {
    for (const json& row : list_rows(host, *sessions)) {
      // Leaves out system accounts and those whose shell refuses logins. Reading a key from a
      // const JSON object requires that it exists; user_row writes all of these in every row, so
      // keep the names in step.
      if (row["human"] == true && row["can_login"] == true && row["logged_in"] == false)
        add("info", fmt::format("Review whether account '{}' is still needed.",
                                row["name"].is_string() ? row["name"].get<std::string>() : std::string()));
    }
  }
  return core::envelope::ok(std::move(out));
}

}  // namespace users

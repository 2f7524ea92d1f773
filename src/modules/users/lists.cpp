// The account and group lists.
#include "modules/users/lists.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "modules/users/sessions.hpp"

namespace users {
using core::json;

// The span points at a constant with static lifetime, so it stays valid for any caller.
std::span<const std::string_view> privileged_groups() { return kPrivilegedGroups; }

bool locked_from_status(std::string_view passwd_status) {
  auto words = core::util::split_words(passwd_status);
  // "guest L 2024-01-01" is locked and "guest P 2024-01-01" is not; text with fewer than two words
  // counts as not locked.
  return words.size() > 1 && words[1] == "L";
}

json user_row(const PasswdEntry& e, std::pair<uint32_t, uint32_t> range, const std::vector<std::string>& groups,
              const json& sessions, std::optional<bool> locked) {
  // Narrower than kPrivilegedGroups: membership of "docker", for one, does not make an account an
  // administrator here.
  bool admin = std::any_of(groups.begin(), groups.end(), [](const std::string& g) { return g == "sudo" || g == "admin"; });
  bool logged_in = false;
  // Anything but an array means nobody is logged in, and session entries without a text "user" are
  // skipped rather than throwing.
  if (sessions.is_array())
    for (const json& s : sessions)
      if (s.is_object() && s.contains("user") && s["user"].is_string() && s["user"].get<std::string>() == e.name)
        logged_in = true;
  // Compared by ending, so "/usr/sbin/nologin" and "/bin/false" match wherever they are installed.
  // An empty shell field counts as able to log in.
  bool can_login = !e.shell.ends_with("nologin") && !e.shell.ends_with("false");
  // Both ends of the range are included: with 1000 to 60000, uid 1000 is human and 65534 is not. A
  // null "locked" means unknown, not unlocked.
  return {{"name", e.name},
          {"uid", e.uid},
          {"gid", e.gid},
          {"full_name", e.full_name},
          {"home", e.home},
          {"shell", e.shell},
          {"human", e.uid >= range.first && e.uid <= range.second},
          {"admin", admin},
          {"groups", groups},
          {"logged_in", logged_in},
          {"locked", locked ? json(*locked) : json(nullptr)},
          {"can_login", can_login}};
}

json group_row(const GroupEntry& g) {
  bool privileged = std::find(kPrivilegedGroups.begin(), kPrivilegedGroups.end(), g.name) != kPrivilegedGroups.end();
  // The limit of 1000 is fixed here, unlike the range for accounts, which comes from login.defs.
  return {{"name", g.name}, {"gid", g.gid}, {"members", g.members}, {"system", g.gid < 1000},
          {"privileged", privileged}};
}

json list_rows(const Host& host, const json& sessions) {
  auto range = uid_range(host);
  json rows = json::array();
  for (const auto& e : passwd_entries(host)) {
    std::optional<bool> locked;
    // passwd -S without a name reports on the calling user only.
    if (!host.user.empty() && e.name == host.user) {
      // If the command fails, `locked` stays empty and the row shows null, as it does for the
      // other accounts.
      if (auto r = host.run("passwd", {"-S"}, std::chrono::seconds(30)); r && r->code == 0)
        locked = locked_from_status(r->out);
    }
    // Groups are read anew per account: the files are small and nothing is cached.
    rows.push_back(user_row(e, range, user_groups(e.name, host), sessions, locked));
  }
  return rows;
}

core::Envelope list(const Host& host) {
  // Without the account file there are no rows to give, so this ends the query; an unreadable
  // group file further down only makes the answer partial.
  if (auto why = account_file_problem("etc/passwd", host))
    return core::envelope::avail(core::envelope::Status::Unsupported, *why, json::array());
  auto sessions = read_sessions(host);
  // An unreadable session list becomes an empty one, so every row then says "logged_in": false.
  // The advice code avoids this by checking the list itself.
  json rows = list_rows(host, sessions ? *sessions : json::array());
  // The rows are kept, but their "groups" are empty and "admin" is false because the group reader
  // saw an empty file; the status warns of that.
  if (auto why = account_file_problem("etc/group", host))
    return core::envelope::avail(core::envelope::Status::Partial,
                                 fmt::format("{}; group memberships are unknown", *why), std::move(rows));
  return core::envelope::ok(std::move(rows));
}

core::Envelope groups(const Host& host) {
  // Checked first, because group_entries would turn an unreadable file into a plausible empty
  // list.
  if (auto why = account_file_problem("etc/group", host))
    return core::envelope::avail(core::envelope::Status::Unsupported, *why, json::array());
  json rows = json::array();
  for (const auto& g : group_entries(host)) rows.push_back(group_row(g));
  return core::envelope::ok(std::move(rows));
}

}  // namespace users

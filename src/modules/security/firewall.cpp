/*
 * Gathers what an ordinary account can learn about ufw and AppArmor from config files, systemctl
 * and the kernel log. firewall() and apparmor() are the entry points; both reach the machine
 * through the Host they are given and build their journal queries with kernel_log_args(). The
 * functions that shape JSON, such as firewall_data() and apparmor_denials(), work on values
 * already read and need no host. An unreadable setting travels as an empty optional and ends as
 * JSON null, which keeps "unknown" apart from "off".
 */
#include "modules/security/firewall.hpp"

#include <sys/stat.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/logs/journal.hpp"
#include "modules/security/dir.hpp"
#include "modules/security/rows.hpp"
#include "modules/security/text_files.hpp"

namespace security {

namespace fs = std::filesystem;
using core::json;

namespace {
constexpr auto kToolTimeout = std::chrono::seconds(30);
}  // namespace

// For "-24h" and {"-g", "UFW BLOCK", "-o", "cat"} the result is -q --since -24h --no-pager -g "UFW
// BLOCK" -o cat _TRANSPORT=kernel. "-q" keeps journalctl's own notices out of output that callers
// count or parse line by line.
std::vector<std::string> kernel_log_args(std::string_view since, std::vector<std::string> rest) {
  std::vector<std::string> args{"-q", "--since", std::string(since), "--no-pager"};
  args.insert(args.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  args.emplace_back("_TRANSPORT=kernel");
  return args;
}

uint64_t ufw_blocked_last_24h(const core::Host& host) {
  // "-o cat" prints the bare message without timestamp or host, which keeps the counted stream
  // short.
  auto n = logs::count_journal_lines(host, kernel_log_args("-24h", {"-g", "UFW BLOCK", "-o", "cat"}));
  return n ? *n : 0;
}

json firewall_data(const FirewallFacts& f) {
  return {{"app_profiles", f.app_profiles},
          {"blocked_last_24h", f.blocked_last_24h},
          {"enabled_in_config", f.enabled_in_config ? json(*f.enabled_in_config) : json(nullptr)},
          {"gufw_installed", f.gufw_installed},
          {"service", f.service}};
}

core::Envelope firewall(const core::Host& host) {
  if (!host.has_tool("ufw")) return core::envelope::missing("ufw");
  FirewallFacts f;
  // Three outcomes: true, false for a readable file without the line, and none, which
  // firewall_data() turns into null.
  f.enabled_in_config = ufw_enabled_in_config(host);
  // systemctl exits non-zero for an inactive unit and still prints its state.
  if (auto r = host.run("systemctl", {"is-active", "ufw"}, kToolTimeout)) f.service = core::util::trim(r->out);
  f.app_profiles = ufw_app_profile_names((host.path("/etc/ufw/applications.d")).string());
  f.blocked_last_24h = ufw_blocked_last_24h(host);
  f.gufw_installed = host.has_tool("gufw");
  // The status speaks of the rule list; the facts gathered above still travel with it as data.
  return core::envelope::avail(
      core::envelope::Status::PermissionRequired,
      "Firewall rules are readable only by root. Use 'Load rules' (administrator) to view them.", firewall_data(f));
}

json apparmor_enabled(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  // An exact comparison, so the caller has to pass trimmed text: the kernel ends the value with a
  // newline.
  return *text == "Y";
}

uint64_t count_profile_files(const fs::path& folder) {
  auto fd = open_folder(folder);
  if (!fd) return 0;
  uint64_t n = 0;
  // Names are looked up relative to the open descriptor, so they resolve in the very folder that
  // was listed. Subfolders are neither entered nor counted, and a dangling link fails the lookup.
  for (const auto& e : list_folder_fd(fd.get())) {
    struct stat st {};
    // Links are followed: a profile linked in from elsewhere counts.
    if (::fstatat(fd.get(), e.name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) ++n;
  }
  return n;
}

json apparmor_denials(std::string_view output) {
  json rows = json::array();
  for (auto line : core::util::split_lines(output))
    if (auto row = apparmor_denial_row(line)) rows.push_back(std::move(*row));
  return rows;
}

core::Envelope apparmor(const core::Host& host) {
  const fs::path params = host.path("/sys/module/apparmor/parameters");
  const json enabled = apparmor_enabled(regular_trimmed(params / "enabled"));
  auto mode = regular_trimmed(params / "mode");
  // Unknown, not none, where the kernel log could not be read.
  json denials = nullptr;
  // At most the newest 100 matches are asked for. A run that journal_answer() accepts yields an
  // array, possibly empty; otherwise `denials` stays null.
  if (auto r = host.run("journalctl", kernel_log_args("-7d", {"-o", "json", "-n", "100", "-g", "apparmor=\"DENIED\""}),
                        kToolTimeout);
      logs::journal_answer(host, r))
    denials = apparmor_denials(r->out);
  json data{{"enabled", enabled},
            {"mode", mode ? json(*mode) : json(nullptr)},
            {"profiles_on_disk", count_profile_files(host.path("/etc/apparmor.d"))},
            {"recent_denials", std::move(denials)},
            {"utils_installed", host.has_tool("aa-status")}};
  // The type test comes first because get<bool>() throws on null, the value used when the
  // parameter could not be read.
  const bool active = enabled.is_boolean() && enabled.get<bool>();
  return core::envelope::avail(active ? core::envelope::Status::Partial : core::envelope::Status::Available,
                               "Per-profile enforce/complain status requires administrator access ('Load profiles').",
                               std::move(data));
}

std::optional<bool> ufw_enabled_in_config(const core::Host& host) {
  auto text = core::util::read_regular_file(host.path("/etc/ufw/ufw.conf"), 16u << 20);
  if (!text || !core::util::is_valid_utf8(*text)) return std::nullopt;
  // Only a whole trimmed line matches, so "#ENABLED=yes" does not switch the answer to true.
  for (auto line : core::util::split_lines(*text))
    if (core::util::trim_view(line) == "ENABLED=yes") return true;
  return false;
}

}  // namespace security

#include "modules/security/ssh.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/security/dir.hpp"

namespace security {

namespace fs = std::filesystem;
using core::json;

namespace {

// is-active and is-enabled exit non-zero for a unit that is not active or
// enabled and still print its state, line by line: the text is the answer.
std::string systemctl(const core::Host& host, const std::vector<std::string>& args) {
  auto r = host.run("systemctl", args, std::chrono::seconds(30));
  return r ? r->out : std::string();
}

bool some_line_is(std::string_view text, std::string_view word) {
  for (auto line : core::util::split_lines(text))
    if (line == word) return true;
  return false;
}

std::string text_of(const fs::path& p) {
  auto t = core::util::read_regular_file(p, 16u << 20);
  return t && core::util::is_valid_utf8(*t) ? *t : std::string();
}

}  // namespace

void read_sshd_config(std::string_view text, const std::string& file, std::vector<SshSetting>& out) {
  for (auto raw : core::util::split_lines(text)) {
    auto line = core::util::trim_view(raw);
    if (line.empty() || line.front() == '#') continue;
    if (core::util::lower_utf8(line).starts_with("match ")) return;
    size_t i = 0, split = std::string_view::npos;
    while (i < line.size()) {
      if (core::util::space_length(line, i) > 0) {
        split = i;
        break;
      }
      core::util::next_code_point(line, i);
    }
    if (split == std::string_view::npos) continue;
    out.push_back({core::util::lower_utf8(line.substr(0, split)), core::util::trim(line.substr(split)), file});
  }
}

std::vector<SshSetting> sshd_settings(const core::Host& host) {
  std::vector<SshSetting> out;
  const fs::path dropins = host.path("/etc/ssh/sshd_config.d");
  std::vector<std::string> names;
  if (auto entries = list_folder(dropins))
    for (const auto& e : *entries)
      // Only what "Include /etc/ssh/sshd_config.d/*.conf" loads: a backup or
      // a README beside them must not stand for the live value.
      if (e.name.size() > 5 && e.name.ends_with(".conf")) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) read_sshd_config(text_of(dropins / n), name_text("/etc/ssh/sshd_config.d/" + n), out);
  read_sshd_config(text_of(host.path("/etc/ssh/sshd_config")), "/etc/ssh/sshd_config", out);
  return out;
}

std::string effective(const std::vector<SshSetting>& settings, std::string_view key, std::string_view fallback) {
  for (const auto& s : settings)
    if (s.key == key) return s.value;
  return std::string(fallback);
}

json ssh_recommendations(const std::vector<SshSetting>& settings, bool active) {
  json out = json::array();
  auto add = [&out](const char* sev, const char* setting, std::string value, const char* text) {
    out.push_back({{"setting", setting}, {"severity", sev}, {"text", text}, {"value", std::move(value)}});
  };
  if (auto v = effective(settings, "permitrootlogin", "prohibit-password"); v == "yes")
    add("high", "PermitRootLogin", v, "Root can log in with a password. Set PermitRootLogin no.");
  if (auto v = effective(settings, "passwordauthentication", "yes"); v == "yes")
    add("medium", "PasswordAuthentication", v,
        "Password logins allowed. Prefer SSH keys and set PasswordAuthentication no once keys work.");
  if (effective(settings, "permitemptypasswords", "no") == "yes")
    add("critical", "PermitEmptyPasswords", "yes", "Empty passwords permitted. Set to no immediately.");
  if (effective(settings, "x11forwarding", "no") == "yes")
    add("low", "X11Forwarding", "yes", "Disable X11 forwarding unless you need it.");
  if (active && effective(settings, "port", "22") == "22")
    add("info", "Port", "22", "Default port; consider rate-limiting with 'ufw limit ssh' if exposed to the internet.");
  return out;
}

core::Envelope ssh(const core::Host& host) {
  struct stat st{};
  const bool installed = ::stat((host.path("/usr/sbin/sshd")).c_str(), &st) == 0;
  if (!installed)
    return core::envelope::avail(
        core::envelope::Status::Unsupported,
        "OpenSSH server is not installed — no SSH access to this computer is possible (good if you don't need it).",
        json{{"client_installed", host.has_tool("ssh")}, {"installed", false}});
  const bool active = some_line_is(systemctl(host, {"is-active", "ssh.service", "ssh.socket"}), "active");
  const bool enabled = some_line_is(systemctl(host, {"is-enabled", "ssh.service", "ssh.socket"}), "enabled");
  const auto settings = sshd_settings(host);
  json rows = json::array();
  for (const auto& s : settings)
    rows.push_back({{"file", s.file}, {"key", s.key}, {"value", core::util::redact(s.value)}});
  json recs = ssh_recommendations(settings, active);
  const bool fail2ban = core::util::trim(systemctl(host, {"is-active", "fail2ban"})) == "active";
  return core::envelope::ok(
      json{{"active", active},
           {"enabled", enabled},
           {"fail2ban_active", fail2ban},
           {"installed", true},
           {"note", "Showing configuration files. 'Load effective config' (admin) runs sshd -T for the exact applied values."},
           {"recommendations", std::move(recs)},
           {"settings", std::move(rows)}});
}

}  // namespace security

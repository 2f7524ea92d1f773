#pragma once
// The OpenSSH server audit ("security.ssh"): installed, running, enabled,
// the settings its configuration files write, and recommendations for the
// risky effective values.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

struct SshSetting {
  std::string key;    // lower case
  std::string value;  // before redaction
  std::string file;
};

// Settings of one file's text up to its first Match block.
void read_sshd_config(std::string_view text, const std::string& file, std::vector<SshSetting>& out);
// The drop-ins sshd's stock Include loads ("*.conf" of sshd_config.d, in
// name order), then sshd_config itself.
std::vector<SshSetting> sshd_settings(const core::Host& host);
// The first value of a lower-case key, else the default.
std::string effective(const std::vector<SshSetting>& settings, std::string_view key, std::string_view fallback);
core::json ssh_recommendations(const std::vector<SshSetting>& settings, bool active);

core::Envelope ssh(const core::Host& host);

}  // namespace security

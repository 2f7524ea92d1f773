#pragma once
// Permissions whose exposure matters most on a desktop ("security.permissions"):
// the home folder, ~/.ssh and the private keys in it, the account and sudo
// files, and the world-writable entries under the home folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// Full paths under `home` (depth 4, one filesystem, ".cache*" pruned, at
// most `max_entries` walked) whose own others-write bit is set; links never.
std::vector<std::string> world_writable(const std::filesystem::path& home, uint64_t max_entries = 200'000);

// The four /etc files are read below `root`, shown as "/etc/...".
core::json permission_audit_data(const core::Host& host, const std::filesystem::path& home);
core::Envelope permission_audit(const core::Host& host);

}  // namespace security

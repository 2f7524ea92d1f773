#pragma once
// The dashboard's status at a glance ("system.summary"): counts of processes,
// services and installed applications, the states other modules keep, the
// firewall, AppArmor and restart flags, and the attention list. One reply is
// kept for 60 seconds on the monotonic clock and served to every caller.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace summary {

using LowMounts = std::vector<std::pair<std::string, double>>;

// What the summary asks of other modules and the host it reads; live() asks
// the real ones on the host given, which outlives the sources.
struct SummarySources {
  core::Host host;
  std::function<core::AppResult<core::json>()> snaps;
  std::function<core::json()> updates;
  std::function<core::json()> backup;
  std::function<core::json()> alerts;
  std::function<core::json()> secure_boot;
  std::function<LowMounts()> low_space;

  static SummarySources live(const core::Host& host);
};

struct ServiceCounts {
  uint64_t total = 0;
  uint64_t running = 0;
  std::vector<std::string> failed;  // in systemctl's order
};
// systemctl's JSON unit list; nothing when the value is not an array.
std::optional<ServiceCounts> count_units(const core::json& units);

// Lines of a "${db:Status-Abbrev}" listing whose status counts as installed.
uint64_t count_installed(std::string_view listing);
// ufw.conf's text: enabled when a trimmed line is exactly "ENABLED=yes";
// nothing when the file could not be read.
std::optional<bool> firewall_enabled_in(const std::optional<std::string>& ufw_conf);
// AppArmor's "enabled" flag, already trimmed: "Y" alone is on.
std::optional<bool> apparmor_from(const std::optional<std::string>& flag);
// Entries of /proc named by digits only; 0 when unreadable.
uint64_t count_processes(const core::Host& host);

// The attention list over the summary's data object (its "services_failed",
// "updates", "reboot_required", "security" and "backup") and the low mounts.
core::json attention_items(const core::json& data, const LowMounts& low);

// One fresh computation, no cache. "partial" when the service list could not
// be read: the three service members are then null.
core::Envelope summary_at(const SummarySources& sources);

// The 60-second slot. The clock gives monotonic milliseconds; tests pass
// their own. The lock is held only to read or replace the slot.
class SummaryCache {
 public:
  using Clock = std::function<int64_t()>;
  static constexpr int64_t kMaxAgeMs = 60'000;

  explicit SummaryCache(Clock clock);
  // The stored reply while it is fresh and of the same machine (its root
  // folder); otherwise computes, stores and returns. A reply whose update
  // counts are still being taken is returned but not stored: the next ask
  // (told by the counts' event) gets them rather than "checking" for a minute.
  core::Envelope get(const std::filesystem::path& machine, const std::function<core::Envelope()>& compute);
  void clear();

 private:
  Clock clock_;
  std::mutex lock_;
  int64_t stored_at_ = 0;
  std::shared_ptr<const core::Envelope> slot_;  // empty at start
  std::filesystem::path machine_;
};

// The host's slot behind "system.summary".
SummaryCache& summary_cache(const core::Host& host);

// The query "system.summary".
core::Envelope summary(const core::Host& host);

}  // namespace summary

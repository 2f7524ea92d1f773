#pragma once
// The pending-update counts {"apt", "checked", "lists_age_hours", "security",
// "snap"}, kept for ten minutes in one process-wide slot. A count that could
// not be taken is null, never 0; the summary names why.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/updates/upgradable.hpp"

namespace updates {

inline constexpr int64_t kCountsMaxAgeMs = 600'000;

// The counts over given readings: the upgradable packages (nullopt when APT
// could not be asked: "apt" and "security" null), snapd's refresh reply (null
// when snapd could not be reached: "snap" null; an object without a "result"
// array counts 0), when the lists were refreshed and the clock, both in
// seconds since the epoch.
core::json counts_from(const std::optional<std::vector<UpgradablePackage>>& records, const core::json& snapd_refresh,
                       std::optional<uint64_t> lists_at, uint64_t now_secs);

// The "updates.summary" envelope over a cached slot {"counts", "reasons"}:
// partial, with the reasons joined, when some count is missing.
core::Envelope summary_from(const core::json& slot);

// One slot of counts over a clock in milliseconds. The lock is held only to
// read or replace the slot, never while computing: two callers that find it
// stale both compute, and the last to finish is kept. The slot holds the
// counts of the machine (the root folder) that filled it: asked about
// another, it computes afresh.
class CountCache {
 public:
  using Clock = std::function<int64_t()>;
  using Compute = std::function<core::json(const core::Host&)>;
  CountCache(Clock clock, Compute compute) : clock_(std::move(clock)), compute_(std::move(compute)) {}
  core::json get(const core::Host& host);
  void clear();
  bool filled();
  // Later computations go through `compute`.
  void set_compute(Compute compute);

 private:
  Clock clock_;
  Compute compute_;
  std::mutex lock_;
  int64_t at_ = 0;
  std::shared_ptr<const core::json> value_;  // empty: nothing cached
  std::filesystem::path root_;               // whose counts value_ holds
};

// The counts of the host now (no cache), as the slot holds them:
// {"counts": the counts, "reasons": why a count is missing, one text each},
// and "retry": true when APT's list could not be read (such a slot is not kept).
core::json compute_counts(const core::Host& host);

// The counts every process of the user shares: the slot kept in the data
// folder while the package state (apt's fingerprint) is unchanged and for at
// most ten minutes (the snap count), else compute_counts's, kept when it is
// no retry. kept_counts only looks.
// `computed`, when given, is called once its own counts are taken, before
// they are kept.
core::json shared_counts(const core::Host& host, const std::function<void()>& computed = {});
std::optional<core::json> kept_counts(const core::Host& host);

// The slot of counts not taken yet: every count and "checked" null, "retry"
// set, and the one reason kCheckingText.
inline constexpr const char* kCheckingText = "Checking for updates…";
core::json checking_slot(const core::Host& host);

// The counts for a process that must never wait on APT (the window): the
// ones kept for the present package state, else the checking slot while a
// single run at idle priority takes them in the background and keeps them
// under the package state's key (meanwhile the counts it answered last, if
// any); the window hears "updates_counted" when it has ended, and the next
// ask is answered with its counts.
inline constexpr const char* kCountedEvent = "updates_counted";
core::json counts_without_waiting(const core::Host& host);
// True once counts are kept for the host's present package state, by this
// process or another (already kept ones count at once); false when `stop`
// is set first. Woken by the counts file being written, and checks `stop`
// at least every 200 ms.
bool wait_for_kept_counts(const core::Host& host, const std::atomic<bool>& stop);
// Waits for that run to end; after a shutdown request (the stop of the
// process) its apt-get is ended, so the wait is short.
void wait_for_counting();

// The slot behind an "updates.summary" reply another process gave: its data
// as the counts, its reason as the one reason, and "retry" where
// compute_counts would have set it (APT's counts missing though apt-get is
// there). Nothing when the reply is no such envelope.
std::optional<core::json> slot_from_summary(const core::json& reply, bool apt_get_found);

// Served from the process's slot while it is younger than ten minutes on the
// monotonic clock, so a wall clock set back cannot keep old counts alive.
core::json cached_counts(const core::Host& host);
// The "updates.summary" reply: the cached counts and why any is missing.
core::Envelope summary(const core::Host& host);
void clear_cached_counts(const core::Host& host);
// The counts as a reader's sentence, "126 APT (92 security), 3 snap": an
// unknown APT count reads "unknown"; no security update, or an unknown
// security or snap count, is left out.
std::string counts_text(const core::json& counts);
// One count of the counts object; none where it is unknown (absent, null,
// not a whole number or below zero).
std::optional<uint64_t> count_in(const core::json& counts, const char* key);
// The host's slot itself, and that of the machine the process runs on.
CountCache& count_cache(const core::Host& host);
CountCache& process_count_cache();

}  // namespace updates

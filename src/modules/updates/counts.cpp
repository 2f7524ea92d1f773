#include "modules/updates/counts.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/exec_background.hpp"
#include "core/ports.hpp"
#include "core/process.hpp"
#include "core/store.hpp"
#include "core/util/folders.hpp"
#include "modules/software/apt_sim.hpp"
#include "core/util/http.hpp"
#include "core/util/time.hpp"
#include "core/util/walk.hpp"
#include "modules/software/snaps.hpp"

namespace updates {

core::json counts_from(const std::optional<std::vector<UpgradablePackage>>& records, const core::json& snapd_refresh,
                       std::optional<uint64_t> lists_at, uint64_t now_secs) {
  core::json apt = nullptr, security = nullptr;
  if (records) {
    size_t n = 0;
    for (const auto& r : *records) n += r.security ? 1 : 0;
    apt = records->size();
    security = n;
  }
  core::json snap = nullptr;
  if (!snapd_refresh.is_null()) {
    size_t n = 0;
    if (snapd_refresh.is_object()) {
      auto it = snapd_refresh.find("result");
      if (it != snapd_refresh.end() && it->is_array()) n = it->size();
    }
    snap = n;
  }
  core::json age = nullptr;
  if (lists_at && *lists_at <= now_secs) age = (now_secs - *lists_at) / 3600;
  return {{"apt", std::move(apt)},
          {"checked", core::util::iso_from_epoch(static_cast<std::time_t>(now_secs))},
          {"lists_age_hours", age},
          {"security", std::move(security)},
          {"snap", std::move(snap)}};
}

core::Envelope summary_from(const core::json& slot) {
  core::json counts = slot.is_object() && slot.contains("counts") ? slot["counts"] : core::json(nullptr);
  std::string reason;
  if (slot.is_object() && slot.contains("reasons") && slot["reasons"].is_array())
    for (const auto& r : slot["reasons"])
      if (r.is_string()) reason += (reason.empty() ? "" : "; ") + r.get<std::string>();
  if (reason.empty()) return core::envelope::ok(std::move(counts));
  return core::envelope::avail(core::envelope::Status::Partial, reason, std::move(counts));
}

core::json CountCache::get(const core::Host& host) {
  {
    std::lock_guard g(lock_);
    if (value_ && root_ == host.root && clock_() - at_ < kCountsMaxAgeMs) return *value_;
  }
  Compute compute;
  {
    std::lock_guard g(lock_);
    compute = compute_;
  }
  auto value = std::make_shared<const core::json>(compute(host));
  // A slot whose list could not be read is served once, not kept: the next
  // caller asks again rather than being told "unknown" for ten minutes.
  if (value->is_object() && value->contains("retry")) return *value;
  std::lock_guard g(lock_);
  at_ = clock_();
  value_ = value;
  root_ = host.root;
  return *value;
}

void CountCache::set_compute(Compute compute) {
  std::lock_guard g(lock_);
  compute_ = std::move(compute);
}

bool CountCache::filled() {
  std::lock_guard g(lock_);
  return value_ != nullptr;
}

void CountCache::clear() {
  std::lock_guard g(lock_);
  value_.reset();
}

core::json compute_counts(const core::Host& host) {
  core::json reasons = core::json::array();
  std::optional<std::vector<UpgradablePackage>> records;
  bool retry = false;
  if (!host.has_tool("apt-get")) {
    reasons.push_back("apt-get not found");
  } else if (auto known = upgradable_known(host, KeptBack::skip)) {
    records = std::move(*known);
  } else {
    // A simulation that failed (the dpkg lock held, a broken list) leaves the
    // count unknown, not zero.
    const auto& e = known.error();
    std::string_view detail = e.detail ? std::string_view(*e.detail) : std::string_view();
    detail = detail.substr(0, detail.find('\n'));
    reasons.push_back(detail.empty() ? e.message : fmt::format("{}: {}", e.message, detail));
    retry = true;
  }
  auto refresh = core::util::unix_get_json(host, software::kSnapdSocket, "/v2/find?select=refresh");
  if (!refresh) reasons.push_back(software::snapd_unreachable(host, refresh.error()));
  core::json counts = counts_from(records, refresh ? refresh.value() : core::json(nullptr), lists_refreshed_at(host),
                                  static_cast<uint64_t>(host.wall_ms() / 1000));
  core::json slot{{"counts", std::move(counts)}, {"reasons", std::move(reasons)}};
  if (retry) slot["retry"] = true;
  return slot;
}

namespace {
std::filesystem::path counts_file() { return core::util::data_subdir("cache") / "update-counts.json"; }

std::string counts_key(const core::Host& host) {
  return fmt::format("{}|{}", actions::plan::apt_state(host), host.wall_ms() / kCountsMaxAgeMs);
}
}  // namespace

core::json shared_counts(const core::Host& host, const std::function<void()>& computed) {
  if (actions::plan::simulations_in_memory()) return compute_counts(host);
  std::optional<core::json> fresh;
  auto kept = core::store::kept_for_key(counts_file(), counts_key(host), [&]() -> std::optional<core::json> {
    fresh = compute_counts(host);
    if (computed) computed();
    if (fresh->contains("retry")) return std::nullopt;
    return fresh;
  });
  return kept ? std::move(*kept) : std::move(fresh).value_or(core::json(nullptr));
}

std::optional<core::json> kept_counts(const core::Host& host) {
  if (actions::plan::simulations_in_memory()) return std::nullopt;
  return core::store::kept_for_key(counts_file(), counts_key(host), [] { return std::nullopt; });
}

core::json checking_slot(const core::Host& host) {
  core::json counts =
      counts_from(std::nullopt, nullptr, lists_refreshed_at(host), static_cast<uint64_t>(host.wall_ms() / 1000));
  // Not checked yet.
  counts["checked"] = nullptr;
  return core::json{{"counts", std::move(counts)}, {"reasons", core::json::array({kCheckingText})}, {"retry", true}};
}

namespace {
// The background run of counts_without_waiting: at most one at a time, and
// its slot until it is asked for. Never destroyed: the process ends without
// running static destructors, the run's thread perhaps still inside it.
struct CountingRun {
  std::mutex lock;
  bool running = false;
  std::thread thread;  // the last run's, joined by the next run or at shutdown
  std::optional<std::pair<std::filesystem::path, core::json>> done;  // the root it counted, its slot
  std::optional<std::pair<std::filesystem::path, core::json>> last;  // the last slot served that was kept
};
CountingRun& counting_run() {
  static auto* run = new CountingRun;
  return *run;
}

void tell_counted() {
  if (const auto* e = core::ports::event_emitter()) (*e)(kCountedEvent, core::json::object());
}

}  // namespace

bool wait_for_kept_counts(const core::Host& host, const std::atomic<bool>& stop) {
  const std::filesystem::path file = counts_file();
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  core::util::UniqueFd fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!fd || ::inotify_add_watch(fd.get(), file.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) return false;
  // Kept before the watch began.
  if (kept_counts(host)) return true;
  alignas(struct inotify_event) char buf[4096];
  while (!stop.load()) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    bool any = false;
    while (::read(fd.get(), buf, sizeof buf) > 0) any = true;
    if (any && !stop.load() && kept_counts(host)) return true;
  }
  return false;
}

core::json counts_without_waiting(const core::Host& host) {
  CountingRun& run = counting_run();
  std::lock_guard g(run.lock);
  // Served once: the process's own slot keeps what is worth keeping.
  auto served = [&run, &host](core::json slot) {
    if (!slot.contains("retry")) run.last.emplace(host.root, slot);
    return slot;
  };
  if (run.done) {
    auto done = std::move(*run.done);
    run.done.reset();
    if (done.first == host.root) return served(std::move(done.second));
  }
  if (auto kept = kept_counts(host)) return served(std::move(*kept));
  if (!run.running) {
    run.running = true;
    // Ended: it only has the event left to send.
    if (run.thread.joinable()) run.thread.join();
    run.thread = std::thread([host, &run] {
      // Counts another process (the agent) keeps while this run, at idle
      // priority, still waits for the processor are news at once: the window
      // is told, and its next ask finds them kept. The watch has the normal
      // priority of the thread that starts it, and is stopped before this run
      // keeps its own counts, which are told below.
      std::atomic<bool> stop = false;
      std::thread watcher([&host, &stop] {
        if (wait_for_kept_counts(host, stop)) tell_counted();
      });
      core::json slot;
      try {
        core::process::run_idle([&] {
          // Its apt-get ends with a shutdown rather than holding it up.
          core::exec::BackgroundRuns reads;
          slot = shared_counts(host, [&stop] { stop = true; });
        });
      } catch (const std::exception& e) {
        slot = checking_slot(host);
        slot["reasons"] = core::json::array({fmt::format("The update check failed: {}", e.what())});
      }
      stop = true;
      watcher.join();
      {
        std::lock_guard done(run.lock);
        run.done.emplace(host.root, std::move(slot));
        run.running = false;
      }
      tell_counted();
    });
  }
  // Counts taken before stay on screen while newer ones are taken; marked
  // "retry" so that the process's slot does not keep them.
  if (run.last && run.last->first == host.root) {
    core::json slot = run.last->second;
    slot["retry"] = true;
    return slot;
  }
  return checking_slot(host);
}

void wait_for_counting() {
  CountingRun& run = counting_run();
  std::thread ending;
  {
    std::lock_guard g(run.lock);
    ending = std::move(run.thread);
  }
  if (ending.joinable()) ending.join();
}

std::optional<core::json> slot_from_summary(const core::json& reply, bool apt_get_found) {
  if (!reply.is_object()) return std::nullopt;
  auto data = reply.find("data");
  if (data == reply.end() || !data->is_object()) return std::nullopt;
  core::json reasons = core::json::array();
  if (auto a = reply.find("_availability"); a != reply.end() && a->is_object())
    if (auto r = a->find("reason"); r != a->end() && r->is_string() && !r->get_ref<const std::string&>().empty())
      reasons.push_back(*r);
  core::json slot{{"counts", *data}, {"reasons", std::move(reasons)}};
  auto apt = data->find("apt");
  if (apt_get_found && (apt == data->end() || apt->is_null())) slot["retry"] = true;
  return slot;
}

CountCache& count_cache(const core::Host& host) {
  return *host.keep<CountCache>([] {
    return std::make_shared<CountCache>(core::util::now_ms_steady,
                                        [](const core::Host& h) { return shared_counts(h); });
  });
}

CountCache& process_count_cache() { return count_cache(core::host()); }

core::json cached_counts(const core::Host& host) {
  core::json slot = count_cache(host).get(host);
  return slot.is_object() && slot.contains("counts") ? slot["counts"] : core::json(nullptr);
}

core::Envelope summary(const core::Host& host) { return summary_from(count_cache(host).get(host)); }

std::optional<uint64_t> count_in(const core::json& counts, const char* key) {
  auto it = counts.is_object() ? counts.find(key) : counts.end();
  if (it == counts.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  const int64_t v = it->get<int64_t>();
  return v < 0 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(v));
}

std::string counts_text(const core::json& counts) {
  auto count = [&](const char* key) { return count_in(counts, key); };
  const auto apt = count("apt"), security = count("security"), snap = count("snap");
  std::string out = apt ? fmt::format("{} APT", *apt) : std::string("APT unknown");
  if (apt && security && *security > 0) out += fmt::format(" ({} security)", *security);
  if (snap) out += fmt::format(", {} snap", *snap);
  return out;
}

void clear_cached_counts(const core::Host& host) { count_cache(host).clear(); }

}  // namespace updates

/*
 * Builds the status reply of a Linux host from tool output, files under the host's root and the
 * modules behind SummarySources. summary asks the host's SummaryCache, which on a miss runs
 * summary_at over the live sources. summary_at fills one JSON object member by member and hands it
 * to attention_items, which reads those members back, so the recommendations have to come after
 * them. An unreadable service list turns the reply partial; failures of the other counts and flags
 * read here show as zero, false or null.
 */
#include "features/summary/summary.hpp"

#include <chrono>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/json_members.hpp"
#include "core/util/plural.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/backup/status.hpp"
#include "modules/hardware/secure_boot.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/software/packages.hpp"
#include "modules/software/snapd_list.hpp"
#include "modules/storage/usage.hpp"
#include "modules/updates/counts.hpp"

namespace summary {
namespace fs = std::filesystem;
using core::json;
using core::envelope::avail;
using core::envelope::Envelope;
using core::envelope::ok;
using core::util::member_or_null;

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);
// Free space in percent, as handed to storage::low_space_mounts. The Windows summary passes its
// own 10.0, so a change here does not reach it.
constexpr double kLowSpacePercent = 10.0;

// One entry of the attention list. The Windows summary_from writes the same three keys by hand, so
// a change of shape has to be made in both.
json item(const char* module, const char* severity, std::string text) {
  return {{"module", module}, {"severity", severity}, {"text", std::move(text)}};
}

// An optional holding false stays false and only an empty one becomes null; attention_items relies
// on that to tell a disabled firewall from an unknown one.
template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// A whole number above zero, whatever way the number was stored.
std::optional<uint64_t> positive_count(const json& v) {
  // Unsigned goes first because is_number_integer is also true for unsigned values, and one above
  // the int64_t range would turn negative in the next test.
  if (v.is_number_unsigned()) return v.get<uint64_t>() > 0 ? std::optional(v.get<uint64_t>()) : std::nullopt;
  if (v.is_number_integer() && v.get<int64_t>() > 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

// A failed request and an empty list both give 0, so the reply does not tell them apart.
uint64_t count_snaps(const core::AppResult<json>& r) { return r && r.value().is_array() ? r.value().size() : 0; }

uint64_t count_flatpaks(const core::Host& host) {
  if (!host.has_tool("flatpak")) return 0;
  auto r = host.run("flatpak", {"list", "--app", "--columns=application"}, kToolTimeout);
  return r && r->code == 0 ? core::util::split_lines(r.value().out).size() : 0;
}

// dpkg-query adds no line ends of its own; the newline in the format puts one package's status on
// each line for count_installed.
uint64_t count_debs(const core::Host& host) {
  auto r = host.run("dpkg-query", {"-W", "-f=${db:Status-Abbrev}\n"}, kToolTimeout);
  return r && r->code == 0 ? count_installed(r.value().out) : 0;
}

}  // namespace

std::optional<ServiceCounts> count_units(const json& units) {
  if (!units.is_array()) return std::nullopt;
  ServiceCounts c;
  // Taken from the array itself, so entries skipped below for their shape still count in the
  // total.
  c.total = units.size();
  for (const auto& u : units) {
    if (!u.is_object()) continue;
    auto sub = u.find("sub");
    if (sub != u.end() && sub->is_string() && sub->get_ref<const std::string&>() == "running") ++c.running;
    auto active = u.find("active");
    auto unit = u.find("unit");
    // A failed unit without a string name cannot be listed, so it shows in the total alone.
    if (active != u.end() && active->is_string() && active->get_ref<const std::string&>() == "failed" &&
        unit != u.end() && unit->is_string())
      c.failed.push_back(unit->get<std::string>());
  }
  return c;
}

uint64_t count_installed(std::string_view listing) {
  uint64_t n = 0;
  // The abbreviation has a third character, a blank or an error mark; cutting to two makes "ii "
  // test as "ii". The size check skips shorter lines.
  for (std::string_view line : core::util::split_lines(listing))
    if (line.size() >= 2 && software::is_installed_status(line.substr(0, 2))) ++n;
  return n;
}

std::optional<bool> firewall_enabled_in(const std::optional<std::string>& ufw_conf) {
  if (!ufw_conf) return std::nullopt;
  for (std::string_view line : core::util::split_lines(*ufw_conf))
    if (core::util::trim_view(line) == "ENABLED=yes") return true;
  // A readable file without the line is false, not unknown, and false is what raises the firewall
  // item.
  return false;
}

std::optional<bool> apparmor_from(const std::optional<std::string>& flag) {
  if (!flag) return std::nullopt;
  return *flag == "Y";
}

uint64_t count_processes(const core::Host& host) {
  std::error_code ec;
  uint64_t n = 0;
  // The error_code overloads keep a failing walk from throwing; the loop then ends with the count
  // reached so far.
  for (fs::directory_iterator it(host.path("/proc"), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // "1234" passes, "self" and "sys" do not. The empty check is needed because find_first_not_of
    // also gives npos for an empty name.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++n;
  }
  return n;
}

// Items come out in the order of the rules below. The data must be a JSON object, since value()
// throws on other types. A missing or null member adds nothing, except for the backup, where
// absence is itself the finding.
json attention_items(const json& data, const LowMounts& low) {
  json items = json::array();
  // The const operator[] must not be used on a missing key, hence contains. The other branch is a
  // temporary, so the reference binds to a copy that lives as long as it does.
  const json& failed = data.contains("services_failed") ? data["services_failed"] : json();
  if (failed.is_array() && !failed.empty()) {
    std::string names;
    for (const auto& f : failed) {
      if (!names.empty()) names += ", ";
      names += f.is_string() ? f.get<std::string>() : f.dump();
    }
    items.push_back(item("services", "warning",
                         fmt::format("{}: {}", core::util::count_of(failed.size(), "failed service"), names)));
  }
  if (data.contains("updates") && data["updates"].is_object() && data["updates"].contains("security"))
    if (auto n = positive_count(data["updates"]["security"]))
      items.push_back(
          item("updates", "warning", fmt::format("{} pending", core::util::count_of(*n, "security update"))));
  // Compared as JSON values, so a null or a string here is simply unequal instead of throwing on
  // conversion.
  if (data.value("reboot_required", json(false)) == json(true))
    items.push_back(item("updates", "info", "A restart is required to finish installing updates"));
  if (data.contains("security") && data["security"].is_object() &&
      data["security"].value("firewall_enabled", json(nullptr)) == json(false))
    items.push_back(item("security", "info", "Firewall (UFW) is disabled"));
  const json backup = data.value("backup", json(nullptr));
  if (!backup.is_object() || backup.value("last_success", json(nullptr)).is_null())
    items.push_back(item("backup", "info", "No successful backup recorded by Zerlap Orvan"));
  for (const auto& [mount, free_pct] : low)
    items.push_back(item("storage", "warning", fmt::format("Low disk space on {}: {:.1f}% free", mount, free_pct)));
  return items;
}

// Nothing is asked yet: each closure runs when summary_at calls it. The host member is a copy, but
// the closures that need a host refer to the caller's.
SummarySources SummarySources::live(const core::Host& host) {
  SummarySources s;
  s.host = host;
  s.snaps = [&host] { return software::snapd_snaps(host); };
  s.updates = [&host] { return updates::cached_counts(host); };
  s.backup = [&host] { return backup::status_summary(host); };
  s.alerts = [] { return notifications::counts(); };
  s.secure_boot = [&host] { return hardware::secure_boot_state(host); };
  s.low_space = [&host] { return storage::low_space_mounts(host, kLowSpacePercent); };
  return s;
}

Envelope summary_at(const SummarySources& src) {
  json data = json::object();
  // Stays empty while the list is good; otherwise holds the run's error, or "unexpected output"
  // when the JSON was no array.
  std::optional<std::string> service_problem;
  auto units = src.host.run_json("systemctl", {"list-units", "--type=service", "--all", "-o", "json", "--no-pager"});
  std::optional<ServiceCounts> services;
  if (!units)
    service_problem = units.error().message;
  else if (!(services = count_units(units.value())))
    service_problem = "unexpected output";
  if (services) {
    data["services_total"] = services->total;
    data["services_running"] = services->running;
    data["services_failed"] = services->failed;
  } else {
    // Null rather than 0, so unknown is not shown as none; attention_items passes over a null
    // services_failed.
    data["services_total"] = nullptr;
    data["services_running"] = nullptr;
    data["services_failed"] = nullptr;
  }
  data["processes"] = count_processes(src.host);
  data["apps"] = {
      {"deb", count_debs(src.host)}, {"flatpak", count_flatpaks(src.host)}, {"snap", count_snaps(src.snaps())}};
  data["updates"] = src.updates();
  data["security"] = {
      {"apparmor",
       or_null(apparmor_from(core::util::read_trimmed(src.host.path("/sys/module/apparmor/parameters/enabled"))))},
      {"firewall_enabled", or_null(firewall_enabled_in(core::util::read_file(src.host.path("/etc/ufw/ufw.conf"))))},
      {"secure_boot", src.secure_boot()},
  };
  data["backup"] = src.backup();
  std::error_code ec;
  // symlink_status does not follow a link, so a link counts even when its target is missing; a
  // missing file gives false.
  data["reboot_required"] = fs::exists(fs::symlink_status(src.host.path("/var/run/reboot-required"), ec));
  data["alerts"] = src.alerts();
  data["recommendations"] = attention_items(data, src.low_space());
  if (service_problem)
    return avail(modules::Status::Partial, fmt::format("Service status unknown: {}", *service_problem),
                 std::move(data));
  return ok(std::move(data));
}

namespace {
// Counts not taken yet: "checked" is null until they are.
bool counting_updates(const Envelope& e) {
  // An updates object without "checked" counts as finished; only an explicit null keeps the reply
  // out of the cache.
  const json& updates = member_or_null(member_or_null(e.value, "data"), "updates");
  return updates.is_object() && updates.contains("checked") && updates["checked"].is_null();
}
}  // namespace

SummaryCache::SummaryCache(Clock clock) : clock_(std::move(clock)) {}

Envelope SummaryCache::get(const std::filesystem::path& machine, const std::function<Envelope()>& compute) {
  {
    std::lock_guard g(lock_);
    // A reply stored at 5,000 ms is served up to 64,999 and computed again at 65,000. The slot is
    // tested first because the other two fields mean nothing without it.
    if (slot_ && machine_ == machine && clock_() - stored_at_ < kMaxAgeMs) return *slot_;
  }
  // Runs without the lock, so a slow computation does not block readers. Callers that miss
  // together each compute, and the last to finish keeps the slot.
  Envelope fresh = compute();
  if (counting_updates(fresh)) return fresh;
  // Read after the computation, so the time it took does not shorten the reply's life.
  int64_t at = clock_();
  std::lock_guard g(lock_);
  stored_at_ = at;
  machine_ = machine;
  slot_ = std::make_shared<const Envelope>(fresh);
  return fresh;
}

// Dropping the slot is enough, as get looks at it before the age and machine. A computation
// already under way can still store its reply afterwards.
void SummaryCache::clear() {
  std::lock_guard g(lock_);
  slot_.reset();
}

SummaryCache& summary_cache(const core::Host& host) {
  return *host.keep<SummaryCache>([] { return std::make_shared<SummaryCache>(core::util::now_ms_steady); });
}

// The live sources are built only on a miss. Capturing host by reference holds because get calls
// the function before it returns.
Envelope summary(const core::Host& host) {
  return summary_cache(host).get(host.root, [&host] { return summary_at(SummarySources::live(host)); });
}

}  // namespace summary

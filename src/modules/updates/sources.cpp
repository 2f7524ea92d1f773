/*
 * Lists pending updates from APT, snapd and Flatpak, each with its own path from tool or socket to
 * JSON rows. In each path one function talks to the host, and separate row builders turn what came
 * back into JSON without touching the host. A check that failed is kept apart from one that found
 * nothing: the envelope carries the failure, with a null or empty list as data. The APT path also
 * clears the cached counts that the summary uses.
 */
#include "modules/updates/sources.hpp"

#include <chrono>
#include <ctime>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/http.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/software/snaps.hpp"
#include "modules/updates/counts.hpp"

namespace updates {
namespace {

constexpr const char* kAptNote =
    "Detected from local package indexes (offline). Refresh indexes to check the repositories for newer updates. "
    "'Kept back' packages need a full upgrade or are being phased in by Ubuntu.";

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

using core::util::member_or_null;

}  // namespace

// The kind flags come from the package name alone and do not exclude each other; a name holding
// both "firmware" and "-dkms" sets two of them.
core::json apt_update_row(const UpgradablePackage& r) {
  const std::string_view n = r.name;
  return {{"name", r.name},
          {"from", r.from},
          {"to", r.to},
          {"origin", r.origin},
          {"security", r.security},
          {"kept_back", r.kept_back},
          {"kernel", is_kernel_package(n)},
          {"firmware", has(n, "firmware") || has(n, "microcode")},
          {"driver", n.starts_with("nvidia-") || has(n, "-dkms") || n.starts_with("xserver-xorg-video") ||
                         n.starts_with("libnvidia")}};
}

core::json apt_data(const std::vector<UpgradablePackage>& records, std::optional<uint64_t> lists_at,
                    uint64_t now_secs) {
  core::json packages = core::json::array();
  for (const auto& r : records) packages.push_back(apt_update_row(r));
  core::json age = nullptr;
  // Both values are unsigned, so a refresh time ahead of the clock would wrap to a huge age. Lists
  // refreshed at 1000 and read at 4600 give 3600 seconds.
  if (lists_at && *lists_at <= now_secs) age = now_secs - *lists_at;
  return {{"packages", std::move(packages)}, {"lists_age_secs", std::move(age)}, {"note", kAptNote}};
}

core::Envelope apt_upgradable(const core::Host& host) { return apt_upgradable_as(host, KeptBack::mark); }

// kept is handed to upgradable_known and decides how the kept-back flags are obtained. Both
// outcomes report the age of the lists and the note.
core::Envelope apt_upgradable_as(const core::Host& host, KeptBack kept) {
  auto records = upgradable_known(host, kept);
  // Comes before the error check, so a failed listing drops the cached counts as well.
  clear_cached_counts(host);
  if (!records) {
    // Unknown, not empty: the list is null and the reason says why.
    core::json data = apt_data({}, lists_refreshed_at(host), static_cast<uint64_t>(host.wall_ms() / 1000));
    // apt_data made an empty array from the empty records; replacing it keeps the other members in
    // place.
    data["packages"] = nullptr;
    return core::envelope::tool_failure(records.error(), std::move(data));
  }
  // wall_ms counts milliseconds, while the refresh time and the age are in seconds.
  return modules::ok(apt_data(*records, lists_refreshed_at(host), static_cast<uint64_t>(host.wall_ms() / 1000)));
}

// The publisher is a nested object in snapd's entry, from which only the display name is taken.
core::json snap_refresh_row(const core::json& entry) {
  return {{"name", member_or_null(entry, "name")},
          {"version", member_or_null(entry, "version")},
          {"revision", member_or_null(entry, "revision")},
          {"channel", member_or_null(entry, "channel")},
          {"publisher", member_or_null(member_or_null(entry, "publisher"), "display-name")}};
}

// A failed request gives Unsupported with the cause in the reason and an empty array as data. An
// answer without a "result" array counts as no refreshes and is ok.
core::Envelope snap_refreshes_from(const core::AppResult<core::json>& reply) {
  if (!reply)
    return modules::avail(modules::Status::Unsupported,
                          "Snap refresh check failed (snapd unreachable or offline): " + reply.error().message,
                          core::json::array());
  core::json rows = core::json::array();
  const core::json& body = *reply;
  if (body.is_object())
    if (auto it = body.find("result"); it != body.end() && it->is_array())
      for (const auto& e : *it) rows.push_back(snap_refresh_row(e));
  return modules::ok(std::move(rows));
}

core::Envelope snap_refreshes(const core::Host& host) {
  // The socket is asked first and the snap program is looked for only after a failure, so a snapd
  // that answers is used either way.
  auto reply = core::util::unix_get_json(host, software::kSnapdSocket, "/v2/find?select=refresh");
  // No snap program is no snapd at all, not one that is down.
  if (!reply && !host.has_tool("snap")) return software::snapd_failure(host, reply.error(), core::json::array());
  return snap_refreshes_from(reply);
}

// Fields are taken by position, so this order must match the --columns list in flatpak_updates. A
// line with two fields gives null for branch and origin, while the name falls back to an empty
// string.
core::json flatpak_update_row(std::string_view line) {
  auto cols = core::util::split_fields(line);
  auto col = [&](size_t i) { return i < cols.size() ? core::json(std::string(cols[i])) : core::json(nullptr); };
  return {{"name", std::string(cols.empty() ? std::string_view() : cols[0])},
          {"version", col(1)},
          {"branch", col(2)},
          {"origin", col(3)}};
}

core::json flatpak_update_rows(std::string_view output) {
  core::json rows = core::json::array();
  // Every line is a row, an empty one too; a final line break ends the last.
  for (auto line : core::util::split_lines(output)) rows.push_back(flatpak_update_row(line));
  return rows;
}

core::Envelope flatpak_updates(const core::Host& host) {
  // Tested first so that an absent program is reported as missing and not as a failed run.
  if (!host.has_tool("flatpak")) return modules::missing("flatpak");
  // A remote that cannot be reached is not "no updates".
  auto r = host.run_checked("flatpak", {"remote-ls", "--updates", "--columns=application,version,branch,origin"});
  if (!r) return core::envelope::tool_failure(r.error(), core::json::array());
  return modules::ok(flatpak_update_rows(*r));
}

}  // namespace updates

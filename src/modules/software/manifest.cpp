/*
 * Gathers what is needed to set up the same software again: manually installed APT packages,
 * application snaps, Flatpak applications and PPA addresses, plus the creation time, host name and
 * release. build_manifest asks each source in turn and fills one core::store::Manifest, which
 * manifest turns into a JSON value. The small helpers pick members out of loosely typed JSON and
 * skip what has the wrong type. A source that gives no answer leaves its member empty and does not
 * stop the rest.
 */
#include "modules/software/manifest.hpp"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/store/codec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"
#include "modules/software/packages.hpp"
#include "modules/software/repos.hpp"
#include "modules/software/snapd_list.hpp"
#include "modules/system/overview.hpp"

namespace software {

// The index in the schema table is cast straight to the enum, so both must list the members in the
// same order: "release" is found at index 2 and becomes ManifestField::release. Reordering one
// without the other would silently mislabel members.
std::optional<ManifestField> manifest_field(std::string_view key) {
  // The record's own table names the members, in the enum's order.
  const auto& fields = core::store::Manifest::schema().fields;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == key) return static_cast<ManifestField>(i);
  return std::nullopt;
}

std::optional<std::string> ppa_address(const core::json& row) {
  if (!row.is_object()) return std::nullopt;
  // A "uris" that is present but not text does not end the search; "line" is still tried.
  for (const char* key : {"uris", "line"})
    if (auto it = row.find(key); it != row.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

bool is_app_snap(const core::json& snap) {
  if (!snap.is_object()) return false;
  auto it = snap.find("type");
  return it != snap.end() && it->is_string() && *it == "app";
}

// Anything but an array gives an empty list. Snaps of other types are left out by is_app_snap.
std::vector<core::store::SnapEntry> manifest_snaps(const core::json& snaps) {
  std::vector<core::store::SnapEntry> out;
  if (!snaps.is_array()) return out;
  for (const auto& s : snaps) {
    if (!is_app_snap(s)) continue;
    core::store::SnapEntry e;
    // A missing or non-text name or channel leaves that member at its default; the entry is still
    // added.
    if (auto it = s.find("name"); it != s.end() && it->is_string()) e.name = it->get<std::string>();
    if (auto it = s.find("tracking-channel"); it != s.end() && it->is_string()) e.channel = it->get<std::string>();
    auto conf = s.find("confinement");
    // Only the exact text "classic" sets the flag; a missing or different confinement gives false.
    e.classic = conf != s.end() && conf->is_string() && *conf == "classic";
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> manifest_ppas(const core::json& repos) {
  std::vector<std::string> out;
  if (!repos.is_object()) return out;
  auto list = repos.find("repositories");
  if (list == repos.end() || !list->is_array()) return out;
  for (const auto& row : *list) {
    // The member must be the JSON boolean true. The text "true" or the number 1 does not match,
    // and a missing member counts as false.
    if (!row.is_object() || row.value("ppa", core::json(false)) != core::json(true)) continue;
    // A PPA row with neither address as text is passed over.
    if (auto a = ppa_address(row)) out.push_back(std::move(*a));
  }
  return out;
}

core::store::Manifest build_manifest(const core::Host& host) {
  core::store::Manifest m;
  auto manual = manual_packages(host);
  m.apt.assign(manual.begin(), manual.end());
  // The set has no defined order, so sorting makes the same packages give the same list each time.
  std::sort(m.apt.begin(), m.apt.end());
  if (auto snaps = snapd_snaps(host)) m.snap = manifest_snaps(*snaps);
  // The tool is looked for first, and its output is used only after exit code 0, so a failed run
  // adds nothing.
  if (host.has_tool("flatpak"))
    if (auto out = host.run("flatpak", {"list", "--app", "--columns=application"}, std::chrono::seconds(30));
        out && out->code == 0)
      for (auto line : core::util::split_lines(out->out)) m.flatpak.emplace_back(line);
  // Addresses leave the module without their passwords.
  m.ppas = manifest_ppas(masked_repos(repos_data(host)));
  // The host clock counts milliseconds and the formatter takes seconds.
  m.created = core::util::iso_from_epoch(host.wall_ms() / 1000);
  // Read through the host's path mapping; an unreadable file gives an empty name.
  m.hostname = core::util::read_trimmed(host.path("/proc/sys/kernel/hostname")).value_or("");
  auto release = modules::system::os_release(host);
  if (auto it = release.find("VERSION_ID"); it != release.end()) m.release = it->second;
  return m;
}

core::Envelope manifest(const core::Host& host) { return modules::ok(build_manifest(host).to_value()); }

}  // namespace software

// The software manifest record: its JSON reader and its two writers.
#include <array>
#include <bitset>

#include <nlohmann/json.hpp>

#include "actions/wire.hpp"
#include "modules/software.hpp"

namespace software {
namespace {

using actions::wire::Err;
namespace wire = actions::wire;

constexpr std::array<std::string_view, 7> kManifestKeys = {
    "created", "hostname", "release", "apt", "snap", "flatpak", "ppas"};

Err read_channel(const core::json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string s;
  if (auto e = wire::read_text(v, s)) return e;
  out = std::move(s);
  return std::nullopt;
}

Err read_snap_field(std::size_t index, const core::json& v, SnapEntry& out) {
  switch (index) {
    case 0:
      return wire::read_text(v, out.name);
    case 1:
      return read_channel(v, out.channel);
    default:
      return wire::read_bool(v, out.classic);
  }
}

Err read_snap(const core::json& v, SnapEntry& out) {
  static constexpr std::array<std::string_view, 3> kKeys = {"name", "channel", "classic"};
  SnapEntry e;
  if (v.is_object()) {
    std::bitset<3> seen;
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::size_t i = 0;
      while (i < kKeys.size() && kKeys[i] != it.key()) ++i;
      if (i == kKeys.size()) continue;
      if (seen[i]) return wire::duplicate_field(kKeys[i]);
      seen[i] = true;
      if (auto err = read_snap_field(i, it.value(), e)) return err;
    }
    if (!seen[0]) return wire::missing_field("name");
  } else if (v.is_array()) {
    if (v.empty()) return wire::invalid_length(0, "struct SnapEntry with 3 elements");
    for (std::size_t i = 0; i < kKeys.size() && i < v.size(); ++i)
      if (auto err = read_snap_field(i, v[i], e)) return err;
    if (v.size() > kKeys.size())
      return wire::invalid_length(v.size(), wire::elements_in_sequence(kKeys.size()));
  } else {
    return wire::invalid_type(v, "struct SnapEntry");
  }
  out = std::move(e);
  return std::nullopt;
}

Err read_manifest_field(ManifestField f, const core::json& v, Manifest& m) {
  switch (f) {
    case ManifestField::Created:
      return wire::read_text(v, m.created);
    case ManifestField::Hostname:
      return wire::read_text(v, m.hostname);
    case ManifestField::Release:
      return wire::read_text(v, m.release);
    case ManifestField::Apt:
      return wire::read_text_list(v, m.apt);
    case ManifestField::Flatpak:
      return wire::read_text_list(v, m.flatpak);
    case ManifestField::Ppas:
      return wire::read_text_list(v, m.ppas);
    case ManifestField::Snap: {
      if (!v.is_array()) return wire::invalid_type(v, "a sequence");
      std::vector<SnapEntry> snaps;
      snaps.reserve(v.size());
      for (const auto& e : v) {
        SnapEntry s;
        if (auto err = read_snap(e, s)) return err;
        snaps.push_back(std::move(s));
      }
      m.snap = std::move(snaps);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

core::AppError fail(std::string message) { return core::AppError::invalid(std::move(message)); }

}  // namespace

std::optional<ManifestField> manifest_field(std::string_view key) {
  for (std::size_t i = 0; i < kManifestKeys.size(); ++i)
    if (kManifestKeys[i] == key) return static_cast<ManifestField>(i);
  return std::nullopt;
}

std::optional<ManifestField> manifest_field(std::span<const std::uint8_t> key) {
  return manifest_field(
      std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

core::AppResult<SnapEntry> read_snap_entry(const core::json& value) {
  SnapEntry e;
  if (auto err = read_snap(value, e)) return fail(std::move(*err));
  return e;
}

core::AppResult<Manifest> read_manifest(const core::json& value) {
  Manifest m;
  if (value.is_object()) {
    std::bitset<7> seen;
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto f = manifest_field(it.key());
      if (!f) continue;
      const auto i = static_cast<std::size_t>(*f);
      if (seen[i]) return fail(wire::duplicate_field(kManifestKeys[i]));
      seen[i] = true;
      if (auto err = read_manifest_field(*f, it.value(), m)) return fail(std::move(*err));
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < kManifestKeys.size() && i < value.size(); ++i)
      if (auto err = read_manifest_field(static_cast<ManifestField>(i), value[i], m))
        return fail(std::move(*err));
    if (value.size() > kManifestKeys.size())
      return fail(wire::invalid_length(value.size(),
                                       wire::elements_in_sequence(kManifestKeys.size())));
  } else {
    return fail(wire::invalid_type(value, "struct Manifest"));
  }
  return m;
}

core::json SnapEntry::to_value() const {
  core::json j = core::json::object();
  j["name"] = name;
  j["channel"] = channel ? core::json(*channel) : core::json(nullptr);
  j["classic"] = classic;
  return j;
}

void SnapEntry::serialize(std::string& out) const {
  out += "{\"name\":";
  wire::append_string(out, name);
  out += ",\"channel\":";
  if (channel)
    wire::append_string(out, *channel);
  else
    out += "null";
  out += ",\"classic\":";
  out += classic ? "true" : "false";
  out += '}';
}

core::json Manifest::to_value() const {
  core::json j = core::json::object();
  j["created"] = created;
  j["hostname"] = hostname;
  j["release"] = release;
  j["apt"] = apt;
  core::json snaps = core::json::array();
  for (const auto& s : snap) snaps.push_back(s.to_value());
  j["snap"] = std::move(snaps);
  j["flatpak"] = flatpak;
  j["ppas"] = ppas;
  return j;
}

void Manifest::serialize(std::string& out) const {
  out += "{\"created\":";
  wire::append_string(out, created);
  out += ",\"hostname\":";
  wire::append_string(out, hostname);
  out += ",\"release\":";
  wire::append_string(out, release);
  out += ",\"apt\":";
  wire::append_string_list(out, apt);
  out += ",\"snap\":[";
  for (std::size_t i = 0; i < snap.size(); ++i) {
    if (i) out += ',';
    snap[i].serialize(out);
  }
  out += "],\"flatpak\":";
  wire::append_string_list(out, flatpak);
  out += ",\"ppas\":";
  wire::append_string_list(out, ppas);
  out += '}';
}

}  // namespace software

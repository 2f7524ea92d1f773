#include "modules/security/rows.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/security/dir.hpp"
#include "modules/users/sessions.hpp"

namespace security {

using core::json;

namespace {

// Journal times are microseconds as decimal text ("+" or "-" allowed).
json millis_of(const json& entry) {
  auto it = entry.is_object() ? entry.find("__REALTIME_TIMESTAMP") : entry.end();
  if (it == entry.end() || !it->is_string()) return nullptr;
  std::string_view s = it->get_ref<const std::string&>();
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.starts_with('+')) return nullptr;
  int64_t v = 0;
  auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (err != std::errc() || end != s.data() + s.size()) return nullptr;
  return v / 1000;
}

json member_or_null(const json& o, const char* key) {
  auto it = o.is_object() ? o.find(key) : o.end();
  return it == o.end() ? json(nullptr) : *it;
}

constexpr std::array<std::string_view, 11> kSensitiveInterfaces = {
    "camera",          "audio-record",     "home",     "removable-media",          "location-observe",
    "personal-files",  "system-files",     "network-observe", "password-manager-service", "raw-usb",
    "hardware-observe"};

}  // namespace

json login_rows(std::string_view text) {
  json rows = json::array();
  for (auto line : core::util::split_lines(text))
    if (users::is_login_record_line(line)) rows.push_back({{"line", std::string(line)}});
  return rows;
}

json failed_login_rows(std::string_view text) {
  json rows = json::array();
  for (auto line : core::util::split_lines(text)) {
    auto parsed = core::json_io::parse(line);
    if (!parsed) continue;
    const json& e = parsed.value();
    std::string message;
    if (auto m = e.is_object() ? e.find("MESSAGE") : e.end(); m != e.end() && m->is_string())
      message = core::util::redact(m->get_ref<const std::string&>());
    rows.push_back({{"message", std::move(message)}, {"service", member_or_null(e, "_COMM")}, {"ts", millis_of(e)}});
  }
  return rows;
}

std::optional<std::string> bracketed_name(std::string_view line) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return std::string(line.substr(1, line.size() - 2));
}

std::vector<std::string> ufw_app_profile_names(const std::string& folder) {
  std::vector<std::string> names;
  auto fd = open_folder(folder);
  if (!fd) return names;
  for (const auto& e : list_folder_fd(fd.get())) {
    // A FIFO or device among the profiles is never opened.
    auto text = core::util::read_regular_file(e.name, 16u << 20, fd.get());
    if (!text || !core::util::is_valid_utf8(*text)) continue;
    for (auto line : core::util::split_lines(*text))
      if (auto n = bracketed_name(line)) names.push_back(std::move(*n));
  }
  return names;
}

std::optional<json> apparmor_denial_row(std::string_view line) {
  auto parsed = core::json_io::parse(line);
  if (!parsed) return std::nullopt;
  const json& e = parsed.value();
  return json{{"message", member_or_null(e, "MESSAGE")}, {"ts", millis_of(e)}};
}

bool is_usb_bus_entry(std::string_view name) { return core::util::repair_utf8(name).starts_with("usb"); }

std::optional<std::string> snap_name(const json& snap) {
  auto it = snap.is_object() ? snap.find("name") : snap.end();
  if (it == snap.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_sensitive_snap_connection(const json& c) {
  if (!c.is_object()) return false;
  auto connected = c.find("connected");
  auto iface = c.find("interface");
  if (connected == c.end() || !connected->is_boolean() || !connected->get<bool>()) return false;
  if (iface == c.end() || !iface->is_string()) return false;
  return std::find(kSensitiveInterfaces.begin(), kSensitiveInterfaces.end(), iface->get_ref<const std::string&>()) !=
         kSensitiveInterfaces.end();
}

json sensitive_snap_permissions(const json& snaps, const std::function<json(const std::string&)>& connections) {
  json rows = json::array();
  if (!snaps.is_array()) return rows;
  size_t seen = 0;
  for (const json& snap : snaps) {
    if (seen++ == 80) break;
    auto name = snap_name(snap);
    if (!name) continue;
    const json reply = connections(*name);
    auto data = reply.is_object() ? reply.find("data") : reply.end();
    if (data == reply.end() || !data->is_array()) continue;
    for (const json& c : *data)
      if (is_sensitive_snap_connection(c))
        rows.push_back({{"app", *name}, {"interface", member_or_null(c, "interface")}, {"plug", member_or_null(c, "plug")}});
  }
  return rows;
}

json browser_setting_rows(const std::vector<std::pair<std::string, json>>& pairs) {
  json rows = json::array();
  for (const auto& [label, value] : pairs) rows.push_back({{"setting", label}, {"value", value}});
  return rows;
}

std::optional<std::string> firefox_pref(std::string_view prefs, std::string_view name) {
  const std::string pattern = "\"" + std::string(name) + "\"";
  for (auto line : core::util::split_lines(prefs)) {
    if (line.find(pattern) == std::string_view::npos) continue;
    size_t first = line.find(',');
    if (first == std::string_view::npos) return std::nullopt;
    auto piece = line.substr(first + 1);
    piece = piece.substr(0, piece.find(','));
    piece = core::util::trim_view(piece);
    while (piece.ends_with(");")) piece.remove_suffix(2);
    return core::util::trim(piece);
  }
  return std::nullopt;
}

}  // namespace security

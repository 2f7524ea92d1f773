#include "modules/software/search.hpp"

#include <chrono>
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/http.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/software/apt.hpp"
#include "modules/software/flatpak.hpp"
#include "modules/software/orders.hpp"
#include "modules/software/packages.hpp"
#include "modules/software/snapd_queries.hpp"
#include "modules/software/snaps.hpp"

namespace software {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);
constexpr size_t kAptLines = 300;
constexpr size_t kInstalledRows = 500;

core::json member_or_null(const core::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? core::json(nullptr) : *it;
}

bool text_contains(const core::json& v, std::string_view lowered) {
  return v.is_string() && core::util::lower_utf8(v.get<std::string>()).find(lowered) != std::string::npos;
}

}  // namespace

std::string sanitize_query(std::string_view query) {
  std::string out;
  size_t kept = 0, i = 0;
  while (i < query.size() && kept < 64) {
    char32_t cp = core::util::next_code_point(query, i);
    bool keep = cp == U' ' || cp == U'-' || cp == U'_' || cp == U'.' || cp == U'+' ||
                (cp != 0xFFFD && core::util::is_alphanumeric(cp));
    if (!keep) continue;
    core::util::append_utf8(out, cp);
    ++kept;
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> split_search_line(std::string_view line) {
  size_t at = line.find(" - ");
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(line.substr(0, at)), std::string(line.substr(at + 3))};
}

std::optional<core::json> flatpak_search_row(std::string_view line) {
  auto f = core::util::split_fields(line);
  if (f.size() < 5) return std::nullopt;
  return core::json{{"name", std::string(f[0])},   {"title", std::string(f[1])},
                    {"summary", std::string(f[2])}, {"version", std::string(f[3])},
                    {"remote", std::string(f[4])},  {"source", "flatpak"}};
}

bool matches_query(const core::json& row, std::string_view lowered_query) {
  if (!row.is_object()) return false;
  return text_contains(member_or_null(row, "name"), lowered_query) ||
         text_contains(member_or_null(row, "summary"), lowered_query);
}

core::json snap_search_row(const core::json& snap) {
  auto publisher = member_or_null(snap, "publisher");
  core::json channels = nullptr;
  if (auto c = member_or_null(snap, "channels"); c.is_object()) {
    channels = core::json::array();
    for (auto it = c.begin(); it != c.end(); ++it) channels.push_back(it.key());  // keys come sorted
  }
  return {{"name", member_or_null(snap, "name")},
          {"summary", member_or_null(snap, "summary")},
          {"version", member_or_null(snap, "version")},
          {"confinement", member_or_null(snap, "confinement")},
          {"publisher", member_or_null(publisher, "display-name")},
          {"verified", member_or_null(publisher, "validation")},
          {"channels", std::move(channels)},
          {"source", "snap"}};
}

std::string snap_query_value(std::string_view query) {
  std::string out;
  for (unsigned char c : query) {
    if (c == ' ') {
      out.push_back('+');
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

core::json apt_search_rows(std::string_view output, std::string_view query,
                           const std::function<bool(const std::string&)>& installed) {
  std::vector<core::json> rows;
  size_t n = 0;
  for (auto line : core::util::split_lines(output)) {
    if (n++ == kAptLines) break;
    auto split = split_search_line(line);
    if (!split) continue;
    bool inst = installed(split->first);
    rows.push_back({{"name", split->first}, {"summary", split->second}, {"installed", inst}, {"source", "apt"}});
  }
  sort_search_results(query, rows);
  core::json out = core::json::array();
  for (auto& r : rows) out.push_back(std::move(r));
  return out;
}

core::Envelope search(const core::Host& host, std::string_view q, std::string_view source) {
  std::string query = sanitize_query(q);
  // Characters, not bytes: one accented letter is not two.
  {
    auto t = core::util::trim_view(query);
    size_t chars = 0;
    for (char c : t) chars += core::util::is_utf8_continuation(c) ? 0 : 1;
    if (chars < 2)
      return modules::avail(modules::Status::Unsupported, "Enter at least 2 characters", core::json::array());
  }
  if (source == "apt") {
    auto out = host.run("apt-cache", {"search", "--names-only", "--", query}, kTimeout);
    // A search that failed found nothing it can vouch for.
    if (out && out->code != 0)
      return core::envelope::tool_failure(core::exec::classify_failure("apt-cache", *out), core::json::array());
    auto names = installed_package_names(host);
    return modules::ok(apt_search_rows(out ? std::string_view(out->out) : std::string_view(), query,
                                       [&](const std::string& n) { return names.contains(n); }));
  }
  if (source == "snap") {
    auto body = core::util::unix_get_json(host, kSnapdSocket, "/v2/find?q=" + snap_query_value(query));
    if (!body)
      return modules::avail(modules::Status::Unsupported,
                            fmt::format("Snap Store search failed (offline?): {}", body.error().message),
                            core::json::array());
    core::json rows = core::json::array();
    if (auto r = member_or_null(*body, "result"); r.is_array())
      for (const auto& s : r) rows.push_back(snap_search_row(s));
    return modules::ok(std::move(rows));
  }
  if (source == "flatpak") {
    if (!host.has_tool("flatpak")) return modules::missing("flatpak");
    // "--" ends the options: a query such as "--help" or "-v" stays a query.
    auto out = host.run("flatpak", {"search", "--columns=application,name,description,version,remotes", "--", query},
                        kTimeout);
    core::json rows = core::json::array();
    if (out && out->code != 0)
      return core::envelope::tool_failure(core::exec::classify_failure("flatpak", *out), std::move(rows));
    if (out)
      for (auto line : core::util::split_lines(out->out))
        if (auto row = flatpak_search_row(line)) rows.push_back(std::move(*row));
    return modules::ok(std::move(rows));
  }
  if (source == "installed") {
    std::string lowered = core::util::lower_utf8(query);
    core::json rows = core::json::array();
    std::vector<core::json> replies;
    replies.push_back(std::move(apt_installed(host).value["data"]));
    replies.push_back(std::move(snaps(host).value["data"]));
    replies.push_back(std::move(flatpaks(host).value["data"]));
    for (auto& reply : replies) {
      if (!reply.is_array()) continue;
      for (auto& row : reply) {
        if (rows.size() == kInstalledRows) break;
        if (matches_query(row, lowered)) rows.push_back(std::move(row));
      }
    }
    return modules::ok(std::move(rows));
  }
  return modules::avail(modules::Status::Unsupported, "Unknown source", core::json::array());
}

}  // namespace software

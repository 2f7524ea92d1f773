/*
 * Collects proxy settings from environment variables, APT fragments and GNOME's settings, and
 * reports each source under its own key. GNOME values pass from gsettings through `setting`, which
 * parses the printed text, redacts it and turns unset values into null. The other two sources
 * redact as they build their lists. None of them stops the others: what cannot be read ends as
 * null or adds no entries.
 */
#include "modules/network/proxy.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/gvariant.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace network {
namespace fs = std::filesystem;
using core::json;
namespace {

// An unknown schema or key makes gsettings exit with an error, so it reads as nullopt, the same as
// a missing program.
std::optional<std::string> gsettings_get(const core::Host& host, const std::string& schema, std::string_view key) {
  auto r = host.run("gsettings", {"get", schema, std::string(key)}, std::chrono::seconds(30));
  if (!r || r->code != 0) return std::nullopt;
  return core::util::trim(r->out);
}

// A setting as a plain value with its texts redacted; an empty text, an empty
// list and port 0 are GNOME's way of saying "not set".
json setting(const std::optional<std::string>& printed) {
  if (!printed) return nullptr;
  json v = core::util::gvariant_value(*printed);
  // Redaction comes after parsing, so it sees the plain text without the quotes and escapes of the
  // printed form. List elements are handled one by one for the same reason.
  if (v.is_string()) v = core::util::redact(v.get<std::string>());
  if (v.is_array())
    for (auto& e : v)
      if (e.is_string()) e = core::util::redact(e.get<std::string>());
  if ((v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty())) return nullptr;
  // `is_number` comes first so that only numbers are compared with 0; a text "0" is kept.
  if (v.is_number() && v == 0) return nullptr;
  return v;
}

// The result is a pair of host and port. A set host with port 0 gives the host and null; an empty
// host with port 8080 gives two nulls.
json server_pair(const core::Host& host, std::string_view kind) {
  json host_name = setting(gnome_proxy_server_get(host, kind, "host"));
  json port = setting(gnome_proxy_server_get(host, kind, "port"));
  // A port without a host proxies nothing.
  if (host_name.is_null()) port = nullptr;
  return json::array({std::move(host_name), std::move(port)});
}

}  // namespace

std::optional<std::string> gnome_proxy_get(const core::Host& host, std::string_view key) {
  return gsettings_get(host, "org.gnome.system.proxy", key);
}

std::optional<std::string> gnome_proxy_server_get(const core::Host& host, std::string_view kind, std::string_view key) {
  return gsettings_get(host, "org.gnome.system.proxy." + std::string(kind), key);
}

json proxy_environment(const core::Host& host) {
  json out = json::array();
  for (const char* name :
       {"http_proxy", "https_proxy", "ftp_proxy", "no_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
    // The lower-case and upper-case spellings are separate variables, so both are listed when both
    // are set, even with equal values.
    auto v = host.env_text(name);
    if (!v) continue;
    out.push_back({{"var", name}, {"value", core::util::redact(*v)}});
  }
  return out;
}

json apt_proxy_lines(const fs::path& apt_conf_d) {
  json out = json::array();
  std::error_code ec;
  fs::directory_iterator it(apt_conf_d, ec), end;
  // A missing or unreadable folder sets `ec` and the loop does not start. An error on the way ends
  // the listing and keeps the lines found so far.
  for (; !ec && it != end; it.increment(ec)) {
    // Folders, FIFOs and unreadable or non-UTF-8 files count as empty.
    auto text = core::util::read_regular_file(it->path());
    if (!text || !core::util::is_valid_utf8(*text)) continue;
    // A plain, case-sensitive text search, not a parse of APT's syntax, so a commented-out proxy
    // line is listed too.
    for (auto line : core::util::split_lines(*text))
      if (line.find("Proxy") != std::string_view::npos) out.push_back(core::util::redact(core::util::trim(line)));
  }
  return out;
}

// Runs gsettings nine times, one after another, each with its own limit of 30 seconds.
core::Envelope proxy(const core::Host& host) {
  json data = json::object();
  data["environment"] = proxy_environment(host);
  data["apt"] = apt_proxy_lines(host.path("/etc/apt/apt.conf.d"));
  data["gnome_mode"] = setting(gnome_proxy_get(host, "mode"));
  data["autoconfig_url"] = setting(gnome_proxy_get(host, "autoconfig-url"));
  data["http"] = server_pair(host, "http");
  data["https"] = server_pair(host, "https");
  data["socks"] = server_pair(host, "socks");
  data["ignore_hosts"] = setting(gnome_proxy_get(host, "ignore-hosts"));
  return modules::ok(std::move(data));
}

}  // namespace network

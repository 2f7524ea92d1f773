#include "features/package_details/details.hpp"

#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/http.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"
#include "modules/processes/package.hpp"
#include "modules/software/flatpak.hpp"
#include "modules/software/snapd_queries.hpp"
#include "modules/software/snaps.hpp"

namespace package_details {
using software::flatpak_permissions;
using software::kSnapdSocket;
using software::snap_connections_at;
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

std::string output_of(std::string_view program, std::vector<std::string> args) {
  auto out = core::exec::run(program, args, kTimeout);
  return out && out->code == 0 ? std::move(out->stdout) : std::string();
}

core::json opt_json(const std::optional<std::string>& v) { return v ? core::json(*v) : core::json(nullptr); }

core::json apt_details(const std::string& name) {
  // The five tools and the process lookup do not depend on one another.
  auto show = std::async(std::launch::async, [&] {
    return output_of("apt-cache", {"show", "--no-all-versions", "--", name});
  });
  auto policy = std::async(std::launch::async, [&] { return output_of("apt-cache", {"policy", "--", name}); });
  auto rdepends = std::async(std::launch::async, [&] {
    return output_of("apt-cache", {"rdepends", "--installed", "--no-recommends", "--no-suggests", "--", name});
  });
  auto files = std::async(std::launch::async, [&] {
    auto out = core::exec::run("dpkg-query", {"-L", name}, kTimeout);
    return out && out->code == 0 ? core::util::split_lines(out->stdout).size() : size_t{0};
  });
  auto mark = std::async(std::launch::async, [&] {
    return !core::util::trim_view(output_of("apt-mark", {"showauto", name})).empty();
  });
  auto procs = std::async(std::launch::async, [&] { return processes::of_package(name); });
  auto policy_text = policy.get();
  auto versions = policy_versions(policy_text);
  return {{"name", name},
          {"fields", show_fields(show.get())},
          {"installed", versions.installed == std::optional<std::string>("(none)") ? core::json(nullptr)
                                                                                   : opt_json(versions.installed)},
          {"candidate", opt_json(versions.candidate)},
          {"update_available", update_available(versions)},
          {"policy", std::move(policy_text)},
          {"required_by", rdepends_entries(rdepends.get())},
          {"file_count", files.get()},
          {"auto_installed", mark.get()},
          {"processes", procs.get()}};
}

core::json snap_details(const std::string& name, const std::string& socket) {
  core::json info = nullptr, channels = nullptr;
  if (auto body = core::util::unix_get_json(socket, "/v2/snaps/" + name); body && body->is_object())
    if (auto it = body->find("result"); it != body->end()) info = *it;
  if (auto body = core::util::unix_get_json(socket, "/v2/find?name=" + name); body && body->is_object())
    if (auto it = body->find("result"); it != body->end() && it->is_array() && !it->empty() && it->front().is_object())
      if (auto c = it->front().find("channels"); c != it->front().end()) channels = *c;
  auto conn = snap_connections_at(socket, name).value;
  core::json connections = conn.is_object() && conn.contains("data") ? conn["data"] : core::json(nullptr);
  return {{"name", name}, {"info", std::move(info)}, {"channels", std::move(channels)}, {"connections", connections}};
}

core::json flatpak_details(const std::string& name) {
  auto perms = flatpak_permissions(name).value;
  return {{"name", name},
          {"info", output_of("flatpak", {"info", name})},
          {"permissions", perms.is_object() && perms.contains("data") ? perms["data"] : core::json(nullptr)}};
}

}  // namespace

core::json show_fields(std::string_view output) {
  core::json fields = core::json::object();
  std::string last;
  for (auto line : core::util::split_lines(output)) {
    if (!line.empty() && line.front() == ' ') {
      if (auto it = fields.find(last); it != fields.end() && it->is_string())
        *it = it->get<std::string>() + "\n" + core::util::trim(line);
      continue;
    }
    size_t at = line.find(": ");
    if (at == std::string_view::npos) continue;
    last = std::string(line.substr(0, at));
    fields[last] = std::string(line.substr(at + 2));
  }
  return fields;
}

PolicyVersions policy_versions(std::string_view output) {
  PolicyVersions v;
  for (auto line : core::util::split_lines(output)) {
    auto t = core::util::trim_view(line);
    if (!v.installed && t.starts_with("Installed: ")) v.installed = std::string(t.substr(11));
    if (!v.candidate && t.starts_with("Candidate: ")) v.candidate = std::string(t.substr(11));
  }
  return v;
}

bool update_available(const PolicyVersions& v) {
  if (!v.installed || *v.installed == "(none)") return false;
  return !v.candidate || (*v.candidate != *v.installed && *v.candidate != "(none)");
}

core::json rdepends_entries(std::string_view output) {
  core::json out = core::json::array();
  auto lines = core::util::split_lines(output);
  for (size_t i = 2; i < lines.size(); ++i) {
    auto t = core::util::trim_view(lines[i]);
    while (!t.empty() && t.front() == '|') t.remove_prefix(1);
    out.push_back(std::string(t));
  }
  return out;
}

core::Envelope details_at(std::string_view name, std::string_view source, const std::string& socket) {
  std::string n(name);
  if (source == "apt") {
    if (!core::util::validate_package(n)) return modules::avail("unsupported", "Invalid package", nullptr);
    return modules::ok(apt_details(n));
  }
  if (source == "snap") {
    if (!core::util::validate_snap_name(n)) return modules::avail("unsupported", "Invalid snap", nullptr);
    return modules::ok(snap_details(n, socket));
  }
  if (source == "flatpak") {
    if (!core::util::validate_flatpak_id(n)) return modules::avail("unsupported", "Invalid app id", nullptr);
    return modules::ok(flatpak_details(n));
  }
  return modules::avail("unsupported", "Unknown source", nullptr);
}

core::Envelope details(std::string_view name, std::string_view source) { return details_at(name, source, kSnapdSocket); }

}  // namespace package_details
